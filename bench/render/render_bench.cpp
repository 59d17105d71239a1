// One field of about 500 triangles: a 16 x 16-cell picture quad filling the
// frame at rest (512 triangles) and three tilted 2 x 2-cell tiles in front
// (24 triangles), with picture faces on both pictures. Each iteration does
// what the pipeline does around the renderer for one field: background into
// the frame, depth and mask cleared, renderScene, then smoothEdges when the
// factor is not 0. NEAREST=1 in the environment samples nearest texels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "engine/render/renderer.h"
#include "tests/render/render_fixture.h"

namespace {

using vyn::testing::Placement;
using vyn::testing::TestFrame;
using vyn::testing::TestScene;

std::vector<uint32_t> picture(int width, int height, uint32_t seed) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>((x * 255 / width) | (y * 255 / height) << 8 | ((x ^ y ^ seed) & 0xFF) << 16);
        }
    }
    return pixels;
}

TestScene benchScene() {
    TestScene scene;
    std::vector<vyn::ModelPoint> points;
    std::vector<vyn::Face> faces;
    vyn::testing::addPictureQuad(points, faces, 16, 1.44f, 1.152f, 0.0f, 1);
    scene.add("objects/picture.hlw", std::move(points), std::move(faces));
    const Placement tiles[] = {
        {.px = 0.8f, .py = 0.4f, .pz = 0.8f, .ry = 0.6f, .rx = 0.3f, .rz = 0.2f, .sx = 0.3f, .sy = 0.3f},
        {.px = -0.7f, .py = -0.3f, .pz = 1.0f, .ry = -0.9f, .rx = -0.4f, .rz = -0.3f, .sx = 0.35f, .sy = 0.35f},
        {.px = 0.1f, .py = -0.5f, .pz = 1.2f, .ry = 0.2f, .rx = 1.1f, .rz = 0.7f, .sx = 0.4f, .sy = 0.25f},
    };
    int surface = 2;
    for (const Placement& p : tiles) {
        std::vector<vyn::ModelPoint> tilePoints;
        std::vector<vyn::Face> tileFaces;
        vyn::testing::addPictureQuad(tilePoints, tileFaces, 2, 1.44f, 1.152f, 0.0f, surface);
        surface = surface == 2 ? 0 : 2;
        scene.add("objects/tile.hlw", std::move(tilePoints), std::move(tileFaces), p);
    }
    return scene;
}

// The frame, pictures and scene of one resolution, built once.
struct BenchField {
    BenchField(int width, int height)
        : frame(std::make_unique<TestFrame>(width, height, 0x00202830)), a(picture(width, height, 0x35)),
          b(picture(width, height, 0xA7)), scene(benchScene()) {
        TestFrame& f = *frame;
        f.setSlot(1, a.data(), width, height);
        f.setSlot(2, b.data(), width, height);
        for (int s : {0, 3, 4, 5}) f.fillColourSlot(s, 0x00C08040);
        f.scenes[0] = scene.scene();
        f.scenes[0].time = 0.0f;
        f.state.drawBackFaces = false;
        f.state.bilinear = std::getenv("NEAREST") == nullptr;
        f.state.lightBothSides = false;
        f.state.lightStrength = 1.9;
        f.state.lightLevels[0] = f.state.lightLevels[1] = f.state.lightLevels[2] = 92.0;
        f.state.lightPoint = {0.0, 2.88, 8.37};
        f.state.progress = 0.5;
        f.recordPass();
    }
    std::unique_ptr<TestFrame> frame;
    std::vector<uint32_t> a, b;
    TestScene scene;
};

BenchField& field(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<BenchField>> fields;
    auto& slot = fields[{width, height}];
    if (!slot) slot = std::make_unique<BenchField>(width, height);
    return *slot;
}

