// render.cpp - the scene walk: for every object of the scene, in entry
// order, placement into worldPoints, projection into screenPoints and the
// faces through the rasteriser. There is no sorting by depth; the depth
// buffer decides what is seen.
#include <initializer_list>

#include "engine/anim/placement.h"
#include "engine/render/renderer.h"
#include "engine/render/scene_walk.h"

namespace vyn {

void renderScene(RenderState& state, int sceneIndex, bool mirrorX, bool mirrorY) {
    state.mirrorX = mirrorX;
    state.mirrorY = mirrorY;
    if (state.scenes == nullptr || sceneIndex < 0 || sceneIndex >= kSceneSlots) return;
    if (state.worldPoints == nullptr || state.screenPoints == nullptr) return;
    const Scene& scene = state.scenes[sceneIndex];
    forEachDrawnEntry(scene, [&](int i) {
        const Model& model = scene.models[i];
        placeEntry(scene, i, state.worldPoints);
        projectPoints(state, model.pointCount);
        drawFaces(state, model.faces, model.faceCount, model.pointCount);
    });
}

void drawFaces(RenderState& state, const Face* faces, int faceCount, int pointCount) {
    // The clip pictures first, so that they win depth ties against the
    // object's other faces.
    forEachFaceInOrder(faces, faceCount, [&](const Face& face) {
        drawTriangle(state, face, state.screenPoints, state.worldPoints, pointCount);
    });
}

} // namespace vyn
