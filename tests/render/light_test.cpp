// Lighting: the fade with its single-precision bounds, mode 1 per triangle,
// mode 2 per pixel, both-sides rules and clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/face_setup.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/render/smooth_tile.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

TEST(LightFade, RampsWithTheSinglePrecisionBounds) {
    EXPECT_EQ(fadeFactor(0.0), 0.0);
    EXPECT_EQ(fadeFactor(0.5), 1.0);
    EXPECT_EQ(fadeFactor(0.025), 0.025 / static_cast<double>(0.05f));
    EXPECT_LT(fadeFactor(0.025), 0.5);
    EXPECT_LT(fadeFactor(0.05), 1.0);       // 0.05 lies below the float 0.05
    EXPECT_EQ(fadeFactor(0.94999998), 1.0); // below the float 0.95
    EXPECT_LT(fadeFactor(0.95), 1.0);       // above it
    EXPECT_EQ(fadeFactor(1.0), 1.0 - (1.0 - static_cast<double>(0.95f)) / static_cast<double>(0.05f));
    EXPECT_LT(fadeFactor(1.0), 0.0);
}

// A triangle covering the whole 32 x 24 frame in the plane z = 5, facing the
// viewer: its unit normal is (0, 0, -1).
const Corners kFrameFiller{{{-1, -1, 5}, {40, -1, 5}, {-1, 30, 5}}};

class LightMode1 : public ::testing::Test {
protected:
    LightMode1() : f(32, 24) {
        f.state.lightingMode = 1;
        f.state.lightStrength = 1.9;
        f.state.lightLevels[0] = f.state.lightLevels[1] = f.state.lightLevels[2] = 100.0;
    }
    // Light on the normal through worldPoints[0], in front (dz < 0) or behind.
    uint32_t litPixel(double dz, uint32_t base = kFlatColour) {
        f.fillColourSlot(0, base);
        const Point3 p = f.worldOf(kFrameFiller[0]);
        f.state.lightPoint = {p.x, p.y, p.z + dz};
        f.clearField();
        f.draw(kFrameFiller, 0);
        return f.pixel(10, 10);
    }
    TestFrame f;
};

TEST_F(LightMode1, AddsLevelTimesStrengthToEveryChannel) {
    EXPECT_EQ(litPixel(-3.0), 0x7FDEEEFEu); // each channel + 190, byte 3 untouched
    EXPECT_EQ(litPixel(-3.0, 0x7F505050u), 0x7FFFFFFFu);
}

TEST_F(LightMode1, FadesWithProgress) {
    f.state.progress = 0.0;
    EXPECT_EQ(litPixel(-3.0), kFlatColour);
    f.state.progress = 0.025; // F just below one half: 1.9 * 100 * F = 94.99999...
    EXPECT_EQ(litPixel(-3.0), 0x7F7E8E9Eu);
}

TEST_F(LightMode1, LightBehindTheSurfaceOnlyWithBothSides) {
    EXPECT_EQ(litPixel(3.0), kFlatColour);
    f.state.lightBothSides = true;
    EXPECT_EQ(litPixel(3.0), 0x7FDEEEFEu);
}

TEST_F(LightMode1, NegativeIntensityClampsAtZero) {
    f.state.lightStrength = -1.9;
    EXPECT_EQ(litPixel(-3.0), 0x7F000000u);
}

TEST_F(LightMode1, DirectionIsTakenFromTheObjectsFirstPoint) {
    // The face (points 1 to 3) lies far to the side; the light straight in
    // front of point 0 still gives it the full light.
    f.state.lightPoint = {0.0, 0.0, 2.0};
    f.world[0] = {0.0, 0.0, 5.0};
    for (int k = 0; k < 3; ++k) {
        f.screen[k + 1] = {kFrameFiller[k].x, kFrameFiller[k].y, 5.0};
        f.world[k + 1] = f.worldOf(kFrameFiller[k]);
        f.world[k + 1].x += 40.0;
    }
    drawTriangle(f.state, makeFace(1, 2, 3, 0), f.screen.data(), f.world.data(), 4);
    EXPECT_EQ(f.pixel(3, 3), 0x7FDEEEFEu);
}

