// The triangle rasteriser on a 32 x 24 frame: which pixels a triangle covers,
// the rejection rules and their order, depth ties, the outline marks and the
// back-face test. Expected pixels are worked out from the sampling rule:
// pixel (c, r) is drawn when y0 < r + 1 <= y2 and trunc(L) <= c < trunc(R),
// L and R being the span's ends at y = r + 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/render/face_setup.h"
#include "engine/render/renderer.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

constexpr uint32_t kOtherColour = 0x01A0B0C0;

// The rectangle x 2..10, y 2..6 cut along its diagonal (10, 2)-(2, 6).
const Corners kUpperLeft{{{2, 2}, {10, 2}, {2, 6}}};
const Corners kLowerRight{{{10, 2}, {10, 6}, {2, 6}}};

TEST(RasteriseCoverage, PixelIsSampledOneRightAndOneBelowItsCorner) {
    TestFrame f(32, 24);
    f.draw(kUpperLeft, 0);
    // Right end at row r: 10 - 1.6 * (r + 1 - 2) = 8.4, 6.8, 5.2, 3.6, 2.0.
    EXPECT_EQ(f.drawnRows(1, 7), "................................\n"
                                 "..######........................\n"
                                 "..####..........................\n"
                                 "..##............................\n"
                                 "................................\n"
                                 "................................\n"
                                 "................................\n");
    EXPECT_EQ(f.pixel(2, 2), kFlatColour);
    EXPECT_EQ(f.pixel(8, 2), kBackground);
}

TEST(RasteriseCoverage, TwoHalvesOfARectangleCoverItOnceWithoutGaps) {
    TestFrame f(32, 24);
    f.fillColourSlot(3, kOtherColour);
    f.draw(kUpperLeft, 0);
    f.draw(kLowerRight, 3);
    EXPECT_EQ(f.drawnRows(1, 6), "................................\n"
                                 "..########......................\n"
                                 "..########......................\n"
                                 "..########......................\n"
                                 "..########......................\n"
                                 "................................\n");
    // The diagonal belongs to the first triangle up to the sample point.
    EXPECT_EQ(f.pixel(7, 2), kFlatColour);
    EXPECT_EQ(f.pixel(8, 2), kOtherColour);
    EXPECT_EQ(f.pixel(2, 5), kOtherColour);
}

// Outside the smoothing tiles every half records the rows it covers (at the
// row stride), drawn into or not; the pipeline clears and fills again only
// those. A tile records nothing here: the smoothing pass records the tile's
// depth entries itself.
TEST(RasteriseCoverage, HalvesRecordTheRowsTheyCoverOutsideTiles) {
    TestFrame f(32, 24);
    f.state.drawn = {};
    f.draw(kUpperLeft, 0); // rows 2..5, the last one's span without pixels
    EXPECT_EQ(f.state.drawn.from, 2u * 32);
    EXPECT_EQ(f.state.drawn.to, 6u * 32);
    f.draw({{{2, 20.5}, {10, 30}, {2, 40}}}, 0); // rows 20..23, cut by the bottom
    EXPECT_EQ(f.state.drawn.from, 2u * 32);
    EXPECT_EQ(f.state.drawn.to, 24u * 32);
    EXPECT_TRUE(f.drawn(2, 23));
    f.draw({{{2, -5}, {20, -4}, {10, 3}}}, 0); // rows 0..2, cut by the top
    EXPECT_EQ(f.state.drawn.from, 0u);
    EXPECT_TRUE(f.drawn(10, 0));

    TestFrame tile(32, 24);
    tile.state.drawn = {};
    tile.state.sampling = true;
    tile.draw(kUpperLeft, 0);
    EXPECT_TRUE(tile.drawn(2, 2));
    EXPECT_TRUE(tile.state.drawn.empty());
}

// Rejection, observed through the surface selection that every triangle
// passing the rejection and back-face tests makes.
struct RejectionCase {
    const char* name;
    Corners corners;
    bool setUp;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const RejectionCase kRejectionCases[] = {
    {"AllLeftOfTheFrame", {{{-5, 5}, {-5, 10}, {-0.2, 10}}}, false},
    {"MinusFiveHundredthsSnapsOntoTheLeftEdge", {{{-5, 5}, {-5, 10}, {-0.05, 10}}}, true},
    {"ExactlyATenthLeftIsNotSnapped", {{{-5, 5}, {-5, 10}, {-0.1, 10}}}, false},
    {"AllThreeXSnapToZero", {{{-0.05, 5}, {0.05, 10}, {-0.09, 12}}}, true},
    {"YIsSnappedOnlyAfterTheRejection", {{{5, -0.05}, {10, -0.05}, {12, -0.09}}}, false},
    {"AllRightOfTheFrame", {{{32.01, 5}, {40, 10}, {40, 12}}}, false},
    {"OnTheRightEdgeIsNotOutside", {{{32, 5}, {40, 10}, {40, 12}}}, true},
    {"AllBelowTheFrame", {{{5, 24.01}, {10, 30}, {12, 30}}}, false},
    {"OnTheBottomEdgeIsNotOutside", {{{5, 24}, {10, 30}, {12, 30}}}, true},
    {"AllAboveTheFrame", {{{5, -1}, {10, -3}, {12, -0.5}}}, false},
    {"NotANumberIsDropped", {{{5, 5}, {kNan, 10}, {12, 12}}}, false},
    {"InfinityIsDropped", {{{5, 5}, {10, 10}, {12, kInf}}}, false},
};

void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.name; }

