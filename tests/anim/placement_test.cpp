// Placement: the order of the steps, the exact constants and every snap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/anim/placement.h"
#include "engine/anim/track.h"
#include "engine/scene/file_writers.h"

namespace vyn {
namespace {

constexpr double kViewer = 3.212;

// A scene of one entry whose model is `points`, with resting tracks.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene.entries = entries;
        scene.models = models;
        const writers::SceneRecordData rest = writers::restingRecord("objects/thing.hlw");
        std::copy(std::begin(rest.tracks), std::end(rest.tracks), entries[0].tracks);
        for (Point3& p : world) p = {99.0, 99.0, 99.0};
    }
    void TearDown() override {
        scene.entries = nullptr;
        scene.models = nullptr;
    }
    void setModel(std::vector<ModelPoint> p) {
        points = std::move(p);
        points.push_back({-1.0f, -1.0f, -1.0f});
        models[0].points = points.data();
        models[0].pointCount = static_cast<int32_t>(points.size() - 1);
    }
    void setConstant(int track, float value) { entries[0].tracks[track] = writers::constantTrack(value); }
    const Point3& place(int i = 0) {
        placeEntry(scene, 0, world);
        return world[i];
    }

    SceneEntry entries[2] = {};
    Model models[kModelSlots];
    std::vector<ModelPoint> points;
    Scene scene;
    Point3 world[kPointArraySize];
};

TEST_F(PlacementTest, RestingEntryMovesThePointsBy3212AlongZ) {
    setModel({{0.1f, -0.2f, 0.0f}, {0.715f, 1.0f, -0.5f}, {-1.0f, -1.0f, 0.25f}, {1.5f, 0.05f, 1.0f}});
    placeEntry(scene, 0, world);
    EXPECT_EQ(world[0].x, static_cast<double>(0.1f));
    EXPECT_EQ(world[0].y, static_cast<double>(-0.2f));
    EXPECT_EQ(world[0].z, kViewer);
    EXPECT_EQ(world[1].x, 0.72); // within 0.01 of 0.72: pulled onto it
    EXPECT_EQ(world[1].z, -0.5 + kViewer);
    // (-1, -1, z) with z not -1 is a real point.
    EXPECT_EQ(world[2].x, -1.0);
    EXPECT_EQ(world[2].z, 0.25 + kViewer);
    EXPECT_TRUE(isTerminator(world[4]));
    EXPECT_EQ(world[5].x, 99.0); // nothing beyond the terminator is written
}

TEST_F(PlacementTest, PositionTracksMoveByTheirNegatedValues) {
    setModel({{0.1f, 0.2f, 0.3f}});
    setConstant(kPositionX, 0.5f);
    setConstant(kPositionY, -1.0f);
    setConstant(kPositionZ, 2.0f);
    const Point3& p = place();
    EXPECT_DOUBLE_EQ(p.x, static_cast<double>(0.1f) - 0.5);
    EXPECT_DOUBLE_EQ(p.y, static_cast<double>(0.2f) + 1.0);
    EXPECT_DOUBLE_EQ(p.z, static_cast<double>(0.3f) - 2.0 + kViewer);
}

// The position moves first and the viewer distance after it, two sums in
// that order: adding 3.212 to the position first rounds differently here.
TEST_F(PlacementTest, ViewerDistanceIsAddedAfterThePosition) {
    setModel({{0.0f, 0.0f, -2.27f}});
    setConstant(kPositionZ, -1.0f);
    const double z = static_cast<double>(-2.27f);
    ASSERT_NE((z + 1.0) + kViewer, z + (1.0 + kViewer));
    EXPECT_EQ(place().z, (z + 1.0) + kViewer);
}

// A track's value enters the placement as the double it is: a third of a
// turn-track's rise is no float.
TEST_F(PlacementTest, TrackValuesEnterInDouble) {
    setModel({{1.0f, 0.0f, 0.0f}});
    const Keyframe keys[] = {writers::makeKey(0.0f, 0.0f), writers::makeKey(3.0f, 1.0f)};
    entries[0].tracks[kRotationZ] = writers::makeTrack(keys);
    scene.time = 1.0f;
    const double rz = evaluateTrack(scene, 0, kRotationZ);
    ASSERT_NE(rz, static_cast<double>(static_cast<float>(rz)));
    const double theta = rz * 57.2957763671875 * 3.1415927410125732 / 180.0;
    const Point3& p = place();
    EXPECT_EQ(p.x, std::cos(theta));
    EXPECT_EQ(p.y, std::sin(theta));
}

