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

// Zeroes entries 0 .. count - 1 of `buffer`, of which the first `known`
// hold zero already except those in `drawn`; then no entry below count is
// drawn any more, and `known` is what holds from there on.
// (Zero bits are 0.0f too.)
template <typename Entry>
void clearEntries(Entry* buffer, std::size_t count, std::size_t& known, EntryRange& drawn) {
    const auto zero = [buffer](std::size_t from, std::size_t to) {
        if (from < to) std::memset(buffer + from, 0, (to - from) * sizeof(Entry));
    };
    const std::size_t zeroFrom = std::min(known, count);
    if (!drawn.empty()) zero(drawn.from, std::min(drawn.to, zeroFrom));
    zero(zeroFrom, count);
    // Drawn entries at or past count stay as they are and end the known zeros.
    known = std::max(count, drawn.to > count ? std::min(known, drawn.from) : known);
    drawn = {};
}

} // namespace

void clearDepthAndOutlines(RenderState& r, int pixels, bool preview, FieldMemory& memory) {
    memory.takeDrawn(r);
    const auto count = static_cast<std::size_t>(pixels);
    clearEntries(r.depthBuffer, count, memory.zeroDepth, memory.depthDrawn);
    if (!preview) clearEntries(r.edgeMask, count, memory.zeroMask, memory.maskDrawn);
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
    const uint32_t* in = r.frameBuffer;
    RowRange converted{0, p.height};
    uint32_t word = 0;
    if (memory.frameLaidByFill(r.frameBuffer, width, p.height)) {
        // Rows that nothing was drawn into since the fill hold its colour
        // (byte 3, which the conversion ignores, aside): its one word.
        EntryRange drawn = memory.frameDrawn;
        drawn.widen(r.drawn);
        converted = rowsDrawnSinceFill(drawn, width, p.height);
        word = bgrWordToYcbcr(memory.laidFrame.colour);
    }
    for (int y = 0; y < p.height; ++y, in += width, out += p.output.stride) {
        if (y >= converted.first && y < converted.end) bgrRowToYcbcr(in, out, static_cast<std::size_t>(width));
        else std::fill_n(out, width, word);
    }
}

} // namespace vyn::drivers
