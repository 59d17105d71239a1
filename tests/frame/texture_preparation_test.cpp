// Texture pictures of the initialise command: when they are made, every
// failure path with what it leaves held, and the preview reduction.
#include <cstring>
#include <set>

#include "frame/reduce_picture.h"
#include "frame/texture_preparation.h"
#include "host/hosttex.h"
#include "tests/frame/operator_harness.h"

namespace vyn::testing {
namespace {

// Serves one picture, source, under one path and compares textures with it as sets of pixel
// values, because tiling repeats pixels and their positions say little.
class TexturePreparation : public OperatorTest {
protected:
    void SetUp() override {
        // The base set-up clears the preferences block, so the path and the tiling have to be
        // written after it.
        OperatorTest::SetUp();
        auto* prefs = static_cast<TexturePrefs*>(frame::texturePrefs());
        std::strcpy(prefs->path, "texture.png");
        prefs->tiling = TEXTURE_TILE;
        usePicture(patternPicture(8, 8, 5));
    }

    void usePicture(hostsim::Picture picture) {
        source = picture;
        // The loader reads source when it is called, not when it is installed. For another path it
        // returns false, as for a picture that cannot be loaded.
        hostsim::setPictureLoader([this](const std::string& path, hostsim::Picture& out) {
            if (path != "texture.png") return false;
            out = source;
            return true;
        });
    }

    std::set<uint32_t> texturePixels(const OpImage* image) const {
        std::set<uint32_t> values;
        // Covers the whole buffer, stride times bufferHeight, so a pixel that the tiling left
        // unfilled also enters the set and can be caught as a foreign value.
        for (int i = 0; i < image->stride * image->bufferHeight; ++i) values.insert(image->pixels[i]);
        return values;
    }

    std::set<uint32_t> pictureValues() const { return {source.pixels.begin(), source.pixels.end()}; }

    // The expected values come from reducePicture itself. This shows that the reduced picture was
    // used; whether the averages are right is tested on their own.
    std::set<uint32_t> halvedValues() const {
        std::vector<uint32_t> half(static_cast<std::size_t>(source.width / 2) * (source.height / 2));
        frame::reducePicture(source.pixels.data(), half.data(), source.width, source.height, source.width / 2,
                             source.height / 2);
        return {half.begin(), half.end()};
    }

    hostsim::Picture source;
};

OPERATOR_TEST_F(TexturePreparation, OnlyATextureBackgroundPreparesPictures, feature::textures) {
    // Mode 2 is the one that differs between operators: it prepares textures under the
    // colourOrTexture rule and none under the other rules.
    const bool storyboardIsTexture = op().pipeline.background == BackgroundRule::colourOrTexture;
    struct Case {
        uint32_t mode;
        bool textures;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, storyboardIsTexture}, Case{3, true}}) {
        setSetting(Setting::backgroundMode, c.mode);
        ASSERT_EQ(initialise(), 0) << c.mode;
        // The two images are the first and second texture; the picture they were tiled from must
        // be gone by now.
        EXPECT_EQ(hostsim::liveImages(), c.textures ? 2 : 0) << c.mode;
        EXPECT_EQ(state().firstTexture != nullptr, c.textures);
        EXPECT_EQ(state().secondTexture != nullptr, c.textures);
        // Releasing inside the loop lets the next mode start from no live images, so its count
        // stands for that mode alone.
        EXPECT_EQ(release(), 0);
        EXPECT_EQ(hostsim::liveImages(), 0);
        EXPECT_EQ(state().firstTexture, nullptr);
    }
}

// Each failure returns -1 before any working buffer, without a log entry;
// only a failed reduction keeps the two tiled images for the release.
OPERATOR_TEST_F(TexturePreparation, EveryFailureReleasesWhatItShould, feature::textures) {
    struct Case {
        const char* what;
        int failingAllocation; // n-th opAllocImage, 0 none
        bool picture;
        uint8_t flags;
        int heldAfter;
    };
    // The numbers follow the order of allocation: the second texture is allocated first, the first
    // texture second and the reduction third. The picture case fails in the loader instead, with
    // no allocation refused.
    const Case cases[] = {
        {"second texture", 1, true, 0, 0},
        {"first texture", 2, true, 0, 0},
        {"picture", 0, false, 0, 0},
        {"reduced picture", 3, true, ACTION_FLAG_PREVIEW, 2},
    };
    setSetting(Setting::backgroundMode, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostsim::clearLog();
        CountingAllocator::allocations = 0;
        // Factor 4 together with choice 3 makes a step taken too early visible: had initialise
        // reached the smoothing choice, the factor would read 16.
        state().render.smoothingFactor = 4;
        state().choice.current = 3;
        if (!c.picture) hostsim::setPictureLoader(nullptr);
        hostsim::failImageAllocation(c.failingAllocation);
        EXPECT_EQ(initialise(c.flags, 1, 2), -1);
        // Disarms the failure before the release and the next case.
        hostsim::failImageAllocation(0);
        EXPECT_EQ(hostsim::liveImages(), c.heldAfter);
        EXPECT_EQ(state().firstTexture != nullptr, c.heldAfter == 2);
        EXPECT_EQ(state().secondTexture != nullptr, c.heldAfter == 2);
        EXPECT_EQ(CountingAllocator::allocations, 0) << "no working buffer before the textures";
        EXPECT_EQ(state().render.smoothingFactor, 4) << "the smoothing choice (16) is taken after the textures";
        EXPECT_TRUE(loggedCodes().empty());
        EXPECT_EQ(release(), 0);
        EXPECT_EQ(hostsim::liveImages(), 0);
        // Puts the loader back, since the picture case removed it.
        usePicture(source);
    }
}

