#include "drivers/render_field.h"

#include "engine/render/renderer.h"

namespace vyn::drivers {

void renderField(frame::ModuleState& state, const FieldPlan& plan) {
    for (int i = 0; i < plan.count; ++i) {
        applyPass(state, plan.passes[i], i);
        const RenderPass& pass = plan.passes[i].pass;
        renderScene(state.render, pass.sceneIndex, pass.mirrorX, pass.mirrorY);
    }
    if (!plan.preview && state.render.smoothingFactor != 0) smoothEdges(state.render);
}

} // namespace vyn::drivers
