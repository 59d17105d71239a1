// Every scene of the installation tree rendered by its operator (linked
// statically) with both span loops, the vector one and the scalar one, at
// several sizes, smoothing factors, light modes and mirror modes (with per-
// pixel light also with the vector loop's exact light formulas alone): the
// fields must agree byte for byte.
#include "engine/render/renderer.h"
#include "tests/frame/operator_harness.h"

#include <cstdlib>
#include <limits>

namespace vyn::testing {
namespace {

struct LoopCase {
    int width, height;
    uint32_t smoothingChoice; // 0 off, 1 four, 2 eight samples per side
    uint32_t lighting;        // 0 none, 1 per triangle, 2 per pixel
    uint32_t mirror;
};

constexpr LoopCase kCases[] = {
    {96, 72, 0, 2, 0}, {123, 77, 1, 2, 1}, {160, 120, 0, 1, 3}, {57, 43, 2, 2, 2}, {200, 150, 0, 0, 0},
};
constexpr uint32_t kFields = 41;
constexpr uint32_t kFieldsShown[] = {6, 21, 38};

class SpanLoops : public OperatorTest {
protected:
    void TearDown() override {
        setSpanLoop(before_);
        setQuickLightBoundScale(1.0);
        OperatorTest::TearDown();
    }

    // The fields of scene `scene` under `c`, drawn by `loop`.
    std::vector<hostsim::Picture> renderWith(SpanLoop loop, int scene, const LoopCase& c) {
        EXPECT_TRUE(setSpanLoop(loop));
        fields.clear();
        hostsim::setFieldSize(c.width, c.height);
        hostsim::setClip(0, hostsim::stillClip(patternPicture(c.width, c.height, 3)));
        hostsim::setClip(1, hostsim::stillClip(patternPicture(c.width, c.height, 71)));
        setSetting(Setting::sceneNumber, static_cast<uint32_t>(scene));
        if (has(Setting::secondSceneNumber))
            setSetting(Setting::secondSceneNumber, static_cast<uint32_t>((scene + 1) % op().sceneCount));
        setSetting(Setting::lightingMode, c.lighting);
        setSetting(Setting::mirrorMode, c.mirror);
        if (has(Setting::secondMirrorMode)) setSetting(Setting::secondMirrorMode, 3 - c.mirror);
        setSetting(Setting::lightPosition, static_cast<uint32_t>(scene % 9));
        state().choice.current = c.smoothingChoice;
        EXPECT_EQ(initialise(), 0) << "scene " << scene;
        for (uint32_t field : kFieldsShown) EXPECT_EQ(render(kFields, field), 0);
        release();
        return fields;
    }

    SpanLoop before_ = spanLoop();
};

TEST_F(SpanLoops, VectorAndScalarLoopsDrawTheSameFields) {
    if (!setSpanLoop(SpanLoop::vector)) GTEST_SKIP() << "this processor has no AVX2";
    setenv("HOSTHOME", VYN_TEST_HOSTHOME, 1);
    for (int scene = 0; scene < op().sceneCount; ++scene) {
        for (const LoopCase& c : kCases) {
            SCOPED_TRACE(::testing::Message()
                         << "scene " << scene << ", " << c.width << "x" << c.height << ", smoothing choice "
                         << c.smoothingChoice << ", lighting " << c.lighting << ", mirror " << c.mirror);
            const std::vector<hostsim::Picture> scalar = renderWith(SpanLoop::scalar, scene, c);
            const std::vector<hostsim::Picture> vector = renderWith(SpanLoop::vector, scene, c);
            ASSERT_EQ(scalar.size(), std::size(kFieldsShown));
            ASSERT_EQ(vector.size(), scalar.size());
            for (size_t f = 0; f < scalar.size(); ++f) {
                EXPECT_TRUE(vector[f].pixels == scalar[f].pixels) << "field " << kFieldsShown[f];
            }
            if (c.lighting != 2) continue;
            // The vector loop's per-pixel light with every pixel on the
            // exact formulas, as a group the quick bound leaves undecided.
            setQuickLightBoundScale(std::numeric_limits<double>::infinity());
            const std::vector<hostsim::Picture> exact = renderWith(SpanLoop::vector, scene, c);
            setQuickLightBoundScale(1.0);
            ASSERT_EQ(exact.size(), scalar.size());
            for (size_t f = 0; f < scalar.size(); ++f) {
                EXPECT_TRUE(exact[f].pixels == scalar[f].pixels) << "exact light, field " << kFieldsShown[f];
            }
        }
    }
}

} // namespace
} // namespace vyn::testing
