// picture_view.h - the visible area of a host image, cut to its buffer, and
// the row loops that move pixels between such areas and the packed pictures
// of the pipeline.
//
// Every picture is read by its own stride and origin and never outside its
// buffer; where a source is smaller than the field, the rest of the field
// gets a fill pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostimage.h"

namespace vyn::drivers {

struct PictureView {
    uint32_t* first = nullptr; // pixel (0, 0) of the visible area
    std::ptrdiff_t stride = 0; // pixels per buffer row
    int width = 0;
    int height = 0;
};

// The visible area of `image` that lies inside its buffer; empty for a null
// image, a null buffer or an origin outside the buffer.
PictureView visibleArea(const OpImage* image);

// What byte 3 of an input-converted picture holds: the Y byte of the
// Y'CbCr pixel it came from, or 0.
enum class Spare { luma, zero };

// Input-converts the W x H Y'CbCr pixels of `source` into the packed picture
// `out` (blue, green, red in bytes 0..2, byte 3 as `spare` says), in one
// pass; where the source has none, the Y'CbCr pixel `fill` is converted.
void convertPicture(const PictureView& source, uint32_t* out, int width, int height, uint32_t fill, Spare spare);

// Converts the W x H Y'CbCr pixels of `source` to blue, green, red in both
// packed buffers (`second` may be null), keeping their byte 3; the colour
// `fill` (blue, green, red in bytes 0..2) where the source has none.
void convertIntoBackground(const PictureView& source, uint32_t* first, uint32_t* second, int width, int height,
                           uint32_t fill);

// Fills W x H pixels of each buffer given (either may be null) with the
// colour (bytes 0..2), keeping byte 3.
void fillBackground(uint32_t* first, uint32_t* second, int width, int height, uint32_t colour);

} // namespace vyn::drivers
