// file_encoding.cpp - object files (big-endian chunks) and scene files
// (little-endian records) in memory.
#include "tools/file_encoding.h"

#include <cstring>

namespace vyn::tools {

namespace {

constexpr FaceField kFaceFields[] = {
    {0, 4, 3},    {12, 4, 2},  {20, 4, 1},   {24, 4, 2},  {32, 1, 4},  {36, 4, 4},  {52, 1, 12},
    {64, 4, 6},   {88, 1, 4},  {92, 4, 1},   {96, 1, 4},  {100, 2, 3}, {106, 1, 18}, {124, 2, 3},
    {130, 1, 2},  {132, 4, 6}, {156, 4, 44}, {332, 1, 148},
};

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

void putLittle32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The face in file byte order: each field reversed by its width.
void bigEndianFace(const Face& face, uint8_t* record) {
    uint8_t bytes[sizeof(Face)];
    std::memcpy(bytes, &face, sizeof bytes);
    for (const FaceField& f : kFaceFields) {
        for (int e = 0; e < f.count; ++e) {
            const uint8_t* from = bytes + f.offset + e * f.width;
            uint8_t* to = record + f.offset + e * f.width;
            if (f.width == 1) {
                to[0] = from[0];
            } else {
                uint32_t v = 0;
                std::memcpy(&v, from, f.width); // machine order: little-endian values
                for (int b = 0; b < f.width; ++b) to[b] = static_cast<uint8_t>(v >> (8 * (f.width - 1 - b)));
            }
        }
    }
}

void putChunkHeader(std::vector<uint8_t>& out, const char* tag, uint32_t length, uint32_t recordLength) {
    putTag(out, tag);
    putBig32(out, length);
    putBig32(out, recordLength);
}

} // namespace

std::span<const FaceField> faceFields() { return kFaceFields; }

std::vector<uint8_t> encodeObjectFile(const ObjectFile& object) {
    const uint32_t w = static_cast<uint32_t>(object.recordLength);
    std::vector<uint8_t> body;
    auto writeHeader = [&] {
        constexpr uint32_t kHeaderSize = 244; // 61 words
        putChunkHeader(body, "MAIN", kHeaderSize, kHeaderSize);
        putBig32(body, static_cast<uint32_t>(object.points.size()));
        putBig32(body, static_cast<uint32_t>(object.faces.size()));
        body.resize(body.size() + kHeaderSize - 8, 0);
    };
    uint32_t pointBytes = static_cast<uint32_t>(12 * object.points.size());
    uint32_t faceBytes = static_cast<uint32_t>(w * (object.faces.size() + 1));
    bool header = object.withHeader || 4 + 12 + pointBytes + 12 + faceBytes <= 100;
    if (header) writeHeader();

    putChunkHeader(body, "PNTS", pointBytes, 12);
    for (const ModelPoint& p : object.points) {
        putBig32(body, floatBits(p.x));
        putBig32(body, floatBits(p.y));
        putBig32(body, floatBits(p.z));
    }

    putChunkHeader(body, "POLS", faceBytes, w);
    uint8_t record[sizeof(Face)];
    for (const Face& face : object.faces) {
        bigEndianFace(face, record);
        body.insert(body.end(), record, record + w);
    }
    std::memset(record, 0, sizeof record);
    std::memset(record, 0xFF, 4);
    body.insert(body.end(), record, record + w);

    std::vector<uint8_t> file;
    putTag(file, "FORM");
    putBig32(file, static_cast<uint32_t>(4 + body.size()));
    putTag(file, "HOBJ");
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<uint8_t> encodeSceneFile(std::span<const SceneEntry> entries) {
    std::vector<uint8_t> file(entries.size() * kSceneRecordSize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* record = file.data() + i * kSceneRecordSize;
        const SceneEntry& entry = entries[i];
        size_t nameLength = strnlen(entry.name, kEntryNameSize - 1);
        std::memcpy(record, entry.name, nameLength);
        for (int t = 0; t < kTrackCount; ++t) {
            const Track& track = entry.tracks[t];
            uint8_t* at = record + 1024 + 1084 * t;
            putLittle32(at, static_cast<uint32_t>(track.keyCount));
            for (int k = 0; k < kMaxKeys; ++k) {
                const Keyframe& key = track.keys[k];
                uint8_t* kp = at + 4 + 36 * k;
                putLittle32(kp + 0, floatBits(key.value));
                putLittle32(kp + 4, floatBits(key.time));
                putLittle32(kp + 8, static_cast<uint32_t>(key.interpolation));
                putLittle32(kp + 12, floatBits(key.tensionOrInHandleTime));
                putLittle32(kp + 16, floatBits(key.continuityOrInHandleValue));
                putLittle32(kp + 20, floatBits(key.biasOrOutHandleTime));
                putLittle32(kp + 24, floatBits(key.inTangentOrOutHandleValue));
                putLittle32(kp + 28, floatBits(key.outTangent));
                std::memcpy(kp + 32, key.reserved, 4);
            }
        }
    }
    return file;
}

} // namespace vyn::tools
