// The texture sampler: folding, nearest and bilinear sampling, mirroring.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/sample.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

struct FoldCase {
    double c;
    double size;
    double expected;
};

void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.c << " size " << c.size; }

class Fold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(Fold, ScalesTheFractionalPartBySize) {
    EXPECT_EQ(foldCoordinate(GetParam().c, GetParam().size), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fold,
                         ::testing::Values(FoldCase{77.5, 72, 36},                   // not 5.5: no repetition
                                           FoldCase{-2.25, 72, 54},                  // (1 - 0.25) * 72
                                           FoldCase{72, 72, 0},                      // exactly the size
                                           FoldCase{71.75, 72, 71.75},               // inside: unchanged
                                           FoldCase{0, 72, 0}, FoldCase{-2, 72, 72}, // reads the last column
                                           FoldCase{144.5, 72, 36}, FoldCase{-0.5, 4, 2}));

// A 4 x 3 texture whose channels tell the texels apart.
struct Texture {
    std::vector<uint32_t> pixels;
    TextureSlot slot;
    Texture() : pixels(12) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x)
                pixels[y * 4 + x] = 0x77000000u | static_cast<uint32_t>(y * 4 + x) * 0x000A0B0Cu;
        }
        slot = {pixels.data(), 4, 3};
    }
    uint32_t at(int x, int y) const { return pixels[y * 4 + x]; }
};

TEST(SampleNearest, CopiesAllBitsAndLimitsToTheLastTexel) {
    Texture t;
    EXPECT_EQ(sampleNearest(t.slot, 1.99, 0.5), t.at(1, 0));
    EXPECT_EQ(sampleNearest(t.slot, 2.0, 2.99), t.at(2, 2));
    EXPECT_EQ(sampleNearest(t.slot, 4.0, 3.0), t.at(3, 2)); // folded coordinate equal to the size
    uint32_t target = 0;
    sampleTexture(t.slot, false, -2.0, 1.5, target); // folds to 4.0
    EXPECT_EQ(target, t.at(3, 1));
    sampleTexture(t.slot, false, 5.5, 7.25, target); // folds to 2.0 and 0.75
    EXPECT_EQ(target, t.at(2, 0));
}

uint32_t bilinear(const TextureSlot& slot, double u, double v, uint32_t target = 0xAB000000u) {
    sampleBilinear(slot, u, v, target);
    return target;
}

TEST(SampleBilinear, HalfwayMixesFourTexelsAndKeepsByteThree) {
    // Blue: only texel (1, 1) is 200: 200 f^2 = 50.0007 -> 50. Green: only
    // texel (0, 0) is 100: 100 (1 - f)^2 = 24.9997 -> 24, where f = 0.5 would
    // give 25. Byte 3 of the target stays, the texels' 0xEE does not reach it.
    std::vector<uint32_t> pixels(4 * 4, 0xEE000000u);
    pixels[0] = 0xEE006400u;     // (0, 0): green 100
    pixels[4 + 1] = 0xEE0000C8u; // (1, 1): blue 200
    const TextureSlot slot{pixels.data(), 4, 4};
    EXPECT_EQ(bilinear(slot, 1.5, 1.5), 0xAB001832u);
}

TEST(SampleBilinear, GridIsOffsetByAlmostOneTexel) {
    std::vector<uint32_t> pixels(4 * 4, 0);
    pixels[1] = 0x000000FFu; // (1, 0) blue 255
    const TextureSlot slot{pixels.data(), 4, 4};
    // u = 0: weight 0.9999967 on texel 1 -> 254.99916 -> 254.
    EXPECT_EQ(bilinear(slot, 0.0, 0.9999967) & 0xFF, 254u);
    // u = 0.9999967 reads texel 0 alone.
    EXPECT_EQ(bilinear(slot, 0.9999967, 0.9999967) & 0xFF, 0u);
    EXPECT_EQ(bilinear(slot, 1.9999967, 0.9999967) & 0xFF, 255u);
}

