// The render command of one operator, linked statically, over the stand-in
// host: what reaches the output field (background colour, outgoing picture,
// storyboard scene, texture), the failure codes with everything released,
// the layouts of the host's images, and the state handed to the renderer
// (time, slots, light, edge mask).
#include <cstring>

#include "colour/ycbcr.h"
#include "drivers/background.h"
#include "host/hostmain.h"
#include "host/hosttex.h"
#include "tests/frame/operator_harness.h"

namespace vyn::testing {
namespace {

// Width and height differ, so a test that mixes up the two sides, for instance in a row stride or
// a centre point, cannot pass by chance.
constexpr int kW = 48;
constexpr int kH = 32;
// The two clips differ in all three components, so a field made from the wrong picture is seen at
// once. Picture A's Y byte must stay non-zero, because a later test checks that byte 3 is cleared
// in the frame.
const uint32_t kPixelA = ycbcr(180, 100, 150);
const uint32_t kPixelB = ycbcr(60, 170, 90);

// Clip 0 supplies field A and clip 1 field B. A test sets its clips, calls initialise() and then
// render() with the transition's number of fields and the index of one field. Settings are read
// again for each field, so tests change them between two renders without a new initialise().
class Pipeline : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        hostsim::setFieldSize(kW, kH);
        setStillClips(kPixelA, kPixelB);
    }

    // Splits the operators into two groups: those that show picture A or B behind the scene, and
    // those that lay a background of their own. Many expectations below depend on this split.
    bool ownBackground() const { return op().pipeline.background != BackgroundRule::outgoingPicture; }
    bool hasStoryboard() const { return op().pipeline.background == BackgroundRule::colourTextureOrScene; }

    // The colour every pixel of the last field should have with an empty
    // scene: the background colour, or the outgoing picture.
    uint32_t emptySceneColour(bool reversed = false) const {
        // The colour setting is read when this is called, so call it before changing the settings
        // of the field being checked. With a background of its own the operator shows that colour
        // in both directions, and reversed has no effect.
        if (ownBackground()) return roundTrip(setting(Setting::backgroundColour));
        return roundTrip(reversed ? kPixelB : kPixelA);
    }

    // Checks the last field that reached the host. Wrong pixels are counted instead of asserted
    // one by one, so a bad field gives one message and not 1536. A failing ASSERT in here leaves
    // this helper, but the calling test goes on.
    void expectField(uint32_t pixel, const char* what) {
        ASSERT_FALSE(fields.empty()) << what;
        const hostsim::Picture& f = fields.back();
        ASSERT_EQ(f.width, kW);
        ASSERT_EQ(f.height, kH);
        int wrong = 0;
        for (uint32_t v : f.pixels) wrong += v != pixel;
        EXPECT_EQ(wrong, 0) << what << ": expected " << std::hex << pixel << ", first pixel " << f.pixels[0];
    }
};

TEST_F(Pipeline, EmptySceneShowsTheBackground) {
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(render(10, 3), 0);
    expectField(emptySceneColour(), "default settings");
    if (ownBackground()) {
        // The default black, Y 16: blue = green = red = 16, and Y 16 again.
        EXPECT_EQ(fields.back().pixels[0], ycbcr(16, 128, 128, 0));
    }
    EXPECT_EQ(hostsim::liveImages(), 0);
    // The buffers made by initialise() stay held between fields, while those for pictures A and B
    // must be gone after each one. A backgroundBuffer code of 0 marks an operator without that
    // buffer, which therefore holds one block fewer.
    EXPECT_EQ(CountingAllocator::held, op().bufferCodes.backgroundBuffer ? 8 : 7) << "per-field buffers freed";
    EXPECT_TRUE(loggedCodes().empty());
}

TEST_F(Pipeline, OpPutFieldResultIsReturned) {
    // 77 is neither the 0 of success nor the -1 of a failed field, so it can only have come from
    // the sink.
    hostsim::setFieldSink([](const hostsim::Picture&) { return 77; });
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(render(10, 0), 77);
}

