#include "frame/module_state.h"

#include "frame/scene_slots.h"
#include "host/hostop.h"

namespace vyn::frame {
namespace {

ModuleState gState;

// The host's abort poll, counting the faces the rasteriser is given.
int pollCountingFaces() {
    ++gState.fieldMemory.facesGiven;
    return opChkAbort();
}

// Unloading the library releases every scene slot; the working buffers belong
// to the release command.
struct ReleaseScenesAtUnload {
    ~ReleaseScenesAtUnload() { releaseSceneSlots(gState); }
} gReleaseAtUnload;

} // namespace

ModuleState& moduleState() {
    if (gState.render.scenes == nullptr) {
        gState.render.scenes = gState.scenes;
        gState.render.pollAbort = pollCountingFaces;
    }
    return gState;
}

bool pollCountsFaces(const RenderState& render) { return render.pollAbort == pollCountingFaces; }

} // namespace vyn::frame
