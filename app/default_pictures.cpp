// default_pictures.cpp - procedural pictures A and B with their labels.
#include "app/default_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "colour/ycbcr.h"

namespace vyn::app {

namespace {

// Computes two test pictures pixel by pixel, each colour chosen in RGB and stored as a Y'CbCr
// word. Both start from a zero-filled picture, overwrite every pixel with a pattern that scales
// with the size, and draw the letter last so that the pattern cannot cover it.
struct Rgb {
    uint8_t r, g, b;
};

// The conversion takes blue first, the reverse of the field order in Rgb.
uint32_t toWord(Rgb c) { return vyn::bgrToYcbcr(c.b, c.g, c.r); }

// 5 x 7 glyphs of the two labels, one row per byte, bit 4 leftmost.
constexpr uint8_t kGlyphA[7] = {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
// The top row 0x1E is binary 11110: four inked cells from the left, then an empty one.
constexpr uint8_t kGlyphB[7] = {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E};

// Draws the glyph centred, about half the picture's height tall, in `ink`
// with a dark outline so that it reads on any background.
void drawLabel(hostsim::Picture& picture, const uint8_t (&glyph)[7], Rgb ink, Rgb outline) {
    // At height 1080 a cell is 77 pixels, the glyph 385 by 539 and the border 25. The minimum of 1
    // keeps small pictures from dividing by zero in inked.
    const int cell = std::max(1, picture.height / 14);
    const int glyphWidth = 5 * cell;
    const int glyphHeight = 7 * cell;
    const int left = (picture.width - glyphWidth) / 2;
    const int top = (picture.height - glyphHeight) / 2;
    const int border = std::max(1, cell / 3);
    auto inked = [&](int x, int y) {
        const int gx = x - left;
        const int gy = y - top;
        // Tested before dividing, since integer division rounds towards zero and would put
        // slightly negative offsets in cell 0.
        if (gx < 0 || gy < 0 || gx >= glyphWidth || gy >= glyphHeight) return false;
        return ((glyph[gy / cell] >> (4 - gx / cell)) & 1) != 0;
    };
    const uint32_t inkWord = toWord(ink);
    const uint32_t outlineWord = toWord(outline);
    // The box is clipped to the picture because the glyph can be larger: at height 5, top is -1.
    for (int y = std::max(0, top - border); y < std::min(picture.height, top + glyphHeight + border); ++y)
        for (int x = std::max(0, left - border); x < std::min(picture.width, left + glyphWidth + border); ++x) {
            if (inked(x, y)) {
                picture.at(x, y) = inkWord;
                continue;
            }
            bool near = false;
            // Probes nine points spaced one border apart. The border is no wider than a cell, so
            // no inked cell slips between probes; at 0 the loops would not advance.
            for (int dy = -border; dy <= border && !near; dy += border)
                for (int dx = -border; dx <= border && !near; dx += border) near = inked(x + dx, y + dy);
            if (near) picture.at(x, y) = outlineWord;
        }
}

hostsim::Picture blank(int width, int height) {
    hostsim::Picture picture;
    picture.width = width;
    picture.height = height;
    // The cast makes the product size_t, so it is not computed in int.
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    return picture;
}

} // namespace

hostsim::Picture defaultPictureA(int width, int height) {
    static constexpr Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                     {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    hostsim::Picture picture = blank(width, height);
    const int barsBottom = height * 2 / 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (y < barsBottom) {
                // At width 1920 each bar is 240 pixels wide, and x = 1919 gives index 7.
                picture.at(x, y) = toWord(kBars[std::min(7, x * 8 / width)]);
            } else {
                // Dividing by width - 1 lets the last column reach 255; the max covers a width of
                // 1.
                const auto level = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
                picture.at(x, y) = toWord({level, level, level});
            }
        }
    drawLabel(picture, kGlyphA, {255, 255, 255}, {20, 20, 20});
    return picture;
}

hostsim::Picture defaultPictureB(int width, int height) {
    hostsim::Picture picture = blank(width, height);
    const double cx = 0.5 * width;
    const double cy = 0.5 * height;
    // The minimums here and on the square keep the divisors below above zero in tiny pictures.
    const double ring = std::max(4.0, height / 12.0);
    const int square = std::max(2, height / 9);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double distance = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            // At height 1080 a ring is 90 pixels wide, so distance 100 falls in ring 1, an odd
            // one.
            const bool odd = static_cast<int>(distance / ring) % 2 == 1;
            const bool checker = ((x / square) + (y / square)) % 2 == 1;
            // Runs from 96 in the top row to 216 in the bottom one, within a byte; only the even
            // rings use it, as blue.
            const auto shade = static_cast<uint8_t>(96 + 120 * y / std::max(1, height - 1));
            Rgb colour = odd ? Rgb{255, static_cast<uint8_t>(140 + (checker ? 60 : 0)), 0}
                             : Rgb{0, static_cast<uint8_t>(checker ? 60 : 20), shade};
            picture.at(x, y) = toWord(colour);
        }
    drawLabel(picture, kGlyphB, {255, 255, 80}, {70, 0, 90});
    return picture;
}

} // namespace vyn::app
