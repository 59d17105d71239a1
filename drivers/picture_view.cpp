#include "drivers/picture_view.h"

#include <algorithm>
#include <cstring>

#include "drivers/colour.h"

namespace vyn::drivers {
namespace {

constexpr uint32_t kColourBytes = 0x00FFFFFFu;

inline uint32_t withSpareOf(uint32_t old, uint32_t bgr) { return (old & ~kColourBytes) | (bgr & kColourBytes); }

void fillKeepingSpare(uint32_t* row, int count, uint32_t colour) {
    for (int x = 0; x < count; ++x) row[x] = withSpareOf(row[x], colour);
}

} // namespace

PictureView visibleArea(const OpImage* image) {
    PictureView v;
    if (image == nullptr || image->pixels == nullptr) return v;
    const int stride = image->stride;
    const int rows = image->bufferHeight;
    const int x0 = image->xOrigin;
    const int y0 = image->yOrigin;
    if (stride <= 0 || rows <= 0 || x0 < 0 || y0 < 0 || x0 >= stride || y0 >= rows) return v;
    v.first = image->pixels + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    v.stride = stride;
    v.width = std::clamp<int>(image->width, 0, stride - x0);
    v.height = std::clamp<int>(image->height, 0, rows - y0);
    return v;
}

void copyPicture(const PictureView& source, uint32_t* out, int width, int height, uint32_t fill) {
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    for (int y = 0; y < height; ++y, out += width) {
        int x = 0;
        if (y < h) {
            std::memcpy(out, source.first + y * source.stride, static_cast<std::size_t>(w) * 4);
            x = w;
        }
        std::fill(out + x, out + width, fill);
    }
}

void convertIntoBackground(const PictureView& source, uint32_t* first, uint32_t* second, int width, int height,
                           uint32_t fill) {
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    for (int y = 0; y < height; ++y) {
        uint32_t* a = first + static_cast<std::ptrdiff_t>(y) * width;
        uint32_t* b = second ? second + static_cast<std::ptrdiff_t>(y) * width : nullptr;
        int x = 0;
        if (y < h) {
            const uint32_t* in = source.first + y * source.stride;
            for (; x < w; ++x) {
                const uint32_t bgr = ycbcrToBgrWord(in[x], 0);
                a[x] = withSpareOf(a[x], bgr);
                if (b) b[x] = withSpareOf(b[x], bgr);
            }
        }
        fillKeepingSpare(a + x, width - x, fill);
        if (b) fillKeepingSpare(b + x, width - x, fill);
    }
}

void fillBackground(uint32_t* first, uint32_t* second, int width, int height, uint32_t colour) {
    const int count = width * height;
    fillKeepingSpare(first, count, colour);
    if (second) fillKeepingSpare(second, count, colour);
}

} // namespace vyn::drivers
