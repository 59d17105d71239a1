#include "drivers/render_field.h"

#include <algorithm>
#include <cstring>

#include "colour/ycbcr.h"
#include "colour/ycbcr_rows.h"
#include "engine/render/renderer.h"

namespace vyn::drivers {
namespace {

// Puts a planned pass into the render state and records it for the
// smoothing pass. The plan's slots are 0..5 by construction.
void recordPass(RenderState& r, const PassPlan& plan, int passNumber) {
    for (const RenderPass::SlotAssignment& a : plan.pass.slots)
        r.textureSlots[a.slot] = TextureSlot{a.pixels, a.width, a.height};
    r.lightPoint = plan.pass.lightPoint;
    r.progress = static_cast<double>(plan.sceneTime.progress);
    r.scenes[plan.pass.sceneIndex].time = plan.sceneTime.time;
    r.renderPasses[passNumber] = plan.pass;
    r.renderPassCount = passNumber + 1;
    r.sampling = false;
}

} // namespace

void clearDepthAndOutlines(RenderState& r, int pixels, bool preview, FieldMemory& memory) {
    const auto count = static_cast<std::size_t>(pixels);
    // Entries the last clear left zero are still zero when no face has been
    // drawn since: clearing them again would change no byte.
    if (!memory.untouchedSince(memory.facesAtClear)) {
        memory.zeroDepth = 0;
        memory.zeroMask = 0;
    }
    if (memory.zeroDepth < count) {
        std::memset(r.depthBuffer, 0, count * sizeof(float));
        memory.zeroDepth = count;
    }
    if (!preview && memory.zeroMask < count) {
        std::memset(r.edgeMask, 0, count);
        memory.zeroMask = count;
    }
    memory.facesAtClear = memory.facesGiven;
}

void renderField(RenderState& r, const FieldPlan& plan) {
    for (int i = 0; i < plan.count; ++i) {
        recordPass(r, plan.passes[i], i);
        const RenderPass& pass = plan.passes[i].pass;
        renderScene(r, pass.sceneIndex, pass.mirrorX, pass.mirrorY);
    }
    if (!plan.preview && r.smoothingFactor != 0) smoothEdges(r);
}

void writeOutputField(const RenderState& r, const FieldPictures& p, const FieldMemory& memory) {
    const int width = p.width;
    uint32_t* out = p.output.first;
    if (memory.frameHoldsFill(r.frameBuffer, width, p.height)) {
        // Every pixel of the frame holds the colour of its last fill (byte 3,
        // which the conversion ignores, aside): one word for the whole field.
        const uint32_t word = bgrWordToYcbcr(memory.laidFrame.colour);
        for (int y = 0; y < p.height; ++y, out += p.output.stride) std::fill_n(out, width, word);
        return;
    }
    const uint32_t* in = r.frameBuffer;
    for (int y = 0; y < p.height; ++y, in += width, out += p.output.stride)
        bgrRowToYcbcr(in, out, static_cast<std::size_t>(width));
}

} // namespace vyn::drivers
