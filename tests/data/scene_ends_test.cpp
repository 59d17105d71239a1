// The ends of every transition of the scene library: the first field is
// picture A and the last picture B, as the operators' colour conversions
// give them back (Y'CbCr to B'G'R' and back, with their truncations), for
// every scene of every operator at two sizes, with and without edge
// smoothing, with lighting off and with the operator's own lighting.
//
// The pictures are random colours in blocks of 3 x 3 pixels. A pixel of a
// picture at rest reads its own pixel of the picture with a weight of less
// than 0.002 on its neighbours (the bilinear sampler reads 3.3e-6 of a pixel
// off the pixel's own, and the picture reaches less than 0.0013 of a pixel
// past the frame): so every block centre, whose neighbours all share its
// colour, must come out exactly as the round trip, and every other pixel
// must be the round trip of its picture's blue, green and red with each
// left as it is or taken one level down (where a neighbour is darker, the
// truncation of the sampler's mix drops that level). A picture moved,
// magnified or shrunk by a hundredth of a pixel fails at the block edges it
// crosses. With edge smoothing, the two outermost columns and rows are
// refined and are left out of the second test: there the pass averages
// samples over a pixel's square, and those of the last column and row reach
// half a pixel past the frame.
//
// Why no pose gives the round trip itself at every pixel. Pixel c is drawn
// from texel coordinate u(c) = U(c) / iz at its sampling point x = c + 1;
// the sampler mixes texel c with its right neighbour by fu, the fraction of
// u - 0.9999967. Unless fu is exactly 0, a darker neighbour takes the mix
// below texel c's value and the truncation drops a level (a mix with fu a
// little below 1, from the left neighbour, loses in the same way), so every
// picture comes out unchanged only if u(c) = c + 0.9999967 exactly, in
// every column below the last, and the same for v in every row.
// - At rest u is linear in x: u(c) = k (c + 1) + b. The rasteriser moves a
//   corner within 0.1 pixel of the frame's left edge onto it, where u is the
//   picture's left edge, 0; the frame-sized card's corner lies there, so
//   b = 0. Two columns with u(c) = c + 0.9999967 force k = 1, and then
//   1 = 0.9999967: at most one column per row is read without a mix, at any
//   size. In VYN4 the left edge's u is 0 by the mapping itself.
// - With the corner left off the edge by more than 0.1 pixel, or with the
//   card's u starting below 0 (other operators take u from the file), k = 1
//   and b = -0.0000033 need an overhang of 0.0000033 pixel, not a share of
//   the frame: a pose in the scene's units scales with the frame, so it
//   holds at one size only.
// - Even there U steps from pixel to pixel by a sum, rounded at each step
//   (about 1e-13 of a texel, 1e-11 over a row), and fu is 0 only where the
//   rounding happens to cancel.
// The rest pose is therefore as close as the rules allow: the neighbour's
// weight stays below 0.0013, so that a darker neighbour costs at most one
// level in each channel where it is darker.
#include "app/media/sequence.h"
#include "app/session.h"
#include "ops/variant.h"
#include "tests/data/library_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace vyn {
namespace {

constexpr uint32_t kFields = 25;
constexpr int kBlock = 3;
// Edge smoothing refines the pixels on a picture's outline and their
// neighbours: on a card at rest, the two outermost columns and rows.
constexpr int kEdge = 2;

struct Size {
    int width;
    int height;
};

// ---- the colour round trip, written out as the operators compute it -------

int truncateClamped(float value) {
    const int v = static_cast<int>(value);
    return std::clamp(v, 0, 255);
}

struct Bgr {
    int blue, green, red;
};

Bgr toBgr(uint32_t ycbcr) {
    const float y = static_cast<float>((ycbcr >> 24) & 0xFFu);
    const float cb = static_cast<float>((ycbcr >> 16) & 0xFFu) - 128.0f;
    const float cr = static_cast<float>((ycbcr >> 8) & 0xFFu) - 128.0f;
    return {truncateClamped(y + 1.772f * cb), truncateClamped(y - 0.344136f * cb - 0.714136f * cr),
            truncateClamped(y + 1.402f * cr)};
}

uint32_t toYcbcr(Bgr c) {
    const auto r = static_cast<float>(c.red), g = static_cast<float>(c.green), b = static_cast<float>(c.blue);
    const auto outY = static_cast<uint32_t>(static_cast<int>(0.299f * r + 0.587f * g + 0.114f * b));
    const auto outCr = static_cast<uint32_t>(static_cast<int>(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f));
    const auto outCb = static_cast<uint32_t>(static_cast<int>(0.5f * b - (0.168736f * r + 0.331264f * g) + 128.0f));
    return outY << 24 | outCb << 16 | outCr << 8;
}

uint32_t roundTrip(uint32_t ycbcr) { return toYcbcr(toBgr(ycbcr)); }

// Whether `got` is the round trip of `picture` with each of its blue, green
// and red values left as it is or taken one level down.
bool withinOneLevelBelow(uint32_t got, uint32_t picture) {
    const Bgr c = toBgr(picture);
    for (int k = 0; k < 8; ++k) {
        const Bgr lower{std::max(0, c.blue - (k & 1)), std::max(0, c.green - ((k >> 1) & 1)),
                        std::max(0, c.red - ((k >> 2) & 1))};
        if (toYcbcr(lower) == got) return true;
    }
    return false;
}

// ---- pictures ---------------------------------------------------------------

hostsim::Picture blocks(Size size, uint32_t seed) {
    hostsim::Picture p;
    p.width = size.width;
    p.height = size.height;
    p.pixels.resize(static_cast<size_t>(size.width) * size.height);
    std::mt19937 random(seed);
    const int columns = (size.width + kBlock - 1) / kBlock;
    const int rows = (size.height + kBlock - 1) / kBlock;
    std::vector<uint32_t> colours(static_cast<size_t>(columns) * rows);
    for (uint32_t& c : colours) c = random() & 0xFFFFFF00u;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            p.at(x, y) = colours[static_cast<size_t>(y / kBlock) * columns + x / kBlock];
    return p;
}

bool isBlockCentre(int x, int y, Size size) {
    return x % kBlock == 1 && y % kBlock == 1 && x + 1 < size.width && y + 1 < size.height;
}

// Whether each sample of `got` lies within the range of the round trips of
// the pixel's 3 x 3 neighbours in the picture (those inside the frame), one
// level either side for the truncations: what an average of the picture's
// own pixels around it gives, and what a blend with anything else mostly
// does not.
bool withinNeighbours(uint32_t got, const hostsim::Picture& picture, int x, int y) {
    for (const int shift : {8, 16, 24}) {
        int low = 255, high = 0;
        for (int j = std::max(0, y - 1); j <= std::min(picture.height - 1, y + 1); ++j)
            for (int i = std::max(0, x - 1); i <= std::min(picture.width - 1, x + 1); ++i) {
                const int v = static_cast<int>((roundTrip(picture.at(i, j)) >> shift) & 0xFFu);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        const int v = static_cast<int>((got >> shift) & 0xFFu);
        if (v < low - 1 || v > high + 1) return false;
    }
    return true;
}

// How a field compares with the round trip of the picture it should be.
struct Comparison {
    long differing = 0;         // pixels not equal to the round trip
    long centresDiffering = 0;  // block centres among them
    int largest = 0;            // largest difference of one sample
    long beyondOneLevel = 0;    // pixels that are not A with each channel at most one level down
    long beyondInside = 0;      // the same, two pixels or more from the frame's edge
    long outsideNeighbours = 0; // pixels near the edge with a sample outside the range of their 3 x 3 neighbours
    long outsideElsewhere = 0;  // the same, but not in the last column or the last row's first two pixels
    std::string firstCentre;    // where the first differing block centre lies
};

Comparison compare(const hostsim::Picture& field, const hostsim::Picture& picture) {
    Comparison c;
    const Size size{picture.width, picture.height};
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const uint32_t want = roundTrip(picture.at(x, y));
            const uint32_t got = field.at(x, y) & 0xFFFFFF00u;
            if (got == want) continue;
            ++c.differing;
            for (const int shift : {8, 16, 24}) {
                const int d =
                    std::abs(static_cast<int>((got >> shift) & 0xFFu) - static_cast<int>((want >> shift) & 0xFFu));
                c.largest = std::max(c.largest, d);
            }
            const bool inside = x >= kEdge && y >= kEdge && x < size.width - kEdge && y < size.height - kEdge;
            if (!withinOneLevelBelow(got, picture.at(x, y))) {
                ++c.beyondOneLevel;
                if (inside) ++c.beyondInside;
            }
            if (!inside && !withinNeighbours(got, picture, x, y)) {
                ++c.outsideNeighbours;
                if (x < size.width - 1 && !(y == size.height - 1 && x < 2)) ++c.outsideElsewhere;
            }
            if (isBlockCentre(x, y, size)) {
                if (c.centresDiffering == 0) c.firstCentre = std::to_string(x) + "," + std::to_string(y);
                ++c.centresDiffering;
            }
        }
    return c;
}

// ---- the library ------------------------------------------------------------

using test::SceneCase;
using test::variantOf;

struct Variation {
    const char* name;
    bool lightingOff;
    bool smoothing;
};
constexpr Variation kVariations[] = {
    {"own lighting", false, false},
    {"lighting off", true, false},
    {"smoothed", false, true},
};

// The first and last field of a scene at one size. In VYN1 the first field
// is the outgoing picture with the incoming card away (the background is A
// itself, so a field without any of B is A exactly) and the last is B.
void checkEnds(const SceneCase& c, Size size) {
    const hostsim::Picture a = blocks(size, 1000u + static_cast<uint32_t>(size.width));
    const hostsim::Picture b = blocks(size, 2000u + static_cast<uint32_t>(size.height));
    app::SessionInputs inputs;
    inputs.a = std::make_unique<app::media::PictureClip>(a);
    inputs.b = std::make_unique<app::media::PictureClip>(b);
    inputs.width = size.width;
    inputs.height = size.height;
    app::Session session(variantOf(c.op), std::move(inputs));
    for (const Variation& v : kVariations) {
        app::SessionSettings settings;
        settings.words[Setting::sceneNumber] = static_cast<uint32_t>(c.scene);
        if (c.second >= 0) settings.words[Setting::secondSceneNumber] = static_cast<uint32_t>(c.second);
        if (v.lightingOff) settings.words[Setting::lightingMode] = 0;
        settings.smoothing = v.smoothing ? 1u : 0u; // 4 x 4 samples, offered by every operator
        session.apply(settings);
        session.initialise(kFields);
        for (const uint32_t index : {0u, kFields - 1}) {
            const hostsim::Picture& field = session.renderField(kFields, index);
            const Comparison r = compare(field, index == 0 ? a : b);
            SCOPED_TRACE(std::string(v.name) + ", " + (index == 0 ? "first" : "last") + " field at " +
                         std::to_string(size.width) + "x" + std::to_string(size.height));
            std::printf("%s %dx%d %s, %s field: %ld of %ld pixels differ, %ld by more than one level below, %ld "
                        "of them inside; largest difference %d; %ld near the edge outside their neighbours\n",
                        c.name().c_str(), size.width, size.height, v.name, index == 0 ? "first" : "last", r.differing,
                        static_cast<long>(size.width) * size.height, r.beyondOneLevel, r.beyondInside, r.largest,
                        r.outsideNeighbours);
            EXPECT_EQ(r.centresDiffering, 0) << "first at " << r.firstCentre;
            EXPECT_EQ(r.beyondInside, 0);
            if (!v.smoothing) {
                EXPECT_EQ(r.beyondOneLevel, 0);
            }
            // The rest cards' rim gives the smoothing pass the picture's edge
            // past the frame. VYN4's cards have none, and there the last
            // column and the last row's first two pixels blend in the
            // background. VYN4 maps each picture over the extent of its
            // faces at rest, and no card avoids that:
            // - Right of the frame, a rim at the rest depth or beyond would
            //   widen the extent. Nearer, it has to lie on a wall in the
            //   picture's right edge, x = -1.44 exactly (placement snaps x
            //   within 0.01 of it onto it): its u is 1 exactly, and its depth,
            //   falling along each row, takes the texel coordinate past the
            //   picture's width, where the sampler folds it back to the left
            //   of the picture. So the last column would have to stay
            //   unrefined, but its top pixel is always marked as an outline:
            //   the triangle that draws it has a side through (W, 1) on the
            //   frame's right edge, so its top corner is the frame's; if that
            //   side is open, the span's last pixel is marked, and if it is
            //   the triangle's long edge, the other side is open and, starting
            //   at the same corner, marks the whole of the first row's span.
            // - The pixel at the bottom left is always refined too: a
            //   triangle with rows above its last marks the last row's first
            //   pixel, and in one without (a flat top) the side reaching the
            //   bottom left is shorter than the other, open, and marks it
            //   (or, on a sliver, marks its neighbour through the other
            //   side). Below the frame a floor, a strip in the plane of
            //   the card's lower edge reaching toward the viewer, adds nothing
            //   to the extent, but what it shows half a pixel below the frame
            //   is shifted toward the middle by W / 2H pixels (0.9 at 16:9),
            //   beyond those pixels' neighbours.
            // What is left for the check: nothing else near the edge.
            if (c.op != 4) {
                EXPECT_EQ(r.outsideNeighbours, 0);
            } else {
                EXPECT_EQ(r.outsideElsewhere, 0);
            }
        }
    }
}

class SceneEnds : public testing::TestWithParam<SceneCase> {
protected:
    static void SetUpTestSuite() { ::setenv("HOSTHOME", VYN_TEST_HOSTHOME, 1); }
};

TEST_P(SceneEnds, AreThePicturesAtTwoSizes) {
    checkEnds(GetParam(), {720, 576});
    checkEnds(GetParam(), {721, 577});
}

// The larger sizes for one scene of each operator (each covers every scene's
// rest cards, which are the same in every scene).
class SceneEndsLarge : public testing::TestWithParam<SceneCase> {
protected:
    static void SetUpTestSuite() { ::setenv("HOSTHOME", VYN_TEST_HOSTHOME, 1); }
};

TEST_P(SceneEndsLarge, AreThePicturesAtLargerSizes) {
    checkEnds(GetParam(), {1280, 720});
    checkEnds(GetParam(), {1920, 1080});
}

std::vector<SceneCase> firstScenes() {
    return {SceneCase{1, 0, -1}, SceneCase{2, 0, 1}, SceneCase{3, 0, -1}, SceneCase{4, 0, -1}, SceneCase{5, 0, -1}};
}

INSTANTIATE_TEST_SUITE_P(Library, SceneEndsLarge, testing::ValuesIn(firstScenes()),
                         [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name(); });

// 3840 x 2160. Under the sanitizers such a field takes seconds: there one
// scene (VYN5's first) stands for the others, and the rest are not made.
class SceneEndsLargest : public SceneEndsLarge {};

TEST_P(SceneEndsLargest, AreThePicturesAt3840x2160) { checkEnds(GetParam(), {3840, 2160}); }

std::vector<SceneCase> largestCases() {
#ifdef VYN_UNDER_SANITIZER
    return {SceneCase{5, 0, -1}};
#else
    return firstScenes();
#endif
}

INSTANTIATE_TEST_SUITE_P(Library, SceneEndsLargest, testing::ValuesIn(largestCases()),
                         [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name(); });

std::vector<SceneCase> everyScene() {
    std::vector<SceneCase> cases;
    for (const int op : {1, 3, 4, 5})
        for (int k = 0; k < variantOf(op).sceneCount; ++k) cases.push_back({op, k, -1});
    const int count = variantOf(2).sceneCount;
    for (int k = 0; k < count; ++k) cases.push_back({2, k, (k + 1) % count});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, SceneEnds, testing::ValuesIn(everyScene()),
                         [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name(); });

} // namespace
} // namespace vyn
