// face_layout.h - the field widths of the 480-byte face record.
//
// An object file stores a face as the Face record with every field
// big-endian. Converting a record reverses each field by its width: 32-bit
// fields have their four bytes reversed, 16-bit fields their two bytes
// swapped, byte fields stay. The conversion is its own inverse, so the reader
// and the file writers share it.
#pragma once

#include <cstdint>

#include "engine/scene/bigendian.h"
#include "engine/scene/scene.h"

namespace vyn {

// A run of `count` fields of `width` bytes starting at byte `offset`.
struct FaceFieldRun {
    int offset;
    int count;
    int width;
};

inline constexpr FaceFieldRun kFaceFieldRuns[] = {
    {0, 3, 4},  // vertex0, vertex1, vertex2
    {12, 2, 4}, // reserved words
    {20, 1, 4}, // surface
    {24, 2, 4},   {32, 4, 1},    {36, 4, 4},   {52, 12, 1}, {64, 6, 4},  {88, 4, 1},  {92, 1, 4},
    {96, 4, 1},   {100, 3, 2},   {106, 18, 1}, {124, 3, 2}, {130, 2, 1}, {132, 6, 4}, // u0, v0, u1, v1, u2, v2
    {156, 44, 4}, {332, 148, 1},
};

consteval bool faceFieldRunsCoverTheRecord() {
    int next = 0;
    for (const FaceFieldRun& run : kFaceFieldRuns) {
        if (run.offset != next) return false;
        next += run.count * run.width;
    }
    return next == static_cast<int>(sizeof(Face));
}
static_assert(faceFieldRunsCoverTheRecord(), "the field runs tile the 480-byte face record");

// Reverses every field of a 480-byte face record by its width, in place.
inline void swapFaceByteOrder(uint8_t* record) {
    for (const FaceFieldRun& run : kFaceFieldRuns) {
        if (run.width == 1) continue;
        for (int i = 0; i < run.count; ++i) be::swapField(record + run.offset + i * run.width, run.width);
    }
}

} // namespace vyn