class LightMode2 : public ::testing::Test {
protected:
    LightMode2() : f(32, 24) {
        f.fillColourSlot(0, 0x7F000000u);
        f.state.lightingMode = 2;
        f.state.lightStrength = 1.9;
        f.state.lightLevels[0] = 100.0;
        f.state.lightLevels[1] = 100.0 * 200.0 / 255.0;
        f.state.lightLevels[2] = 100.0 * 50.0 / 255.0;
    }
    void drawWithLightAt(double z) {
        f.state.lightPoint = {0.3, 0.2, z};
        f.clearField();
        f.draw(kFrameFiller, 0);
    }
    static uint32_t added(int blue, int green, int red) {
        return 0x7F000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
               static_cast<uint32_t>(blue);
    }
    TestFrame f;
};

TEST_F(LightMode2, PerPixelLightFromThePixelsWorldPosition) {
    drawWithLightAt(2.0);
    // Worked out with the pixel's world position recovered through 1.4: at
    // (5, 0) the projection's 1.4007 would give 109 in blue.
    EXPECT_EQ(f.pixel(5, 0), added(108, 85, 21));
    EXPECT_EQ(f.pixel(16, 12), added(185, 145, 36));
    // The spot under the light is brighter than the corners.
    EXPECT_GT(f.pixel(16, 12) & 0xFF, f.pixel(0, 0) & 0xFF);
    EXPECT_GT(f.pixel(16, 12) & 0xFF, f.pixel(31, 23) & 0xFF);
}

TEST_F(LightMode2, PixelPositionIsRecoveredWithTheSinglePrecisionFourteenTenths) {
    // At pixel (5, 0) this blue level puts level x k at 99.9999991 when the
    // pixel's world position is recovered with 1.4f, and at 100.0000009
    // with the double 1.4: the byte added is 99.
    f.state.lightLevels[0] = 91.777284163094691;
    drawWithLightAt(2.0);
    EXPECT_EQ(f.pixel(5, 0) & 0xFFu, 99u);
}

TEST_F(LightMode2, EdgeOnTriangleCountsAsSeenFromTheFront) {
    // World corners in a plane through the viewer (facing 0), normal
    // (0, 0, 1); the light at z = 8 lies on the side the normal turns to,
    // the mirror image of the front light at z = 2 through the frame's z = 5.
    f.state.lightPoint = {0.3, 0.2, 8.0};
    f.clearField();
    f.draw(kFrameFiller, 0, {Point3{1, 0, 0}, Point3{1, 1, 0}, Point3{2, 0, 0}});
    EXPECT_EQ(f.pixel(16, 12), added(185, 145, 36));
}

TEST_F(LightMode2, LightBehindTheSurfaceOnlyWithBothSides) {
    drawWithLightAt(2.0);
    const std::vector<uint32_t> front = f.frame;
    drawWithLightAt(8.0); // mirror image of the front light through z = 5
    EXPECT_EQ(f.pixel(16, 12), 0x7F000000u);
    f.state.lightBothSides = true;
    drawWithLightAt(8.0);
    EXPECT_EQ(f.frame, front);
}

TEST_F(LightMode2, BackOfATriangleIsLitOnlyWithBothSidesFromTheViewersSide) {
    Corners back = kFrameFiller;
    std::swap(back[1], back[2]); // normal (0, 0, 1): the viewer sees its back
    auto centreWithLightAt = [&](double z) {
        f.state.lightPoint = {0.3, 0.2, z};
        f.clearField();
        f.draw(back, 0);
        return f.pixel(16, 12);
    };
    EXPECT_EQ(centreWithLightAt(2.0), 0x7F000000u);
    f.state.lightBothSides = true;
    EXPECT_EQ(centreWithLightAt(2.0), added(185, 145, 36));
    EXPECT_EQ(centreWithLightAt(8.0), 0x7F000000u); // the side its normal turns to
}

