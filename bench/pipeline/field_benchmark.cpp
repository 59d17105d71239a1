// One background-only field through the render command, at three frame
// sizes, next to plain streaming loops over the same pixels: a copy and a
// Y'CbCr -> blue-green-red -> Y'CbCr conversion of W x H words. The counters
// vsCopy and vsConvert give the field's time as a multiple of each. The same
// for a field whose scene holds one small picture quad at rest, drawn into
// about a quarter of the frame's rows: what the pipeline's clears, fill and
// output cost around a scene that leaves most of the frame alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "colour/ycbcr.h"
#include "colour/ycbcr_rows.h"
#include "engine/scene/file_writers.h"
#include "frame/entry_points.h"
#include "host/hostop.h"
#include "host/hostopcommon.h"
#include "hostsim/host.h"

namespace {

using Clock = std::chrono::steady_clock;

hostsim::Picture solid(int w, int h, uint32_t pixel) {
    hostsim::Picture p;
    p.width = w;
    p.height = h;
    p.pixels.assign(static_cast<std::size_t>(w) * h, pixel);
    return p;
}

enum class SceneKind { empty, smallQuad };

// A quad of picture A at rest, at 0.4 of the size that covers two thirds of
// the frame's height.
void writeSmallQuadScene(const std::filesystem::path& vyn) {
    namespace writers = vyn::writers;
    writers::ObjectData quad;
    quad.points = {{-0.72f, -0.576f, 0.0f}, {0.72f, -0.576f, 0.0f}, {0.72f, 0.576f, 0.0f}, {-0.72f, 0.576f, 0.0f}};
    quad.faces = {writers::makeFace(0, 1, 2, 1, {1, 1, 0, 1, 0, 0}), writers::makeFace(0, 2, 3, 1, {1, 1, 0, 0, 1, 0})};
    std::filesystem::create_directories(vyn / "objects");
    writers::writeFile((vyn / "objects/quad.hlw").string(), writers::encodeObject(quad));
    writers::SceneRecordData record = writers::restingRecord("objects/quad.hlw");
    record.tracks[vyn::kObjectScaleX] = writers::constantTrack(0.4f);
    record.tracks[vyn::kObjectScaleY] = writers::constantTrack(0.4f);
    const writers::SceneRecordData records[] = {record};
    writers::writeFile((vyn / "scenes/vyn4_01.sce").string(), writers::encodeScene(records));
}

// An installation directory with scene 1 of the operator as `kind` says.
std::filesystem::path makeHome(SceneKind kind) {
    char pattern[] = "/tmp/vyn-bench-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    std::filesystem::create_directories(home / "programs/vyn/scenes");
    if (kind == SceneKind::smallQuad) writeSmallQuadScene(home / "programs/vyn");
    else std::ofstream(home / "programs/vyn/scenes/vyn4_01.sce", std::ios::binary).put('\0');
    setenv("HOSTHOME", home.c_str(), 1);
    return home;
}

template <typename Loop>
double bestSeconds(Loop loop) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        loop();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

void convertLoop(const uint32_t* in, uint32_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = vyn::bgrWordToYcbcr(vyn::ycbcrToBgrWord(in[i], 0));
}

void fieldAgainstLoops(benchmark::State& state, SceneKind kind) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const std::size_t count = static_cast<std::size_t>(w) * h;

    hostsim::reset();
    const std::filesystem::path home = makeHome(kind);
    hostsim::setFieldSize(w, h);
    hostsim::setClip(0, hostsim::stillClip(solid(w, h, 0xB4649600u)));
    hostsim::setClip(1, hostsim::stillClip(solid(w, h, 0x3CAA5A00u)));
    hostsim::setFieldSink([](const hostsim::Picture&) { return 0; });
    GetOperatorInfo();
    ActionMessage init{};
    init.command = COMMAND_INITIALISE;
    if (OperatorAction(&init) != 0) {
        state.SkipWithError("initialise failed");
        return;
    }

