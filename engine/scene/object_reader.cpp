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
#include "files/whole_file.h"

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
ObjectStatus readPoints(const uint8_t* body, std::size_t length, ObjectLists& lists) {
    lists.points.clear();
    lists.hasPoints = true;
    const std::size_t count = length / kPointSize;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = body + i * kPointSize;
        const ModelPoint point{be::readF32(p), be::readF32(p + 4), be::readF32(p + 8)};
        if (isTerminator(point)) break;
        if (lists.points.size() == static_cast<std::size_t>(kMaxModelPoints)) return ObjectStatus::tooManyPoints;
        lists.points.push_back(point);
    }
    return ObjectStatus::ok;
}

// "POLS": records of `recordLength` bytes, each the first bytes of a face,
// zero beyond them. The list ends at the first record whose vertex0 is -1 or
// after the last record. `consumed` receives the file bytes the records took:
// the last record takes a whole record length even when the body ends inside
// it (never beyond the end of the file). Fails when the record length or the
// record count is unusable.
ObjectStatus readFaces(const uint8_t* data, std::size_t available, std::size_t length, int32_t recordLength,
                       ObjectLists& lists, std::size_t& consumed) {
    if (recordLength < 1 || recordLength > kMaxFaceRecordLength) return ObjectStatus::badFaceRecordLength;
    const std::size_t width = static_cast<std::size_t>(recordLength);
    const std::size_t records = (length + width - 1) / width;
    if (records > static_cast<std::size_t>(kMaxFaceRecords)) return ObjectStatus::tooManyFaces;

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
    return ObjectStatus::ok;
}

// Every corner of every face must name one of the model's points.
bool cornersInRange(const ObjectLists& lists) {
    const auto count = static_cast<int32_t>(lists.points.size());
    auto inRange = [count](int32_t v) { return v >= 0 && v < count; };
    return std::all_of(lists.faces.begin(), lists.faces.end(),
                       [&](const Face& f) { return inRange(f.vertex0) && inRange(f.vertex1) && inRange(f.vertex2); });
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

bool isUnsafeName(const char* name) {
    return name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

void clearModel(Model& model) {
    delete[] model.points;
    delete[] model.faces;
    model = Model{};
}

// The phrases below name the limits by value.
static_assert(kMaxModelPoints == 1999 && kMaxFaceRecords == 16384 && kMaxFaceRecordLength == 480 &&
              kMaxObjectFileSize == 64L * 1024 * 1024);

const char* describe(ObjectStatus status) {
    switch (status) {
    case ObjectStatus::ok: return "read";
    case ObjectStatus::noPath: return "no path";
    case ObjectStatus::unsafeName: return "the object name is empty, \".\" or \"..\"";
    case ObjectStatus::cannotOpen: return "the file does not open";
    case ObjectStatus::notRegularFile: return "not a regular file";
    case ObjectStatus::fileTooLarge: return "the file is larger than 64 MiB";
    case ObjectStatus::readError: return "the file could not be read";
    case ObjectStatus::shortHeader: return "shorter than the 12-byte header";
    case ObjectStatus::notFormHobj: return "not a \"FORM\" of type \"HOBJ\"";
    case ObjectStatus::formTooShort: return "form length not greater than 100";
    case ObjectStatus::tooManyPoints: return "more points than a model holds (1999)";
    case ObjectStatus::badFaceRecordLength: return "face record length outside 1..480";
    case ObjectStatus::tooManyFaces: return "more face records than a chunk holds (16384)";
    case ObjectStatus::noPoints: return "no \"PNTS\" chunk";
    case ObjectStatus::noFaces: return "no \"POLS\" chunk";
    case ObjectStatus::cornerOutOfRange: return "a face corner names no point of the model";
    }
    return "unknown";
}

ObjectStatus parseObjectFile(std::span<const uint8_t> file, Model& model) {
    if (file.size() < kHeaderSize) return ObjectStatus::shortHeader;
    const uint8_t* data = file.data();
    const int32_t formLength = be::readI32(data + 4);
    if (!hasTag(data, "FORM") || !hasTag(data + 8, "HOBJ")) return ObjectStatus::notFormHobj;
    if (formLength <= 100) return ObjectStatus::formTooShort;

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
            if (const ObjectStatus status = readPoints(data + pos, body, lists); status != ObjectStatus::ok)
                return status;
            pos += body;
        } else if (hasTag(tag, "POLS")) {
            std::size_t consumed = 0;
            if (const ObjectStatus status = readFaces(data + pos, available, body, recordLength, lists, consumed);
                status != ObjectStatus::ok)
                return status;
            pos += consumed;
        } else if (hasTag(tag, "MAIN")) {
            pos += bodyLength(recordLength, available); // the header is not used
        } else {
            pos += body;
        }
        remaining -= length;
    }

    if (!lists.hasPoints) return ObjectStatus::noPoints;
    if (!lists.hasFaces) return ObjectStatus::noFaces;
    if (!cornersInRange(lists)) return ObjectStatus::cornerOutOfRange;
    moveIntoModel(lists, model);
    return ObjectStatus::ok;
}

int parseObject(std::span<const uint8_t> file, Model& model) {
    return parseObjectFile(file, model) == ObjectStatus::ok ? 1 : 0;
}

ObjectStatus readObjectFile(char* path, std::size_t nameStart, Model& model) {
    if (path == nullptr || path[0] == '\0') return ObjectStatus::noPath;
    const std::size_t length = std::strlen(path);
    nameStart = std::min(nameStart, length);
    char* name = path + nameStart;
    if (isUnsafeName(name)) return ObjectStatus::unsafeName;
    for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));

    std::vector<uint8_t> bytes;
    const files::ReadStatus read = files::readWholeFile(path, kMaxObjectFileSize, bytes);
    if (read != files::ReadStatus::ok) {
        const std::size_t cut = std::min<std::size_t>(kFallbackCut, length - nameStart);
        std::string fallback(path, length - cut);
        fallback += ".hlw";
        // The reason given is the named file's: the fallback is only a second try.
        if (files::readWholeFile(fallback, kMaxObjectFileSize, bytes) != files::ReadStatus::ok) {
            switch (read) {
            case files::ReadStatus::notRegular: return ObjectStatus::notRegularFile;
            case files::ReadStatus::tooLarge: return ObjectStatus::fileTooLarge;
            case files::ReadStatus::readError: return ObjectStatus::readError;
            default: return ObjectStatus::cannotOpen;
            }
        }
    }
    return parseObjectFile(bytes, model);
}

int readObject(char* path, std::size_t nameStart, Model& model) {
    return readObjectFile(path, nameStart, model) == ObjectStatus::ok ? 1 : 0;
}

int readObject(char* path, Model& model) {
    if (path == nullptr) return 0;
    const char* slash = std::strrchr(path, '/');
    const std::size_t nameStart = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    return readObject(path, nameStart, model);
}

} // namespace vyn
