// Feeds arbitrary bytes to the scene loader as a scene file. The objects
// directory holds a few objects whose names the input may hit; the loaded
// scene is then placed, evaluated and texture-mapped like an operator would.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/anim/placement.h"
#include "engine/anim/planar_coordinates.h"
#include "engine/scene/file_writers.h"
#include "engine/scene/scene_files.h"

namespace {

// Aborts so that the fuzzer records the input as a crash; unlike assert, the test stays in place
// when NDEBUG is defined.
void check(bool condition) {
    if (!condition) std::abort();
}

// Writes one object, a square of two triangles that share points 0 and 2, under four names. The
// process id in the directory name keeps parallel fuzzing processes apart.
std::string makeObjectsDirectory() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vyn-fuzz-objects-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    vyn::writers::ObjectData object;
    object.points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    object.faces = {vyn::writers::makeFace(0, 1, 2, 1), vyn::writers::makeFace(0, 2, 3, 2)};
    object.mainHeader.assign(244, 0);
    const std::vector<uint8_t> bytes = vyn::writers::encodeObject(object);
    for (const char* name : {"a", "a.hlw", "cube.hlw", ".hlw"}) vyn::writers::writeFile((dir / name).string(), bytes);
    return dir.string();
}

// The local static makes the directory on the first call and reuses it for every later input of
// the process.
const std::string& objectsDirectory() {
    static const std::string dir = makeObjectsDirectory();
    return dir;
}

vyn::Point3 world[vyn::kPointArraySize];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyn::Scene scene;
    vyn::loadSceneBytes(scene, std::span(data, size), objectsDirectory().c_str());
    check(scene.entries != nullptr && scene.models != nullptr);
    int entries = 0;
    // The capacity test comes first, so a full table with no empty name is not read past its end.
    while (entries < vyn::kEntryCapacity && scene.entries[entries].name[0] != '\0') {
        const vyn::SceneEntry& entry = scene.entries[entries];
        check(std::strlen(entry.name) <= 255);
        for (const vyn::Track& track : entry.tracks) check(track.keyCount >= 0 && track.keyCount <= vyn::kMaxKeys);
        ++entries;
    }
    // The same index picks an entry and its model below, so the count must fit the model slots
    // too.
    check(entries <= vyn::kModelSlots);
    // Tries a time below zero and the scene's end time among others; all placements share the one
    // world buffer.
    for (float t : {-1.0f, 0.0f, 8.3f, vyn::kSceneEndTime, 100.0f}) {
        scene.time = t;
        for (int i = 0; i < entries; ++i)
            if (!scene.models[i].empty()) vyn::placeEntry(scene, i, world);
    }
    vyn::generatePlanarCoordinates(scene, world);
    vyn::releaseScene(scene);
    return 0;
}