OPERATOR_TEST_F(Pipeline, OutgoingPictureIsTheBackgroundAndIsLentForTheFieldOnly, feature::outgoingBackground) {
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(render(10, 0), 0);
    expectField(emptySceneColour(false), "reverse 0");
    // The picture buffers last for one field. If this pointer were still set after render(), the
    // next reader would follow it into freed memory.
    EXPECT_EQ(state().render.backgroundBuffer, nullptr);
    // The frame starts as the outgoing picture with byte 3 cleared (picture
    // A's Y byte is not 0).
    ASSERT_NE(kPixelA >> 24, 0u);
    const uint32_t* frame = state().render.frameBuffer;
    int spareSet = 0;
    for (int i = 0; i < kW * kH; ++i) spareSet += (frame[i] >> 24) != 0;
    EXPECT_EQ(spareSet, 0);
    setSetting(Setting::reverse, 1);
    EXPECT_EQ(render(10, 0), 0);
    expectField(emptySceneColour(true), "reverse 1: B is outgoing");
    // This operator group takes exactly 1 as reversed, so 2 has to bring picture A back. A plain
    // test for non-zero would show B here.
    setSetting(Setting::reverse, 2);
    EXPECT_EQ(render(10, 0), 0);
    expectField(emptySceneColour(false), "reverse 2 is not reversed");
}

// Failures of one field: each logs its code, returns -1 and leaves nothing of
// the field held.
TEST_F(Pipeline, FieldFailuresReleaseEverything) {
    const FieldCodes& codes = op().fieldCodes;
    ASSERT_EQ(initialise(), 0);
    // Each case makes one step fail: failClip is the clip whose field cannot be fetched,
    // failBuffer the working buffer that cannot be allocated. In both, -1 means that nothing fails
    // in that place.
    struct Case {
        const char* what;
        int failClip;
        int failBuffer;
        int code;
    };
    const Case cases[] = {
        {"field A", 0, -1, codes.fieldA},
        {"field B", 1, -1, codes.fieldB},
        {"picture A", -1, int(WorkingBuffer::pictureA), codes.pictureA},
        {"picture B", -1, int(WorkingBuffer::pictureB), codes.pictureB},
    };
    // Taken after initialise(), so the lasting buffers are part of the count. A failed field may
    // change it in neither direction: it must free what it took and must not free what later
    // fields need.
    const int held = CountingAllocator::held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log has to be empty before each case, since the case expects its own code and no
        // other, such as a second one logged while releasing.
        hostsim::clearLog();
        hostsim::failGetField(c.failClip);
        CountingAllocator::failing = c.failBuffer;
        EXPECT_EQ(render(10, 2), -1);
        EXPECT_EQ(loggedCodes(), std::vector<int>{c.code});
        EXPECT_EQ(hostsim::liveImages(), 0);
        EXPECT_EQ(CountingAllocator::held, held);
        // Both failures are switched off again, or they would also hit the next case and the final
        // render() that has to succeed.
        hostsim::failGetField(-1);
        CountingAllocator::failing = -1;
    }
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(render(10, 2), 0) << "the next field is made again";
}

TEST_F(Pipeline, FieldLargerThanTheBuffersIsRefused) {
    ASSERT_EQ(initialise(), 0);
    // In each pair one side is too large although the area is small: 3841 x 8 is 30728 pixels and
    // 8 x 2161 is 17288. The sides must therefore be checked one by one; a limit on the pixel
    // count would let both through.
    for (auto size : {std::pair{3841, 8}, std::pair{8, 2161}}) {
        hostsim::clearLog();
        // The host itself accepts the size, so the -1 below is the operator's own refusal.
        ASSERT_TRUE(hostsim::setFieldSize(size.first, size.second));
        setStillClips(kPixelA, kPixelB);
        EXPECT_EQ(render(10, 2), -1);
        EXPECT_EQ(loggedCodes(), std::vector<int>{op().fieldCodes.fieldTooLarge});
        EXPECT_EQ(hostsim::liveImages(), 0);
    }
    EXPECT_TRUE(fields.empty());
}

// Field A with a wide stride and an origin inside its buffer: the output goes
// to its visible area, row by row.
TEST_F(Pipeline, OutputFollowsFieldAsStrideAndOrigin) {
    // The two layouts differ in every member. Reading picture B with the stride or origin of A, or
    // the other way round, would shift pixels and fail the comparison.
    const hostsim::ImageLayout a{.extraStride = 5, .xOrigin = 3, .yOrigin = 2, .extraRows = 4};
    const hostsim::ImageLayout b{.extraStride = 1, .xOrigin = 7, .yOrigin = 1, .extraRows = 0};
    hostsim::setClip(0, hostsim::stillClip(patternPicture(kW, kH, 1)), a);
    hostsim::setClip(1, hostsim::stillClip(patternPicture(kW, kH, 2)), b);
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(10, 0), 0);
    const hostsim::Picture expectedA = patternPicture(kW, kH, 1);
    const hostsim::Picture& f = fields.back();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // An operator with its own background shows one colour everywhere, so for it this loop
            // checks where the output lands. For the others it also checks how picture A was read.
            const uint32_t want = ownBackground() ? emptySceneColour() : roundTrip(expectedA.at(x, y));
            ASSERT_EQ(f.at(x, y), want) << x << "," << y;
        }
    if (!ownBackground()) {
        // Reversed, picture B (its own stride and origin) is the background.
        setSetting(Setting::reverse, 1);
        ASSERT_EQ(render(10, 0), 0);
        const hostsim::Picture expectedB = patternPicture(kW, kH, 2);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(fields.back().at(x, y), roundTrip(expectedB.at(x, y))) << x << "," << y;
    }
}

