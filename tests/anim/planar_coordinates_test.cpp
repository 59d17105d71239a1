// Planar texture coordinates: the worked examples, the bounds that start at
// 1000 and 0, the two scene times and the faces that must keep their
// coordinates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/planar_coordinates.h"
#include "engine/scene/file_writers.h"
#include "engine/scene/scene_files.h"

namespace vyn {
namespace {

using writers::makeFace;

const std::array<float, 6> kFileUv = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};

// A scene built in memory: each added entry gets resting tracks and the model
// read from an encoded object (none when it has no points).
class PlanarTest : public ::testing::Test {
protected:
    PlanarTest() {
        scene.entries = new SceneEntry[kEntryCapacity]();
        scene.models = new Model[kModelSlots]();
    }
    ~PlanarTest() override { releaseScene(scene); }

    int add(std::vector<ModelPoint> points, std::vector<Face> faces, const char* name = "objects/thing.hlw") {
        const int i = count++;
        const writers::SceneRecordData rest = writers::restingRecord(name);
        std::strcpy(scene.entries[i].name, name);
        std::copy(std::begin(rest.tracks), std::end(rest.tracks), scene.entries[i].tracks);
        writers::ObjectData object{std::move(points), std::move(faces), 480, std::vector<uint8_t>(244)};
        if (!object.points.empty()) {
            EXPECT_EQ(parseObject(writers::encodeObject(object), scene.models[i]), 1);
        }
        return i;
    }
    const Face& face(int entry, int f) const { return scene.models[entry].faces[f]; }