class Rejection : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(Rejection, OnlyTrianglesTouchingTheFrameAreSetUp) {
    TestFrame f(32, 24);
    f.draw(GetParam().corners, 3, {Point3{0, 0, 5}, Point3{0, 1, 5}, Point3{1, 0, 5}});
    EXPECT_EQ(f.state.selectedSlot, GetParam().setUp ? 3 : -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rejection, ::testing::ValuesIn(kRejectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rasterise, FacesWithAnEndIndexOrAnIndexOutsideThePointsAreDropped) {
    TestFrame f(32, 24);
    for (int k = 0; k < 3; ++k) {
        f.screen[k] = {kUpperLeft[k].x, kUpperLeft[k].y, 5.0};
        f.world[k] = f.worldOf(kUpperLeft[k]);
    }
    const Face faces[] = {makeFace(0, -1, 2, 3), makeFace(0, 1, 3, 3), makeFace(-2, 1, 2, 3)};
    for (const Face& face : faces) drawTriangle(f.state, face, f.screen.data(), f.world.data(), 3);
    EXPECT_EQ(f.state.selectedSlot, -1);
    EXPECT_EQ(f.drawnRows(0, 23).find('#'), std::string::npos);
}

TEST(Rasterise, VertexJustAboveTheTopSnapsOntoItButNotFurtherAway) {
    // Left edge x = 4.48 upright; the right edge runs to (14.48, 20). At
    // row 0 (y = 1) its x is 4.48 + (1 - y0) * 10 / (20 - y0): 4.98 when y0
    // is snapped to 0, 5.05 for y0 = -0.15 and 5.21 for y0 = -0.5.
    struct Case {
        double y0;
        bool pixel4Row0;
    };
    // y0 = -0.1 exactly is not snapped: 4.48 + 1.1 * 10 / 20.1 = 5.03.
    for (const Case c :
         {Case{-0.05, false}, Case{-0.09, false}, Case{-0.1, true}, Case{-0.15, true}, Case{-0.5, true}}) {
        SCOPED_TRACE(c.y0);
        TestFrame f(32, 24);
        f.draw({{{4.48, c.y0}, {4.48, 20}, {14.48, 20}}}, 0);
        EXPECT_EQ(f.drawn(4, 0), c.pixel4Row0);
        EXPECT_TRUE(f.drawn(4, 1));
        EXPECT_FALSE(f.drawn(3, 1));
    }
}

TEST(Rasterise, PollsForAbortOncePerFaceAndDrawsOnRegardless) {
    static int polls = 0;
    TestFrame f(32, 24);
    f.state.pollAbort = [] { return ++polls; }; // an abort every time, never acted upon
    for (int k = 0; k < 3; ++k) {
        f.screen[k] = {kUpperLeft[k].x, kUpperLeft[k].y, 5.0};
        f.world[k] = f.worldOf(kUpperLeft[k]);
    }
    // A face with an end index and one outside the points are polled too.
    const Face faces[] = {makeFace(0, 1, 2, 0), makeFace(0, -1, 2, 0), makeFace(0, 1, 7, 0), endFace()};
    drawFaces(f.state, faces, 4, 3);
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(f.drawn(2, 2));
}

TEST(Rasterise, FarAwayCornersAreClippedToTheFrame) {
    // Rows and span ends far outside int's range are clamped before they
    // are converted; what lies in the frame is drawn.
    TestFrame f(32, 24);
    f.draw({{{2, 2}, {1e12, 2}, {2, 1e12}}}, 0);
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 32; ++c) ASSERT_EQ(f.drawn(c, r), c >= 2 && r >= 2) << c << "," << r;
    }
}

TEST(Rasterise, LineIsDroppedByTheAreaTest) {
    TestFrame f(32, 24);
    f.draw({{{2, 10}, {20, 10}, {9, 10}}}, 3);
    EXPECT_EQ(f.state.selectedSlot, 3); // set up, then dropped
    EXPECT_EQ(f.drawnRows(0, 23).find('#'), std::string::npos);
}

TEST(Rasterise, SliverIsDroppedOnlyBelowTheMinimumArea) {
    // A sliver 2e wide at the top, running down to a point: |area| = 20e.
    // Its span straddles x = 5 on every row, so pixel 4 is drawn in rows
    // 0 to 9 unless the area test drops it (|area| < 1e-7).
    struct Case {
        double halfWidth;
        bool drawn;
    };
    for (const Case c : {Case{6e-9, true}, Case{4e-9, false}}) {
        SCOPED_TRACE(c.halfWidth);
        TestFrame f(32, 24);
        f.draw({{{5 - c.halfWidth, 0.5}, {5 + c.halfWidth, 0.5}, {5, 10.5}}}, 0);
        for (int r = 0; r < 10; ++r) EXPECT_EQ(f.drawn(4, r), c.drawn) << r;
        EXPECT_EQ(f.drawnRows(0, 23).find('#') == std::string::npos, !c.drawn);
    }
}

