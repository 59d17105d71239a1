#include "drivers/render_field.h"

#if VYN_HAVE_RENDERER
#include "engine/render/renderer.h"
#endif

namespace vyn::drivers {

void renderField(frame::ModuleState& state, const FieldPlan& plan) {
    for (int i = 0; i < plan.count; ++i) {
        applyPass(state, plan.passes[i], i);
#if VYN_HAVE_RENDERER
        const RenderPass& pass = plan.passes[i].pass;
        renderScene(state.render, pass.sceneIndex, pass.mirrorX, pass.mirrorY);
#endif
    }
#if VYN_HAVE_RENDERER
    if (!plan.preview && state.render.smoothingFactor != 0) smoothEdges(state.render);
#endif
}

} // namespace vyn::drivers
