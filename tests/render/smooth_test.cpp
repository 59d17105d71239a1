// The edge smoothing pass: which pixels are refined, what a refined pixel
// becomes, and that the state is put back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/smooth_tile.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

constexpr uint32_t kDrawn = 0x12345678;

TEST(Smooth, MarkedPixelsAndTheirRowAndColumnNeighboursAreRefined) {
    // With nothing in the scene every sample is background, so a refined
    // pixel becomes exactly the background and the others keep kDrawn.
    TestFrame f(32, 24);
    std::fill(f.frame.begin(), f.frame.end(), kDrawn);
    f.mask[5 * 32 + 5] = 0xFF;
    f.mask[10 * 32 + 0] = 0xFF;
    f.mask[23 * 32 + 31] = 0xFF;
    f.recordPass();
    smoothEdges(f.state);

    const std::pair<int, int> refined[] = {{5, 5},  {4, 5}, {6, 5},  {5, 4},   {5, 6},   {0, 10},
                                           {1, 10}, {0, 9}, {0, 11}, {31, 23}, {30, 23}, {31, 22}};
    const std::pair<int, int> kept[] = {{6, 6}, {4, 4}, {7, 5}, {5, 7}, {1, 11}, {1, 9}, {2, 10}, {30, 22}};
    for (auto [c, r] : refined) EXPECT_EQ(f.pixel(c, r), kBackground) << c << "," << r;
    for (auto [c, r] : kept) EXPECT_EQ(f.pixel(c, r), kDrawn) << c << "," << r;
    EXPECT_EQ(std::count(f.frame.begin(), f.frame.end(), kBackground), 12);
}

// The pass finds the refined pixels of a row sixteen columns at a time; it
// must pick exactly the columns of the plain rule, left to right, at every
// frame width (the first column, the sixteen-column steps and the columns
// after the last whole step), in the first and last rows, and count only
// 0xFF as a mark.
TEST(Smooth, RefinedColumnsOfARowAreThoseOfThePlainRuleInOrder) {
    std::mt19937 random(1722);
    const uint8_t values[] = {0, 0, 0, 0, 0, 0xFF, 0xFE, 0x7F};
    for (int columns : {1, 2, 16, 17, 18, 33, 34, 50, 64, 65}) {
        for (int rows : {1, 2, 5}) {
            std::vector<uint8_t> mask(static_cast<size_t>(rows) * columns);
            for (uint8_t& m : mask) m = values[random() % 8];
            for (int row = 0; row < rows; ++row) {
                SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " row " + std::to_string(row));
                std::vector<int> expected, found;
                for (int c = 0; c < columns; ++c) {
                    if (smoothing::needsRefinement(mask.data(), row, c, rows, columns)) expected.push_back(c);
                }
                smoothing::forEachRefinedColumn(mask.data(), row, rows, columns,
                                                [&](int column) { found.push_back(column); });
                EXPECT_EQ(found, expected);
            }
        }
    }
}

TEST(Smooth, PutsTheFrameGeometryBack) {
    TestFrame f(32, 24);
    f.mask[5 * 32 + 5] = 0xFF;
    f.recordPass();
    f.state.lightPoint = {1, 2, 8.37};
    const RenderState before = f.state;
    smoothEdges(f.state);
    EXPECT_EQ(f.state.frameBuffer, before.frameBuffer);
    EXPECT_EQ(f.state.frameWidth, 32.0f);
    EXPECT_EQ(f.state.frameHeight, 24.0f);
    EXPECT_EQ(f.state.rowStride, 32);
    EXPECT_EQ(f.state.scaleX, before.scaleX);
    EXPECT_EQ(f.state.scaleY, before.scaleY);
    EXPECT_EQ(f.state.centreX, before.centreX);
    EXPECT_EQ(f.state.centreY, before.centreY);
    EXPECT_EQ(f.state.tileOriginX, 0);
    EXPECT_EQ(f.state.tileOriginY, 0);
    EXPECT_FALSE(f.state.sampling);
    EXPECT_EQ(f.state.lightPoint.z, 8.37);
}

