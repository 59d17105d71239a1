/*
 * Walks the destination row by row and maps each pixel to a block of source pixels through two
 * running 16.16 positions. averageBlock sums a block with ByteSums; a block without pixels is
 * replaced by a single source pixel.
 */
#include "frame/reduce_picture.h"

#include <algorithm>
#include <cstddef>

#include "engine/render/numeric.h"

namespace vyn::frame {
namespace {

using vyn::ByteSums;

uint32_t averageBlock(const uint32_t* source, uint32_t sourceWidth, uint32_t x0, uint32_t x1, uint32_t y0,
                      uint32_t y1) {
    ByteSums sums;
    for (uint32_t y = y0; y < y1; ++y) {
        const uint32_t* row = source + static_cast<std::size_t>(y) * sourceWidth;
        for (uint32_t x = x0; x < x1; ++x) sums.add(row[x]);
    }
    // The caller passes only blocks with at least one pixel, so the count is not zero.
    return sums.average(static_cast<uint64_t>(x1 - x0) * (y1 - y0));
}

} // namespace

void reducePicture(const uint32_t* source, uint32_t* destination, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint32_t destinationWidth, uint32_t destinationHeight) {
    // An empty destination (either side) has nothing to fill and no step; an
    // empty source has no pixel to take; 16.16 positions address at most
    // 65535 pixels.
    if (destinationHeight == 0 || destinationWidth == 0) return;
    if (sourceWidth == 0 || sourceHeight == 0 || sourceWidth > 0xFFFFu || sourceHeight > 0xFFFFu) return;
    // The limit of 65535 keeps this product within 32 bits: 65535 * 65536 is 4294901760.
    const uint32_t stepX = (sourceWidth * 65536u) / destinationWidth;
    const uint32_t stepY = (sourceHeight * 65536u) / destinationHeight;
    uint32_t fy = 0;
    uint32_t* out = destination;
    for (uint32_t row = 0; row < destinationHeight; ++row, fy += stepY) {
        const uint32_t y0 = fy >> 16;
        const uint32_t y1 = std::min((fy + stepY) >> 16, sourceHeight);
        uint32_t fx = 0;
        for (uint32_t column = 0; column < destinationWidth; ++column, fx += stepX) {
            const uint32_t x0 = fx >> 16;
            // Reducing 5 to 2 gives a step of 163840, or 2.5: the columns average pixels 0-1 and
            // 2-4. Enlarging 2 to 4 gives 32768, so x0 equals x1 in column 0 and pixel 0 is
            // copied.
            const uint32_t x1 = std::min((fx + stepX) >> 16, sourceWidth);
            *out++ = (x1 == x0 || y1 <= y0) ? source[static_cast<std::size_t>(y0) * sourceWidth + x0]
                                            : averageBlock(source, sourceWidth, x0, x1, y0, y1);
        }
    }
}

} // namespace vyn::frame