// A triangle the per-pixel light cannot reach is drawn by the vector loop
// without the light; the decision rests on a bound, so it is checked where
// the light crosses into the triangle's reach: the light point is moved
// along z to the place where the first pixel gets light (found by bisection
// with the scalar loop, a light strong enough that any lit pixel shows), and
// at that place, doubles either side of it and small steps away, both loops
// must draw the same frame, depth and outline.
//
// A case with a smoothing factor draws the face as the smoothing cache
// does: oriented once in the virtual frame of a 12 x 8 picture, the once-
// per-face unlit decision taken there, and then placed and drawn into every
// tile of the picture; both loops must give the same tiles and depths.
struct UnlitCase {
    const char* name;
    Corners corners;    // in a 48 x 32 frame; in the tiles' virtual frame times factor / 4
    bool back;          // corners turned so that the viewer sees the back
    int tileX, tileY;   // tile origin (no factor)
    float clipLeft;
    int factor = 0;     // smoothing factor, 0 for the plain pass
    bool snapped = false; // a corner lands within 0.1 of some tile's left or top edge
};

void PrintTo(const UnlitCase& c, std::ostream* out) { *out << c.name; }

class UnlitTriangles : public ::testing::TestWithParam<UnlitCase> {
protected:
    UnlitTriangles() : f(48, 32) {
        f.fillColourSlot(0, 0x7F102030u);
        f.state.lightStrength = 1e300; // any light at all shows as 255
        f.state.lightLevels[0] = f.state.lightLevels[1] = f.state.lightLevels[2] = 1.0;
        f.state.progress = 0.5;
        f.state.drawBackFaces = true;
        const UnlitCase& c = GetParam();
        f.state.tileOriginX = c.tileX;
        f.state.tileOriginY = c.tileY;
        f.state.clipLeft = c.clipLeft;
        corners = c.corners;
        // The back of a triangle gets light only with light on both sides.
        if (c.back) std::swap(corners[1], corners[2]);
        f.state.lightBothSides = c.back;
    }
    ~UnlitTriangles() override { setSpanLoop(before); }

    struct Drawn {
        std::vector<uint32_t> frame;
        std::vector<float> depth;
        std::vector<uint8_t> mask;
        bool operator==(const Drawn&) const = default;
    };
    Drawn draw(SpanLoop loop, int mode, double lightZ) {
        setSpanLoop(loop);
        f.state.lightingMode = mode;
        f.state.lightPoint = {0.4, -0.3, lightZ};
        f.clearField();
        if (GetParam().factor > 0) return drawTiles();
        f.draw(corners, 0);
        return {f.frame, f.depth, f.mask};
    }
    // The face drawn into every tile of a 12 x 8 picture as the smoothing
    // cache draws it: every tile's samples and depths, one tile after the
    // other, and the frame's mask.
    Drawn drawTiles() {
        RenderState& s = f.state;
        const int n = GetParam().factor;
        f.setGeometry(12, 8);
        s.smoothingFactor = n;
        smoothing::RefinedPicture picture{};
        const bool smoothed = smoothing::canSmooth(s, picture);
        EXPECT_TRUE(smoothed);
        if (!smoothed) return {};
        const smoothing::SavedState saved(s);
        smoothing::useVirtualFrame(s, picture);
        for (int k = 0; k < 3; ++k) {
            const Corner virtualCorner{corners[k].x * n / 4.0, corners[k].y * n / 4.0, corners[k].z};
            f.screen[k] = {virtualCorner.x, virtualCorner.y, virtualCorner.z};
            f.world[k] = f.worldOf(virtualCorner);
        }
        const Face face = f.face(corners, 0);
        int index[3];
        FaceOrientation orientation;
        Drawn drawn;
        EXPECT_TRUE(validCorners(face, 3, index));
        EXPECT_TRUE(orientFace(s, face, index, f.screen.data(), f.world.data(), orientation));
        prepareQuickLight(s, orientation);
        prepareUnlitInTiles(s, f.screen.data(), smoothing::tileGridOf(picture), orientation);
        provenUnlit = orientation.unlitInTiles;
        snappedTiles = 0;
        for (int row = 0; row < picture.height; ++row) {
            for (int column = 0; column < picture.width; ++column) {
                smoothing::startTile(s, picture, row, column);
                PlacedCorners placed;
                if (placeCorners(s, f.screen.data(), index, placed)) {
                    for (int k = 0; k < 3; ++k) {
                        const double x = f.screen[k].x - s.tileOriginX, y = f.screen[k].y - s.tileOriginY;
                        snappedTiles += (x != 0.0 && std::fabs(x) < 0.1) || (y != 0.0 && std::fabs(y) < 0.1);
                    }
                    drawPlacedFace(s, face, orientation, placed);
                }
                drawn.frame.insert(drawn.frame.end(), f.tile.begin(), f.tile.begin() + n * n);
                drawn.depth.insert(drawn.depth.end(), f.depth.begin(), f.depth.begin() + n * n);
            }
        }
        saved.restore(s);
        f.setGeometry(48, 32);
        drawn.mask = f.mask;
        return drawn;
    }
    bool lit(double lightZ) {
        if (unlitFrame.empty()) unlitFrame = draw(SpanLoop::scalar, 0, 0.0).frame;
        return draw(SpanLoop::scalar, 2, lightZ).frame != unlitFrame;
    }