// A field B smaller than field A is read within its own area; the rest is
// the background colour (default black where there is no setting).
OPERATOR_TEST_F(Pipeline, SmallerFieldBIsReadWithinItself, feature::outgoingBackground) {
    // B covers 24 x 16 of the 48 x 32 field. Pixel (23, 15) below is its last one, while (24, 0)
    // and (0, 16) are the first ones past its right and bottom edges. Reverse 1 makes B the
    // outgoing picture and so the background.
    hostsim::setClip(1, hostsim::stillClip(solidPicture(kW / 2, kH / 2, kPixelB)));
    ASSERT_EQ(initialise(), 0);
    setSetting(Setting::reverse, 1);
    ASSERT_EQ(render(10, 0), 0);
    const hostsim::Picture& f = fields.back();
    EXPECT_EQ(f.at(0, 0), roundTrip(kPixelB));
    EXPECT_EQ(f.at(kW / 2 - 1, kH / 2 - 1), roundTrip(kPixelB));
    EXPECT_EQ(f.at(kW / 2, 0), roundTrip(ycbcr(16, 128, 128)));
    EXPECT_EQ(f.at(0, kH / 2), roundTrip(ycbcr(16, 128, 128)));
    EXPECT_EQ(f.at(kW - 1, kH - 1), roundTrip(ycbcr(16, 128, 128)));
}

// A storyboard clip whose frame i has the luma 40 + 30 i.
class CountingClip : public hostsim::ClipSource {
public:
    explicit CountingClip(int frames, int w = kW, int h = kH) : frames_(frames), w_(w), h_(h) {}
    int frameCount() const override { return frames_; }
    int width() const override { return w_; }
    int height() const override { return h_; }
    bool frame(uint32_t index, hostsim::Picture& out) override {
        out = solidPicture(w_, h_, lumaOf(static_cast<int>(index)));
        return true;
    }
    // Frame 0 has Y 40, apart from the Y 16 of the default background, so a field that fell back
    // to the colour is not taken for frame 0. Frame 7 has Y 250; frame 8 would need 280, which no
    // longer fits in the byte, so keep the checked frames below that.
    static uint32_t lumaOf(int frame) { return ycbcr(40 + 30 * frame, 128, 128, 0xFF); }

private:
    int frames_, w_, h_;
};

// Five frames: length 3, so field i shows scene field i mod 6, and the host
// answers an index past the last frame with the last frame.
OPERATOR_TEST_F(Pipeline, StoryboardBackgroundRepeatsEveryTwiceItsLength, feature::storyboard) {
    ASSERT_TRUE(hostsim::addStoryboardClip(7, std::make_unique<CountingClip>(5)));
    setSetting(Setting::backgroundMode, 2);
    setSetting(Setting::backgroundScene, 7);
    ASSERT_EQ(initialise(), 0);
    struct Case {
        uint32_t field;
        int frame;
    };
    // With a modulus of 6, field 5 asks for frame 5, which the clip of five frames lacks, and so
    // shows frame 4 once more. Field 6 starts again at frame 0, field 8 gives 2, and 13 - 12 gives
    // 1.
    for (const Case c : {Case{0, 0}, Case{4, 4}, Case{5, 4}, Case{6, 0}, Case{8, 2}, Case{13, 1}}) {
        ASSERT_EQ(render(20, c.field), 0);
        expectField(roundTrip(CountingClip::lumaOf(c.frame)), std::to_string(c.field).c_str());
    }
    EXPECT_EQ(hostsim::liveImages(), 0);
    EXPECT_EQ(setting(Setting::backgroundMode), 2u);
}

// The field index and twice the length are unsigned 32-bit: an index past
// 2^31 still counts up (it is no negative remainder), and a length of 2^31 - 1
// gives the modulus 2^32 - 2.
TEST(StoryboardFieldIndex, ModuloIsUnsigned) {
    // 0x80000001 is 2147483649, and its remainder by 6 is 3. Taken as a signed number it would be
    // -2147483647 with the remainder -1, an index before the first frame.
    EXPECT_EQ(drivers::storyboardFieldIndex(0x80000001u, 3), 3u);
    EXPECT_EQ(drivers::storyboardFieldIndex(0xFFFFFFFFu, 0x7FFFFFFF), 1u);
    EXPECT_EQ(drivers::storyboardFieldIndex(13, 3), 1u);
}

