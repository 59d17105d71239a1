// scene_loader.cpp - reads a scene file (docs/scene-format.md) into a scene
// and every object it names into the scene's models.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/scene/scene_files.h"
#include "files/whole_file.h"

namespace vyn {
namespace {

constexpr std::size_t kNameFieldSize = 1024;
constexpr std::size_t kTrackOffset = 1024;
static_assert(kTrackOffset + kTrackCount * sizeof(Track) == kSceneRecordSize, "a record is a name and eight tracks");

// Copies one 9696-byte record into an entry: the name truncated to 255
// characters, each track with its key count clamped to 0..30.
void copyRecord(const uint8_t* record, SceneEntry& entry) {
    const std::size_t nameLength = strnlen(reinterpret_cast<const char*>(record), kNameFieldSize);
    const std::size_t kept = std::min<std::size_t>(nameLength, kEntryNameSize - 1);
    std::memcpy(entry.name, record, kept);
    entry.name[kept] = '\0';
    for (int t = 0; t < kTrackCount; ++t) {
        Track& track = entry.tracks[t];
        std::memcpy(&track, record + kTrackOffset + t * sizeof(Track), sizeof(Track));
        track.keyCount = std::clamp(track.keyCount, 0, kMaxKeys);
    }
}

// Builds the object path of an entry: the objects directory followed by the
// name's last component, joined by '/' when the name has a separator ('\\'
// included) and directly otherwise. `nameStart` receives where the object's
// own name begins.
std::string objectPath(const char* objectsPath, const char* name, std::size_t& nameStart) {
    std::string path(objectsPath);
    const char* last = nullptr;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') last = c;
    if (last != nullptr) {
        path += '/';
        nameStart = path.size();
        path += last + 1;
    } else {
        nameStart = path.size();
        path += name;
    }
    return path;
}

// Reads the object of every entry into its model. Without an objects
// directory no object is read: the path would otherwise start at the root.
void loadObjects(Scene& scene, const char* objectsPath) {
    if (scene.models == nullptr) scene.models = new Model[kModelSlots]();
    for (int i = 0; i < kModelSlots; ++i) clearModel(scene.models[i]);
    if (objectsPath == nullptr) return;
    for (int i = 0; i < kModelSlots && scene.entries[i].name[0] != '\0'; ++i) {
        if (isPlaceholder(scene.entries[i])) continue;
        std::size_t nameStart = 0;
        std::string path = objectPath(objectsPath, scene.entries[i].name, nameStart);
        readObject(path.data(), nameStart, scene.models[i]);
    }
}

// Takes the records of a scene file into the entry table. Records are read
// from a zero-filled buffer of 100 records, so that a short file ends its
// record sequence with zeros. The model table has 40 slots, one per entry:
// records beyond the 40th are not taken.
void takeRecords(Scene& scene, std::span<const uint8_t> file) {
    std::vector<uint8_t> buffer(kSceneFileBufferSize);
    std::copy_n(file.begin(), std::min<std::size_t>(file.size(), buffer.size()), buffer.begin());
    for (int k = 0; k < kModelSlots; ++k) {
        const uint8_t* record = buffer.data() + static_cast<std::size_t>(k) * kSceneRecordSize;
        if (record[0] == 0) break;
        copyRecord(record, scene.entries[k]);
    }
}

bool isDirectory(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

void loadSceneBytes(Scene& scene, std::span<const uint8_t> file, const char* objectsPath) {
    releaseScene(scene);
    scene.entries = new SceneEntry[kEntryCapacity]();
    takeRecords(scene, file);
    loadObjects(scene, objectsPath);
}

const char* describe(SceneStatus status) {
    switch (status) {
    case SceneStatus::ok: return "read";
    case SceneStatus::noPath: return "no path";
    case SceneStatus::isDirectory: return "the path names a directory";
    case SceneStatus::cannotOpen: return "the file does not open";
    case SceneStatus::notRegularFile: return "not a regular file";
    case SceneStatus::readError: return "reading failed part way";
    }
    return "unknown";
}

int loadScene(Scene& scene, const char* scenePath, const char* objectsPath) {
    return loadSceneFile(scene, scenePath, objectsPath) == SceneStatus::ok ? 0 : -1;
}

SceneStatus loadSceneFile(Scene& scene, const char* scenePath, const char* objectsPath) {
    releaseScene(scene);
    scene.entries = new SceneEntry[kEntryCapacity]();
    if (scenePath == nullptr) return SceneStatus::noPath;
    if (isDirectory(scenePath)) return SceneStatus::isDirectory;
    std::vector<uint8_t> bytes;
    switch (files::readFileStart(scenePath, kSceneFileBufferSize, bytes)) {
    case files::ReadStatus::ok:
    case files::ReadStatus::tooLarge: break; // never: only the start is read
    case files::ReadStatus::cannotOpen: return SceneStatus::cannotOpen;
    case files::ReadStatus::notRegular: return SceneStatus::notRegularFile;
    case files::ReadStatus::readError: return SceneStatus::readError;
    }
    takeRecords(scene, bytes);
    loadObjects(scene, objectsPath);
    return SceneStatus::ok;
}

std::string objectFilePath(const char* objectsPath, const char* name, std::size_t& nameStart) {
    return objectPath(objectsPath, name, nameStart);
}

void releaseScene(Scene& scene) {
    if (scene.models != nullptr) {
        for (int i = 0; i < kModelSlots; ++i) clearModel(scene.models[i]);
    }
    delete[] scene.models;
    delete[] scene.entries;
    scene.models = nullptr;
    scene.entries = nullptr;
}

} // namespace vyn
