#include "frame/module_state.h"

#include "frame/scene_slots.h"
#include "host/hostop.h"

namespace vyn::frame {
namespace {

ModuleState gState;

// Unloading the library releases every scene slot; the working buffers belong
// to the release command.
struct ReleaseScenesAtUnload {
    ~ReleaseScenesAtUnload() { releaseSceneSlots(gState); }
} gReleaseAtUnload;

} // namespace

ModuleState& moduleState() {
    if (gState.render.scenes == nullptr) {
        gState.render.scenes = gState.scenes;
        gState.render.pollAbort = opChkAbort;
    }
    return gState;
}

} // namespace vyn::frame