    std::vector<uint32_t> in(count, 0xB4649600u), out(count);
    const double copySeconds = bestSeconds([&] {
        std::memcpy(out.data(), in.data(), count * 4);
        benchmark::DoNotOptimize(out.data());
    });
    const auto convertOnce = [&] {
        const auto t0 = Clock::now();
        convertLoop(in.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    convertOnce();

    ActionMessage render{};
    render.command = COMMAND_RENDER;
    render.fieldCount = 50;
    // The first field touches the working buffers for the first time.
    OperatorAction(&render);
    // The conversion loop runs once after every field, so that both see the
    // same load on a shared machine: vsConvert is the ratio of their sums.
    double fieldSeconds = 0.0;
    double convertSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(OperatorAction(&render));
        fieldSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        render.fieldIndex = (render.fieldIndex + 1) % 50;
        state.PauseTiming();
        convertSeconds += convertOnce();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double perField = fieldSeconds / iterations;
    state.counters["vsCopy"] = perField / copySeconds;
    state.counters["vsConvert"] = fieldSeconds / convertSeconds;
    state.counters["convert_ms"] = convertSeconds / iterations * 1e3;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count) * 4);

    ActionMessage release{};
    release.command = COMMAND_RELEASE;
    OperatorAction(&release);
    hostsim::reset();
    std::filesystem::remove_all(home);
}

void BM_BackgroundField(benchmark::State& state) { fieldAgainstLoops(state, SceneKind::empty); }

void BM_SmallQuadField(benchmark::State& state) { fieldAgainstLoops(state, SceneKind::smallQuad); }

// The stand-in host's part of a field alone: fields A and B handed out, B
// released, A taken back (and converted by the host into its picture).
void BM_HostServicesOnly(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    hostsim::reset();
    hostsim::setFieldSize(w, h);
    hostsim::setClip(0, hostsim::stillClip(solid(w, h, 0xB4649600u)));
    hostsim::setClip(1, hostsim::stillClip(solid(w, h, 0x3CAA5A00u)));
    hostsim::setFieldSink([](const hostsim::Picture&) { return 0; });
    for (auto _ : state) {
        OpImage* a = opGetField(0, 0);
        OpImage* b = opGetField(1, 0);
        opFreeImage(b);
        benchmark::DoNotOptimize(opPutField(a));
    }
    hostsim::reset();
}

// The row conversions of the pipeline next to the single-pixel loops and a
// copy over the same W x H words, in one run: inVsPixel and outVsPixel are
// the row loop's time as a fraction of the pixel loop's, inVsCopy and
// outVsCopy as a multiple of the copy's.
void BM_ConversionRows(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1));
    std::vector<uint32_t> in(count), out(count);
    for (std::size_t i = 0; i < count; ++i) in[i] = static_cast<uint32_t>(i * 2654435761u);
    double copy = 0, pixelIn = 0, rowIn = 0, pixelOut = 0, rowOut = 0;
    for (auto _ : state) {
        copy = bestSeconds([&] {
            std::memcpy(out.data(), in.data(), count * 4);
            benchmark::DoNotOptimize(out.data());
        });
        pixelIn = bestSeconds([&] {
            for (std::size_t i = 0; i < count; ++i) out[i] = vyn::ycbcrToBgrWord(in[i], in[i] >> 24);
            benchmark::DoNotOptimize(out.data());
        });
        rowIn = bestSeconds([&] {
            vyn::ycbcrRowToBgr<vyn::SpareByte::luma>(in.data(), out.data(), count);
            benchmark::DoNotOptimize(out.data());
        });
        pixelOut = bestSeconds([&] {
            for (std::size_t i = 0; i < count; ++i) out[i] = vyn::bgrWordToYcbcr(in[i]);
            benchmark::DoNotOptimize(out.data());
        });
        rowOut = bestSeconds([&] {
            vyn::bgrRowToYcbcr(in.data(), out.data(), count);
            benchmark::DoNotOptimize(out.data());
        });
    }
    state.counters["inVsPixel"] = rowIn / pixelIn;
    state.counters["outVsPixel"] = rowOut / pixelOut;
    state.counters["inVsCopy"] = rowIn / copy;
    state.counters["outVsCopy"] = rowOut / copy;
}

BENCHMARK(BM_ConversionRows)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_HostServicesOnly)
    ->Args({720, 576})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_BackgroundField)
    ->Args({720, 576})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

BENCHMARK(BM_SmallQuadField)
    ->Args({720, 576})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
