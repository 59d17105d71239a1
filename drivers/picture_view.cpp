/*
 * Cuts a host image to the part inside its buffer and converts or fills packed pictures row by
 * row. A view may be smaller than the field, so both conversions work on the overlap of the two
 * and fill the remainder. Converting a picture writes whole words, while the background functions
 * replace only the low three bytes of words already there, so byte 3 of those buffers must be set
 * beforehand.
 */
#include "drivers/picture_view.h"

#include <algorithm>
#include <cstring>

#include "colour/ycbcr.h"
#include "colour/ycbcr_rows.h"

namespace vyn::drivers {
namespace {

constexpr uint32_t kColourBytes = 0x00FFFFFFu;

inline uint32_t withSpareOf(uint32_t old, uint32_t bgr) { return (old & ~kColourBytes) | (bgr & kColourBytes); }

void fillKeepingSpare(uint32_t* row, int count, uint32_t colour) {
    for (int x = 0; x < count; ++x) row[x] = withSpareOf(row[x], colour);
}

void convertRowKeepingSpare(const uint32_t* in, uint32_t* out, int count) {
    ycbcrRowToBgr<SpareByte::kept>(in, out, static_cast<std::size_t>(count));
}

void copyColoursKeepingSpare(const uint32_t* from, uint32_t* to, int count) {
    for (int x = 0; x < count; ++x) to[x] = withSpareOf(to[x], from[x]);
}

} // namespace

PictureView visibleArea(const OpImage* image) {
    PictureView v;
    if (image == nullptr || image->pixels == nullptr) return v;
    const int stride = image->stride;
    const int rows = image->bufferHeight;
    const int x0 = image->xOrigin;
    const int y0 = image->yOrigin;
    // An origin strictly inside the buffer leaves stride - x0 and rows - y0 at least 1, so the
    // clamps below get an upper bound above 0. With stride 720, origin 8 and width 720 the view is
    // 712 wide.
    if (stride <= 0 || rows <= 0 || x0 < 0 || y0 < 0 || x0 >= stride || y0 >= rows) return v;
    v.first = image->pixels + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    v.stride = stride;
    v.width = std::clamp<int>(image->width, 0, stride - x0);
    v.height = std::clamp<int>(image->height, 0, rows - y0);
    return v;
}

void convertPicture(const PictureView& source, uint32_t* out, int width, int height, uint32_t fill, Spare spare) {
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    const bool luma = spare == Spare::luma;
    const uint32_t filled = ycbcrToBgrWord(fill, luma ? fill >> 24 : 0);
    for (int y = 0; y < height; ++y, out += width) {
        int x = 0;
        if (y < h) {
            const uint32_t* in = source.first + y * source.stride;
            if (luma) ycbcrRowToBgr<SpareByte::luma>(in, out, static_cast<std::size_t>(w));
            else ycbcrRowToBgr<SpareByte::zero>(in, out, static_cast<std::size_t>(w));
            x = w;
        }
        // x is still 0 for rows below the source, so those are filled whole; other rows are filled
        // from w on.
        std::fill(out + x, out + width, filled);
    }
}

void convertIntoBackground(const PictureView& source, uint32_t* first, uint32_t* second, int width, int height,
                           uint32_t fill) {
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = first + static_cast<std::ptrdiff_t>(y) * width;
        const int converted = y < h ? w : 0;
        if (converted > 0) convertRowKeepingSpare(source.first + y * source.stride, row, converted);
        fillKeepingSpare(row + converted, width - converted, fill);
        // Copied from the finished row, fill included, so pixels are converted once and second
        // keeps its own byte 3.
        if (second) copyColoursKeepingSpare(row, second + static_cast<std::ptrdiff_t>(y) * width, width);
    }
}

void fillBackground(uint32_t* first, uint32_t* second, int width, int height, uint32_t colour) {
    const int count = width * height;
    if (first) fillKeepingSpare(first, count, colour);
    if (second) fillKeepingSpare(second, count, colour);
}

} // namespace vyn::drivers
