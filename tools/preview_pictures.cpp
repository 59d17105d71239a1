// preview_pictures.cpp - pictures fitted to a preview's size.
#include "tools/preview_pictures.h"

#include <algorithm>
#include <cmath>

#include "app/arguments.h"
#include "app/default_pictures.h"
#include "app/media/sequence.h"

namespace vyn::tools {

// Resizes pictures by averaging: each output pixel is mapped back to a rectangle of source pixels,
// whose four byte channels are averaged separately. previewPicture chooses the source, generated
// or opened from a path, and calls fitPicture when the size differs; a picture that already fits
// is returned as it is. fitPicture divides by the picture's width and height, so a direct caller
// must pass positive ones, which previewPicture checks for the frames it reads.
hostsim::Picture fitPicture(const hostsim::Picture& picture, int width, int height) {
    hostsim::Picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    // The scale that makes the picture cover the preview, and the part of
    // the picture (in its own pixels) that the preview shows.
    const double scale =
        std::max(static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
    // A 200x100 picture for a 50x50 preview has scale max(0.25, 0.5) = 0.5, so left is (200 - 100)
    // / 2 = 50 and top is 0: columns 50 to 149 are shown.
    const double left = (picture.width - width / scale) / 2;
    const double top = (picture.height - height / scale) / 2;
    for (int y = 0; y < height; ++y) {
        const int y0 = std::clamp(static_cast<int>(std::floor(top + y / scale)), 0, picture.height - 1);
        // The lower bound y0 + 1 keeps at least one row in the box when the picture is enlarged,
        // so count below cannot be zero.
        const int y1 = std::clamp(static_cast<int>(std::ceil(top + (y + 1) / scale)), y0 + 1, picture.height);
        for (int x = 0; x < width; ++x) {
            const int x0 = std::clamp(static_cast<int>(std::floor(left + x / scale)), 0, picture.width - 1);
            const int x1 = std::clamp(static_cast<int>(std::ceil(left + (x + 1) / scale)), x0 + 1, picture.width);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint32_t word = picture.at(sx, sy);
                    for (int b = 0; b < 4; ++b) sum[b] += (word >> (8 * b)) & 0xFFu;
                }
            const uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint32_t word = 0;
            for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(sum[b] / count) << (8 * b);
            out.at(x, y) = word;
        }
    }
    return out;
}

hostsim::Picture previewPicture(const std::string& path, bool incoming, int width, int height) {
    if (path.empty()) return incoming ? app::defaultPictureB(width, height) : app::defaultPictureA(width, height);
    app::media::OpenedClip opened;
    std::string why;
    if (!app::media::openClip(path, opened, why)) throw app::RunError(why);
    hostsim::Picture picture;
    if (!opened.clip->frame(0, picture) || picture.width <= 0 || picture.height <= 0)
        throw app::RunError("cannot read the first frame of '" + path + "'");
    if (picture.width == width && picture.height == height) return picture;
    return fitPicture(picture, width, height);
}

} // namespace vyn::tools