OPERATOR_TEST_F(Pipeline, StoryboardSmallerThanTheFieldIsFilledWithTheColour, feature::storyboard) {
    // The clip has the full height but half the width, so the columns from 24 on are left
    // uncovered. The corner checked below, (47, 31), lies among them.
    ASSERT_TRUE(hostsim::addStoryboardClip(7, std::make_unique<CountingClip>(2, kW / 2, kH)));
    setSetting(Setting::backgroundMode, 2);
    setSetting(Setting::backgroundScene, 7);
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(20, 1), 0);
    EXPECT_EQ(fields.back().at(0, 0), roundTrip(CountingClip::lumaOf(1)));
    EXPECT_EQ(fields.back().at(kW - 1, kH - 1), roundTrip(setting(Setting::backgroundColour)));
}

// A storyboard clip without frames has length 0: nothing to show at any
// index, so the field shows the colour, and the mode stays.
OPERATOR_TEST_F(Pipeline, StoryboardSceneOfLengthZeroShowsTheColour, feature::storyboard) {
    ASSERT_TRUE(hostsim::addStoryboardClip(7, std::make_unique<CountingClip>(0)));
    // Makes sure that the host really reports 0 here. Twice that length is the modulus of the
    // field index, and a remainder by 0 is undefined in C++, so this case has to be caught before
    // the division.
    ASSERT_EQ(mainGetSceneLengthFromID(7, 0), 0);
    setSetting(Setting::backgroundMode, 2);
    setSetting(Setting::backgroundScene, 7);
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(20, 3), 0);
    expectField(emptySceneColour(), "length 0");
    EXPECT_EQ(setting(Setting::backgroundMode), 2u);
}

OPERATOR_TEST_F(Pipeline, StoryboardSceneThatIsGoneTurnsTheBackgroundToColourForGood, feature::storyboard) {
    setSetting(Setting::backgroundMode, 2);
    // No clip was added under 99. The colour set next differs from the default black, which shows
    // that the field takes it from the setting.
    setSetting(Setting::backgroundScene, 99);
    setSetting(Setting::backgroundColour, ycbcr(200, 90, 160, 0xFF));
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(20, 1), 0);
    expectField(roundTrip(ycbcr(200, 90, 160)), "colour instead of the scene");
    // The setting itself has been rewritten, so later fields start in colour mode and do not ask
    // for the missing scene again. An existing scene of length 0 leaves the mode at 2.
    EXPECT_EQ(setting(Setting::backgroundMode), 0u);
}

class TextureBackground : public Pipeline {
protected:
    void SetUp() override {
        Pipeline::SetUp();
        // The preferences and the loader have to be in place before initialise(), because that is
        // where the textures are prepared. The loader ignores the path and answers any name with
        // the same pattern, so no file is needed.
        auto* prefs = static_cast<TexturePrefs*>(frame::texturePrefs());
        std::strcpy(prefs->path, "t.png");
        prefs->tiling = TEXTURE_TILE;
        hostsim::setPictureLoader([](const std::string&, hostsim::Picture& out) {
            out = patternPicture(5, 3, 4);
            return true;
        });
    }

    // Steps through the texture by its own stride, which need not equal kW, and takes pixels as
    // its top left corner. The texture belongs to the operator's state, so call this between
    // initialise() and release().
    void expectFieldFromTexture(const OpImage* texture) {
        const hostsim::Picture& f = fields.back();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(f.at(x, y), roundTrip(texture->pixels[y * texture->stride + x])) << x << "," << y;
    }
};

OPERATOR_TEST_F(TextureBackground, FirstOrAlternateTexture, feature::textures) {
    setSetting(Setting::backgroundMode, 1);
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(10, 0), 0);
    expectFieldFromTexture(state().firstTexture);
    ASSERT_EQ(render(10, 0, ACTION_FLAG_ALTERNATE_TEXTURE), 0);
    expectFieldFromTexture(state().secondTexture);
    if (op().pipeline.background == BackgroundRule::colourOrTexture) {
        // Under this rule mode 2 still means a texture. Operators with a storyboard take the same
        // value as the scene, which is why the check depends on the rule.
        setSetting(Setting::backgroundMode, 2);
        ASSERT_EQ(render(10, 0), 0);
        expectFieldFromTexture(state().firstTexture);
    }
}

