// render_passes.h - the render passes of a field: which scene, mirrored how,
// with which pictures in the texture slots, at which scene time.
#pragma once

#include <cstdint>

#include "drivers/field_pictures.h"
#include "drivers/field_settings.h"
#include "drivers/scene_time.h"
#include "engine/render/render_state.h"

namespace vyn::drivers {

struct PassPlan {
    RenderPass pass;
    SceneTime sceneTime;
};

struct FieldPlan {
    PassPlan passes[kMaxRenderPasses];
    int count = 0;
    bool preview = false;
};

// Mirror flags of a mirror mode (0 none, 1 x, 2 y, 3 both); false for any
// other value (compared unsigned): no mirroring, and the light stays.
bool mirrorFlagsFor(uint32_t mode, bool& mirrorX, bool& mirrorY);

// The passes of this field by the operator's pass rule. The light point of
// each pass is the light of `memory` where its mirror mode is in range, the
// render state's light point otherwise (which it then keeps).
FieldPlan planField(const FieldSettings& field, FieldMemory& memory, RenderState& render,
                    const FieldPictures& pictures);

} // namespace vyn::drivers
