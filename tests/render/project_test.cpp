// Projection: depth clamp, zeroing of tiny coordinates, mirroring and the
// terminator's screen point.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/renderer.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

// The float 0.01f widened to double. It lies about 2.2e-10 below the double 0.01, so a depth of
// exactly 0.01 is not clamped.
constexpr double kClampedDepth = 0.009999999776482582;

struct DepthCase {
    double z;
    double expected;
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << "z " << c.z; }

class ProjectDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ProjectDepth, DepthAtOrBehindTheViewerIsTheSinglePrecisionHundredth) {
    TestFrame f(32, 24);
    f.world[0] = {0.5, 0.25, GetParam().z};
    projectPoints(f.state, 1);
    EXPECT_EQ(f.screen[0].z, GetParam().expected);
    // For z = 5, scale is 0.28014, which puts x near 12.414 and y near 10.319. The comparisons are
    // exact, so a projection that rounds in a different order fails here.
    const double scale = 1.4007 / GetParam().expected;
    EXPECT_EQ(f.screen[0].x, 16.0 - (25.6f * 0.5) * scale);
    EXPECT_EQ(f.screen[0].y, 12.0 - (24.0 * 0.25) * scale);
}

// NaN fails every ordered comparison, so a clamp that only tests for z below the limit would let
// it through.
INSTANTIATE_TEST_SUITE_P(Depths, ProjectDepth,
                         ::testing::Values(DepthCase{0.005, kClampedDepth}, DepthCase{-3.0, kClampedDepth},
                                           DepthCase{0.0, kClampedDepth}, DepthCase{0.01, 0.01},
                                           DepthCase{kClampedDepth, kClampedDepth}, DepthCase{5.0, 5.0},
                                           DepthCase{NAN, kClampedDepth}));

TEST(Project, TinyCoordinatesAreZeroedInWorldPointsKeepingTheirSign) {
    TestFrame f(32, 24);
    f.world[0] = {0.005, -0.005, 5.0};
    f.world[1] = {-0.0099, 0.0099, 5.0};
    f.world[2] = {0.01, -0.01, 5.0}; // exactly 0.01 stays
    projectPoints(f.state, 3);

    EXPECT_EQ(f.world[0].x, 0.0);
    // EXPECT_EQ takes -0.0 and 0.0 as equal; only signbit tells whether the sign survived.
    EXPECT_FALSE(std::signbit(f.world[0].x));
    EXPECT_EQ(f.world[0].y, 0.0);
    EXPECT_TRUE(std::signbit(f.world[0].y));
    EXPECT_TRUE(std::signbit(f.world[1].x));
    EXPECT_FALSE(std::signbit(f.world[1].y));
    EXPECT_EQ(f.world[2].x, 0.01);
    EXPECT_EQ(f.world[2].y, -0.01);
    EXPECT_EQ(f.world[0].z, 5.0);
    EXPECT_EQ(f.screen[0].x, 16.0);
    EXPECT_EQ(f.screen[0].y, 12.0);
}

TEST(Project, MirroringTurnsTheScalesRoundForTheProjectionOnly) {
    TestFrame f(32, 24);
    for (bool mirror : {false, true}) {
        f.state.mirrorX = mirror;
        f.state.mirrorY = mirror;
        // At this depth 1.4007 / z is exactly 1, so the point moves by one whole scale: x is -9.6
        // plain and 41.6 mirrored.
        f.world[0] = {1.0, 1.0, 1.4007};
        projectPoints(f.state, 1);
        EXPECT_EQ(f.screen[0].x, mirror ? 16.0 + 25.6f : 16.0 - 25.6f);
        EXPECT_EQ(f.screen[0].y, mirror ? 12.0 + 24.0 : 12.0 - 24.0);
        // The frame serves both rounds, so a sign left in the stored scales would carry over into
        // later projections.
        EXPECT_EQ(f.state.scaleX, 25.6f);
        EXPECT_EQ(f.state.scaleY, 24.0f);
    }
}

TEST(Project, TerminatorScreenPointIsMinusOneAndKeepsItsDepth) {
    TestFrame f(32, 24);
    f.world[0] = {0.5, 0.5, 5.0};
    f.world[1] = kPointTerminator;
    // Sentinel values: the 9.0 still there afterwards shows that only x and y of the terminator's
    // point are written.
    f.screen[1] = {7.0, 8.0, 9.0};
    f.screen[2] = {7.0, 8.0, 9.0};
    projectPoints(f.state, 1);
    EXPECT_EQ(f.screen[1].x, -1.0);
    EXPECT_EQ(f.screen[1].y, -1.0);
    EXPECT_EQ(f.screen[1].z, 9.0);
    EXPECT_EQ(f.screen[2].x, 7.0); // nothing past the terminator
}

} // namespace
} // namespace vyn::testing
