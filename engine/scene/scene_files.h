// scene_files.h - reading object files into models and scene files into
// scenes. Readers treat every byte as hostile: nothing is read or written
// outside a buffer whatever the file holds, and no allocation is larger than
// the file's own size allows (docs/object-format.md, docs/scene-format.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/scene/scene.h"

namespace vyn {

// Limits of what an object may hold. More points than worldPoints can take
// beside its terminator, or more face records than kMaxFaceRecords in one
// "POLS" chunk, make the object unreadable.
inline constexpr int kMaxFaceRecords = 16384;
// Object files larger than this are not read at all.
inline constexpr long kMaxObjectFileSize = 64L * 1024 * 1024;

// Why an object file was or was not read: the first rule the file broke.
enum class ObjectStatus {
    ok,
    noPath,              // null or empty path
    unsafeName,          // the object's own name is empty, "." or ".."
    cannotOpen,          // neither the file nor its fallback opens
    notRegularFile,      // a directory or another kind of file
    fileTooLarge,        // more than kMaxObjectFileSize bytes
    readError,           // reading failed part way
    shortHeader,         // fewer than 12 bytes
    notFormHobj,         // not "FORM" ... "HOBJ"
    formTooShort,        // form length not greater than 100
    tooManyPoints,       // a "PNTS" chunk with more than kMaxModelPoints points
    badFaceRecordLength, // a "POLS" record length outside 1..480
    tooManyFaces,        // a "POLS" chunk with more than kMaxFaceRecords records
    noPoints,            // no "PNTS" chunk
    noFaces,             // no "POLS" chunk
    cornerOutOfRange,    // a face corner outside the point list
};

// A short phrase for the status ("no \"PNTS\" chunk").
const char* describe(ObjectStatus status);

// Reads the object file at `path` into `model`. The object's own name is the
// part of `path` from `nameStart` on: only that part is lower-cased (in place),
// and when the file does not open, the fallback path cuts at most eight
// characters of it (never of the directory before it) and appends ".hlw".
// A name that is empty, "." or ".." opens nothing.
// Returns 1 on success (the model holds points and faces, both counted), 0 on
// failure: the model is unchanged when no file opened or the header is wrong,
// cleared when the body was unusable.
int readObject(char* path, std::size_t nameStart, Model& model);

// As above, with the object's own name taken after the last '/' of `path`.
int readObject(char* path, Model& model);

// The body of readObject for the bytes of an object file already in memory.
int parseObject(std::span<const uint8_t> file, Model& model);

// readObject and parseObject with the reason: ok exactly when they return 1.
ObjectStatus readObjectFile(char* path, std::size_t nameStart, Model& model);
ObjectStatus parseObjectFile(std::span<const uint8_t> file, Model& model);

// Releases a model's lists and leaves it empty.
void clearModel(Model& model);

// The object file path of an entry named `name`: the objects directory, '/'
// and the name's last component after its last '/' or '\\' (a name without
// either is appended directly). `nameStart` receives where the object's own
// name begins.
std::string objectFilePath(const char* objectsPath, const char* name, std::size_t& nameStart);

// Loads the scene file `scenePath` into `scene` and every object it names from
// `objectsPath` (no trailing separator; null reads no object). Each entry's
// object path is the objects directory, '/', and the last component of the
// entry's name after its last '/' or '\' (a name without either is appended
// directly). 0 on success, -1 when the scene file
// could not be opened (the scene then has an empty entry table and no model
// table). Loading releases whatever the scene held before. Planar texture
// coordinates are not generated here: the caller runs
// generatePlanarCoordinates (engine/anim) after loading when its operator needs them.
int loadScene(Scene& scene, const char* scenePath, const char* objectsPath);

// Why a scene file was or was not opened.
enum class SceneStatus {
    ok,
    noPath,         // null path
    isDirectory,    // the path names a directory
    cannotOpen,     // the file does not open
    notRegularFile, // a FIFO, a device or another kind of file that is not a regular one
    readError,      // reading failed part way
};

// A short phrase for the status ("the path names a directory").
const char* describe(SceneStatus status);

// loadScene with the reason: ok exactly when loadScene returns 0. Only a
// regular file is read, and opening never waits: a FIFO is refused at once.
SceneStatus loadSceneFile(Scene& scene, const char* scenePath, const char* objectsPath);

// As loadScene, for the bytes of a scene file already in memory (the first
// 969600 bytes of `file` are used).
void loadSceneBytes(Scene& scene, std::span<const uint8_t> file, const char* objectsPath);

// Releases everything of a scene; safe on an empty scene.
void releaseScene(Scene& scene);

} // namespace vyn