TEST(Rasterise, EdgesWithoutHeightKeepTheSlopeOfTheLastTriangle) {
    TestFrame f(32, 24);
    f.state.slope01 = 0.625;
    f.draw(kUpperLeft, 0); // V0 (2, 2) and V1 (10, 2) share their y
    EXPECT_EQ(f.state.slope01, 0.625);
    EXPECT_EQ(f.state.slope02, 0.0);
    EXPECT_EQ(f.state.slope12, -2.0);
    f.state.slope12 = 0.375;
    f.draw(kLowerRight, 0); // V1 (10, 6) and V2 (2, 6) share their y
    EXPECT_EQ(f.state.slope01, 0.0);
    EXPECT_EQ(f.state.slope02, -2.0);
    EXPECT_EQ(f.state.slope12, 0.375);
}

TEST(RasteriseDepth, EqualDepthKeepsTheFirstNearerReplacesIt) {
    TestFrame f(32, 24);
    f.fillColourSlot(3, kOtherColour);
    auto at = [](double z) {
        Corners c = kUpperLeft;
        for (Corner& k : c) k.z = z;
        return c;
    };
    f.draw(at(10.0), 0);
    EXPECT_EQ(f.depthAt(2, 2), 1990.0f);
    f.draw(at(10.0), 3);
    EXPECT_EQ(f.pixel(2, 2), kFlatColour);
    f.draw(at(9.99), 3);
    EXPECT_EQ(f.pixel(2, 2), kOtherColour);
    EXPECT_EQ(f.depthAt(2, 2), static_cast<float>(2000.0 - 9.99));
    // Beyond the far limit nothing is drawn, even on an empty pixel.
    f.draw({{{12, 12, 2500}, {20, 12, 2500}, {12, 16, 2500}}}, 0);
    EXPECT_FALSE(f.drawn(12, 12));
}

TEST(RasteriseOutline, SharedLongestEdgeIsLeftUnmarkedApartFromTheLastRowBand) {
    TestFrame f(32, 24);
    f.draw(kUpperLeft, 0);
    // First triangle: only its open left side (upright, slope 0) is marked;
    // the diagonal is its longest edge, the top edge follows no side.
    EXPECT_EQ(f.maskRows(2, 5), "..#.............................\n"
                                "..#.............................\n"
                                "..#.............................\n"
                                "................................\n");
    // Second triangle: its open right side is marked; its last row (5) gets
    // the band of width trunc(1 + |s12|) = 3 on both ends, s12 = -2 being
    // the first triangle's slope (the second has no V1-V2 height).
    f.draw(kLowerRight, 0);
    EXPECT_EQ(f.maskRows(1, 6), "................................\n"
                                "..#......#......................\n"
                                "..#......#......................\n"
                                "..#......#......................\n"
                                "..###...##......................\n"
                                "................................\n");
}

TEST(RasteriseOutline, NearerTriangleClearsTheMarksItDrawsOver) {
    TestFrame f(32, 24);
    f.draw(kUpperLeft, 0);
    ASSERT_EQ(f.maskAt(2, 3), 0xFF);
    f.draw({{{0, 0, 4}, {30, 0, 4}, {0, 22, 4}}}, 0);
    EXPECT_EQ(f.maskAt(2, 3), 0);
    EXPECT_EQ(f.maskAt(0, 3), 0xFF);
}

TEST(RasteriseOutline, SamplingLeavesTheMaskAlone) {
    TestFrame f(32, 24);
    std::fill(f.mask.begin(), f.mask.end(), 0xAA);
    f.state.sampling = true;
    f.draw(kUpperLeft, 0);
    EXPECT_TRUE(f.drawn(2, 2));
    EXPECT_TRUE(std::all_of(f.mask.begin(), f.mask.end(), [](uint8_t m) { return m == 0xAA; }));
}

// The band on a half's last row: width trunc(1 + |(1 - (y1 - ymid)) s12|)
// from the top half, 0 when the top half has no rows. The left side (V0-V2)
// is the longest edge, so its end is marked only by the band.
struct BandCase {
    const char* name;
    double y0;
    const char* row2;
    const char* row7;
};

const BandCase kBandCases[] = {
    // y0 = 3.2, y1 = 3.7: both truncate to 3, no top rows, no band. Row 7
    // spans x 25.42..30; only its open right end is marked.
    {"NoTopRowsNoBand", 3.2, "................................", ".............................#.."},
    // y0 = 2.2: top row 2 spans x 4.46..16.47, all within |s01| + 0.5 of
    // the open right end; w = 1 marks the first pixel of row 7 (x 26.1..30).
    {"TopRowGivesTheBottomBand", 2.2, "....############................", "..........................#..#.."},
};

void PrintTo(const BandCase& c, std::ostream* out) { *out << c.name; }