TEST(Smooth, VirtualFrameIsFormedInSinglePrecisionFromTheIntegerProducts) {
    // 13 x 4 = 52: 0.8f * 52 is 41.6000023 as a float, while 0.8 * 52 in
    // double rounds to 41.5999985.
    TestFrame f(13, 24);
    smoothing::RefinedPicture picture{f.frame.data(), 13, 24, 13, 4};
    smoothing::useVirtualFrame(f.state, picture);
    EXPECT_EQ(f.state.scaleX, 0.8f * 52.0f);
    EXPECT_NE(f.state.scaleX, static_cast<float>(0.8 * 52.0));
    EXPECT_EQ(f.state.scaleY, 96.0f);
    EXPECT_EQ(f.state.centreX, 26.0f);
    EXPECT_EQ(f.state.centreY, 48.0f);
    EXPECT_EQ(f.state.frameWidth, 4.0f);
    EXPECT_EQ(f.state.rowStride, 4);
    EXPECT_TRUE(f.state.sampling);
    EXPECT_EQ(f.state.frameBuffer, f.state.sampleTile);
}

// The average adds a tile's bytes in 16-bit lanes, widened every 256 groups
// of four pixels: tiles of every side up to the largest, with bytes near 255
// (a lane widened too late overflows), of one value and at random, against
// the plain per-byte sums.
TEST(Smooth, TileAverageIsTheTruncatedMeanOfEachByte) {
    std::mt19937 random(1223);
    for (const int n : {1, 3, 4, 5, 16, 31, 32, 33, 45, 64, 100, smoothing::kMaxFactor}) {
        SCOPED_TRACE(n);
        const int count = n * n;
        std::vector<uint32_t> tile(static_cast<size_t>(count), 0xFFFFFFFFu);
        EXPECT_EQ(smoothing::averageTile(tile.data(), count), 0xFFFFFFFFu);
        for (uint32_t& p : tile) p = static_cast<uint32_t>(random()) | 0xF0E0F8FCu;
        ByteSums sums;
        for (uint32_t p : tile) sums.add(p);
        EXPECT_EQ(smoothing::averageTile(tile.data(), count), sums.average(static_cast<uint64_t>(count)));
        for (uint32_t& p : tile) p = static_cast<uint32_t>(random());
        sums = ByteSums{};
        for (uint32_t p : tile) sums.add(p);
        EXPECT_EQ(smoothing::averageTile(tile.data(), count), sums.average(static_cast<uint64_t>(count)));
    }
}

TEST(Smooth, TileLargerThanTheSampleBufferIsNotSmoothed) {
    TestFrame f(32, 24);
    std::fill(f.frame.begin(), f.frame.end(), kDrawn);
    f.mask[5 * 32 + 5] = 0xFF;
    f.recordPass();
    f.state.sampleTileCapacity = 15; // less than 4 x 4
    smoothEdges(f.state);
    EXPECT_EQ(f.pixel(5, 5), kDrawn);
}

// A flat quad from world x = 0 to 2 (the left half of the frame, its right
// edge exactly on the centre column) covering the frame's height.
TestScene leftHalfScene() {
    TestScene scene;
    scene.add("objects/half.hlw", {{2, 2, 0}, {0, 2, 0}, {2, -2, 0}, {0, -2, 0}},
              {makeFace(0, 1, 2, 0), makeFace(1, 3, 2, 0)});
    return scene;
}

TEST(Smooth, EdgePixelBecomesTheAverageOfItsSamplesInAllFourBytes) {
    TestFrame f(32, 24);
    TestScene scene = leftHalfScene();
    f.scenes[0] = scene.scene();
    f.recordPass();
    renderScene(f.state, 0, false, false);
    ASSERT_EQ(f.pixel(15, 10), kFlatColour);
    ASSERT_EQ(f.maskAt(15, 10), 0xFF);
    ASSERT_EQ(f.maskAt(14, 10), 0);

    smoothEdges(f.state);
    // Virtual frame 128 x 96, edge at virtual x = 64. The tile of pixel 15
    // starts at virtual column 62 and samples columns 63..66: two of four
    // lie on the quad. Per byte (8 x quad + 8 x background) / 16, truncated:
    // blue (64 + 16) / 2 = 40, green 32, red 24, byte 3 (127 + 64) / 2 = 95.
    EXPECT_EQ(f.pixel(15, 10), 0x5F182028u);
    EXPECT_EQ(f.pixel(14, 10), kFlatColour); // refined, all samples on the quad
    EXPECT_EQ(f.pixel(16, 10), kBackground); // refined, no sample on the quad
    EXPECT_EQ(f.pixel(13, 10), kFlatColour);
    EXPECT_EQ(f.maskAt(15, 10), 0xFF); // the mask is only read
}

