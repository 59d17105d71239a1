// The visible area of a host image: cut to the buffer by the image's origin,
// whatever width and height the record claims.
#include <gtest/gtest.h>

#include <vector>

#include "colour/ycbcr.h"
#include "drivers/picture_view.h"

namespace {

using vyn::drivers::PictureView;
using vyn::drivers::visibleArea;

struct AreaCase {
    const char* what;
    int16_t stride, rows, x0, y0, width, height;
    int expectedWidth, expectedHeight; // 0 x 0: no area
};

const AreaCase kAreaCases[] = {
    {"inside the buffer", 8, 6, 2, 1, 4, 3, 4, 3},
    {"whole buffer", 8, 6, 0, 0, 8, 6, 8, 6},
    // The record claims more than lies right of and below its origin.
    {"wider and taller than the buffer", 8, 6, 3, 2, 20, 20, 5, 4},
    {"wider than the row from its origin", 8, 6, 7, 0, 8, 6, 1, 6},
    {"negative size", 8, 6, 1, 1, -4, -1, 0, 0},
    {"origin right of the buffer", 8, 6, 8, 0, 4, 4, 0, 0},
    {"origin below the buffer", 8, 6, 0, 6, 4, 4, 0, 0},
    {"negative origin", 8, 6, -1, 0, 4, 4, 0, 0},
    {"no rows", 8, 0, 0, 0, 4, 4, 0, 0},
};

TEST(VisibleArea, IsCutToTheBufferFromTheOrigin) {
    for (const AreaCase& c : kAreaCases) {
        std::vector<uint32_t> buffer(static_cast<size_t>(c.stride) * (c.rows > 0 ? c.rows : 1));
        OpImage image{buffer.data(), c.stride, c.rows, c.x0, c.y0, c.width, c.height};
        const PictureView v = visibleArea(&image);
        EXPECT_EQ(v.width, c.expectedWidth) << c.what;
        EXPECT_EQ(v.height, c.expectedHeight) << c.what;
        if (c.expectedWidth > 0 && c.expectedHeight > 0) {
            EXPECT_EQ(v.first, buffer.data() + c.y0 * c.stride + c.x0) << c.what;
            EXPECT_EQ(v.stride, c.stride) << c.what;
        }
    }
}

// Converting an oversized record reads only its buffer: each row from the
// origin to the buffer's right edge, the rest of the field filled with the
// converted fill pixel; byte 3 is the source's Y byte or 0.
TEST(VisibleArea, OversizedRecordConvertsOnlyItsBuffer) {
    constexpr int kStride = 4;
    constexpr int kRows = 3;
    std::vector<uint32_t> buffer(kStride * kRows);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = (static_cast<uint32_t>(40 + 15 * i) << 24) | (static_cast<uint32_t>(90 + 9 * i) << 16) |
                    (static_cast<uint32_t>(200 - 11 * i) << 8) | 0x5Au;
    OpImage image{buffer.data(), kStride, kRows, 2, 1, 30, 30};
    constexpr int kW = 3;
    constexpr int kH = 3;
    constexpr uint32_t kFill = 0x7A8080FFu;
    for (const vyn::drivers::Spare spare : {vyn::drivers::Spare::luma, vyn::drivers::Spare::zero}) {
        const bool luma = spare == vyn::drivers::Spare::luma;
        auto converted = [&](uint32_t pixel) { return vyn::ycbcrToBgrWord(pixel, luma ? pixel >> 24 : 0); };
        std::vector<uint32_t> out(kW * kH);
        vyn::drivers::convertPicture(visibleArea(&image), out.data(), kW, kH, kFill, spare);
        const uint32_t fill = converted(kFill);
        const std::vector<uint32_t> expected = {converted(buffer[6]),
                                                converted(buffer[7]),
                                                fill,
                                                converted(buffer[10]),
                                                converted(buffer[11]),
                                                fill,
                                                fill,
                                                fill,
                                                fill};
        EXPECT_EQ(out, expected) << (luma ? "luma" : "zero");
    }
}

} // namespace
