// The edge smoothing pass: which pixels are refined, what a refined pixel
// becomes, and that the state is put back.
#include <gtest/gtest.h>

#include "engine/render/renderer.h"
#include "tests/render/render_fixture.h"

namespace vyn::test {
namespace {

constexpr uint32_t kDrawn = 0x12345678;

TEST(Smooth, MarkedPixelsAndTheirRowAndColumnNeighboursAreRefined)
{
    // With nothing in the scene every sample is background, so a refined
    // pixel becomes exactly the background and the others keep kDrawn.
    TestFrame f(32, 24);
    std::fill(f.frame.begin(), f.frame.end(), kDrawn);
    f.mask[5 * 32 + 5] = 0xFF;
    f.mask[10 * 32 + 0] = 0xFF;
    f.mask[23 * 32 + 31] = 0xFF;
    f.recordPass();
    smoothEdges(f.state);

    const std::pair<int, int> refined[] = {{5, 5}, {4, 5}, {6, 5}, {5, 4}, {5, 6}, {0, 10}, {1, 10},
                                           {0, 9}, {0, 11}, {31, 23}, {30, 23}, {31, 22}};
    const std::pair<int, int> kept[] = {{6, 6}, {4, 4}, {7, 5}, {5, 7}, {1, 11}, {1, 9}, {2, 10}, {30, 22}};
    for (auto [c, r] : refined) EXPECT_EQ(f.pixel(c, r), kBackground) << c << "," << r;
    for (auto [c, r] : kept) EXPECT_EQ(f.pixel(c, r), kDrawn) << c << "," << r;
    EXPECT_EQ(std::count(f.frame.begin(), f.frame.end(), kBackground), 12);
}

TEST(Smooth, PutsTheFrameGeometryBack)
{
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

TEST(Smooth, TileLargerThanTheSampleBufferIsNotSmoothed)
{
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
TestScene leftHalfScene()
{
    TestScene scene;
    scene.add("objects/half.hlw", {{2, 2, 0}, {0, 2, 0}, {2, -2, 0}, {0, -2, 0}},
              {makeFace(0, 1, 2, 0), makeFace(1, 3, 2, 0)});
    return scene;
}

TEST(Smooth, EdgePixelBecomesTheAverageOfItsSamplesInAllFourBytes)
{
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

TEST(Smooth, SecondPassNearerWinsInTheSharedTile)
{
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

TEST(Smooth, TilesAreRenderedWithTheRecordedPassesSlotsAndLight)
{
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

TEST(Smooth, SceneTooLargeForTheCacheIsSmoothedLikeTheReference)
{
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

} // namespace
} // namespace vyn::test
