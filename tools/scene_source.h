// scene_source.h - the scene compiler: a scene source (docs/scene-source.md)
// becomes one scene file and the object files it names.
#pragma once

#include "engine/scene/scene.h"

#include <string>
#include <string_view>
#include <vector>

namespace vyn::tools {

// Longest object file name (with ".hlw") the compiler writes, and the
// directory part every entry name carries before it.
inline constexpr size_t kMaxObjectFileName = 63;
inline constexpr std::string_view kEntryDirectory = "objects/";

// One object file to write: its lower-case file name and its records.
struct ObjectFile {
    std::string fileName;           // "vyn4_01_tile_0_1.hlw"
    std::vector<ModelPoint> points; // at most kMaxModelPoints
    std::vector<Face> faces;
    int recordLength = 480;  // W of the "POLS" chunk
    bool withHeader = false; // write a "MAIN" chunk
};

// The longest title a scene source may give its scene.
inline constexpr size_t kMaxSceneTitle = 47;

struct CompiledScene {
    std::string name;                // "vyn4_01": the scene file is name + ".sce"
    std::string title;               // the scene's name for people: "Cube turns right"
    std::vector<SceneEntry> entries; // at most kModelSlots
    std::vector<ObjectFile> objects;
    std::vector<std::string> warnings; // "file:line: warning: ..."
};

// Compiles the text of one source. `fileName` names the source in messages;
// `sceneName` (lower case letters, digits, "_") names the scene and prefixes
// its object files. On failure returns false and sets `error` to
// "file:line: message".
bool compileScene(std::string_view text, const std::string& fileName, const std::string& sceneName,
                  CompiledScene& scene, std::string& error);

// The scene name a source file stands for: its file name without directory
// and extension, lower-cased ("data/scenes/VYN4_01.vsc" gives "vyn4_01").
std::string sceneNameOfSource(const std::string& path);

} // namespace vyn::tools
