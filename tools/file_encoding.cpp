// file_encoding.cpp - compiled objects and entries into file bytes.
#include "tools/file_encoding.h"

#include "engine/scene/bigendian.h"
#include "engine/scene/file_writers.h"

#include <cstring>

namespace vyn::tools {

std::vector<uint8_t> encodeObjectFile(const ObjectFile& object) {
    writers::ObjectData data;
    data.points = object.points;
    data.faces = object.faces;
    data.faceRecordLength = object.recordLength;
    // Header (4) + "PNTS" and "POLS" chunks with their 12-byte headers.
    size_t form = 4 + 12 + 12 * object.points.size() + 12 + size_t(object.recordLength) * (object.faces.size() + 1);
    // Three points and no faces make 4 + 12 + 36 + 12 = 64 bytes plus one terminator record, so a
    // record length up to 36 still lands within the limit. The 244-byte header lifts the form past
    // 100 by itself, so its size stays out of the sum.
    if (object.withHeader || form <= 100) {
        data.mainHeader.assign(kObjectHeaderSize, 0);
        be::writeU32(data.mainHeader.data(), static_cast<uint32_t>(object.points.size()));
        be::writeU32(data.mainHeader.data() + 4, static_cast<uint32_t>(object.faces.size()));
    }
    return writers::encodeObject(data);
}

std::vector<uint8_t> encodeSceneFile(std::span<const SceneEntry> entries) {
    std::vector<writers::SceneRecordData> records(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Takes at most kEntryNameSize - 1 characters, so a name that fills its array without a
        // terminator still ends there.
        records[i].name.assign(entries[i].name, strnlen(entries[i].name, kEntryNameSize - 1));
        std::memcpy(records[i].tracks, entries[i].tracks, sizeof records[i].tracks);
    }
    return writers::encodeScene(records);
}

} // namespace vyn::tools