OPERATOR_TEST_F(TextureBackground, WithoutPreparedTexturesTheColourShows, feature::textures) {
    ASSERT_EQ(initialise(), 0); // background mode 0: no textures
    // The mode is switched on after initialise() ran with mode 0, so the field asks for a texture
    // that was not prepared and has to fall back to the colour.
    setSetting(Setting::backgroundMode, 1);
    ASSERT_EQ(render(10, 0), 0);
    expectField(roundTrip(setting(Setting::backgroundColour)), "no textures");
}

// The operator's own background buffer holds what was laid last, however
// the background goes from a colour to the same colour, to a texture, back
// to the colour, to another colour, and over a release and a new
// initialise whose buffer holds something else.
OPERATOR_TEST_F(TextureBackground, BackgroundBufferHoldsWhatWasLaidLast, feature::textures) {
    if (op().bufferCodes.backgroundBuffer == 0) GTEST_SKIP() << "no background buffer of its own";
    const uint32_t first = ycbcr(200, 90, 160, 0xFF), second = ycbcr(40, 150, 110, 0xFF);
    // Compares the low 24 bits and leaves out byte 3, which laying a colour does not write. The
    // expected value comes from a function of x and y, so one check serves both the plain colours
    // and the texture.
    const auto expectBuffer = [&](const char* what, const auto& expected) {
        const RenderState& r = state().render;
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                wrong += (r.backgroundBuffer[y * kW + x] & 0xFFFFFFu) != (expected(x, y) & 0xFFFFFFu);
        EXPECT_EQ(wrong, 0) << what;
    };
    const auto colour = [](uint32_t c) { return [c](int, int) { return vyn::ycbcrToBgrWord(c, 0); }; };
    const auto texture = [&](int x, int y) {
        const OpImage* t = state().firstTexture;
        return vyn::ycbcrToBgrWord(t->pixels[y * t->stride + x], 0);
    };
    setSetting(Setting::backgroundMode, 1); // the textures are prepared
    ASSERT_EQ(initialise(), 0);
    setSetting(Setting::backgroundMode, 0);
    setSetting(Setting::backgroundColour, first);
    ASSERT_EQ(render(10, 0), 0);
    expectBuffer("a colour", colour(first));
    ASSERT_EQ(render(10, 1), 0);
    expectBuffer("the same colour again", colour(first));
    setSetting(Setting::backgroundMode, 1);
    ASSERT_EQ(render(10, 2), 0);
    expectBuffer("the texture", texture);
    setSetting(Setting::backgroundMode, 0);
    // The colour is the same as two fields earlier, but the texture has overwritten the buffer
    // since. Comparing the new colour with the last colour alone would skip the fill and leave the
    // texture standing.
    ASSERT_EQ(render(10, 3), 0);
    expectBuffer("the colour after the texture", colour(first));
    expectField(roundTrip(first), "the colour after the texture");
    setSetting(Setting::backgroundColour, second);
    ASSERT_EQ(render(10, 4), 0);
    expectBuffer("another colour", colour(second));
    ASSERT_EQ(release(), 0);
    ASSERT_EQ(initialise(), 0);
    // The new buffer gets a known wrong content, so a leftover of the old one cannot make the
    // check pass. The colour setting is unchanged, so anything remembered about the released
    // buffer must not suppress the fill.
    std::fill_n(state().render.backgroundBuffer, kW * kH, 0xA5A5A5A5u);
    ASSERT_EQ(render(10, 5), 0);
    expectBuffer("the same colour in a new buffer", colour(second));
}

