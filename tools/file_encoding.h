// file_encoding.h - the bytes of the object and scene files the compiler
// writes, and the face record's field widths that both the writer and the
// dumper use.
#pragma once

#include "engine/scene/scene.h"
#include "tools/scene_source.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vyn::tools {

// A field of the 480-byte face record: where it starts, how wide each
// element is (1, 2 or 4 bytes) and how many elements follow.
struct FaceField {
    int offset;
    int width;
    int count;
};
std::span<const FaceField> faceFields();

// "FORM" / "HOBJ" with "MAIN" (when asked for, or when the form would
// otherwise be 100 bytes or less), "PNTS" and "POLS" (records of
// object.recordLength bytes, then the terminator record).
std::vector<uint8_t> encodeObjectFile(const ObjectFile& object);

// One 9696-byte little-endian record per entry; nothing after the last.
std::vector<uint8_t> encodeSceneFile(std::span<const SceneEntry> entries);

} // namespace vyn::tools