TEST_F(PlacementTest, ScaleYAlsoScalesZ) {
    setModel({{0.1f, 0.2f, 0.5f}});
    setConstant(kObjectScaleX, 3.0f);
    setConstant(kObjectScaleY, 2.0f);
    const Point3& p = place();
    EXPECT_DOUBLE_EQ(p.x, 3.0 * static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(p.y, 2.0 * static_cast<double>(0.2f));
    EXPECT_DOUBLE_EQ(p.z, 1.0 + kViewer);
}

TEST_F(PlacementTest, RadiansBecomeDegreesAndAnglesWithTheStatedConstants) {
    // One radian about z: degrees = 57.2957763671875, theta = degrees *
    // 3.1415927410125732 / 180, which is not exactly 1.
    setModel({{1.0f, 0.0f, 0.0f}});
    setConstant(kRotationZ, 1.0f);
    const double theta = 57.2957763671875 * 3.1415927410125732 / 180.0;
    const Point3& p = place();
    EXPECT_EQ(p.x, std::cos(theta));
    EXPECT_EQ(p.y, std::sin(theta));
    EXPECT_GT(std::fabs(p.x - std::cos(1.0)), 1e-8);
}

TEST_F(PlacementTest, StepsTurnAboutZThenXThenY) {
    // A quarter turn about each axis, with the single-precision pi of the
    // constants: (0.1, 0.2, 0.3) -> z: (-0.2, 0.1, 0.3) -> x: (-0.2, -0.3, 0.1)
    // -> y: (0.1, -0.3, 0.2), give or take the cosine of "pi / 2".
    setModel({{0.1f, 0.2f, 0.3f}});
    const float quarter = 1.5707963267948966f;
    setConstant(kRotationZ, quarter);
    setConstant(kRotationX, quarter);
    setConstant(kRotationY, quarter);
    const Point3& p = place();
    EXPECT_NEAR(p.x, 0.1, 1e-6);
    EXPECT_NEAR(p.y, -0.3, 1e-6);
    EXPECT_NEAR(p.z, 0.2 + kViewer, 1e-6);
}

TEST_F(PlacementTest, FillsOneElementPerPointAndTheTerminator) {
    std::vector<ModelPoint> many;
    for (int i = 0; i < kMaxModelPoints; ++i) many.push_back({0.001f * static_cast<float>(i), 0.0f, 0.0f});
    setModel(many);
    placeEntry(scene, 0, world);
    EXPECT_EQ(world[kMaxModelPoints - 1].x, static_cast<double>(many.back().x));
    EXPECT_TRUE(isTerminator(world[kMaxModelPoints]));
}

TEST(Snap, PullsOntoTheValueBySignWithinTheTolerance) {
    const struct {
        double v, c, tol, expected;
    } cases[] = {
        {0.355, 0.36, 0.01, 0.36},
        {-0.3505, 0.36, 0.01, -0.36},
        {0.3499, 0.36, 0.01, 0.3499},
        {0.37, 0.36, 0.01, 0.37},
        {0.0, 0.36, 0.01, 0.0},
        {-0.0, 0.72, 0.01, -0.0},
        {3.5995, 3.6, 0.001, 3.6},
        {3.595, 3.6, 0.001, 3.595},
        {-3.6004, 3.6, 0.001, -3.6},
        // Exactly the tolerance away (binary fractions): stays.
        {1.5, 1.0, 0.5, 1.5},
        {-0.75, 1.0, 0.25, -0.75},
    };
    for (const auto& c : cases) EXPECT_EQ(snap(c.v, c.c, c.tol), c.expected) << c.v << " to " << c.c;
}

TEST(ScaleRotateZ, SnapsScaledCoordinatesToThirtySixAndSeventyTwoHundredths) {
    const struct {
        float x, y;
        double sx, sy, expectedX, expectedY;
    } cases[] = {
        {-0.355f, 0.715f, 1.0, 1.0, -0.36, 0.72},
        {0.1796f, -0.3595f, 2.0, 2.0, 0.36, -0.72}, // scaled first, then snapped
        {0.345f, 0.735f, 1.0, 1.0, 0.345f, 0.735f}, // more than 0.01 from every value
        {0.5f, -0.5f, 1.0, 1.0, 0.5, -0.5},
    };
    for (const auto& c : cases) {
        const ModelPoint p{c.x, c.y, 0.0f};
        Point3 world[2];
        scaleRotateZ(&p, 1, 0.0, c.sx, c.sy, 1.0, world);
        EXPECT_EQ(world[0].x, c.expectedX) << c.x;
        EXPECT_EQ(world[0].y, c.expectedY) << c.y;
        EXPECT_TRUE(isTerminator(world[1]));
    }
    // z snaps to 2.88 after scaling by sz.
    const ModelPoint deep{0.0f, 0.0f, 1.438f};
    Point3 world[2];
    scaleRotateZ(&deep, 1, 0.0, 1.0, 1.0, 2.0, world);
    EXPECT_EQ(world[0].z, 2.88);
}

TEST(ScaleRotateZ, SnapsBeforeTurning) {
    // x = 0.715 becomes 0.72 and is then turned: y' = 0.72 sin(theta).
    const ModelPoint p{0.715f, 0.0f, 0.0f};
    Point3 world[2];
    scaleRotateZ(&p, 1, 30.0, 1.0, 1.0, 1.0, world);
    const double theta = 30.0 * 3.1415927410125732 / 180.0;
    EXPECT_EQ(world[0].x, 0.72 * std::cos(theta) - 0.0 * std::sin(theta));
    EXPECT_EQ(world[0].y, 0.72 * std::sin(theta) + 0.0 * std::cos(theta));
}

TEST(RotateY, SnapsWithinAThousandthBeforeAndYAfter) {
    Point3 w[3] = {{3.6 - 0.0005, 2.8805, 5.15 + 0.0009}, {3.6 - 0.005, 2.885, 5.145}, {0, 0, 0}};
    rotateY(w, 2, 0.0);
    EXPECT_EQ(w[0].x, 3.6);
    EXPECT_EQ(w[0].y, 2.88);
    EXPECT_EQ(w[0].z, 5.15);
    EXPECT_EQ(w[1].x, 3.6 - 0.005);
    EXPECT_EQ(w[1].y, 2.885);
    EXPECT_EQ(w[1].z, 5.145);
    // Turning uses the snapped x and z: a quarter turn moves z into x.
    Point3 t[1] = {{3.5995, 0.0, 5.1505}};
    rotateY(t, 1, 90.0);
    const double theta = 90.0 * 3.1415927410125732 / 180.0;
    EXPECT_EQ(t[0].x, 5.15 * std::sin(theta) + 3.6 * std::cos(theta));
    EXPECT_EQ(t[0].z, 5.15 * std::cos(theta) - 3.6 * std::sin(theta));
}

// The tolerance is a thousandth on every axis: one and a half thousandths
// away, on either side and either sign, nothing snaps.
TEST(RotateY, LeavesValuesJustBeyondAThousandth) {
    const double off = 0.0015;
    Point3 w[5] = {{3.6 + off, 2.88 - off, 5.15 - off},
                   {-3.6 - off, -2.88 + off, -5.15 + off},
                   {3.6 - off, 2.88 + off, 5.15 + off},
                   {-3.6 + off, -2.88 - off, -5.15 - off},
                   {0, 0, 0}};
    Point3 before[4];
    std::copy_n(w, 4, before);
    rotateY(w, 4, 0.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w[i].x, before[i].x) << i;
        EXPECT_EQ(w[i].y, before[i].y) << i;
        EXPECT_EQ(w[i].z, before[i].z) << i;
    }
}

