// installation_check.h - what in an installation tree would not read.
//
// The operators read their scene and object files with the project's own
// readers and carry on silently past what does not read: an object that
// fails stays an empty model, an empty scene draws nothing. A person asking
// for a transition must not get a plain background without a word, so the
// host application checks the scene files a render will load, with the same
// readers, before it starts, and `vyn check` checks every scene of every
// operator of a tree.
#pragma once

#include <string>
#include <vector>

#include "ops/variant.h"

namespace vyn::app {

// One thing that does not read: the file it is in and why, in words.
struct InstallationProblem {
    std::string file;   // the scene or object file
    std::string reason; // "no \"PNTS\" chunk", "is empty", "entry 3 has 31 keys in track 2 (0..30 are read)"
    std::string text() const { return file + ": " + reason; }
};

// The problems of the scene file at `scenePath` and of every object file its
// entries name below `objectsPath` (the operator's objects directory), in
// file order. A scene file that does not open, is not a regular file, is
// empty or ends inside a record; entries that the loader cuts (a name of 256
// characters or more, a key count outside 0..30, entries past the 40th); and
// each object file that the object reader refuses, with its reader's reason.
std::vector<InstallationProblem> checkSceneFile(const std::string& scenePath, const std::string& objectsPath);

// The scene file of `variant`'s scene `number` below `hostHome`.
std::string sceneFilePath(const std::string& hostHome, const OperatorVariant& variant, int number);

// The objects directory below `hostHome`.
std::string objectsDirectory(const std::string& hostHome);

// Why the scene file at `path` does not load, in words ("no such file or
// directory", "not a regular file"), or empty when it loads.
std::string sceneLoadFailure(const std::string& path);

} // namespace vyn::app
