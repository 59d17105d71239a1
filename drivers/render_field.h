// render_field.h - drawing a planned field: depth and outlines cleared, every
// pass in turn, the edge smoothing pass outside previews, and the finished
// frame converted into the output field.
#pragma once

#include "drivers/field_pictures.h"
#include "drivers/field_settings.h"
#include "drivers/render_passes.h"
#include "engine/render/render_state.h"

namespace vyn::drivers {

// Depth to 0 everywhere; outlines cleared except in previews, which keep the
// mask of the last full field. Only the entries that faces drew since the
// last clear, and those past the zeros memory knows of, are written.
void clearDepthAndOutlines(RenderState& render, int pixels, bool preview, FieldMemory& memory);

// Records each pass into the render state (slots 0..5, light point, progress,
// the scene's time, mirror flags, sampling off) and draws it; then smooths
// the edges outside previews.
void renderField(RenderState& render, const FieldPlan& plan);

// frameBuffer, row by row, converted into field A's visible area. Where the
// frame was laid by a colour fill (memory.laidFrame), the rows nothing was
// drawn into since (memory and the render state's record) give that
// colour's word without being read.
void writeOutputField(const RenderState& render, const FieldPictures& pictures, const FieldMemory& memory);

} // namespace vyn::drivers
