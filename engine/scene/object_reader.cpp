// object_reader.cpp - reads an object file (docs/object-format.md) into a
// model.
//
// The file is read into memory first (at most kMaxObjectFileSize bytes) and
// then walked chunk by chunk. Every length in the file is hostile: a body is
// never taken beyond the end of the file, allocations follow what the file
// actually holds, and the counts that the engine relies on later (points that
// fit worldPoints, face corners inside the point list) are checked here, so
// that a model that reads successfully is safe to place and draw.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/scene/bigendian.h"
#include "engine/scene/face_layout.h"
#include "engine/scene/scene_files.h"

namespace vyn {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 12;
constexpr std::size_t kPointSize = 12;
constexpr int kMaxFaceRecordLength = static_cast<int>(sizeof(Face));
constexpr int kFallbackCut = 8;

bool hasTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The bytes a body of declared length `length` really has: a negative length
// or one beyond the end of the file reaches to the end of the file.
std::size_t bodyLength(int32_t length, std::size_t available) {
    if (length < 0) return available;
    return std::min(static_cast<std::size_t>(length), available);
}

// What the chunks of one file produced; moved into the model only when the
// whole file proved usable.
struct ObjectLists {
    std::vector<ModelPoint> points;
    std::vector<Face> faces;
    bool hasPoints = false;
    bool hasFaces = false;
};

// "PNTS": body/12 big-endian points. A point equal to the terminator ends the
// list there. False when more points remain than worldPoints can hold.
bool readPoints(const uint8_t* body, std::size_t length, ObjectLists& lists) {
    lists.points.clear();
    lists.hasPoints = true;
    const std::size_t count = length / kPointSize;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = body + i * kPointSize;
        const ModelPoint point{be::readF32(p), be::readF32(p + 4), be::readF32(p + 8)};
        if (isTerminator(point)) break;
        if (lists.points.size() == static_cast<std::size_t>(kMaxModelPoints)) return false;
        lists.points.push_back(point);
    }
    return true;
}

// "POLS": records of `recordLength` bytes, each the first bytes of a face,
// zero beyond them. The list ends at the first record whose vertex0 is -1 or
// after the last record. `consumed` receives the file bytes the records took:
// the last record takes a whole record length even when the body ends inside
// it (never beyond the end of the file). False when the record length or the
// record count is unusable.
bool readFaces(const uint8_t* data, std::size_t available, std::size_t length, int32_t recordLength,
               ObjectLists& lists, std::size_t& consumed) {
    if (recordLength < 1 || recordLength > kMaxFaceRecordLength) return false;
    const std::size_t width = static_cast<std::size_t>(recordLength);
    const std::size_t records = (length + width - 1) / width;
    if (records > static_cast<std::size_t>(kMaxFaceRecords)) return false;

    lists.faces.clear();
    lists.hasFaces = true;
    bool ended = false;
    std::size_t offset = 0;
    for (std::size_t k = 0; k < records; ++k) {
        const std::size_t take = std::min(width, available - offset);
        if (!ended) {
            uint8_t record[sizeof(Face)] = {};
            std::memcpy(record, data + offset, take);
            if (be::readI32(record) == -1) {
                ended = true;
            } else {
                swapFaceByteOrder(record);
                Face face;
                std::memcpy(&face, record, sizeof face);
                lists.faces.push_back(face);
            }
        }
        offset += take;
    }
    consumed = offset;
    return true;
}

// Every corner of every face must name one of the model's points.
bool cornersInRange(const ObjectLists& lists) {
    const auto count = static_cast<int32_t>(lists.points.size());
    auto inRange = [count](int32_t v) { return v >= 0 && v < count; };
    return std::all_of(lists.faces.begin(), lists.faces.end(), [&](const Face& f) {
        return inRange(f.vertex0) && inRange(f.vertex1) && inRange(f.vertex2);
    });
}

void moveIntoModel(ObjectLists& lists, Model& model) {
    const std::size_t points = lists.points.size();
    const std::size_t faces = lists.faces.size();
    model.points = new ModelPoint[points + 1];
    std::copy(lists.points.begin(), lists.points.end(), model.points);
    model.points[points] = ModelPoint{-1.0f, -1.0f, -1.0f};
    model.faces = new Face[faces + 1]();
    std::copy(lists.faces.begin(), lists.faces.end(), model.faces);
    model.faces[faces].vertex0 = -1;
    model.pointCount = static_cast<int32_t>(points);
    model.faceCount = static_cast<int32_t>(faces);
}

// Reads a whole regular file, refusing directories and files larger than the
// limit. False when nothing usable could be read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    uint8_t block[65536];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        if (bytes.size() + got > static_cast<std::size_t>(kMaxObjectFileSize)) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) break;
    }
    std::fclose(file);
    return ok;
}

bool isUnsafeName(const char* name) {
    return name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

void clearModel(Model& model) {
    delete[] model.points;
    delete[] model.faces;
    model = Model{};
}

int parseObject(std::span<const uint8_t> file, Model& model) {
    if (file.size() < kHeaderSize) return 0;
    const uint8_t* data = file.data();
    const int32_t formLength = be::readI32(data + 4);
    if (!hasTag(data, "FORM") || !hasTag(data + 8, "HOBJ") || formLength <= 100) return 0;

    clearModel(model);
    ObjectLists lists;
    int64_t remaining = formLength;
    std::size_t pos = kHeaderSize;
    while (remaining > 0 && pos < file.size()) {
        if (file.size() - pos < kChunkHeaderSize) break; // short tag, L or W
        const uint8_t* tag = data + pos;
        const int32_t length = be::readI32(data + pos + 4);
        const int32_t recordLength = be::readI32(data + pos + 8);
        pos += kChunkHeaderSize;
        remaining -= static_cast<int64_t>(kChunkHeaderSize);

        const std::size_t available = file.size() - pos;
        const std::size_t body = bodyLength(length, available);
        if (hasTag(tag, "PNTS")) {
            if (!readPoints(data + pos, body, lists)) return 0;
            pos += body;
        } else if (hasTag(tag, "POLS")) {
            std::size_t consumed = 0;
            if (!readFaces(data + pos, available, body, recordLength, lists, consumed)) return 0;
            pos += consumed;
        } else if (hasTag(tag, "MAIN")) {
            pos += bodyLength(recordLength, available); // the header is not used
        } else {
            pos += body;
        }
        remaining -= length;
    }

    if (!lists.hasPoints || !lists.hasFaces || !cornersInRange(lists)) return 0;
    moveIntoModel(lists, model);
    return 1;
}

int readObject(char* path, std::size_t nameStart, Model& model) {
    if (path == nullptr || path[0] == '\0') return 0;
    const std::size_t length = std::strlen(path);
    nameStart = std::min(nameStart, length);
    char* name = path + nameStart;
    if (isUnsafeName(name)) return 0;
    for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));

    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes)) {
        const std::size_t cut = std::min<std::size_t>(kFallbackCut, length - nameStart);
        std::string fallback(path, length - cut);
        fallback += ".hlw";
        if (!readWholeFile(fallback, bytes)) return 0;
    }
    return parseObject(bytes, model);
}

int readObject(char* path, Model& model) {
    if (path == nullptr) return 0;
    const char* slash = std::strrchr(path, '/');
    const std::size_t nameStart = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    return readObject(path, nameStart, model);
}

} // namespace vyn