TEST(SampleBilinear, LastColumnAndLastRowReadOnlyThemselves) {
    Texture t;
    auto blue = [](uint32_t p) { return p & 0xFF; };
    // u >= width - 1 + 0.9999967: the last column only, mixed along v.
    const uint32_t lastColumn = bilinear(t.slot, 3.9999967, 1.5);
    const double fv = 1.5 - 0.9999967;
    EXPECT_EQ(blue(lastColumn), static_cast<uint32_t>(blue(t.at(3, 0)) + (blue(t.at(3, 1)) - blue(t.at(3, 0))) * fv));
    EXPECT_EQ(bilinear(t.slot, 4.0, 1.5), lastColumn);
    // Just inside: column 2 contributes.
    EXPECT_NE(bilinear(t.slot, 3.99, 1.5), lastColumn);
    // Last row and the corner.
    EXPECT_EQ(bilinear(t.slot, 0.9999967, 3.0) & 0x00FFFFFFu, t.at(0, 2) & 0x00FFFFFFu);
    EXPECT_EQ(bilinear(t.slot, 4.0, 3.0), 0xAB000000u | (t.at(3, 2) & 0x00FFFFFFu));
}

TEST(SampleMirror, MirroredCoordinatesAreOneMinusTheValue) {
    const Face face = makeFace(0, 1, 2, 1, {0.25f, 0.1f, 1.0f, 0.0f, 0.5f, 0.75f});
    const TexCoords plain = mirrorTexCoords(face, false, false);
    const TexCoords both = mirrorTexCoords(face, true, true);
    EXPECT_EQ(plain.u[0], 0.25);
    EXPECT_EQ(both.u[0], 0.75);
    EXPECT_EQ(both.u[1], 0.0);
    EXPECT_EQ(both.v[2], 0.25);
    // Computed in double from the single-precision value.
    EXPECT_EQ(both.v[0], 1.0 - static_cast<double>(0.1f));
    EXPECT_NE(both.v[0], static_cast<double>(1.0f - 0.1f));
    const TexCoords tenth = mirrorTexCoords(makeFace(0, 1, 2, 1, {0.1f, 0, 0, 0, 0, 0}), true, false);
    EXPECT_EQ(tenth.u[0], 1.0 - static_cast<double>(0.1f));
    EXPECT_NE(tenth.u[0], static_cast<double>(1.0f - 0.1f));
    const TexCoords onlyY = mirrorTexCoords(face, false, true);
    EXPECT_EQ(onlyY.u[0], 0.25);
    EXPECT_EQ(onlyY.v[1], 1.0);
}

TEST(SampleMirror, MirroredPictureKeepsItsReadingDirection) {
    // A picture quad filling the frame: left half of the picture red, right
    // half blue. Mirrored in x, geometry and u turn together, so the left of
    // the frame still shows red.
    std::vector<uint32_t> picture(8 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) picture[y * 8 + x] = x < 4 ? 0x00FF0000u : 0x000000FFu;
    }
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror);
        TestFrame f(32, 24);
        f.state.mirrorX = mirror;
        f.setSlot(1, picture.data(), 8, 8);
        // Corners projected with the mirrored scale: screen x of world x.
        const double sx = mirror ? -25.6 : 25.6;
        auto screenX = [&](double x) { return 16.0 - sx * x * 1.4007 / 3.212; };
        auto screenY = [&](double y) { return 12.0 - 24.0 * y * 1.4007 / 3.212; };
        const double l = 1.44, t = 1.152;
        f.draw({{{screenX(l), screenY(t), 3.212, 0, 0},
                 {screenX(-l), screenY(t), 3.212, 1, 0},
                 {screenX(l), screenY(-t), 3.212, 0, 1}}},
               1, {Point3{l, t, 3.212}, Point3{-l, t, 3.212}, Point3{l, -t, 3.212}});
        f.draw({{{screenX(-l), screenY(t), 3.212, 1, 0},
                 {screenX(-l), screenY(-t), 3.212, 1, 1},
                 {screenX(l), screenY(-t), 3.212, 0, 1}}},
               1, {Point3{-l, t, 3.212}, Point3{-l, -t, 3.212}, Point3{l, -t, 3.212}});
        EXPECT_EQ(f.pixel(3, 12), 0x00FF0000u);
        EXPECT_EQ(f.pixel(28, 12), 0x000000FFu);
    }
}

} // namespace
} // namespace vyn::testing
