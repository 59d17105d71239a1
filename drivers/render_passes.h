// render_passes.h - the render passes of a field: which scene, mirrored how,
// with which pictures in the texture slots, at which scene time.
#pragma once

#include <cstdint>

#include "drivers/field_pictures.h"
#include "drivers/scene_time.h"
#include "frame/module_state.h"
#include "host/operator.h"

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

// Whether this field runs reversed by the operator's reverse rule.
bool isReversed();

// Mirror flags of a mirror mode (0 none, 1 x, 2 y, 3 both); false for any
// other value (compared unsigned): no mirroring, and the light stays.
bool mirrorFlagsFor(uint32_t mode, bool& mirrorX, bool& mirrorY);

// The passes of this field by the operator's pass rule; sets lightPoint as
// the mirror modes allow.
FieldPlan planField(frame::ModuleState& state, const ActionMessage& message, const FieldPictures& pictures,
                    bool reversed);

// Puts a pass into the render state: slots 0..5, light point, progress, the
// scene's time, the pass record, mirror flags cleared of sampling.
void applyPass(frame::ModuleState& state, const PassPlan& plan, int passNumber);

} // namespace vyn::drivers