class Band : public ::testing::TestWithParam<BandCase> {};

TEST_P(Band, LastRowOfEachHalf) {
    TestFrame f(32, 24);
    f.draw({{{1, GetParam().y0}, {30, 3.7}, {30, 8.9}}}, 0);
    auto row = [&](int r) { return f.maskRows(r, r).substr(0, 32); };
    EXPECT_EQ(row(2), GetParam().row2);
    EXPECT_EQ(row(3), ".............................#..");
    EXPECT_EQ(row(7), GetParam().row7);
    EXPECT_FALSE(f.drawn(29, 8));
}

INSTANTIATE_TEST_SUITE_P(Cases, Band, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RasteriseOutline, OpenSideMarksPixelsWithinItsSlopePlusAHalf) {
    // V0 (20, 2), V1 (23, 8), V2 (2, 14): left side V0-V2 of slope -1.5,
    // right side V0-V1 of slope 0.5, both open (V1-V2 is the longest edge
    // in the world). Row 4 spans x 15.5..21.5: pixels 15 to 20, of which
    // i <= 2.0 from the left and n - 1 - i <= 1.0 from the right are marked.
    TestFrame f(32, 24);
    f.draw({{{20, 2}, {23, 8}, {2, 14}}}, 0, {Point3{0, 0, 5}, Point3{0.1, 0, 5}, Point3{-5, 5, 5}});
    EXPECT_EQ(f.maskRows(4, 4), "...............###.##...........\n");
}

// Both open sides of a wide triangle at slopes whose limits (|slope| + 0.5)
// fall on whole pixels, half pixels and between, drawn by both span loops:
// the vector loop skips the marks of groups of four it finds off the
// outline, and a group one pixel too far in would leave a marked pixel
// unmarked.
TEST(RasteriseOutline, VectorLoopMarksWhatTheScalarLoopMarksAtEverySideLimit) {
    const SpanLoop before = spanLoop();
    if (!setSpanLoop(SpanLoop::vector)) GTEST_SKIP() << "this processor has no AVX2";
    const double slopes[] = {0.25, 0.5, 1.0, 1.5, 2.5, 3.5, 4.0, 4.5, 5.5, 6.25, 7.5, 11.5};
    for (const double left : slopes) {
        for (const double right : slopes) {
            // Left side V0-V2 of slope -left, right side V0-V1 of slope
            // right; V1-V2 is the longest edge in the world.
            const Corners corners{{{60.0, 1.0}, {60.0 + 12.0 * right, 13.0}, {60.0 - 24.0 * left, 25.0}}};
            const std::array<Point3, 3> world{Point3{0, 0, 5}, Point3{0.1, 0, 5}, Point3{-5, 5, 5}};
            std::vector<uint8_t> masks[2];
            for (const SpanLoop loop : {SpanLoop::scalar, SpanLoop::vector}) {
                setSpanLoop(loop);
                TestFrame f(160, 32);
                f.draw(corners, 0, world);
                masks[loop == SpanLoop::vector] = f.mask;
            }
            EXPECT_EQ(masks[0], masks[1]) << "slopes " << -left << " and " << right;
            EXPECT_NE(std::count(masks[0].begin(), masks[0].end(), 0xFF), 0);
        }
    }
    setSpanLoop(before);
}

TEST(RasteriseOutline, BandOnTheLastRowLeftInTheFrame) {
    // V0 (2, 10), V1 (20, 30), V2 (4, 40), V0-V2 longest in the world, so
    // the left side is closed. The top half runs past the frame's bottom:
    // its last row is 23, where the band w = trunc(1 + |s12|) = 2 marks the
    // two first pixels and the last one.
    TestFrame f(32, 24);
    f.draw({{{2, 10}, {20, 30}, {4, 40}}}, 0, {Point3{0, 0, 5}, Point3{1, 1, 5}, Point3{0, 5, 5}});
    EXPECT_EQ(f.maskRows(22, 23), "...........##...................\n"
                                  "..##........##..................\n");
}

TEST(RasteriseOutline, TopHalfBandAlsoMarksTheBottomHalfWithTheMiddleCornerOnTheLeft) {
    // V0 (30, 2.2), V1 (1, 3.7), V2 (1, 8.9): V1 lies on the left and V0-V2,
    // the right side, is the longest edge. The top half's one row gives
    // w = trunc(1 + |Ltop - Lbottom|) = trunc(1 + |14.53 - 1|) = 14; the
    // bottom half's last row (7, pixels 1 to 3) is banded over its whole
    // width, the rows above it only at the open left end.
    TestFrame f(32, 24);
    f.draw({{{30, 2.2}, {1, 3.7}, {1, 8.9}}}, 0);
    EXPECT_EQ(f.maskRows(6, 7), ".#..............................\n"
                                ".###............................\n");
}

// The side that follows the longest world edge stays unmarked; when no edge
// is strictly longer than both others, V1-V2 counts as the longest. The
// corners A (4, 2), B (8, 14), C (20, 2) are given in that order; A and C
// share their y and are never swapped, so V0 = A, V1 = C, V2 = B: V1 lies on
// the right, the left side is A-B (V0-V2), the right side C-B (V1-V2).
struct LongEdgeCase {
    const char* name;
    std::array<Point3, 3> world; // of A, B, C
    bool leftMarked, rightMarked;
};