// The course of the scene per operator: where the first field stands.
TEST_F(Pipeline, SceneTimeFollowsTheOperatorsReverseRule) {
    ASSERT_EQ(initialise(), 0);
    const ReverseRule rule = op().pipeline.reverse;
    const bool backwardByDefault = op().pipeline.backwardByDefault;
    const bool twoScenes = op().pipeline.passes == PassRule::twoScenes;
    // The value 2 separates the rules: nonZero takes it as reversed, exactlyOne does not. With 0
    // and 1 alone the two would look the same.
    for (uint32_t reverse : {0u, 1u, 2u}) {
        SCOPED_TRACE(reverse);
        setSetting(Setting::reverse, reverse);
        const bool reversed =
            (rule == ReverseRule::nonZero && reverse != 0) || (rule == ReverseRule::exactlyOne && reverse == 1);
        // On two bools, != is an exclusive or: reversing an operator that runs backward by default
        // makes it run forward.
        const bool backward = backwardByDefault != reversed;
        ASSERT_EQ(render(11, 0), 0);
        EXPECT_EQ(state().scenes[0].time, backward ? kSceneEndTime : 0.0f);
        if (twoScenes) {
            // The second scene runs from its end to 0 for every value of reverse; the setting
            // turns the first scene alone.
            EXPECT_EQ(state().scenes[1].time, kSceneEndTime);
            EXPECT_EQ(state().render.progress, 1.0) << "the second pass's progress stays";
        } else {
            EXPECT_EQ(state().render.progress, backward ? 1.0 : 0.0);
        }
        ASSERT_EQ(render(11, 10), 0);
        EXPECT_EQ(state().scenes[0].time, backward ? 0.0f : kSceneEndTime);
        if (twoScenes) {
            EXPECT_EQ(state().scenes[1].time, 0.0f);
        }
        // Eleven fields have ten steps between them, so index 5 is exactly the middle, and both
        // directions meet there.
        ASSERT_EQ(render(11, 5), 0);
        EXPECT_EQ(state().scenes[0].time, 0.5f * kSceneEndTime);
        // With one field there are no steps to divide by. Time and progress are then 0 in either
        // direction, even where a longer transition would start at the end.
        ASSERT_EQ(render(1, 0), 0);
        EXPECT_EQ(state().scenes[0].time, 0.0f) << "a transition of one field";
        EXPECT_EQ(state().render.progress, 0.0);
    }
}

// Slots 1 and 2 by the operator's pass rule, the colour texture elsewhere,
// and the passes recorded for the smoothing pass.
TEST_F(Pipeline, TextureSlotsAndRenderPasses) {
    ASSERT_EQ(initialise(), 0);
    const PipelineVariant& v = op().pipeline;
    for (uint32_t reverse : {0u, 1u}) {
        SCOPED_TRACE(reverse);
        setSetting(Setting::reverse, reverse);
        ASSERT_EQ(render(10, 2), 0);
        // Both blocks are freed by the time render() returns. The recorded addresses serve for
        // comparison and must not be read through.
        void* a = CountingAllocator::lastAddress[int(WorkingBuffer::pictureA)];
        void* b = CountingAllocator::lastAddress[int(WorkingBuffer::pictureB)];
        const RenderState& r = state().render;
        const bool reversed = has(Setting::reverse) && reverse == 1 && v.reverse != ReverseRule::never;
        void* first = nullptr;
        void* second = nullptr;
        switch (v.passes) {
        case PassRule::oneScene:
            first = reversed && !v.fixedSlots ? b : a;
            second = reversed && !v.fixedSlots ? a : b;
            break;
        // Both slots hold the incoming picture, because the outgoing one is already the
        // background. Reversed, picture A is the incoming one.
        case PassRule::incomingOverOutgoing: first = second = reversed ? a : b; break;
        case PassRule::twoScenes: first = second = b; break; // the last pass
        }
        EXPECT_EQ(r.textureSlots[1].pixels, first);
        EXPECT_EQ(r.textureSlots[2].pixels, second);
        EXPECT_EQ(r.textureSlots[1].width, kW);
        EXPECT_EQ(r.textureSlots[2].height, kH);
        for (int s : {0, 3, 4, 5}) {
            EXPECT_EQ(r.textureSlots[s].pixels, state().fieldMemory.colourTexture) << s;
            EXPECT_EQ(r.textureSlots[s].width, 32);
            EXPECT_EQ(r.textureSlots[s].height, 32);
        }
        EXPECT_EQ(r.textureSlots[6].pixels, nullptr);
        const int passes = v.passes == PassRule::twoScenes ? 2 : 1;
        ASSERT_EQ(r.renderPassCount, passes);
        // Each pass keeps its own record of the slots. With two scenes the live slots end up
        // holding B, so the fact that pass 0 was drawn with A can be found in its record alone.
        for (int p = 0; p < passes; ++p) {
            EXPECT_EQ(r.renderPasses[p].sceneIndex, p);
            for (int s = 0; s < 6; ++s) EXPECT_EQ(r.renderPasses[p].slots[s].slot, s);
        }
        if (passes == 2) {
            EXPECT_EQ(r.renderPasses[0].slots[1].pixels, a);
            EXPECT_EQ(r.renderPasses[0].slots[2].pixels, a);
            EXPECT_EQ(r.renderPasses[1].slots[1].pixels, b);
        } else {
            EXPECT_EQ(r.renderPasses[0].slots[1].pixels, first);
            EXPECT_EQ(r.renderPasses[0].slots[2].pixels, second);
        }
    }
}

