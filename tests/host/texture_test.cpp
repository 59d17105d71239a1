// Texture services: pictures by preferences, tiling modes 4 and 12 for every
// tiling choice, and the texture requester.
#include <cstring>

#include "host/hostop.h"
#include "host/hostopcommon.h"
#include "host/hosttex.h"
#include "hostsim/gui.h"
#include "tests/host/host_fixture.h"

namespace vyn::testing {
namespace {

using Rows = std::vector<std::vector<uint32_t>>;

// The rows must be of equal length and there must be at least one, since the width is read from
// rows[0].
Picture pictureOf(const Rows& rows) {
    Picture picture;
    picture.height = static_cast<int>(rows.size());
    picture.width = static_cast<int>(rows[0].size());
    for (const auto& row : rows) picture.pixels.insert(picture.pixels.end(), row.begin(), row.end());
    return picture;
}

// Pixels are read through visible(), so stride and origin drop out and images of different layout
// can be compared by content.
Rows rowsOf(const OpImage& image) {
    Rows rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) rows[static_cast<size_t>(y)].push_back(visible(image, x, y));
    return rows;
}

TexturePrefs prefsFor(const char* path, uint32_t tiling) {
    TexturePrefs prefs{};
    // The copy stops one byte short of the array, and the record was zeroed before, so the path
    // stays terminated.
    std::strncpy(prefs.path, path, sizeof prefs.path - 1);
    prefs.tiling = tiling;
    return prefs;
}

// A host image showing `picture`, laid out as `layout`.
OpImage* hostImage(const Picture& picture, ImageLayout layout = {}) {
    // The picture goes in as a clip on input 1, which leaves input 0 free for a destination image.
    // The caller has to free the returned image.
    setClip(1, stillClip(picture), layout);
    return opGetField(1, 0);
}

// The 3 x 2 source of the tiling cases: 10 y + x + 1.
const Rows kSource = {{1, 2, 3}, {11, 12, 13}};

struct TilingCase {
    const char* name;
    uint32_t tiling;
    // The mirroring of mode 12 applies to the whole destination row and not to each copy: tiling 1
    // 2 3 over five columns gives 1 2 3 1 2 in mode 4 and 2 1 3 2 1 in mode 12.
    int mode;
    int width, height; // destination
    Rows expected;
};

// GoogleTest finds this function by its name and parameter types, and prints the case's name
// instead of the bytes of the structure.
void PrintTo(const TilingCase& c, std::ostream* out) { *out << c.name; }

class TilingTest : public HostTest, public ::testing::WithParamInterface<TilingCase> {};

TEST_P(TilingTest, FillsTheDestinationExactly) {
    const TilingCase& c = GetParam();
    TexturePrefs prefs = prefsFor("t.png", c.tiling);
    OpImage* src = hostImage(pictureOf(kSource));
    // The destination's size comes from the case and is independent of the 3 x 2 source, so the
    // same call has to repeat, crop or scale.
    OpImage* dst = opAllocImage(c.width, c.height, 1, 0);
    txTileOpImagePrefs(dst, src, &prefs, c.mode);
    EXPECT_EQ(rowsOf(*dst), c.expected);
    opFreeImage(src);
    opFreeImage(dst);
}

TEST_P(TilingTest, StridesAndOriginsOfEitherImageChangeNothingVisibleAndNoPadding) {
    const TilingCase& c = GetParam();
    TexturePrefs prefs = prefsFor("t.png", c.tiling);
    OpImage* src = hostImage(pictureOf(kSource), ImageLayout{2, 3, 1, 2});
    // The destination starts as a labelled picture surrounded by padding, so a visible pixel left
    // unwritten and a padding pixel overwritten both show up.
    setClip(0, stillClip(labelledPicture(c.width, c.height)), ImageLayout{3, 1, 2, 1});
    OpImage* dst = opGetField(0, 0);
    txTileOpImagePrefs(dst, src, &prefs, c.mode);
    EXPECT_EQ(rowsOf(*dst), c.expected);
    int padding = 0;
    for (int i = 0; i < dst->stride * dst->bufferHeight; ++i) padding += dst->pixels[i] == kPaddingPixel;
    // The whole buffer is counted. The visible pixels must now hold source values, so what
    // remains, buffer size minus width times height, must still be padding. A smaller count means
    // a write outside the visible area.
    EXPECT_EQ(padding, dst->stride * dst->bufferHeight - c.width * c.height);
    opFreeImage(src);
    opFreeImage(dst);
}

// Mode 4 is the plain layout, mode 12 the same mirrored left to right.
INSTANTIATE_TEST_SUITE_P(
    Choices, TilingTest,
    ::testing::Values(
        TilingCase{"tile4", TEXTURE_TILE, 4, 5, 3, {{1, 2, 3, 1, 2}, {11, 12, 13, 11, 12}, {1, 2, 3, 1, 2}}},
        TilingCase{"tile12", TEXTURE_TILE, 12, 5, 3, {{2, 1, 3, 2, 1}, {12, 11, 13, 12, 11}, {2, 1, 3, 2, 1}}},
        // One copy's corner at ((5 - 3) / 2, (3 - 2) / 2) = (1, 0).
        TilingCase{"centre4", TEXTURE_CENTRE, 4, 5, 3, {{3, 1, 2, 3, 1}, {13, 11, 12, 13, 11}, {3, 1, 2, 3, 1}}},
        TilingCase{"centre12", TEXTURE_CENTRE, 12, 5, 3, {{1, 3, 2, 1, 3}, {11, 13, 12, 11, 13}, {1, 3, 2, 1, 3}}},
        // A picture larger than the image: the corner at (floor(-1/2), floor(-1/2)) = (-1, -1).
        TilingCase{"centreLarger4", TEXTURE_CENTRE, 4, 2, 1, {{12, 13}}},
        TilingCase{"centreLarger12", TEXTURE_CENTRE, 12, 2, 1, {{13, 12}}},
        // Columns (2x + 1) 3 / 10 = 0 0 1 2 2, rows (2y + 1) 2 / 6 = 0 1 1.
        TilingCase{"stretch4", TEXTURE_STRETCH, 4, 5, 3, {{1, 1, 2, 3, 3}, {11, 11, 12, 13, 13}, {11, 11, 12, 13, 13}}},
        TilingCase{
            "stretch12", TEXTURE_STRETCH, 12, 5, 3, {{3, 3, 2, 1, 1}, {13, 13, 12, 11, 11}, {13, 13, 12, 11, 11}}},
        // Centres of a 2 x 1 image: columns 3 / 4 = 0 and 9 / 4 = 2, row 2 / 2 = 1.
        TilingCase{"shrink4", TEXTURE_STRETCH, 4, 2, 1, {{11, 13}}},
        TilingCase{"unknownChoiceTiles", 7, 4, 4, 1, {{1, 2, 3, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

using TextureTest = HostTest;

TEST_F(TextureTest, TilingTouchesNothingWhenAnArgumentIsMissingOrARecordIsBroken) {
    TexturePrefs prefs = prefsFor("t.png", TEXTURE_TILE);
    OpImage* src = hostImage(pictureOf(kSource));
    OpImage* dst = opAllocImage(4, 4, 1, 0);
    // The destination's content is recorded before the calls, and the same snapshot serves for all
    // five of them.
    const Rows untouched = rowsOf(*dst);
    txTileOpImagePrefs(nullptr, src, &prefs, 4);
    txTileOpImagePrefs(dst, nullptr, &prefs, 4);
    txTileOpImagePrefs(dst, src, nullptr, 4);
    src->height = 50; // reaches past its buffer
    txTileOpImagePrefs(dst, src, &prefs, 4);
    // The source is made valid again, so that the next call can be stopped by the destination
    // alone.
    src->height = 2;
    // Four visible columns starting at column 1 would need a row of five.
    dst->xOrigin = 1; // visible area wider than the rest of the row
    txTileOpImagePrefs(dst, src, &prefs, 4);
    // The origin is put back before rowsOf reads the image, which would otherwise run past the
    // rows itself.
    dst->xOrigin = 0;
    EXPECT_EQ(rowsOf(*dst), untouched);
    opFreeImage(src);
    opFreeImage(dst);
}

struct LoadCase {
    const char* name;
    // Whether a loader is installed at all.
    bool loader;
    // What the loader returns. It fills in the picture even when it reports failure, so the result
    // must be judged by this value and not by the picture.
    bool loads;
    Picture picture;
    // Whether an image is expected to come back.
    bool made;
};

TEST_F(TextureTest, GetOpImageLoadsTheNamedPictureThroughTheLoader) {
    const Picture good = pictureOf(kSource);
    Picture mismatched = good;
    // Five pixels remain for a size of 3 x 2, which needs six.
    mismatched.pixels.pop_back();
    const LoadCase cases[] = {
        {"noLoader", false, true, good, false},    {"loads", true, true, good, true},
        {"loaderFails", true, false, good, false}, {"pixelsDoNotMatchTheSize", true, true, mismatched, false},
        {"empty", true, true, Picture{}, false},
    };
    for (const LoadCase& c : cases) {
        // The host starts afresh for each case, so the image count below concerns this case alone.
        reset();
        std::vector<std::string> paths;
        if (c.loader)
            setPictureLoader([&](const std::string& path, Picture& out) {
                paths.push_back(path);
                out = c.picture;
                return c.loads;
            });
        TexturePrefs prefs = prefsFor("/textures/wood.png", TEXTURE_TILE);
        OpImage* image = txGetOpImage(&prefs, 1, 0);
        EXPECT_EQ(image != nullptr, c.made) << c.name;
        EXPECT_EQ(liveImages(), c.made ? 1 : 0) << c.name;
        if (c.loader) {
            // The loader is asked exactly once with the path unchanged, also in the cases where no
            // image results.
            EXPECT_EQ(paths, std::vector<std::string>{"/textures/wood.png"}) << c.name;
        }
        if (!image) continue;
        EXPECT_EQ(image->stride, 3); // packed
        EXPECT_EQ(image->bufferHeight, 2);
        // Comparing the rows shows that the loaded pixels keep their order, the first row at the
        // top.
        EXPECT_EQ(rowsOf(*image), kSource);
        opFreeImage(image);
    }
}

TEST_F(TextureTest, GetOpImageNeverAsksForAnEmptyOrUnterminatedPath) {
    int loads = 0;
    setPictureLoader([&](const std::string&, Picture& out) {
        ++loads;
        out = pictureOf(kSource);
        return true;
    });
    TexturePrefs empty{};
    EXPECT_EQ(txGetOpImage(&empty, 1, 0), nullptr);
    TexturePrefs unterminated{};
    // The array is filled to its last byte without a terminator, so reading it as a C string would
    // run on into the fields behind it. It has to be rejected before the loader sees it.
    std::memset(unterminated.path, 'a', sizeof unterminated.path);
    EXPECT_EQ(txGetOpImage(&unterminated, 1, 0), nullptr);
    EXPECT_EQ(txGetOpImage(nullptr, 1, 0), nullptr);
    // None of the three refused calls reached the loader, which would have delivered a good
    // picture.
    EXPECT_EQ(loads, 0);
    unterminated.path[sizeof unterminated.path - 1] = '\0'; // 103 characters: the longest path
    OpImage* image = txGetOpImage(&unterminated, 1, 0);
    EXPECT_NE(image, nullptr);
    opFreeImage(image);
}

TEST_F(TextureTest, RequesterWithoutDriverGivesNoRequest) { EXPECT_EQ(txAllocRequest(0), nullptr); }

TEST_F(TextureTest, AcceptedRequestGivesTheNewPreferencesAndIsRecordedInOrder) {
    ScriptedGuiDriver driver;
    setGuiDriver(&driver);
    // The queued answer holds the result of txRequest, the status and the new preferences. Result
    // 0 with status 1 means the requester ran and the choice was accepted.
    driver.queueTexture(TextureAnswer{0, 1, prefsFor("new.png", TEXTURE_STRETCH)});
    TexturePrefs prefs = prefsFor("old.png", TEXTURE_CENTRE);
    void* request = txAllocRequest(0);
    ASSERT_NE(request, nullptr);
    txSetPrefs(request, &prefs);
    txSetTypes(request, 15);
    EXPECT_EQ(txRequest(request, 0), 0);
    EXPECT_EQ(txGetStatus(request), 1);
    // The preferences are fetched while the request is alive and written over the old ones. After
    // txFreeRequest the handle is no longer valid.
    txGetPrefs(request, &prefs, TEXTURE_PREFS_SIZE);
    txFreeRequest(request);
    EXPECT_STREQ(prefs.path, "new.png");
    EXPECT_EQ(prefs.tiling, static_cast<uint32_t>(TEXTURE_STRETCH));
    EXPECT_EQ(liveTextureRequests(), 0);
    // The preferences are recorded as path and tiling at the time of txSetPrefs, hence "old.png"
    // with 1 for TEXTURE_CENTRE, although prefs has changed since.
    EXPECT_EQ(driver.callTexts(), (std::vector<std::string>{
                                      "txAllocRequest(0)",
                                      "txSetPrefs(texture1, {\"old.png\", 1})",
                                      "txSetTypes(texture1, 15)",
                                      "txRequest(texture1, 0)",
                                      "txGetStatus(texture1)",
                                      "txGetPrefs(texture1, 112)",
                                      "txFreeRequest(texture1)",
                                  }));
}

TEST_F(TextureTest, DeclinedOrFailedRequestKeepsThePreferences) {
    ScriptedGuiDriver driver;
    setGuiDriver(&driver);
    driver.queueTexture(TextureAnswer{0, 0, prefsFor("declined.png", TEXTURE_TILE)});
    // then the queue is empty: the requester does not run
    for (int expectedResult : {0, -1}) {
        void* request = txAllocRequest(0);
        TexturePrefs prefs = prefsFor("old.png", TEXTURE_CENTRE);
        txSetPrefs(request, &prefs);
        EXPECT_EQ(txRequest(request, 0), expectedResult);
        EXPECT_EQ(txGetStatus(request), 0);
        TexturePrefs back{};
        txGetPrefs(request, &back, TEXTURE_PREFS_SIZE);
        // The whole record is compared, so no byte of "declined.png" may have reached it. Zeroing
        // in prefsFor makes the bytes behind the path comparable.
        EXPECT_EQ(std::memcmp(&back, &prefs, sizeof prefs), 0);
        txFreeRequest(request);
    }
    // A driver that is present can still refuse to supply a request, and callers get null just as
    // they do without a driver.
    driver.setTextureRequestAvailable(false);
    EXPECT_EQ(txAllocRequest(0), nullptr);
}

TEST_F(TextureTest, GetPrefsCopiesNoMoreThanAskedAndUnknownRequestsAreFaults) {
    ScriptedGuiDriver driver;
    setGuiDriver(&driver);
    void* request = txAllocRequest(0);
    TexturePrefs prefs = prefsFor("abcdef", 0);
    txSetPrefs(request, &prefs);
    // The fourth byte serves as a guard: three bytes are asked for, so it must still be 'x'
    // afterwards.
    char small[4] = {'x', 'x', 'x', 'x'};
    txGetPrefs(request, small, 3);
    // The copy is cut off without a terminator, so the string is built with an explicit length.
    EXPECT_EQ(std::string(small, 4), "abcx");
    txFreeRequest(request);
    txFreeRequest(request);
    // Asking a freed request for its status gives 0, the same as a declined one. It counts as the
    // second fault, after the repeated release.
    EXPECT_EQ(txGetStatus(request), 0);
    EXPECT_EQ(faults(), 2);
}

} // namespace
} // namespace vyn::testing