TEST(RotateX, TurnsYAndZWithoutSnapping) {
    Point3 w[1] = {{0.715, 0.355, 2.875}};
    rotateX(w, 1, 0.0);
    EXPECT_EQ(w[0].x, 0.715);
    EXPECT_EQ(w[0].y, 0.355);
    EXPECT_EQ(w[0].z, 2.875);
}

TEST(Translate, SnapsYAndXToTheGridButNeverZ) {
    const struct {
        double v, expected;
    } cases[] = {{2.875, 2.88}, {-1.435, -1.44}, {2.1555, 2.16},   {-0.7195, -0.72}, {3.591, 3.6},
                 {1.0, 1.0},    {2.5, 2.5},      {1.4299, 1.4299}, {2.8699, 2.8699}, {0.0, 0.0}};
    for (const auto& c : cases) {
        Point3 w[1] = {{c.v, c.v, c.v}};
        translate(w, 1, 0.0, 0.0, 0.0);
        EXPECT_EQ(w[0].x, c.expected) << c.v;
        EXPECT_EQ(w[0].y, c.expected) << c.v;
        EXPECT_EQ(w[0].z, c.v) << c.v;
    }
    // The move comes before the snap.
    Point3 w[1] = {{2.625, -1.1875, 2.625}};
    translate(w, 1, 0.25, -0.25, 0.25);
    EXPECT_EQ(w[0].x, 2.88);
    EXPECT_EQ(w[0].y, -1.44);
    EXPECT_EQ(w[0].z, 2.875);
}

} // namespace
} // namespace vyn
