// scene_build.h - compiling scene sources into an installation tree.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vyn::tools {

struct BuildRequest {
    std::vector<std::string> sources; // source files, or directories of *.vsc files
    std::string hostHome;             // root of the installation tree; empty: check only
};

// Scene name ("vyn4_03") -> the scene's name for people, from the name line
// of its source.
using SceneTitles = std::map<std::string, std::string>;

// Compiles every source and, unless only checking, writes
// HOSTHOME/programs/vyn/scenes/NAME.sce, HOSTHOME/programs/vyn/objects/*.hlw
// and creates the data directories programs/vyn/vyn1 .. vyn5. A file whose
// content is unchanged is not rewritten. Errors ("file:line: message") and
// warnings go to `messages`. Returns the number of sources that failed (a
// failed source writes nothing), or -1 when the tree cannot be written.
// `titles`, when given, receives the name of every scene compiled.
int buildScenes(const BuildRequest& request, std::ostream& messages, SceneTitles* titles = nullptr);

// What writes the operators' texts after a build (writeOperatorTexts of
// tools/operator_texts.h, which needs the operators' descriptions); the
// programs that have it set it, and `scene build --texts SHARED` uses it.
using TextsWriter = bool (*)(const std::string& hostHome, const std::string& sharedTexts, const SceneTitles& titles,
                             std::ostream& messages);
void setTextsWriter(TextsWriter writer);

// `scene build` and `scene dump` with their arguments (argv[0] is "build"
// or "dump"); the exit status.
int sceneBuildCommand(int argc, char** argv, std::ostream& out, std::ostream& err);
int sceneDumpCommand(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace vyn::tools