    Scene scene;
    int count = 0;
    Point3 world[kPointArraySize];
};

void expectUv(const Face& f, std::initializer_list<float> uv) {
    const float got[6] = {f.u0, f.v0, f.u1, f.v1, f.u2, f.v2};
    int j = 0;
    for (float expected : uv) {
        EXPECT_EQ(got[j], expected) << "coordinate " << j;
        ++j;
    }
}

TEST_F(PlanarTest, SingleFaceSpansTheWholePicture) {
    const int e = add({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {makeFace(0, 1, 2, 1, kFileUv)});
    generatePlanarCoordinates(scene, world);
    expectUv(face(e, 0), {1, 1, 0, 1, 0, 0});
}

TEST_F(PlanarTest, BoxOfPointsBelowZeroReachesUpToZero) {
    // x at -2 and -1 only: the box runs from -2 to 0, so u is 1 and 0.5.
    const int e = add({{-2, 1, 0}, {-1, 1, 0}, {-1, 3, 0}}, {makeFace(0, 1, 2, 1)});
    generatePlanarCoordinates(scene, world);
    EXPECT_EQ(face(e, 0).u0, 1.0f);
    EXPECT_EQ(face(e, 0).u1, 0.5f);
    // y at 1 and 3: the box starts at 1 (below 1000) and ends at 3.
    EXPECT_EQ(face(e, 0).v0, 1.0f);
    EXPECT_EQ(face(e, 0).v2, 0.0f);
}

TEST_F(PlanarTest, ValuesAreComputedInDoubleAndStoredAsFloat) {
    // u = 1 - (x + 1) / 3 for x = 0.1: in double, then rounded once.
    const int e = add({{-1, -1, 0}, {0.1f, -1, 0}, {2, 1, 0}}, {makeFace(0, 1, 2, 1)});
    generatePlanarCoordinates(scene, world);
    const double x = static_cast<double>(0.1f);
    EXPECT_EQ(face(e, 0).u1, static_cast<float>(1.0 - (x - -1.0) / (2.0 - -1.0)));
}

TEST_F(PlanarTest, BothCoordinatesAreComputedInDouble) {
    // The same value along both axes: v is formed like u. With x = 1.1 the
    // subtraction from 1 rounds differently in single precision.
    const int e = add({{-1, -1, 0}, {1.1f, 1.1f, 0}, {2, 2, 0}}, {makeFace(0, 1, 2, 1)});
    generatePlanarCoordinates(scene, world);
    const double x = static_cast<double>(1.1f);
    const float expected = static_cast<float>(1.0 - (x - -1.0) / (2.0 - -1.0));
    ASSERT_NE(expected, 1.0f - static_cast<float>((x - -1.0) / (2.0 - -1.0)));
    EXPECT_EQ(face(e, 0).u1, expected);
    EXPECT_EQ(face(e, 0).v1, expected);
}

TEST_F(PlanarTest, SurfacesAreMappedTogetherAcrossEntriesAndOtherSurfacesKeepTheirs) {
    const int a = add({{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}},
                      {makeFace(0, 1, 2, 1, kFileUv), makeFace(0, 1, 2, 3, kFileUv), makeFace(0, 1, 2, 0, kFileUv)});
    add({}, {}, "NULL");
    const int b = add({{0, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {makeFace(0, 1, 2, 1, kFileUv)});
    generatePlanarCoordinates(scene, world);
    expectUv(face(a, 0), {1, 1, 0.5f, 1, 0.5f, 0});
    expectUv(face(b, 0), {0.5f, 1, 0, 1, 0, 0});
    expectUv(face(a, 1), {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    expectUv(face(a, 2), {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
}

TEST_F(PlanarTest, SurfaceTwoIsMappedWhereItIsAtTheEnd) {
    // positionX runs from 0 to 2 over the scene and moves the entry by -2 in
    // x: at the end its corners lie at x = -3, -1, -1 and the box reaches up
    // to 0.
    const int e = add({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {makeFace(0, 1, 2, 1), makeFace(0, 1, 2, 2)});
    const Keyframe keys[] = {writers::makeKey(0.0f, 0.0f), writers::makeKey(kSceneEndTime, 2.0f)};
    scene.entries[e].tracks[kPositionX] = writers::makeTrack(keys);
    generatePlanarCoordinates(scene, world);
    expectUv(face(e, 0), {1, 1, 0, 1, 0, 0});
    const float third = static_cast<float>(1.0 - 2.0 / 3.0);
    expectUv(face(e, 1), {1, 1, third, 1, third, 0});
    EXPECT_EQ(scene.time, kSceneEndTime);
}

TEST_F(PlanarTest, SceneWithoutSurfaceTwoChangesNothingInTheSecondPass) {
    const int e = add({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {makeFace(0, 1, 2, 1)});
    const Keyframe keys[] = {writers::makeKey(0.0f, 0.0f), writers::makeKey(kSceneEndTime, 5.0f)};
    scene.entries[e].tracks[kPositionY] = writers::makeTrack(keys);
    generatePlanarCoordinates(scene, world);
    expectUv(face(e, 0), {1, 1, 0, 1, 0, 0});
}

TEST_F(PlanarTest, BoxWithoutExtentKeepsTheFileCoordinatesAlongThatAxis) {
    // Every corner at x = 0 (the box's upper start): no width, u keeps the
    // file's values; v is mapped.
    const int e = add({{0, -1, 0}, {0, 1, 0}, {0, 1, 1}}, {makeFace(0, 1, 2, 1, kFileUv)});
    generatePlanarCoordinates(scene, world);
    expectUv(face(e, 0), {0.1f, 1, 0.3f, 0, 0.5f, 0});
}

TEST_F(PlanarTest, EmptyModelsAndEmptyScenesAreSkipped) {
    add({}, {}, "objects/missing.hlw"); // its object could not be read
    const int e = add({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {makeFace(0, 1, 2, 1)});
    generatePlanarCoordinates(scene, world);
    expectUv(face(e, 0), {1, 1, 0, 1, 0, 0});

    Scene nothing;
    generatePlanarCoordinates(nothing, world);
    EXPECT_EQ(nothing.time, kSceneEndTime);
}

} // namespace
} // namespace vyn
