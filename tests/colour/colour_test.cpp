// Y'CbCr <-> blue-green-red in single precision with truncation: values
// worked out by hand from the JFIF formulas.
#include <gtest/gtest.h>

#include "colour/ycbcr.h"

namespace {

using vyn::Bgr;

constexpr uint32_t ycbcr(int y, int cb, int cr, int spare = 0xFF) {
    return (uint32_t(y) << 24) | (uint32_t(cb) << 16) | (uint32_t(cr) << 8) | uint32_t(spare);
}

struct InputCase {
    const char* what;
    uint32_t pixel;
    Bgr expected;
};

// R = Y + 1.402 (Cr-128); G = Y - 0.344136 (Cb-128) - 0.714136 (Cr-128);
// B = Y + 1.772 (Cb-128), truncated, then clamped.
const InputCase kInputCases[] = {
    {"white light", ycbcr(235, 128, 128), {235, 235, 235}},
    {"black background", ycbcr(16, 128, 128), {16, 16, 16}},
    {"grey surface", ycbcr(122, 128, 128), {122, 122, 122}},
    // R = 255 + 178.05 -> 255; G = 255 - 90.695 = 164.3 -> 164.
    {"red clamps high", ycbcr(255, 128, 255), {255, 164, 255}},
    // R = -179.456 -> 0; G = 44.05 + 91.41 = 135.46 -> 135; B = -226.8 -> 0.
    {"all zero clamps low", ycbcr(0, 0, 0), {0, 135, 0}},
    // R = 100 + 1.402 * 10 = 114.02; G = 100 - 3.44136 - 7.14136 = 89.417;
    // B = 100 + 17.72 = 117.72.
    {"truncates", ycbcr(100, 138, 138), {117, 89, 114}},
    // G = 0 - 0.344136 * 100 + 0.714136 * 100: 37 exactly in real numbers and
    // in double, 36.9999962 in single precision, so truncation gives 36.
    // B = 177.2 -> 177, R = -140.2 -> 0.
    {"single precision G", ycbcr(0, 228, 28), {177, 36, 0}},
    // Inputs whose result moves when the last digit of a coefficient moves
    // by one (found by trying every input). R = 1.402 x 102 = 143.004, 142
    // with 1.4019; R = 1.402 x 97 = 135.994, 136 with 1.4021.
    {"1.402 from below", ycbcr(0, 0, 230), {0, 0, 143}},
    {"1.402 from above", ycbcr(0, 0, 225), {0, 0, 135}},
    // G = 0.344136 x 37 + 0.714136 x 125 = 102.0001, 101 with either
    // coefficient a millionth smaller; G = 0.344136 x 120 - 0.714136 x 71 =
    // 91.9995, 92 with either a millionth larger.
    {"G coefficients from below", ycbcr(0, 91, 3), {0, 102, 0}},
    {"G coefficients from above", ycbcr(0, 8, 57), {0, 91, 0}},
    // B = 1.772 x 57 = 101.004, 100 with 1.7719. (1.7721 changes no result
    // of any 8-bit input: the fractions of 1.772 x (Cb - 128) lie too far
    // below the next integer.)
    {"1.772 from below", ycbcr(0, 185, 0), {101, 71, 0}},
};

TEST(InputConversion, HandComputedValues) {
    for (const InputCase& c : kInputCases) {
        const Bgr got = vyn::ycbcrToBgr(c.pixel);
        EXPECT_EQ(got.blue, c.expected.blue) << c.what;
        EXPECT_EQ(got.green, c.expected.green) << c.what;
        EXPECT_EQ(got.red, c.expected.red) << c.what;
    }
}

TEST(InputConversion, WordKeepsTheGivenSpareByteAndIgnoresByteZero) {
    EXPECT_EQ(vyn::ycbcrToBgrWord(ycbcr(100, 138, 138, 0x00), 0x7Fu), 0x7F725975u);
    EXPECT_EQ(vyn::ycbcrToBgrWord(ycbcr(100, 138, 138, 0xFF), 0u), 0x00725975u);
}

struct OutputCase {
    const char* what;
    uint8_t blue, green, red;
    uint32_t expected;
};

// Y = 0.299 R + 0.587 G + 0.114 B; Cr = 0.5 R - 0.418688 G - 0.081312 B + 128;
// Cb = 0.5 B - (0.168736 R + 0.331264 G) + 128; truncated; byte 0 = 0.
const OutputCase kOutputCases[] = {
    {"black", 0, 0, 0, ycbcr(0, 128, 128, 0)},
    // In single precision 0.299 + 0.587 + 0.114 reaches 1: Y = 1 (double
    // arithmetic gives 0.99999... and Y = 0).
    {"grey 1", 1, 1, 1, ycbcr(1, 128, 128, 0)},
    {"grey 16", 16, 16, 16, ycbcr(16, 128, 128, 0)},
    // Y = 76.245 -> 76; Cr = 127.5 + 128 = 255.5 -> 255; Cb = 128 - 43.03 = 84.97 -> 84.
    {"pure red", 0, 0, 255, ycbcr(76, 84, 255, 0)},
    // Y = 29.07 -> 29; Cr = 128 - 20.73 = 107.27 -> 107; Cb = 255.5 -> 255.
    {"pure blue", 255, 0, 0, ycbcr(29, 255, 107, 0)},
    // Y = 149.685 -> 149; Cr = 128 - 106.765 = 21.23 -> 21; Cb = 128 - 84.47 = 43.53 -> 43.
    {"pure green", 0, 255, 0, ycbcr(149, 43, 21, 0)},
    // Y = 0.299 + 136.771 + 27.93 = 165 exactly in real numbers; summed left
    // to right in single precision it stays 165, while adding the green and
    // blue terms first gives 164.99998 and Y 164. Cr = 11.03, Cb = 173.15.
    {"sum from the left", 245, 233, 1, ycbcr(165, 173, 11, 0)},
    // Colours whose result moves when the last digit of one coefficient moves
    // by one (found by trying every colour), named by the coefficient and the
    // side it is pinned from.
    {"Y 0.299 from below", 0, 0, 57, ycbcr(17, 118, 156, 0)},
    {"Y 0.299 from above", 0, 0, 10, ycbcr(2, 126, 133, 0)},
    {"Y 0.587 from below", 0, 2, 73, ycbcr(23, 115, 163, 0)},
    {"Y 0.587 from above", 0, 4, 49, ycbcr(16, 118, 150, 0)},
    {"Y 0.114 from below", 1, 0, 13, ycbcr(4, 126, 134, 0)},
    {"Y 0.114 from above", 1, 5, 50, ycbcr(17, 118, 150, 0)},
    {"Cr 0.5 from below", 0, 0, 2, ycbcr(0, 127, 129, 0)},
    {"Cr 0.5 from above", 0, 0, 5, ycbcr(1, 127, 130, 0)},
    {"Cr 0.418688 and 0.081312 from above", 4, 4, 0, ycbcr(2, 128, 126, 0)},
    {"Cb 0.5 from below", 1, 0, 38, ycbcr(11, 122, 146, 0)},
    {"Cb 0.5 from above", 1, 0, 3, ycbcr(1, 127, 129, 0)},
    {"Cb 0.168736 from above", 0, 6, 6, ycbcr(5, 125, 128, 0)},
    {"Cb 0.331264 from above", 0, 4, 4, ycbcr(3, 126, 128, 0)},
};

TEST(OutputConversion, HandComputedValues) {
    for (const OutputCase& c : kOutputCases)
        EXPECT_EQ(vyn::bgrToYcbcr(c.blue, c.green, c.red), c.expected) << c.what << std::hex;
}

TEST(OutputConversion, WordReadsBlueGreenRedAndIgnoresByteThree) {
    EXPECT_EQ(vyn::bgrWordToYcbcr(0xAB0000FFu), ycbcr(29, 255, 107, 0));
}

// Every 8-bit colour stays within 0..255 on output, so no clamp is needed and
// no result spills into a neighbouring byte.
TEST(OutputConversion, StaysWithinBytesForEveryColourCorner) {
    for (int b : {0, 255})
        for (int g : {0, 255})
            for (int r : {0, 255}) {
                const uint32_t w = vyn::bgrToYcbcr(uint8_t(b), uint8_t(g), uint8_t(r));
                EXPECT_EQ(w & 0xFFu, 0u);
                const vyn::Bgr back = vyn::ycbcrToBgr(w);
                EXPECT_NEAR(back.red, r, 3);
                EXPECT_NEAR(back.green, g, 3);
                EXPECT_NEAR(back.blue, b, 3);
            }
}

} // namespace
