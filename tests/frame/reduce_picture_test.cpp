// The preview box filter: block averages, the nearest pixel where a block is
// empty, and the edge of the picture.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/reduce_picture.h"

namespace {

using vyn::frame::reducePicture;

std::vector<uint32_t> randomPicture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(static_cast<std::size_t>(w) * h);
    for (auto& v : p) v = rng();
    return p;
}

// Average of a block, each byte on its own, truncating.
uint32_t blockAverage(const std::vector<uint32_t>& src, int w, int x0, int x1, int y0, int y1) {
    uint32_t out = 0;
    for (int b = 0; b < 4; ++b) {
        uint64_t sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += (src[y * w + x] >> (8 * b)) & 0xFF;
        out |= static_cast<uint32_t>(sum / ((x1 - x0) * (y1 - y0))) << (8 * b);
    }
    return out;
}

TEST(ReducePicture, HalvingAveragesEachTwoByTwoBlock) {
    const auto src = randomPicture(720, 576, 1);
    std::vector<uint32_t> dst(360 * 288, 0);
    reducePicture(src.data(), dst.data(), 720, 576, 360, 288);
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 360; ++x)
            ASSERT_EQ(dst[y * 360 + x], blockAverage(src, 720, 2 * x, 2 * x + 2, 2 * y, 2 * y + 2)) << x << "," << y;
}

TEST(ReducePicture, AveragesTruncateAndIncludeByteZero) {
    // Bytes 0..3 of the four pixels sum to 3, 5, 7 and 1020: 0, 1, 1, 255.
    const std::vector<uint32_t> src = {0xFF000100u, 0xFF010100u, 0xFF020100u, 0xFF040203u};
    uint32_t dst = 0;
    reducePicture(src.data(), &dst, 2, 2, 1, 1);
    EXPECT_EQ(dst, 0xFF010100u);
}

// 5 -> 2: steps of 2.5 pixels; the first block covers 0..1, the second 2..4,
// cut at the picture's edge.
TEST(ReducePicture, LastBlockIsCutAtTheEdge) {
    const auto src = randomPicture(5, 5, 2);
    std::vector<uint32_t> dst(4, 0);
    reducePicture(src.data(), dst.data(), 5, 5, 2, 2);
    EXPECT_EQ(dst[0], blockAverage(src, 5, 0, 2, 0, 2));
    EXPECT_EQ(dst[1], blockAverage(src, 5, 2, 5, 0, 2));
    EXPECT_EQ(dst[2], blockAverage(src, 5, 0, 2, 2, 5));
    EXPECT_EQ(dst[3], blockAverage(src, 5, 2, 5, 2, 5));
}

// 5 -> 3: the step is the truncated quotient 327680 / 3 = 109226, so the
// positions are 0, 109226 and 218452 and the last block ends at
// (218452 + 109226) >> 16 = 4: source column 4 belongs to no block.
TEST(ReducePicture, StepIsTheTruncatedQuotient) {
    const auto src = randomPicture(5, 1, 5);
    std::vector<uint32_t> dst(3, 0);
    reducePicture(src.data(), dst.data(), 5, 1, 3, 1);
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[1], blockAverage(src, 5, 1, 3, 0, 1));
    EXPECT_EQ(dst[2], src[3]);
}

// 4 x 3 -> 2 x 4: rows step by 0.75, so the first destination row has no
// source row of its own (y1 = y0) and copies the nearest pixel, although its
// columns span two source pixels.
TEST(ReducePicture, EmptyBlockTakesTheNearestPixel) {
    const auto src = randomPicture(4, 3, 3);
    std::vector<uint32_t> dst(8, 0);
    reducePicture(src.data(), dst.data(), 4, 3, 2, 4);
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[1], src[2]);
    // Row 1 starts at 0.75: y0 = 0, y1 = 1, a real block of 2 x 1.
    EXPECT_EQ(dst[2], blockAverage(src, 4, 0, 2, 0, 1));
    // Columns 3 -> 4 (x1 = x0 at the first column): the nearest pixel.
    std::vector<uint32_t> wide(5 * 3, 0);
    reducePicture(src.data(), wide.data(), 4, 3, 5, 3);
    EXPECT_EQ(wide[0], src[0]);
}

TEST(ReducePicture, EmptyDestinationIsLeftAlone) {
    const auto src = randomPicture(8, 8, 4);
    std::vector<uint32_t> dst(4, 0x12345678u);
    reducePicture(src.data(), dst.data(), 8, 8, 4, 0);
    reducePicture(src.data(), dst.data(), 8, 8, 0, 4);
    reducePicture(src.data(), dst.data(), 0, 8, 1, 1);
    for (uint32_t v : dst) EXPECT_EQ(v, 0x12345678u);
}

} // namespace
