// The ends of every transition of the scene library: the first field is
// picture A and the last picture B, as the operators' colour conversions
// give them back (Y'CbCr to B'G'R' and back, with their truncations), for
// every scene of every operator at two sizes, with and without edge
// smoothing, with lighting off and with the operator's own lighting.
//
// The pictures are random colours in blocks of 3 x 3 pixels. Over a block's
// centre a picture read anywhere within a pixel of the right place gives the
// block's colour, so every block centre must come out exactly; everywhere
// else a neighbour of another colour lies within one pixel, and one that is
// darker pulls the pixel down by one level at most (see ReadsEveryTexelAt...
// below for why one level is the limit), so every other sample must lie
// within one level of the round trip. A picture moved, magnified or shrunk by
// a fraction of a pixel fails the first test at the block edges it crosses.
#include "cli/session.h"
#include "hostsim/media/sequence.h"
#include "ops/variant.h"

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

uint32_t roundTrip(uint32_t ycbcr) {
    const float y = static_cast<float>((ycbcr >> 24) & 0xFFu);
    const float cb = static_cast<float>((ycbcr >> 16) & 0xFFu) - 128.0f;
    const float cr = static_cast<float>((ycbcr >> 8) & 0xFFu) - 128.0f;
    const float r = static_cast<float>(truncateClamped(y + 1.402f * cr));
    const float g = static_cast<float>(truncateClamped(y - 0.344136f * cb - 0.714136f * cr));
    const float b = static_cast<float>(truncateClamped(y + 1.772f * cb));
    const auto outY = static_cast<uint32_t>(static_cast<int>(0.299f * r + 0.587f * g + 0.114f * b));
    const auto outCr = static_cast<uint32_t>(static_cast<int>(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f));
    const auto outCb = static_cast<uint32_t>(static_cast<int>(0.5f * b - (0.168736f * r + 0.331264f * g) + 128.0f));
    return outY << 24 | outCb << 16 | outCr << 8;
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

// How a field compares with the round trip of the picture it should be.
struct Comparison {
    long differing = 0;        // pixels not equal to the round trip
    long centresDiffering = 0; // block centres among them
    int largest = 0;           // largest difference of one sample
    int largestInside = 0;     // the same, two pixels or more from the frame's edge
    std::string firstCentre;   // where the first differing block centre lies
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
                const int d = std::abs(static_cast<int>((got >> shift) & 0xFFu) - static_cast<int>((want >> shift) & 0xFFu));
                c.largest = std::max(c.largest, d);
                if (x >= kEdge && y >= kEdge && x < size.width - kEdge && y < size.height - kEdge)
                    c.largestInside = std::max(c.largestInside, d);
            }
            if (isBlockCentre(x, y, size)) {
                if (c.centresDiffering == 0) c.firstCentre = std::to_string(x) + "," + std::to_string(y);
                ++c.centresDiffering;
            }
        }
    return c;
}

// ---- the library ------------------------------------------------------------

const OperatorVariant& variantOf(int op) {
    switch (op) {
    case 1: return vyn1Variant();
    case 2: return vyn2Variant();
    case 3: return vyn3Variant();
    case 4: return vyn4Variant();
    default: return vyn5Variant();
    }
}

struct SceneCase {
    int op;
    int scene;  // sceneNumber
    int second; // VYN2: secondSceneNumber; -1 otherwise
    std::string name() const {
        char text[48];
        if (second >= 0)
            std::snprintf(text, sizeof text, "vyn%d_%02d_then_%02d", op, scene + 1, second + 1);
        else
            std::snprintf(text, sizeof text, "vyn%d_%02d", op, scene + 1);
        return text;
    }
};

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
    cli::SessionInputs inputs;
    inputs.a = std::make_unique<hostsim::media::PictureClip>(a);
    inputs.b = std::make_unique<hostsim::media::PictureClip>(b);
    inputs.width = size.width;
    inputs.height = size.height;
    cli::Session session(variantOf(c.op), std::move(inputs));
    for (const Variation& v : kVariations) {
        cli::SessionSettings settings;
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
            std::printf("%s %dx%d %s %s: differing %ld centres %ld largest %d inside %d\n", c.name().c_str(), size.width,
                        size.height, v.name, index == 0 ? "first" : "last", r.differing, r.centresDiffering,
                        r.largest, r.largestInside);
            EXPECT_EQ(r.centresDiffering, 0) << "first at " << r.firstCentre;
            EXPECT_LE(r.largestInside, 1);
            if (!v.smoothing) EXPECT_LE(r.largest, 1);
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