void renderFieldWith(benchmark::State& state, void (*smooth)(vyn::RenderState&)) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    BenchField& bench = field(width, height);
    TestFrame& f = *bench.frame;
    f.state.lightingMode = static_cast<int>(state.range(2));
    f.state.smoothingFactor = static_cast<int>(state.range(3));
    int64_t refined = 0;
    for (auto _ : state) {
        std::copy(f.background.begin(), f.background.end(), f.frame.begin());
        std::fill(f.depth.begin(), f.depth.end(), 0.0f);
        std::fill(f.mask.begin(), f.mask.end(), 0);
        vyn::renderScene(f.state, 0, false, false);
        if (f.state.smoothingFactor != 0) smooth(f.state);
        benchmark::DoNotOptimize(f.frame.data());
        benchmark::ClobberMemory();
    }
    for (size_t p = 0; p < f.mask.size(); ++p) refined += f.mask[p] == 0xFF;
    state.counters["marked"] = static_cast<double>(refined);
}

void renderField(benchmark::State& state) { renderFieldWith(state, vyn::smoothEdges); }

// The smoothing pass that renders every tile with renderScene, for comparison.
void renderFieldReferenceSmoothing(benchmark::State& state) { renderFieldWith(state, vyn::smoothEdgesReference); }

// The span loop alone: the scene drawn over a cleared depth buffer with
// bilinear sampling, by each loop (0 scalar, 1 vector) and light mode, at
// 1080p and at a size whose buffers stay in the caches. The
// frame keeps what the previous iteration drew; only the depth decides.
// Most of the picture quad faces away from the light; spans_lit lights both
// sides, so that every pixel of mode 2 takes the light's whole arithmetic.
void drawSpans(benchmark::State& state, int lightingMode, bool bothSides) {
    BenchField& bench = field(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    TestFrame& f = *bench.frame;
    const vyn::SpanLoop before = vyn::spanLoop();
    if (!vyn::setSpanLoop(state.range(0) == 0 ? vyn::SpanLoop::scalar : vyn::SpanLoop::vector)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    f.state.lightingMode = lightingMode;
    f.state.lightBothSides = bothSides;
    f.state.smoothingFactor = 0;
    for (auto _ : state) {
        std::fill(f.depth.begin(), f.depth.end(), 0.0f);
        vyn::renderScene(f.state, 0, false, false);
        benchmark::DoNotOptimize(f.frame.data());
        benchmark::ClobberMemory();
    }
    f.state.lightBothSides = false;
    vyn::setSpanLoop(before);
}

void spanLoop(benchmark::State& state) { drawSpans(state, static_cast<int>(state.range(1)), false); }

void litSpanLoop(benchmark::State& state) { drawSpans(state, 2, true); }

void fullHd(benchmark::internal::Benchmark* b) {
    for (int light : {0, 1, 2}) {
        for (int smoothing : {0, 4, 8, 16}) b->Args({1920, 1080, light, smoothing});
    }
}

void ultraHd(benchmark::internal::Benchmark* b) {
    for (int light : {0, 1, 2}) {
        for (int smoothing : {0, 4}) b->Args({3840, 2160, light, smoothing});
    }
}

BENCHMARK(spanLoop)
    ->Name("spans/loop/light/width/height")
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1920}, {1080}})
    ->ArgsProduct({{0, 1}, {0, 2}, {480}, {270}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(litSpanLoop)
    ->Name("spans_lit/loop/light/width/height")
    ->ArgsProduct({{0, 1}, {2}, {1920}, {1080}})
    ->ArgsProduct({{0, 1}, {2}, {480}, {270}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(renderField)
    ->Name("field_1920x1080/light/smoothing")
    ->Apply(fullHd)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(renderFieldReferenceSmoothing)
    ->Name("field_1920x1080_reference_smoothing/light/smoothing")
    ->Args({1920, 1080, 0, 4})
    ->Args({1920, 1080, 2, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(renderField)
    ->Name("field_3840x2160/light/smoothing")
    ->Apply(ultraHd)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