OPERATOR_TEST_F(TexturePreparation, PreviewTilesTheReducedPicture, feature::textures) {
    setSetting(Setting::backgroundMode, 1);
    ASSERT_EQ(initialise(ACTION_FLAG_PREVIEW, 1, 2), 0);
    // The 8 x 8 source at 1/2 gives 4 x 4, the smallest size that is still reduced.
    const std::set<uint32_t> halved = halvedValues();
    for (const OpImage* t : {state().firstTexture, state().secondTexture}) {
        const std::set<uint32_t> got = texturePixels(t);
        EXPECT_FALSE(got.empty());
        for (uint32_t v : got) EXPECT_TRUE(halved.count(v)) << std::hex << v;
    }
    EXPECT_EQ(hostsim::liveImages(), 2) << "the picture and its reduction are released";
}

// Without the preview flag, below 4 pixels, or without a usable scale, the
// full picture is tiled.
OPERATOR_TEST_F(TexturePreparation, FullPictureWhenNoReductionIsMade, feature::textures) {
    setSetting(Setting::backgroundMode, 1);
    struct Case {
        const char* what;
        int width, height;
        uint8_t flags;
        int16_t numerator, denominator;
    };
    // The reductions with a side of 3 show that one short side is enough to refuse. The 8 x 8
    // cases would reach 4 x 4 with the flag and a scale of 1/2, so there the flag or the scale
    // alone decides.
    const Case cases[] = {
        {"no preview flag", 8, 8, 0, 1, 2},
        {"3 x 3 reduction", 6, 6, ACTION_FLAG_PREVIEW, 1, 2},
        {"4 x 3 reduction", 8, 6, ACTION_FLAG_PREVIEW, 1, 2},
        {"3 x 4 reduction", 6, 8, ACTION_FLAG_PREVIEW, 1, 2},
        {"denominator 0", 8, 8, ACTION_FLAG_PREVIEW, 1, 0},
        {"negative denominator", 8, 8, ACTION_FLAG_PREVIEW, 1, -2},
        {"negative numerator", 8, 8, ACTION_FLAG_PREVIEW, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usePicture(patternPicture(c.width, c.height, 9));
        ASSERT_EQ(initialise(c.flags, c.numerator, c.denominator), 0);
        const std::set<uint32_t> original = pictureValues();
        for (uint32_t v : texturePixels(state().firstTexture)) EXPECT_TRUE(original.count(v)) << std::hex << v;
        EXPECT_EQ(hostsim::liveImages(), 2);
        release();
    }
}

// The preview size is scale x size / denominator in 32-bit signed integers:
// a product beyond 32 bits wraps (here to a negative size, so no reduction
// is made) instead of being undefined.
TEST(PreviewSize, ProductsAreThirtyTwoBitSigned) {
    struct Case {
        int16_t numerator, denominator;
        int width, height;
        int w, h;
    };
    // Division truncates towards zero: 2 x 7 / 3 is 4 and -1 x 7 / 2 is -3. In the last case 32767
    // x 65540 = 2147549180 wraps to -2147418116, and divided by 32767 that gives -65536.
    const Case cases[] = {
        {1, 2, 720, 576, 360, 288},
        {2, 3, 10, 7, 6, 4},
        {-1, 2, 7, 9, -3, -4},
        {32767, 32767, 65540, 4, -65536, 4},
    };
    for (const Case& c : cases) {
        const ActionMessage m = message({.scaleNumerator = c.numerator, .scaleDenominator = c.denominator});
        int w = 0;
        int h = 0;
        // The result is true even for negative sizes, so a caller has to check the size itself
        // before it reduces.
        ASSERT_TRUE(frame::previewSize(m, c.width, c.height, w, h));
        EXPECT_EQ(w, c.w) << c.numerator << " x " << c.width;
        EXPECT_EQ(h, c.h) << c.numerator << " x " << c.height;
    }
}

} // namespace
} // namespace vyn::testing
