// The visible area of a host image: cut to the buffer by the image's origin,
// whatever width and height the record claims.
#include <gtest/gtest.h>

#include <vector>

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

// Copying an oversized record reads only its buffer: each row from the origin
// to the buffer's right edge, the rest of the field filled.
TEST(VisibleArea, OversizedRecordCopiesOnlyItsBuffer) {
    constexpr int kStride = 4;
    constexpr int kRows = 3;
    std::vector<uint32_t> buffer(kStride * kRows);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 100 + static_cast<uint32_t>(i);
    OpImage image{buffer.data(), kStride, kRows, 2, 1, 30, 30};
    constexpr int kW = 3;
    constexpr int kH = 3;
    std::vector<uint32_t> out(kW * kH);
    vyn::drivers::copyPicture(visibleArea(&image), out.data(), kW, kH, 7);
    const std::vector<uint32_t> expected = {106, 107, 7, 110, 111, 7, 7, 7, 7};
    EXPECT_EQ(out, expected);
}

} // namespace