const LongEdgeCase kLongEdgeCases[] = {
    {"TwoLongestTie", {Point3{-1, 0, 5}, Point3{0, 3, 5}, Point3{1, 0, 5}}, true, false},
    {"V0V1TiesWithV1V2", {Point3{-1, 0, 5}, Point3{1, 0, 5}, Point3{0, 3, 5}}, true, false},
    {"V0V1TiesWithV0V2", {Point3{0, 3, 5}, Point3{-1, 0, 5}, Point3{1, 0, 5}}, true, false},
    {"V0V2StrictlyLongest", {Point3{0, 0, 5}, Point3{0, 5, 5}, Point3{1, 1, 5}}, false, true},
};

void PrintTo(const LongEdgeCase& c, std::ostream* out) { *out << c.name; }

class LongEdge : public ::testing::TestWithParam<LongEdgeCase> {};

TEST_P(LongEdge, ClosesTheSideItFollows) {
    TestFrame f(32, 24);
    f.draw({{{4, 2}, {8, 14}, {20, 2}}}, 0, GetParam().world);
    // Row 5 spans x 5.33..16: pixels 5 to 15; the left end marks pixel 5
    // (|1/3| + 0.5), the right end pixels 14 and 15 (|-1| + 0.5).
    EXPECT_EQ(f.maskAt(5, 5) == 0xFF, GetParam().leftMarked);
    EXPECT_EQ(f.maskAt(14, 5) == 0xFF, GetParam().rightMarked);
    EXPECT_EQ(f.maskAt(15, 5) == 0xFF, GetParam().rightMarked);
    for (int c = 6; c < 14; ++c) EXPECT_EQ(f.maskAt(c, 5), 0) << c;
}