    TestFrame f;
    Corners corners;
    SpanLoop before = spanLoop();
    std::vector<uint32_t> unlitFrame;
    bool provenUnlit = false; // the last tiled draw's once-per-face decision
    int snappedTiles = 0;     // corners at a tile's edge in the last tiled draw
};

TEST_P(UnlitTriangles, VectorLoopDrawsAsTheScalarOneWhereTheLightReachesTheTriangle) {
    if (!setSpanLoop(SpanLoop::vector)) GTEST_SKIP() << "this processor has no AVX2";
    // Two light depths on either side of where the triangle starts to get
    // light.
    double unlitZ = NAN, litZ = NAN;
    for (double z = -100.0; z <= 100.0 && (std::isnan(unlitZ) || std::isnan(litZ)); z += 0.5) {
        (lit(z) ? litZ : unlitZ) = z;
    }
    ASSERT_FALSE(std::isnan(unlitZ) || std::isnan(litZ)) << "the light never crosses the triangle's plane";
    for (int k = 0; k < 80; ++k) {
        const double middle = 0.5 * (unlitZ + litZ);
        if (middle == unlitZ || middle == litZ) break;
        (lit(middle) ? litZ : unlitZ) = middle;
    }
    ASSERT_FALSE(lit(unlitZ));
    ASSERT_TRUE(lit(litZ));
    ASSERT_LE(std::fabs(litZ - unlitZ), 4.0 * std::fabs(std::nextafter(litZ, INFINITY) - litZ));
    // The light depths to check: 64 doubles either side of the boundary, and
    // steps of 2^-40 .. 2^-4 of a unit away from it on the unlit side.
    std::vector<double> depths;
    double z = unlitZ;
    for (int k = 0; k < 64; ++k) z = std::nextafter(z, litZ < unlitZ ? INFINITY : -INFINITY);
    for (int k = 0; k < 129; ++k, z = std::nextafter(z, litZ < unlitZ ? -INFINITY : INFINITY)) depths.push_back(z);
    const double away = unlitZ > litZ ? 1.0 : -1.0;
    for (int e = -40; e <= -4; e += 4) depths.push_back(unlitZ + away * std::ldexp(1.0, e));
    if (GetParam().factor > 0) {
        // The tiles' decision is taken for the whole face, further away from
        // the light's reach: 64 doubles either side of where it starts to be.
        const auto proves = [&](double depth) {
            draw(SpanLoop::vector, 2, depth);
            return provenUnlit;
        };
        double refused = unlitZ, proved = NAN;
        for (int e = -4; e <= 7 && std::isnan(proved); ++e) {
            const double depth = unlitZ + away * std::ldexp(1.0, e);
            (proves(depth) ? proved : refused) = depth;
        }
        ASSERT_FALSE(std::isnan(proved)) << "the face is never proven unlit in the tiles";
        for (int k = 0; k < 80; ++k) {
            const double middle = 0.5 * (refused + proved);
            if (middle == refused || middle == proved) break;
            (proves(middle) ? proved : refused) = middle;
        }
        double at = refused;
        for (int k = 0; k < 64; ++k) at = std::nextafter(at, -away * INFINITY);
        for (int k = 0; k < 129; ++k, at = std::nextafter(at, away * INFINITY)) depths.push_back(at);
    }
    int litCount = 0, differing = 0, proven = 0;
    for (double depth : depths) {
        litCount += lit(depth);
        const Drawn vector = draw(SpanLoop::vector, 2, depth);
        proven += provenUnlit;
        differing += !(vector == draw(SpanLoop::scalar, 2, depth));
    }
    EXPECT_EQ(differing, 0);
    if (GetParam().factor > 0) {
        // The once-per-face decision is taken on the unlit side, so the
        // tiles were drawn both ways.
        EXPECT_GT(proven, 0);
        EXPECT_EQ(snappedTiles > 0, GetParam().snapped);
    }
    // The checked depths lie on both sides of the boundary.
    EXPECT_GT(litCount, 32);
    EXPECT_LT(litCount, static_cast<int>(depths.size()) - 32);
}

