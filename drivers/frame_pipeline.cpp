/*
 * Carries one render command from the fetched pictures to the field handed back to the host.
 * renderOneField runs the steps in a fixed order over the module's shared render state: the
 * background is laid and depth cleared before renderField draws, and the frame is converted into
 * field A only after that.
 */
#include "drivers/frame_pipeline.h"

#include <cstring>

#include "drivers/background.h"
#include "colour/ycbcr.h"
#include "drivers/field_pictures.h"
#include "drivers/light.h"
#include "drivers/render_field.h"
#include "drivers/render_passes.h"
#include "host/hostop.h"

namespace vyn::drivers {
namespace {

// Depth to 0 everywhere; outlines cleared except in previews, which keep the
// mask of the last full field.
void clearDepthAndOutlines(RenderState& r, int pixels, bool preview) {
    // All-zero bytes read as 0.0f, so memset can clear a float buffer; the mask below takes one
    // byte per pixel and needs no size factor.
    std::memset(r.depthBuffer, 0, static_cast<std::size_t>(pixels) * sizeof(float));
    if (!preview) std::memset(r.edgeMask, 0, static_cast<std::size_t>(pixels));
}

void convertRowOut(const uint32_t* in, uint32_t* out, int count) {
    for (int x = 0; x < count; ++x) out[x] = bgrWordToYcbcr(in[x]);
}

// frameBuffer, row by row, into field A's visible area.
void writeOutputField(const RenderState& r, const FieldPictures& p) {
    const int width = p.width;
    const uint32_t* in = r.frameBuffer;
    uint32_t* out = p.output.first;
    // The frame is packed, so its pointer moves on by width, while the output moves by the field's
    // own stride, counted in 32-bit pixels rather than bytes.
    for (int y = 0; y < p.height; ++y, in += width, out += p.output.stride) convertRowOut(in, out, width);
}

} // namespace

int renderOneField(const ActionMessage& message) {
    frame::ModuleState& state = frame::moduleState();
    if (!state.initialised) return -1;
    FieldPictures pictures;
    if (fetchFieldPictures(message, missingPixelColour(), pictures) != 0) return -1;

    RenderState& r = state.render;
    const bool reversed = isReversed();
    const bool preview = (message.flags & ACTION_FLAG_PREVIEW) != 0;
    setFrameGeometry(r, pictures.width, pictures.height);
    updateLightPosition(state);
    setLightAndSurfaceRules(state, message);
    fillColourTexture(state);
    layBackground(state, message, pictures, reversed);
    clearDepthAndOutlines(r, pictures.width * pictures.height, preview);
    renderField(state, planField(state, message, pictures, reversed));
    writeOutputField(r, pictures);

    // Under the outgoing-picture rule the background is picture A or B itself, so it is let go
    // before the pictures are freed.
    endBackground(state);
    freePictures(pictures);
    return opPutField(pictures.fieldA);
}

} // namespace vyn::drivers