INSTANTIATE_TEST_SUITE_P(Cases, LongEdge, ::testing::ValuesIn(kLongEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rasterise, BottomOnARowBoundaryDrawsNoFurther) {
    TestFrame f(32, 24);
    f.draw({{{1, 3.2}, {30, 3.7}, {30, 8.0}}}, 0);
    for (int r = 3; r <= 6; ++r) EXPECT_TRUE(f.drawn(29, r)) << r;
    for (int c = 0; c < 32; ++c) {
        EXPECT_FALSE(f.drawn(c, 2));
        EXPECT_FALSE(f.drawn(c, 8));
    }
}

// Back faces: with drawBackFaces clear a triangle is drawn in exactly one of
// its two windings, unless seen exactly edge-on.
TEST(RasteriseBackFaces, DrawnInExactlyOneWinding) {
    int drawnCount = 0;
    for (bool reversed : {false, true}) {
        TestFrame f(32, 24);
        f.state.drawBackFaces = false;
        Corners c = kUpperLeft;
        if (reversed) std::swap(c[1], c[2]);
        f.draw(c, 0);
        drawnCount += f.drawn(2, 2) ? 1 : 0;
    }
    EXPECT_EQ(drawnCount, 1);
}

TEST(RasteriseBackFaces, EdgeOnIsDrawnInBothWindings) {
    // World corners in the plane z = 0 seen from the origin: facing is 0.
    for (bool reversed : {false, true}) {
        TestFrame f(32, 24);
        f.state.drawBackFaces = false;
        std::array<Point3, 3> world{Point3{1, 0, 0}, Point3{1, 1, 0}, Point3{2, 0, 0}};
        Corners c = kUpperLeft;
        if (reversed) {
            std::swap(c[1], c[2]);
            std::swap(world[1], world[2]);
        }
        f.draw(c, 0, world);
        EXPECT_TRUE(f.drawn(2, 2)) << reversed;
    }
}

// Surface selection as the rasteriser uses it.
TEST(RasteriseSurface, MinusOneTakesTheFlatColourOfThePreviouslySelectedSlot) {
    TestFrame f(32, 24);
    std::vector<uint32_t> picture(4 * 4, 0);
    picture[0] = 0xAB112233;
    picture[5] = 0xCD445566;
    f.setSlot(2, picture.data(), 4, 4);
    f.draw(kUpperLeft, 2);
    EXPECT_EQ(f.state.selectedSlot, 2);
    f.draw({{{12, 2, 5}, {20, 2, 5}, {12, 6, 5}}}, -1);
    EXPECT_EQ(f.pixel(12, 2), 0xAB112233u);
    EXPECT_EQ(f.pixel(15, 3), 0xAB112233u); // flat, not textured

    // The slot is remembered by index: its pixels are read when drawing.
    std::vector<uint32_t> other(4 * 4, 0x0A0B0C0D);
    f.setSlot(2, other.data(), 4, 4);
    f.draw({{{22, 2, 5}, {30, 2, 5}, {22, 6, 5}}}, -1);
    EXPECT_EQ(f.pixel(22, 2), 0x0A0B0C0Du);
}

TEST(RasteriseSurface, UnfilledOrUnselectedSurfacesShowTheSurfaceColour) {
    for (int surface : {-1, 6, 9, 10, -7, 1000}) {
        SCOPED_TRACE(surface);
        TestFrame f(32, 24);
        f.fillColourSlot(6, kOtherColour); // never read: slots above 5 are not filled
        f.draw(kUpperLeft, surface);
        EXPECT_EQ(f.pixel(2, 2), kFlatColour);
        EXPECT_EQ(f.state.selectedSlot, surface == -1 ? -1 : 0);
    }
}

TEST(RasteriseSurface, SlotWithoutPixelsDrawsNothing) {
    TestFrame f(32, 24);
    f.setSlot(0, nullptr, 32, 32);
    f.draw(kUpperLeft, 0);
    std::vector<uint32_t> picture(16, kOtherColour);
    f.setSlot(1, picture.data(), 0, 4); // a picture without width
    f.draw(kUpperLeft, 1);
    EXPECT_FALSE(f.drawn(2, 2));
}

TEST(RasteriseTexture, ScreenAlignedPictureShowsEachTexelOnFourByFourPixels) {
    // u = (x - 0.5) / 16 over x 0.5..16.5: pixel c samples u at c + 1, the
    // texel column (c + 0.5) / 4 truncated.
    TestFrame f(32, 24);
    std::vector<uint32_t> picture(16);
    for (int i = 0; i < 16; ++i) picture[i] = 0x11000000u * (i % 2) + static_cast<uint32_t>(i * 0x010203);
    f.setSlot(1, picture.data(), 4, 4);
    f.draw({{{0.5, 0.5, 5, 0, 0}, {16.5, 0.5, 5, 1, 0}, {0.5, 16.5, 5, 0, 1}}}, 1);
    f.draw({{{16.5, 0.5, 5, 1, 0}, {16.5, 16.5, 5, 1, 1}, {0.5, 16.5, 5, 0, 1}}}, 1);
    for (int r = 0; r < 17; ++r) {
        for (int c = 0; c < 17; ++c) {
            const uint32_t expected = (r < 16 && c < 16) ? picture[(r / 4) * 4 + c / 4] : kBackground;
            ASSERT_EQ(f.pixel(c, r), expected) << c << "," << r;
        }
    }
}

TEST(RasteriseFaces, PictureFacesFirstThenTheRestEachInListOrder) {
    TestFrame f(32, 24);
    f.fillColourSlot(2, 0x02020202);
    f.fillColourSlot(3, 0x03030303);
    f.fillColourSlot(4, 0x04040404);
    for (int k = 0; k < 3; ++k) {
        const Corner c{kUpperLeft[k].x, kUpperLeft[k].y, 10.0};
        f.screen[k] = {c.x, c.y, c.z};
        f.world[k] = f.worldOf(c);
    }
    // All coplanar at z = 10: the first drawn stays.
    const Face faces[] = {makeFace(0, 1, 2, 3), makeFace(0, 1, 2, 2), makeFace(0, 1, 2, 4), endFace(),
                          makeFace(0, 1, 2, 1)};
    drawFaces(f.state, faces, 5, 3);
    EXPECT_EQ(f.pixel(2, 2), 0x02020202u);
    EXPECT_EQ(f.state.selectedSlot, 4); // the surface 1 face after the end was never reached
}

} // namespace
} // namespace vyn::testing

