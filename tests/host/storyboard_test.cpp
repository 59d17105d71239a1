// Storyboard clips: lengths, frames by index, identifiers that do not exist.
#include "host/hostmain.h"
#include "host/hostopcommon.h"
#include "tests/host/host_fixture.h"

namespace vyn::testing {
namespace {

using StoryboardTest = HostTest;

// The length is (frames + 1) / 2 in whole numbers, so 49 frames give 25. All cases use identifier
// 40, so adding a clip must also replace the one stored there before.
TEST_F(StoryboardTest, LengthIsHalfTheFramesRoundedUp) {
    const struct {
        int frames;
        int length;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {6, 3}, {49, 25}};
    for (const auto& c : cases) {
        ASSERT_TRUE(addStoryboardClip(40, labelledClip(c.frames, 2, 2)));
        EXPECT_EQ(mainGetSceneLengthFromID(40, 0), c.length) << c.frames << " frames";
    }
}

TEST_F(StoryboardTest, IdentifierZeroAndUnknownIdentifiersDoNotExist) {
    // Zero is refused when adding, and asking for it gives the same answers as an identifier
    // nobody added: -1 for the length and null for the field.
    EXPECT_FALSE(addStoryboardClip(0, labelledClip(3, 2, 2)));
    EXPECT_EQ(mainGetSceneLengthFromID(0, 0), -1);
    EXPECT_EQ(mainGetFieldFromSceneID(0, 0, 1, 0), nullptr);
    ASSERT_TRUE(addStoryboardClip(7, labelledClip(3, 2, 2)));
    EXPECT_EQ(mainGetSceneLengthFromID(8, 0), -1);
    EXPECT_EQ(mainGetFieldFromSceneID(8, 0, 1, 0), nullptr);
    EXPECT_EQ(mainGetSceneLengthFromID(0xFFFFFFFFu, 0), -1);
}

TEST_F(StoryboardTest, RemovedClipNoLongerExists) {
    ASSERT_TRUE(addStoryboardClip(7, labelledClip(3, 2, 2)));
    EXPECT_EQ(mainGetSceneLengthFromID(7, 0), 2);
    removeStoryboardClip(7);
    EXPECT_EQ(mainGetSceneLengthFromID(7, 0), -1);
    EXPECT_EQ(mainGetFieldFromSceneID(7, 0, 1, 0), nullptr);
}

TEST_F(StoryboardTest, FieldIndexIsFrameIndexAndIndicesPastTheEndGiveTheLastFrame) {
    ASSERT_TRUE(addStoryboardClip(3, labelledClip(5, 2, 2)));
    const struct {
        uint32_t index;
        // With five frames the last index is 4. Index 5 and the largest unsigned value both give
        // frame 4, so the index must not be turned into a negative number on the way.
        int frame;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}, {5, 4}, {0xFFFFFFFFu, 4}};
    for (const auto& c : cases) {
        OpImage* image = mainGetFieldFromSceneID(3, c.index, 1, 0);
        ASSERT_NE(image, nullptr) << c.index;
        // The label depends on the frame number, so one pixel is enough to tell which frame was
        // delivered.
        EXPECT_EQ(visible(*image, 1, 0), labelled(c.frame, 1, 0)) << c.index;
        opFreeImage(image);
    }
    EXPECT_EQ(liveImages(), 0);
}

TEST_F(StoryboardTest, ImagesComeInTheClipsOwnSizeAndLayout) {
    // The field size differs from the clip's on purpose: 64 x 48 must not affect the image.
    ASSERT_TRUE(setFieldSize(64, 48));
    ASSERT_TRUE(addStoryboardClip(9, labelledClip(1, 7, 5), ImageLayout{1, 2, 3, 0}));
    OpImage* image = mainGetFieldFromSceneID(9, 0, 1, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 7);
    EXPECT_EQ(image->height, 5);
    // A row holds 1 column of padding, 7 visible ones and 2 more of padding.
    EXPECT_EQ(image->stride, 10);
    EXPECT_EQ(image->yOrigin, 3);
    EXPECT_EQ(visible(*image, 6, 4), labelled(0, 6, 4));
    // The picture starts 3 rows down, so the first pixel of the buffer is padding.
    EXPECT_EQ(image->pixels[0], kPaddingPixel);
    opFreeImage(image);
}

TEST_F(StoryboardTest, FrameTheClipCannotGiveIsNull) {
    ASSERT_TRUE(addStoryboardClip(2, labelledClip(3, 2, 2, nullptr, 1)));
    EXPECT_EQ(mainGetFieldFromSceneID(2, 1, 1, 0), nullptr);
    // The failed request must not leave a half-made image allocated.
    EXPECT_EQ(liveImages(), 0);
}

} // namespace
} // namespace vyn::testing
