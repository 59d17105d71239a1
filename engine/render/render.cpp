// render.cpp - the scene walk: for every object of the scene, in entry
// order, placement into worldPoints, projection into screenPoints and the
// faces through the rasteriser. There is no sorting by depth; the depth
// buffer decides what is seen.
#include <cstring>
#include <initializer_list>

#include "engine/anim/placement.h"
#include "engine/render/renderer.h"

namespace vyn {

namespace {

bool isPlaceholder(const SceneEntry& entry) { return std::memcmp(entry.name, "NULL", 5) == 0; }

bool isPictureFace(const Face& face) { return face.surface == 1 || face.surface == 2; }

// A model that was read has points and faces, and no more points than the
// shared point arrays hold.
bool canDraw(const Model& model)
{
    return !model.empty() && model.pointCount > 0 && model.pointCount <= kMaxModelPoints && model.faceCount > 0;
}

} // namespace

void renderScene(RenderState& state, int sceneIndex, bool mirrorX, bool mirrorY)
{
    state.mirrorX = mirrorX;
    state.mirrorY = mirrorY;
    if (state.scenes == nullptr || sceneIndex < 0 || sceneIndex >= kSceneSlots) return;
    const Scene& scene = state.scenes[sceneIndex];
    if (scene.entries == nullptr || scene.models == nullptr) return;

    for (int i = 0; i < kModelSlots && scene.entries[i].name[0] != '\0'; ++i) {
        if (isPlaceholder(scene.entries[i])) continue;
        const Model& model = scene.models[i];
        if (!canDraw(model)) continue;
        placeEntry(scene, i, state.worldPoints);
        projectPoints(state, model.pointCount);
        drawFaces(state, model.faces, model.faceCount, model.pointCount);
    }
}

void drawFaces(RenderState& state, const Face* faces, int faceCount, int pointCount)
{
    // The clip pictures first, so that they win depth ties against the
    // object's other faces.
    for (bool pictures : {true, false}) {
        for (int f = 0; f < faceCount && faces[f].vertex0 != -1; ++f) {
            if (isPictureFace(faces[f]) == pictures) {
                drawTriangle(state, faces[f], state.screenPoints, state.worldPoints, pointCount);
            }
        }
    }
}

} // namespace vyn