namespace vyn::testing {
namespace {

TEST(RasteriseTexture, TexelOfAPixelUsesTheDepthOfThePixelBeforeIt) {
    // Along row 0 (y = 1) iz falls from 1 at x = 0 to 0.05 at x = 32 and
    // U = 64 u iz rises as 0.1 x; V2 repeats V0's depth, so neither changes
    // down the rows. Pixel c samples x = c + 1: its texel column is
    // U(c + 1) / iz(c), the depth taken from pixel c - 1, not U / iz at
    // its own point. Texel k of the 64 x 1 picture holds k.
    TestFrame f(32, 24);
    std::vector<uint32_t> picture(64);
    for (int k = 0; k < 64; ++k) picture[k] = 0x5A000000u | static_cast<uint32_t>(k);
    f.setSlot(1, picture.data(), 64, 1);
    f.draw({{{0, 0, 1, 0, 0}, {32, 0, 20, 1, 0}, {0, 24, 1, 0, 0}}}, 1);

    auto iz = [](double x) { return 1.0 + (0.05 - 1.0) * x / 32.0; };
    auto u = [](double x) { return 0.1 * x; };
    EXPECT_EQ(f.pixel(0, 0) & 0xFF, static_cast<uint32_t>(u(1) / iz(1))); // own depth
    int differing = 0;
    for (int c = 1; c < 30; ++c) {
        const double lagged = u(c + 1) / iz(c);
        const double own = u(c + 1) / iz(c + 1);
        if (std::trunc(lagged) == std::trunc(own)) continue;
        ++differing;
        EXPECT_EQ(f.pixel(c, 0) & 0xFF, static_cast<uint32_t>(lagged)) << c;
    }
    EXPECT_GT(differing, 5);
}

TEST(RasteriseTexture, FirstPixelOfASpanDividesByItsOwnIz) {
    // Every corner at z = 2.04 with u = 5 / 64 on a 64 x 1 picture: U = 5 iz
    // everywhere. U / iz is exactly 5, while U times the depth 1 / iz gives
    // 4.9999999999999991: the first pixel of each row reads texel 5, the
    // others texel 4.
    TestFrame f(32, 24);
    std::vector<uint32_t> picture(64);
    for (int k = 0; k < 64; ++k) picture[k] = 0x5A000000u | static_cast<uint32_t>(k);
    f.setSlot(1, picture.data(), 64, 1);
    const float u = 5.0f / 64.0f;
    f.draw({{{2, 2, 2.04, u, 0}, {20, 2, 2.04, u, 0}, {2, 14, 2.04, u, 0}}}, 1);
    for (int r = 2; r < 12; ++r) {
        EXPECT_EQ(f.pixel(2, r) & 0xFF, 5u) << r;
        EXPECT_EQ(f.pixel(3, r) & 0xFF, 4u) << r;
    }
}

TEST(RenderScene, OnlyTheExactNameNullIsAPlaceholder) {
    TestFrame f(32, 24);
    TestScene scene;
    scene.add("null", {{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}}, {makeFace(0, 1, 2, 0)});
    f.scenes[0] = scene.scene();
    renderScene(f.state, 0, false, false);
    EXPECT_TRUE(f.drawn(12, 9));
}

TEST(RenderScene, SkipsPlaceholdersAndEntriesWithoutAModel) {
    TestFrame f(32, 24);
    TestScene scene;
    scene.addPlaceholder("NULL");
    scene.addPlaceholder("objects/unreadable.hlw");
    scene.addPlaceholder("null");
    scene.add("objects/quad.hlw", {{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}}, {makeFace(0, 1, 2, 0)});
    f.scenes[0] = scene.scene();
    renderScene(f.state, 0, true, false);
    EXPECT_TRUE(f.state.mirrorX);
    EXPECT_FALSE(f.state.mirrorY);
    EXPECT_TRUE(f.drawn(19, 9));

    // A table whose first name is empty has no entries at all.
    f.clearField();
    f.scenes[0].entries[0].name[0] = '\0';
    f.scenes[0].entries[0].name[1] = 'x';
    renderScene(f.state, 0, false, false);
    EXPECT_FALSE(f.drawn(19, 9));
    renderScene(f.state, 3, false, false); // no such scene slot
    renderScene(f.state, -1, false, false);
    EXPECT_FALSE(f.drawn(19, 9));
}

// While sampling (a smoothing tile) a triangle that passes the rejection
// test but has no span with pixels in the tile stops after selecting its
// slot and setting its slopes. Random triangles around small tiles at random
// origins, many of them slivers with rows of no width, drawn once without
// and once with sampling: the same pixels, depths, slopes and selected slot.
TEST(RasteriseSampling, TileDrawsWhatTheSameTriangleDrawsWithoutSampling) {
    std::mt19937 random(20261224);
    auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    std::vector<uint32_t> picture(23 * 19);
    for (uint32_t& p : picture) p = static_cast<uint32_t>(random());
    TestFrame f(32, 24);
    f.setSlot(1, picture.data(), 23, 19);
    f.fillColourSlot(3, kOtherColour);
    RenderState& s = f.state;
    s.bilinear = true;
    const int surfaces[] = {-1, 0, 1, 3};

    struct Drawn {
        std::vector<uint32_t> pixels;
        std::vector<float> depths;
        double slopes[3];
        int selectedSlot;
        bool placed;
    };
    int drew = 0, placedWithoutPixels = 0;
    for (int triangle = 0; triangle < 3000; ++triangle) {
        SCOPED_TRACE(triangle);
        const int n = 4 << integer(0, 2);
        const int originX = integer(0, 300), originY = integer(0, 200);
        Corners corners;
        const double spread = real(0.3, 3.0) * n;
        const double centreX = originX + real(-0.5, 1.5) * n, centreY = originY + real(-0.5, 1.5) * n;
        for (Corner& c : corners) {
            c = {centreX + real(-spread, spread), centreY + real(-spread, spread), real(3.0, 9.0),
                 static_cast<float>(real(0, 1)), static_cast<float>(real(0, 1))};
        }
        if (integer(0, 2) == 0) corners[1].y = corners[0].y + real(-0.6, 0.6); // a sliver
        if (integer(0, 4) == 0) corners[2].y = corners[1].y;
        const int surface = surfaces[integer(0, 3)];
        const float clipLeft = integer(0, 3) == 0 ? 2.5f : 0.0f;

        Drawn drawn[2];
        for (int sampling = 0; sampling < 2; ++sampling) {
            s.frameWidth = s.frameHeight = static_cast<float>(n);
            s.rowStride = n;
            s.frameBuffer = s.sampleTile;
            s.tileOriginX = originX;
            s.tileOriginY = originY;
            s.clipLeft = clipLeft;
            s.sampling = sampling == 1;
            s.lightingMode = triangle % 3;
            s.selectedSlot = 3;
            s.slope01 = s.slope02 = s.slope12 = -7.0;
            std::fill(s.sampleTile, s.sampleTile + n * n, kBackground);
            std::fill(s.depthBuffer, s.depthBuffer + n * n, 0.0f);
            for (int k = 0; k < 3; ++k) {
                f.screen[k] = {corners[k].x, corners[k].y, corners[k].z};
                f.world[k] = f.worldOf(corners[k]);
            }
            const Face face = f.face(corners, surface);
            int index[3] = {0, 1, 2};
            PlacedCorners placed;
            const bool kept = placeCorners(s, f.screen.data(), index, placed);
            drawTriangle(s, face, f.screen.data(), f.world.data(), 3);
            drawn[sampling] = {{s.sampleTile, s.sampleTile + n * n},
                               {s.depthBuffer, s.depthBuffer + n * n},
                               {s.slope01, s.slope02, s.slope12},
                               s.selectedSlot,
                               kept};
        }
        EXPECT_TRUE(drawn[0].pixels == drawn[1].pixels);
        EXPECT_TRUE(drawn[0].depths == drawn[1].depths);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(drawn[0].slopes[k], drawn[1].slopes[k]) << k;
        EXPECT_EQ(drawn[0].selectedSlot, drawn[1].selectedSlot);
        const bool any = std::any_of(drawn[0].depths.begin(), drawn[0].depths.end(), [](float d) { return d != 0.0f; });
        drew += any;
        placedWithoutPixels += drawn[0].placed && !any;
    }
    // Both kinds of triangle occur often.
    EXPECT_GT(drew, 800);
    EXPECT_GT(placedWithoutPixels, 400);
}

// A smoothing tile's spans end on its last samples: the vector loop's last
// group of a span reads and writes only its lanes inside the span. Tiles of
// sizes that are not multiples of four put the lanes past a span's end on
// the next row; their buffers hold exactly n x n entries, so that an address
// checker sees any group reaching past the tile. Faces over the tile's last
// row, its last columns and its last sample, and random ones at random
// depths (lanes failing the depth test), drawn by both loops: the same
// samples and depths.
TEST(RasteriseSampling, VectorLoopDrawsTheTilesLastSamplesAsTheScalarLoop) {
    const SpanLoop before = spanLoop();
    if (!setSpanLoop(SpanLoop::vector)) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 random(20261223);
    auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    std::vector<uint32_t> picture(17 * 13);
    for (uint32_t& p : picture) p = static_cast<uint32_t>(random());

    for (const int n : {3, 4, 5, 7, 8, 13, 16}) {
        SCOPED_TRACE(n);
        // Pixel (c, r) is sampled at (c + 1, r + 1); the last one at (n, n).
        const double e = n;
        std::vector<Corners> faces = {
            {{{e - 1.5, e - 0.5, 4, 0.1f, 0.2f}, {e + 3, e - 0.5, 4, 0.9f, 0.3f}, {e + 3, e + 3, 4, 0.5f, 0.9f}}},
            {{{-1, e - 0.5, 5, 0.0f, 0.1f}, {3.0 * n, e - 0.5, 5, 1.0f, 0.4f}, {-1, e + 0.5, 5, 0.2f, 1.0f}}},
            {{{e - 2.5, 0.5, 6, 0.3f, 0.0f}, {e + 2, 0.5, 6, 0.8f, 0.1f}, {e + 2, e + 2, 6, 0.6f, 1.0f}}},
        }; // the last sample alone, the whole last row, the last columns of every row
        for (int t = 0; t < 30; ++t) {
            Corners corners;
            for (Corner& c : corners) {
                c = {real(0.5 * n, n + 3.0), real(0.5 * n, n + 3.0), real(3.0, 9.0), static_cast<float>(real(0, 1)),
                     static_cast<float>(real(0, 1))};
            }
            faces.push_back(corners);
        }
        for (int lighting = 0; lighting < 3; ++lighting) {
            SCOPED_TRACE(lighting);
            std::vector<uint32_t> samples[2];
            std::vector<float> depths[2];
            for (const SpanLoop loop : {SpanLoop::scalar, SpanLoop::vector}) {
                setSpanLoop(loop);
                TestFrame f(n, n); // frame, depth and mask of exactly n x n entries
                f.setSlot(1, picture.data(), 17, 13);
                f.state.bilinear = true;
                f.state.lightingMode = lighting;
                f.state.lightPoint = {0.5, 0.5, 4.0};
                f.state.sampling = true;
                for (const Corners& corners : faces) f.draw(corners, 1);
                samples[loop == SpanLoop::vector] = f.frame;
                depths[loop == SpanLoop::vector] = f.depth;
            }
            EXPECT_EQ(samples[0], samples[1]);
            EXPECT_EQ(depths[0], depths[1]);
            // The faces reach the last sample and leave the first one.
            EXPECT_NE(depths[1].back(), 0.0f);
            EXPECT_EQ(depths[1].front(), 0.0f);
        }
    }
    setSpanLoop(before);
}

} // namespace
} // namespace vyn::testing
