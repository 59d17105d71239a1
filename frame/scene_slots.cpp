#include "frame/scene_slots.h"

#include <cstdio>

#if VYN_HAVE_SCENE_ENGINE
#include "engine/scene/scene_files.h"
#endif

namespace vyn::frame {

#if VYN_HAVE_SCENE_ENGINE

int loadSceneSlot(ModuleState& state, int slot) {
    Scene& scene = state.scenes[slot];
    if (loadScene(scene, state.scenePath, state.objectsPath) != 0) return -1;
    if (thisOperator().pipeline.planarCoordinates) generatePlanarCoordinates(scene, state.render.worldPoints);
    return 0;
}

void releaseSceneSlots(ModuleState& state) {
    for (Scene& scene : state.scenes) releaseScene(scene);
}

#else

// Without the scene engine a scene is only checked for being there: the
// scene file must open, as it must for the loader.
int loadSceneSlot(ModuleState& state, int) {
    std::FILE* f = std::fopen(state.scenePath, "rb");
    if (f == nullptr) return -1;
    std::fclose(f);
    return 0;
}

void releaseSceneSlots(ModuleState&) {}

#endif

} // namespace vyn::frame
