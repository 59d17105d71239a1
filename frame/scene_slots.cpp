/*
 * Fills and empties the scene slots held in ModuleState.
 */
#include "frame/scene_slots.h"

#include "engine/anim/planar_coordinates.h"
#include "engine/scene/scene_files.h"

namespace vyn::frame {

int loadSceneSlot(ModuleState& state, int slot) {
    Scene& scene = state.scenes[slot];
    if (loadScene(scene, state.scenePath, state.objectsPath) != 0) return -1;
    // Uses state.render.worldPoints, so initialiseOperator allocates the working buffers before it
    // loads scenes.
    if (thisOperator().pipeline.planarCoordinates) generatePlanarCoordinates(scene, state.render.worldPoints);
    return 0;
}

void releaseSceneSlots(ModuleState& state) {
    for (Scene& scene : state.scenes) releaseScene(scene);
}

} // namespace vyn::frame
