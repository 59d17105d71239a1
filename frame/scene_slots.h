// scene_slots.h - loading and releasing the scenes an operator draws.
#pragma once

#include "frame/module_state.h"

namespace vyn::frame {

// Loads scene slot `slot` from state.scenePath and state.objectsPath; for an
// operator with planar texture coordinates they are generated after loading.
// 0 on success, -1 when the scene cannot be loaded.
int loadSceneSlot(ModuleState& state, int slot);

// Releases every scene slot; safe on empty slots.
void releaseSceneSlots(ModuleState& state);

} // namespace vyn::frame