// A tile's n x n depth entries are recorded as drawn: at 8 x 8 on a frame 32
// wide they reach into row 1. Without a refined pixel no tile is drawn and
// nothing is recorded.
TEST(Smooth, TilesRecordTheirDepthEntriesAsDrawn) {
    for (auto smooth : {smoothEdges, smoothEdgesReference}) {
        TestFrame f(32, 24);
        f.state.smoothingFactor = 8;
        TestScene scene = leftHalfScene();
        f.scenes[0] = scene.scene();
        f.fillColourSlot(3, 0x01A0B0C0);
        f.recordPass();
        f.state.drawn = {};
        smooth(f.state);
        EXPECT_TRUE(f.state.drawn.empty());
        f.mask[20 * 32 + 15] = 0xFF;
        smooth(f.state);
        EXPECT_EQ(f.state.drawn.from, 0u);
        EXPECT_EQ(f.state.drawn.to, 64u);
    }
}

TEST(Smooth, SecondPassNearerWinsInTheSharedTile) {
    // Two scenes as two passes: the second, nearer by 0.5 and in another
    // colour, covers the first; every sample shows it.
    TestFrame f(32, 24);
    f.fillColourSlot(3, 0x01A0B0C0);
    TestScene first = leftHalfScene();
    TestScene second;
    second.add("objects/half.hlw", {{2, 2, 0}, {-0.5f, 2, 0}, {2, -2, 0}, {-0.5f, -2, 0}},
               {makeFace(0, 1, 2, 3), makeFace(1, 3, 2, 3)}, {.pz = 0.5f});
    f.scenes[0] = first.scene();
    f.scenes[1] = second.scene();
    f.recordPass(0);
    f.state.renderPasses[1] = f.state.renderPasses[0];
    f.state.renderPasses[1].sceneIndex = 1;
    f.state.renderPassCount = 2;
    renderScene(f.state, 0, false, false);
    renderScene(f.state, 1, false, false);
    f.mask[10 * 32 + 15] = 0xFF; // under the second scene's quad
    const uint32_t before = f.pixel(15, 10);
    smoothEdges(f.state);
    EXPECT_EQ(before, 0x01A0B0C0u);
    EXPECT_EQ(f.pixel(15, 10), 0x01A0B0C0u);
}

TEST(Smooth, TilesAreRenderedWithTheRecordedPassesSlotsAndLight) {
    // The pass recorded picture P in slot 1 and a light straight in front of
    // the quad (mode 1 adds 190 to each channel). When smoothing starts the
    // state holds another picture and a light behind the quad; the refined
    // pixel inside the quad still shows P lit, in both ways of smoothing.
    for (auto smooth : {smoothEdges, smoothEdgesReference}) {
        TestFrame f(32, 24);
        std::vector<uint32_t> recorded(32 * 32, 0x00203040), other(32 * 32, 0x00A0A0A0);
        f.setSlot(1, recorded.data(), 32, 32);
        f.state.lightingMode = 1;
        f.state.lightLevels[0] = f.state.lightLevels[1] = f.state.lightLevels[2] = 100.0;
        f.state.lightPoint = {2.0, 2.0, 0.0};
        TestScene scene;
        scene.add("objects/half.hlw", {{2, 2, 0}, {0, 2, 0}, {2, -2, 0}, {0, -2, 0}},
                  {makeFace(0, 1, 2, 1), makeFace(1, 3, 2, 1)});
        f.scenes[0] = scene.scene();
        f.recordPass();
        renderScene(f.state, 0, false, false);
        ASSERT_EQ(f.pixel(14, 10), 0x00DEEEFEu);

        std::fill(f.mask.begin(), f.mask.end(), 0);
        f.mask[10 * 32 + 14] = 0xFF;
        f.setSlot(1, other.data(), 32, 32);
        f.state.lightPoint = {2.0, 2.0, 8.37};
        smooth(f.state);
        EXPECT_EQ(f.pixel(14, 10), 0x00DEEEFEu);
        EXPECT_EQ(f.state.lightPoint.z, 8.37); // put back
        EXPECT_EQ(f.state.textureSlots[1].pixels, other.data());
    }
}

