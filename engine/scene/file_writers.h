// file_writers.h - encoders of object files and scene files.
//
// The counterpart of the readers in scene_files.h, for the scene compiler and
// the tests. Everything is encoded into memory first; writeFile puts bytes on
// disk. These encoders write exactly what they are told, so tests can also
// build damaged files: a record length that cuts faces short, a form length
// that lies, chunks the reader does not know. docs/object-format.md and
// docs/scene-format.md describe the layouts.
//
// Not part of any operator library (target vyn_scene_writers).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/scene.h"

namespace vyn::writers {

// ---- Object files ---------------------------------------------------------

// The big-endian bytes of points in the "PNTS" layout (12 bytes each).
std::vector<uint8_t> encodePoints(std::span<const ModelPoint> points);

// The first `recordLength` (1..480) bytes of a face in file byte order.
std::vector<uint8_t> encodeFace(const Face& face, int recordLength = 480);

// A face with corners a, b, c on `surface` and texture coordinates
// (u0, v0), (u1, v1), (u2, v2); every other byte zero.
Face makeFace(int32_t a, int32_t b, int32_t c, int32_t surface = 0, const std::array<float, 6>& uv = {});

// Chunk-level encoder. Chunks are written in the order they are added; the
// header's form length is the size of everything after the length word
// unless set explicitly.
class ObjectWriter {
public:
    // "PNTS" with the given points; W = 0.
    ObjectWriter& points(std::span<const ModelPoint> points);
    // "POLS" with the faces, each `recordLength` bytes long, followed by a
    // terminator record (FF FF FF FF and zeros) unless `terminate` is false.
    ObjectWriter& faces(std::span<const Face> faces, int recordLength = 480, bool terminate = true);
    // "MAIN" with the given header bytes; L = W = its size.
    ObjectWriter& main(std::span<const uint8_t> header);
    // Any chunk: tag (4 characters), body, and the L and W words to write
    // (L defaults to the body's size).
    ObjectWriter& chunk(std::string_view tag, std::span<const uint8_t> body, std::optional<int32_t> length = {},
                        int32_t recordLength = 0);
    // Writes this form length instead of the true one.
    ObjectWriter& formLength(int32_t length);

    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint8_t> chunks_;
    std::optional<int32_t> formLength_;
};

// A whole object: optional "MAIN" header, points, faces.
struct ObjectData {
    std::vector<ModelPoint> points;
    std::vector<Face> faces;
    int faceRecordLength = 480;
    std::vector<uint8_t> mainHeader; // empty: no "MAIN" chunk (at most 244 bytes when present)
};

// "FORM" ... "HOBJ" with MAIN (when given), PNTS and POLS. The reader refuses
// forms of 100 bytes or less; objects that small need a MAIN header.
std::vector<uint8_t> encodeObject(const ObjectData& object);

// ---- Scene files ----------------------------------------------------------

// A track holding `keys` (key count set to their number; more than 30 keys
// are cut to 30).
Track makeTrack(std::span<const Keyframe> keys);
// A track with one key: `value` at every time.
Track constantTrack(float value);
// A key of the given kind; the four parameter words zero.
Keyframe makeKey(float time, float value, int32_t interpolation = kInterpolationLinear);

// One 9696-byte record: the name (at most 1024 bytes are written; a name of
// 1024 characters or more leaves no terminator in the field) and the eight
// tracks as they stand (key counts included, whatever their value).
struct SceneRecordData {
    std::string name;
    Track tracks[kTrackCount] = {};
};

// The tracks of an object at rest: every track constant 0, the two scale
// tracks constant 1.
SceneRecordData restingRecord(std::string name);

// The records one after another, nothing after the last one. A scene file
// ends at a record whose first byte is 0, after 100 records or at its end.
std::vector<uint8_t> encodeScene(std::span<const SceneRecordData> records);

// ---- Files ----------------------------------------------------------------

// Writes `bytes` to `path`, replacing the file. False on any failure.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace vyn::writers