TEST_F(Pipeline, LightAndSurfaceSettings) {
    ASSERT_EQ(initialise(), 0);
    setSetting(Setting::lightPosition, 4);
    // A preview runs no smoothing pass, so nothing but the field itself
    // clears a sampling flag, a tile origin or a clip left set before it.
    state().render.sampling = true;
    state().render.tileOriginX = 5;
    state().render.tileOriginY = 7;
    state().render.clipLeft = 3.0f;
    ASSERT_EQ(render(10, 2, ACTION_FLAG_PREVIEW), 0);
    EXPECT_FALSE(state().render.sampling);
    EXPECT_EQ(state().render.tileOriginX, 0);
    EXPECT_EQ(state().render.tileOriginY, 0);
    EXPECT_EQ(state().render.clipLeft, 0.0f);
    ASSERT_EQ(render(10, 2), 0);
    const RenderState& r = state().render;
    // A copy, unlike r, which refers to the live state and changes with every later render(). The
    // check after the out-of-range setting needs the old value.
    const int lightingMode = r.lightingMode;
    EXPECT_EQ(r.lightStrength, 90 / 100.0 + 1.0);
    // White light: 235 x 100 / 255 in every channel.
    for (double level : r.lightLevels) EXPECT_EQ(level, 235 * 100.0 / 255.0);
    EXPECT_EQ(r.lightPoint.x, 3.6);
    EXPECT_EQ(r.lightPoint.y, 2.88);
    EXPECT_EQ(r.lightPoint.z, 8.37);
    EXPECT_EQ(r.renderPasses[0].lightPoint.x, 3.6);
    EXPECT_EQ(r.lightingMode, int(setting(Setting::lightingMode)));
    EXPECT_EQ(r.drawBackFaces, op().pipeline.drawBackFaces);
    EXPECT_EQ(r.lightBothSides, op().pipeline.lightBothSides);
    EXPECT_TRUE(r.bilinear);
    // Grey surface Y 122: blue = green = red = 122, byte 3 = 0.
    for (uint32_t p : state().fieldMemory.colourTexture) ASSERT_EQ(p, 0x007A7A7Au);
    EXPECT_EQ(r.scaleX, 0.8f * kW);
    EXPECT_EQ(r.scaleY, float(kH));
    EXPECT_EQ(r.centreX, 0.5f * kW);
    EXPECT_EQ(r.centreY, 0.5f * kH);
    EXPECT_EQ(r.frameWidth, kW);
    EXPECT_EQ(r.frameHeight, kH);
    EXPECT_EQ(r.rowStride, kW);

    // Out-of-range values (compared unsigned) leave what the last field set.
    setSetting(Setting::lightPosition, 12);
    // As unsigned this is 0xFFFFFFFF, far above the valid modes. Compared as signed it would be -1
    // and pass a test for an upper limit.
    setSetting(Setting::lightingMode, uint32_t(-1));
    ASSERT_EQ(render(10, 2), 0);
    EXPECT_EQ(r.lightPoint.x, 3.6);
    EXPECT_EQ(r.lightingMode, lightingMode);
    setSetting(Setting::lightPosition, 8);
    setSetting(Setting::mirrorMode, 4);
    setSetting(Setting::secondMirrorMode, 4);
    ASSERT_EQ(render(10, 2), 0);
    EXPECT_EQ(r.lightPoint.x, 3.6) << "no mirror mode: the light point stays";
    EXPECT_FALSE(r.renderPasses[0].mirrorX || r.renderPasses[0].mirrorY);
    // Mode 3 mirrors both axes, and now position 8 takes effect. The light point is the plain
    // table entry (-3.6, -2.88); mirroring does not change its signs.
    setSetting(Setting::mirrorMode, 3);
    ASSERT_EQ(render(10, 2), 0);
    EXPECT_EQ(r.lightPoint.x, -3.6);
    EXPECT_EQ(r.lightPoint.y, -2.88);
    EXPECT_TRUE(r.renderPasses[0].mirrorX && r.renderPasses[0].mirrorY);
    setSetting(Setting::mirrorMode, 2);
    ASSERT_EQ(render(10, 2), 0);
    EXPECT_FALSE(r.renderPasses[0].mirrorX);
    EXPECT_TRUE(r.renderPasses[0].mirrorY);

    // Light Y 15: 15 x 100 / 255 with the division last; 15 x (100 / 255)
    // rounds differently.
    ASSERT_NE(15 * 100.0 / 255.0, 15 * (100.0 / 255.0));
    setSetting(Setting::lightColour, 0x0F8080FFu);
    ASSERT_EQ(render(10, 2), 0);
    for (double level : r.lightLevels) EXPECT_EQ(level, 15 * 100.0 / 255.0);
}