// Tilted triangles (depth changing across them), seen from the front and the
// back, in the frame and in a tile with a clipped left edge.
INSTANTIATE_TEST_SUITE_P(
    Light, UnlitTriangles,
    ::testing::Values(UnlitCase{"tilted", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, false, 0, 0, 0.0f},
                      UnlitCase{"tilted_back", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, true, 0, 0, 0.0f},
                      UnlitCase{"steep", {{{2, 1, 2}, {45, 2, 30}, {20, 30, 3}}}, false, 0, 0, 0.0f},
                      UnlitCase{"small_far", {{{10.3, 4.6, 40}, {30.8, 7.1, 55}, {18.2, 26.9, 47}}}, false, 0, 0,
                                0.0f},
                      UnlitCase{"thin", {{{0.5, 3.2, 5}, {47.5, 3.9, 7}, {12.0, 28.6, 5.5}}}, true, 0, 0, 0.0f},
                      UnlitCase{"tile_clipped", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, false, 37, -19, -3.5f},
                      // The smoothing tiles: the same faces at four factors,
                      // and corners within 0.1 of a tile's left edge (x =
                      // 14.02 at factor 4 is 0.02 right of column 3's origin,
                      // and at 8 and 16 likewise) and top edge.
                      UnlitCase{"tiles3_tilted", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, false, 0, 0, 0.0f, 3},
                      UnlitCase{"tiles4_tilted", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, false, 0, 0, 0.0f, 4},
                      UnlitCase{"tiles8_tilted", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, false, 0, 0, 0.0f, 8},
                      UnlitCase{"tiles16_tilted", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, false, 0, 0, 0.0f, 16},
                      UnlitCase{"tiles4_tilted_back", {{{-3, -2, 4}, {50, 3, 9}, {6, 35, 6}}}, true, 0, 0, 0.0f, 4},
                      UnlitCase{"tiles8_steep", {{{2, 1, 2}, {45, 2, 30}, {20, 30, 3}}}, false, 0, 0, 0.0f, 8},
                      UnlitCase{"tiles4_steep", {{{2.3, 1.4, 2}, {45.1, 2.2, 30}, {20.2, 30.3, 3}}}, false, 0, 0, 0.0f, 4},
                      UnlitCase{"tiles16_thin", {{{0.5, 3.2, 5}, {47.5, 3.9, 7}, {12.0, 28.6, 5.5}}}, true, 0, 0,
                                0.0f, 16},
                      UnlitCase{"tiles3_small_far", {{{10.3, 4.6, 40}, {30.8, 7.1, 55}, {18.2, 26.9, 47}}}, false, 0,
                                0, 0.0f, 3},
                      UnlitCase{"tiles4_snapped_x", {{{14.02, 4.6, 4}, {47, 9.3, 9}, {21.7, 31, 6}}}, false, 0, 0,
                                0.0f, 4, true},
                      UnlitCase{"tiles8_snapped_x", {{{14.02, 4.6, 4}, {47, 9.3, 9}, {21.7, 31, 6}}}, false, 0, 0,
                                0.0f, 8, true},
                      UnlitCase{"tiles16_snapped_y", {{{3.3, 10.02, 4}, {47, 15.6, 9}, {21.7, 31, 6}}}, false, 0, 0,
                                0.0f, 16, true}),
    [](const ::testing::TestParamInfo<UnlitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vyn::testing
