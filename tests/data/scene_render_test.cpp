// The scene library rendered by the real operators: every scene of every
// operator, at 160 x 128, through the same session that vyn render and vyn
// sheet use, between its ends (the ends themselves: scene_ends_test.cpp).
// The pictures are smooth gradients, so that a picture that is still in
// place shows as such within a few levels.
#include "app/media/sequence.h"
#include "app/session.h"
#include "colour/ycbcr.h"
#include "ops/variant.h"
#include "tests/data/library_cases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vyn {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 128;
constexpr uint32_t kFields = 41;   // field 4k is progress k / 10
constexpr int kLevels = 3;         // tolerance per Y'CbCr sample
constexpr double kDrawn = 0.05;    // share that must differ from the background between
constexpr double kChanging = 0.10; // share that must differ from A and from B at half-way

// A guard against a scene that makes the renderer crawl (a huge number of
// tiny triangles, geometry that explodes near the viewer), not a benchmark.
#ifdef VYN_UNDER_SANITIZER
constexpr double kFieldSeconds = 20.0;
#else
constexpr double kFieldSeconds = 2.0;
#endif

hostsim::Picture gradient(bool incoming) {
    hostsim::Picture p;
    p.width = kWidth;
    p.height = kHeight;
    p.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double u = static_cast<double>(x) / (kWidth - 1);
            const double v = static_cast<double>(y) / (kHeight - 1);
            // A: red grows to the right, green downward; B: blue grows
            // downward and red to the left. Both stay well away from the
            // black background.
            const double r = incoming ? 230 - 150 * u : 40 + 190 * u;
            const double g = incoming ? 90 + 60 * v : 50 + 160 * v;
            const double b = incoming ? 60 + 170 * v : 170 - 90 * u;
            p.at(x, y) = bgrToYcbcr(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
        }
    return p;
}

const hostsim::Picture& pictureA() {
    static const hostsim::Picture a = gradient(false);
    return a;
}
const hostsim::Picture& pictureB() {
    static const hostsim::Picture b = gradient(true);
    return b;
}

bool close(uint32_t p, uint32_t q) {
    for (const int shift : {8, 16, 24}) {
        const int a = static_cast<int>((p >> shift) & 0xFFu);
        const int b = static_cast<int>((q >> shift) & 0xFFu);
        if (a - b > kLevels || b - a > kLevels) return false;
    }
    return true;
}

// Share of the pixels of `field` within kLevels of `reference`.
double matching(const hostsim::Picture& field, const hostsim::Picture& reference) {
    size_t n = 0;
    size_t all = 0;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            n += close(field.at(x, y), reference.at(x, y)) ? 1 : 0;
            ++all;
        }
    return static_cast<double>(n) / static_cast<double>(all);
}

// The field an operator draws when no object covers anything: the outgoing
// picture for VYN1, else the background colour as the pipeline converts it.
hostsim::Picture backgroundOnly(const OperatorVariant& variant) {
    if (variant.pipeline.background == BackgroundRule::outgoingPicture) return pictureA();
    uint32_t colour = 0;
    for (const SettingDefault& d : variant.settings.defaults)
        if (d.offset == variant.settings.offsets[static_cast<int>(Setting::backgroundColour)]) colour = d.value;
    const Bgr bgr = ycbcrToBgr(colour);
    hostsim::Picture p = pictureA();
    for (uint32_t& word : p.pixels) word = bgrToYcbcr(bgr.blue, bgr.green, bgr.red);
    return p;
}

using test::SceneCase;
using test::variantOf;

class RenderedScene : public testing::TestWithParam<SceneCase> {
protected:
    static void SetUpTestSuite() { ::setenv("HOSTHOME", VYN_TEST_HOSTHOME, 1); }

    // Renders field `index` of kFields and checks the time it took.
    hostsim::Picture field(app::Session& session, uint32_t index) {
        const auto start = std::chrono::steady_clock::now();
        hostsim::Picture picture = session.renderField(kFields, index);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, kFieldSeconds) << "field " << index << " took " << seconds << " s";
        return picture;
    }
};

// With the operators' defaults, every scene shows something other than the
// background between its ends, and half-way neither of the two pictures.
TEST_P(RenderedScene, DrawsSomethingBetweenTheEnds) {
    const SceneCase& c = GetParam();
    const OperatorVariant& variant = variantOf(c.op);
    app::SessionInputs inputs;
    inputs.a = std::make_unique<vyn::app::media::PictureClip>(pictureA());
    inputs.b = std::make_unique<vyn::app::media::PictureClip>(pictureB());
    inputs.width = kWidth;
    inputs.height = kHeight;
    app::Session session(variant, std::move(inputs));
    app::SessionSettings settings;
    settings.words[Setting::sceneNumber] = static_cast<uint32_t>(c.scene);
    if (c.second >= 0) settings.words[Setting::secondSceneNumber] = static_cast<uint32_t>(c.second);
    session.apply(settings);
    session.initialise(kFields);

    // A sheet that turns over passes edge-on through the viewer's eye for an
    // instant, so one sample of the middle may be (nearly) empty; two are a
    // scene that leaves the frame empty for a tenth of the transition or
    // more.
    const hostsim::Picture background = backgroundOnly(variant);
    std::vector<uint32_t> empty;
    for (uint32_t index = 8; index <= 32; index += 4) {
        const hostsim::Picture between = field(session, index);
        if (matching(between, background) > 1.0 - kDrawn) empty.push_back(index);
        if (index == 20) {
            EXPECT_LE(matching(between, pictureA()), 1.0 - kChanging) << "half-way and still picture A";
            EXPECT_LE(matching(between, pictureB()), 1.0 - kChanging) << "half-way and already picture B";
        }
    }
    EXPECT_LE(empty.size(), 1u) << "fields showing only the background: " << testing::PrintToString(empty);
}

std::vector<SceneCase> everyScene() {
    std::vector<SceneCase> cases;
    for (const int op : {1, 3, 4, 5})
        for (int k = 0; k < variantOf(op).sceneCount; ++k) cases.push_back({op, k, -1});
    // VYN2 plays VYN1's scenes: each scene against itself and against the next.
    const int count = variantOf(2).sceneCount;
    for (int k = 0; k < count; ++k) {
        cases.push_back({2, k, k});
        cases.push_back({2, k, (k + 1) % count});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, RenderedScene, testing::ValuesIn(everyScene()),
                         [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name(); });

} // namespace
} // namespace vyn
