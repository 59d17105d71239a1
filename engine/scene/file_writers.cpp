// file_writers.cpp - encoders of object files and scene files.
#include "engine/scene/file_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/scene/bigendian.h"
#include "engine/scene/face_layout.h"

namespace vyn::writers {
namespace {

// Callers cast signed lengths to uint32_t, which keeps the bit pattern, so -1 goes out as FF FF FF
// FF.
void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t word[4];
    be::writeU32(word, v);
    out.insert(out.end(), word, word + 4);
}

// Fills exactly four bytes whatever the tag's length: "AB" becomes 'A', 'B' and two spaces, and
// characters past the fourth are dropped.
void appendTag(std::vector<uint8_t>& out, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
}

} // namespace

std::vector<uint8_t> encodePoints(std::span<const ModelPoint> points) {
    std::vector<uint8_t> out(points.size() * 12);
    for (std::size_t i = 0; i < points.size(); ++i) {
        be::writeF32(&out[i * 12], points[i].x);
        be::writeF32(&out[i * 12 + 4], points[i].y);
        be::writeF32(&out[i * 12 + 8], points[i].z);
    }
    return out;
}

// Swaps a copy, so the caller's face stays in machine order. The whole record is converted before
// it is cut: a length of 2 then keeps the high two bytes of vertex0, as a big-endian file needs.
// Zero or negative lengths give no bytes.
std::vector<uint8_t> encodeFace(const Face& face, int recordLength) {
    uint8_t record[sizeof(Face)];
    std::memcpy(record, &face, sizeof record);
    swapFaceByteOrder(record);
    const std::size_t n = static_cast<std::size_t>(std::clamp(recordLength, 0, static_cast<int>(sizeof(Face))));
    return std::vector<uint8_t>(record, record + n);
}

Face makeFace(int32_t a, int32_t b, int32_t c, int32_t surface, const std::array<float, 6>& uv) {
    Face face{};
    face.vertex0 = a;
    face.vertex1 = b;
    face.vertex2 = c;
    face.surface = surface;
    face.u0 = uv[0];
    face.v0 = uv[1];
    face.u1 = uv[2];
    face.v1 = uv[3];
    face.u2 = uv[4];
    face.v2 = uv[5];
    return face;
}

ObjectWriter& ObjectWriter::points(std::span<const ModelPoint> points) {
    const std::vector<uint8_t> body = encodePoints(points);
    return chunk("PNTS", body);
}

ObjectWriter& ObjectWriter::faces(std::span<const Face> faces, int recordLength, bool terminate) {
    std::vector<uint8_t> body;
    for (const Face& face : faces) {
        const std::vector<uint8_t> record = encodeFace(face, recordLength);
        body.insert(body.end(), record.begin(), record.end());
    }
    // The terminator is cut to the same length as the faces, so the body stays a whole number of
    // records: two faces at 480 bytes make 1440 bytes.
    if (terminate) {
        Face end{};
        end.vertex0 = -1;
        const std::vector<uint8_t> record = encodeFace(end, recordLength);
        body.insert(body.end(), record.begin(), record.end());
    }
    return chunk("POLS", body, {}, recordLength);
}

ObjectWriter& ObjectWriter::main(std::span<const uint8_t> header) {
    return chunk("MAIN", header, {}, static_cast<int32_t>(header.size()));
}

// The default L counts the body alone, not the 12 bytes of tag, L and W. An explicit length
// changes only that word; the body is still written in full.
ObjectWriter& ObjectWriter::chunk(std::string_view tag, std::span<const uint8_t> body, std::optional<int32_t> length,
                                  int32_t recordLength) {
    appendTag(chunks_, tag);
    appendU32(chunks_, static_cast<uint32_t>(length.value_or(static_cast<int32_t>(body.size()))));
    appendU32(chunks_, static_cast<uint32_t>(recordLength));
    chunks_.insert(chunks_.end(), body.begin(), body.end());
    return *this;
}

ObjectWriter& ObjectWriter::formLength(int32_t length) {
    formLength_ = length;
    return *this;
}

std::vector<uint8_t> ObjectWriter::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(12 + chunks_.size());
    appendTag(out, "FORM");
    // The 4 counts the "HOBJ" tag. One "PNTS" chunk with a single point takes 12 + 12 = 24 bytes,
    // so the form length is 28 and the file 36 bytes.
    appendU32(out, static_cast<uint32_t>(formLength_.value_or(static_cast<int32_t>(4 + chunks_.size()))));
    appendTag(out, "HOBJ");
    out.insert(out.end(), chunks_.begin(), chunks_.end());
    return out;
}

// Points and faces get their chunks even when empty; "POLS" then holds just the terminator.
std::vector<uint8_t> encodeObject(const ObjectData& object) {
    ObjectWriter writer;
    if (!object.mainHeader.empty()) writer.main(object.mainHeader);
    writer.points(object.points).faces(object.faces, object.faceRecordLength);
    return writer.bytes();
}

// Keys are copied in the order given, without sorting by time; unused slots stay zero.
Track makeTrack(std::span<const Keyframe> keys) {
    Track track{};
    const std::size_t n = std::min<std::size_t>(keys.size(), kMaxKeys);
    std::copy_n(keys.begin(), n, track.keys);
    track.keyCount = static_cast<int32_t>(n);
    return track;
}

Track constantTrack(float value) {
    const Keyframe key = makeKey(0.0f, value);
    return makeTrack(std::span(&key, 1));
}

Keyframe makeKey(float time, float value, int32_t interpolation) {
    Keyframe key{};
    key.time = time;
    key.value = value;
    key.interpolation = interpolation;
    return key;
}

SceneRecordData restingRecord(std::string name) {
    SceneRecordData record;
    record.name = std::move(name);
    for (int t = 0; t < kTrackCount; ++t) record.tracks[t] = constantTrack(0.0f);
    // Must follow the loop, which sets every track to 0.
    record.tracks[kObjectScaleX] = constantTrack(1.0f);
    record.tracks[kObjectScaleY] = constantTrack(1.0f);
    return record;
}

std::vector<uint8_t> encodeScene(std::span<const SceneRecordData> records) {
    // The buffer starts zeroed, so a short name is followed by zeros up to byte 1024.
    std::vector<uint8_t> out(records.size() * kSceneRecordSize);
    for (std::size_t k = 0; k < records.size(); ++k) {
        uint8_t* record = out.data() + k * kSceneRecordSize;
        const std::string& name = records[k].name;
        std::memcpy(record, name.data(), std::min<std::size_t>(name.size(), 1024));
        // Tracks are copied in machine byte order, unlike the big-endian object files.
        std::memcpy(record + 1024, records[k].tracks, sizeof records[k].tracks);
    }
    return out;
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes
    // buffered bytes, so its result counts towards success.
    return std::fclose(file) == 0 && written;
}

} // namespace vyn::writers