TEST_F(Pipeline, LightPositionTable) {
    struct Spot {
        double x, y;
    };
    // The index is the value of the setting: 0 is the centre, and 1 to 8 go round it step by step.
    // The values are compared exactly, so they must be the same double constants as in the
    // renderer's state.
    const Spot table[] = {{0, 0},    {0, -2.88},   {3.6, -2.88}, {3.6, 0},     {3.6, 2.88},
                          {0, 2.88}, {-3.6, 2.88}, {-3.6, 0},    {-3.6, -2.88}};
    ASSERT_EQ(initialise(), 0);
    for (uint32_t position = 0; position < 9; ++position) {
        setSetting(Setting::lightPosition, position);
        ASSERT_EQ(render(10, 2), 0);
        EXPECT_EQ(state().render.lightPoint.x, table[position].x) << position;
        EXPECT_EQ(state().render.lightPoint.y, table[position].y) << position;
        EXPECT_EQ(state().render.lightPoint.z, 8.37);
    }
    // The loop above ended at position 8, so that point has to stay. 9 is the first value past the
    // table; the other two are negative when taken as signed and would slip through a signed test
    // for less than 9.
    for (uint32_t outside : {9u, 0x80000000u, 0xFFFFFFFFu}) {
        setSetting(Setting::lightPosition, outside);
        ASSERT_EQ(render(10, 2), 0);
        EXPECT_EQ(state().render.lightPoint.x, table[8].x) << outside;
        EXPECT_EQ(state().render.lightPoint.y, table[8].y) << outside;
    }
}

OPERATOR_TEST_F(Pipeline, SecondPassHasItsOwnMirrorMode, feature::secondMirror) {
    ASSERT_EQ(initialise(), 0);
    // Mode 1 mirrors X and mode 2 mirrors Y, so a pass that took the other pass's mode would fail
    // both of its checks.
    setSetting(Setting::mirrorMode, 1);
    setSetting(Setting::secondMirrorMode, 2);
    ASSERT_EQ(render(10, 2), 0);
    const RenderState& r = state().render;
    EXPECT_TRUE(r.renderPasses[0].mirrorX);
    EXPECT_FALSE(r.renderPasses[0].mirrorY);
    EXPECT_FALSE(r.renderPasses[1].mirrorX);
    EXPECT_TRUE(r.renderPasses[1].mirrorY);
}

TEST_F(Pipeline, PreviewKeepsTheEdgeMaskAndClearsDepth) {
    ASSERT_EQ(initialise(), 0);
    RenderState& r = state().render;
    // Both buffers are filled with values that an empty scene does not leave behind, so the checks
    // can tell cleared from untouched. The mask has one byte for each pixel, the depth buffer one
    // float.
    std::memset(r.edgeMask, 0xFF, kW * kH);
    for (int i = 0; i < kW * kH; ++i) r.depthBuffer[i] = 5.0f;
    ASSERT_EQ(render(10, 2, ACTION_FLAG_PREVIEW), 0);
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(r.edgeMask[i], 0xFF) << i;
        ASSERT_EQ(r.depthBuffer[i], 0.0f) << i;
    }
    EXPECT_EQ(r.bilinear, !op().pipeline.nearestInPreview);
    // A full render after the preview clears the mask and turns bilinear sampling on again, so
    // nothing the preview chose carries over to the next field.
    ASSERT_EQ(render(10, 2), 0);
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(r.edgeMask[i], 0) << i;
    EXPECT_TRUE(r.bilinear);
}

// The background buffer holds the same background as the frame, and neither
// has its byte 3 written by the background colour.
OPERATOR_TEST_F(Pipeline, BackgroundBufferMatchesTheFrame, feature::ownBackground) {
    ASSERT_EQ(initialise(), 0);
    RenderState& r = state().render;
    // 0xA5 marks byte 3, and the colour bytes start at 0. Afterwards each colour byte is 0x10, the
    // 16 of the default black, and the mark is still there.
    for (int i = 0; i < kW * kH; ++i) r.backgroundBuffer[i] = r.frameBuffer[i] = 0xA5000000u;
    ASSERT_EQ(render(10, 2), 0);
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(r.backgroundBuffer[i], 0xA5101010u) << i;
        ASSERT_EQ(r.frameBuffer[i], 0xA5101010u) << i;
    }
}

} // namespace
} // namespace vyn::testing
