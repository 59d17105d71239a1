// scene_files.h - reading object files into models and scene files into
// scenes. Readers treat every byte as hostile: nothing is read or written
// outside a buffer whatever the file holds.
#pragma once

#include "engine/scene/scene.h"

namespace vyn {

// Reads the object file at `path` into `model`. 1 on success (the model holds
// points and faces), 0 on failure (model unchanged when the file could not be
// opened or its header is wrong, cleared otherwise). `path` is modified.
int readObject(char* path, Model& model);

// Releases a model's lists and leaves it empty.
void clearModel(Model& model);

// Loads the scene file `scenePath` into `scene` and every object it names from
// `objectsPath` (no trailing separator). 0 on success, -1 when the scene file
// could not be opened.
int loadScene(Scene& scene, const char* scenePath, const char* objectsPath);

// Releases everything of a scene; safe on an empty scene.
void releaseScene(Scene& scene);

// Replaces the texture coordinates of surfaces 1 and 2 by a planar mapping
// over their extent at the start and at the end of the scene.
void generatePlanarCoordinates(Scene& scene, Point3* worldPoints);

} // namespace vyn
