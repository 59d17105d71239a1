// scene_walk.h - which entries of a scene are drawn and in what order their
// faces go to the rasteriser; shared by the scene walk and the smoothing
// pass, which must draw exactly the same faces in the same order.
#pragma once

#include <cstring>
#include <initializer_list>

#include "engine/scene/scene.h"

namespace vyn {

// A model that was read has points and faces, and no more points than the
// shared point arrays hold.
inline bool canDraw(const Model& model) {
    return !model.empty() && model.pointCount > 0 && model.pointCount <= kMaxModelPoints && model.faceCount > 0;
}

// Faces of surfaces 1 and 2 show the clip pictures and are drawn first.
inline bool isPictureFace(const Face& face) { return face.surface == 1 || face.surface == 2; }

// Calls draw(i) for every entry i of the scene that has an object to draw,
// in table order.
template <typename Draw>
void forEachDrawnEntry(const Scene& scene, Draw&& draw) {
    if (scene.entries == nullptr || scene.models == nullptr) return;
    for (int i = 0; i < kModelSlots && scene.entries[i].name[0] != '\0'; ++i) {
        if (isPlaceholder(scene.entries[i]) || !canDraw(scene.models[i])) continue;
        draw(i);
    }
}

// Calls draw(face) for the faces of a model in drawing order: those of
// surfaces 1 and 2 first, then the rest, each in list order, up to
// faceCount faces or the end face (vertex0 -1).
template <typename Draw>
void forEachFaceInOrder(const Face* faces, int faceCount, Draw&& draw) {
    for (bool pictures : {true, false}) {
        for (int f = 0; f < faceCount && faces[f].vertex0 != -1; ++f) {
            if (isPictureFace(faces[f]) == pictures) draw(faces[f]);
        }
    }
}

} // namespace vyn