TEST(Smooth, SceneTooLargeForTheCacheIsSmoothedLikeTheReference) {
    // 40000 faces: more than the cached pass lists, so it hands the field
    // to the reference pass.
    TestScene scene = leftHalfScene();
    std::vector<Face> many(40000, makeFace(0, 1, 2, 3));
    scene.add("objects/many.hlw", {{0.3f, 0.3f, -1.0f}, {-0.3f, 0.3f, -1.0f}, {0.3f, -0.3f, -1.0f}}, many);
    std::vector<uint32_t> results[2];
    for (int k = 0; k < 2; ++k) {
        TestFrame f(32, 24);
        f.fillColourSlot(3, 0x01A0B0C0);
        f.scenes[0] = scene.scene();
        f.recordPass();
        renderScene(f.state, 0, false, false);
        std::fill(f.mask.begin(), f.mask.end(), 0);
        f.mask[10 * 32 + 15] = 0xFF;
        f.mask[6 * 32 + 19] = 0xFF;
        (k == 0 ? smoothEdges : smoothEdgesReference)(f.state);
        results[k] = f.frame;
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(Smooth, FaceEndingJustLeftOfATileStillSelectsItsSlotThere) {
    // One object at rest, its faces in list order: A (surface 3) ends at
    // virtual x 41.95, within 0.1 left of the tile of pixel (10, 10), which
    // starts at 10 * 4 + 2 = 42; B (surface -1) covers that tile; C (surface
    // 0) covers everything behind them. In the tile A's
    // right corner snaps onto the edge, so A is set up (and draws nothing):
    // B takes A's slot, not C's from the tile before.
    const int n = 4;
    const float scaleX = 0.8f * static_cast<float>(32 * n), scaleY = static_cast<float>(24 * n);
    const double f = 1.4007 / 3.212;
    auto at = [&](double x, double y, float z = 0.0f) {
        return ModelPoint{static_cast<float>((0.5 * 32 * n - x) / (scaleX * f)),
                          static_cast<float>((0.5 * 24 * n - y) / (scaleY * f)), z};
    };
    TestScene scene;
    scene.add("objects/tiles.hlw",
              {at(30, 40), at(41.95, 44), at(30, 48), at(38, 38), at(64, 38), at(38, 64), at(-200, -200, 0.5f),
               at(400, -200, 0.5f), at(-200, 400, 0.5f)},
              {makeFace(0, 1, 2, 3), makeFace(3, 4, 5, -1), makeFace(6, 7, 8, 0)});
    for (auto smooth : {smoothEdges, smoothEdgesReference}) {
        TestFrame frame(32, 24);
        frame.fillColourSlot(3, 0x01A0B0C0);
        frame.scenes[0] = scene.scene();
        frame.recordPass();
        frame.state.smoothingFactor = n;
        frame.mask[10 * 32 + 10] = 0xFF;
        smooth(frame.state);
        EXPECT_EQ(frame.pixel(10, 10), 0x01A0B0C0u);
    }
}

// Random scenes of one or two passes, each pass mirrored its own way, with
// level and upright edges (slopes kept from earlier triangles), faces of
// surface -1 (the colour of whatever slot was selected last), surfaces
// outside the filled slots and faces with an index outside the points. The
// cached pass leaves out, per tile, faces the rasteriser would reject before
// it selects a slot or computes a slope; its bytes and the rasteriser's
// memory must come out as the reference's.
TEST(Smooth, CachedPassMatchesTheReferenceOnRandomScenes) {
    std::mt19937 random(20261222);
    auto real = [&](double a, double b) {
        return static_cast<float>(std::uniform_real_distribution<double>(a, b)(random));
    };
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    std::vector<uint32_t> pictureA(24 * 18), pictureB(13 * 7);
    for (uint32_t& p : pictureA) p = static_cast<uint32_t>(random());
    for (uint32_t& p : pictureB) p = static_cast<uint32_t>(random());
    const int surfaces[] = {-1, -1, 0, 1, 2, 3, 4, 5, 8};

    for (int field = 0; field < 60; ++field) {
        SCOPED_TRACE(field);
        const int width = integer(16, 28), height = integer(16, 20), passes = integer(1, 2);
        TestScene scenes[2];
        bool mirror[2][2];
        for (int p = 0; p < passes; ++p) {
            mirror[p][0] = integer(0, 1) == 1;
            mirror[p][1] = integer(0, 1) == 1;
            for (int object = integer(1, 4); object > 0; --object) {
                std::vector<ModelPoint> points;
                const int pointCount = integer(3, 9);
                for (int k = 0; k < pointCount; ++k) {
                    ModelPoint point{real(-1.6, 1.6), real(-1.3, 1.3), real(-0.8, 0.8)};
                    if (k > 0 && integer(0, 3) == 0) point.y = points.back().y;
                    if (k > 0 && integer(0, 5) == 0) point.x = points.back().x;
                    points.push_back(point);
                }
                std::vector<Face> faces;
                for (int count = integer(1, 8); count > 0; --count) {
                    faces.push_back(makeFace(integer(0, pointCount - 1), integer(0, pointCount - 1),
                                             integer(0, pointCount - 1), surfaces[integer(0, 8)],
                                             {real(-0.3, 1.3), real(-0.3, 1.3), real(-0.3, 1.3), real(-0.3, 1.3),
                                              real(-0.3, 1.3), real(-0.3, 1.3)}));
                }
                if (integer(0, 4) == 0) faces.push_back(makeFace(0, -1, 1, 0));
                if (integer(0, 4) == 0) faces.push_back(makeFace(0, pointCount, 1, 3));
                Placement placement{real(-0.5, 0.5), real(-0.5, 0.5), real(-1.5, 1.5), real(-3, 3),
                                    real(-3, 3),     real(-3, 3),     real(0.3, 1.2),  real(0.3, 1.2)};
                if (integer(0, 2) == 0) placement.ry = placement.rx = placement.rz = 0;
                scenes[p].add("objects/random.hlw", points, faces, placement);
            }
        }
        const int factor = 4 << integer(0, 2);
        const bool bilinear = integer(0, 1) == 1, backFaces = integer(0, 1) == 1, bothSides = integer(0, 1) == 1;
        const int lighting = integer(0, 2);
        const double progress = integer(0, 1) == 1 ? 0.5 : real(0, 0.05);

        struct Result {
            std::vector<uint32_t> frame;
            int selectedSlot;
            double slopes[3];
        } results[2];
        for (int k = 0; k < 2; ++k) {
            TestFrame f(width, height, 0x00202830);
            f.fillColourSlot(0, 0x11C08040);
            f.fillColourSlot(3, 0x22406080);
            f.fillColourSlot(4, 0x33102030);
            f.fillColourSlot(5, 0x44A0A0A0);
            f.setSlot(1, pictureA.data(), 24, 18);
            f.setSlot(2, pictureB.data(), 13, 7);
            f.state.bilinear = bilinear;
            f.state.drawBackFaces = backFaces;
            f.state.lightBothSides = bothSides;
            f.state.lightingMode = lighting;
            f.state.progress = progress;
            f.state.lightLevels[0] = 90;
            f.state.lightLevels[1] = 50;
            f.state.lightLevels[2] = 20;
            for (int p = 0; p < passes; ++p) {
                f.scenes[p] = scenes[p].scene();
                RenderPass& pass = f.state.renderPasses[p];
                pass.sceneIndex = p;
                pass.mirrorX = mirror[p][0];
                pass.mirrorY = mirror[p][1];
                for (int s = 0; s < kFilledTextureSlots; ++s) {
                    pass.slots[s] = {s, f.slots[s].pixels, f.slots[s].width, f.slots[s].height};
                }
                pass.lightPoint = {p * 1.0, 0.2, 3.0 + p};
            }
            f.state.renderPassCount = passes;
            f.state.smoothingFactor = factor;
            for (int p = 0; p < passes; ++p) {
                f.state.lightPoint = f.state.renderPasses[p].lightPoint;
                renderScene(f.state, p, mirror[p][0], mirror[p][1]);
            }
            (k == 0 ? smoothEdgesReference : smoothEdges)(f.state);
            results[k] = {f.frame, f.state.selectedSlot, {f.state.slope01, f.state.slope02, f.state.slope12}};
        }
        EXPECT_TRUE(results[0].frame == results[1].frame);
        EXPECT_EQ(results[0].selectedSlot, results[1].selectedSlot);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(results[0].slopes[s], results[1].slopes[s]);
    }
}

} // namespace
} // namespace vyn::testing
