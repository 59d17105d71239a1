// The conversions of `vyn join` on one 1080p frame: a decoded H.264 frame
// (BT.709, limited range, 4:2:0) to the operators' words, and the words back
// to the encoder's frame of the same format. The frames hold gradients with
// noise, as camera pictures do, so that no table or branch sees one value.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "app/video/convert.h"

namespace {

using namespace vyn::video;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

uint32_t noise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

FramePtr decodedFrame() {
    FramePtr frame = newFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->chroma_location = AVCHROMA_LOC_LEFT;
    uint32_t state = 1;
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? kWidth : kWidth / 2, h = p == 0 ? kHeight : kHeight / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int base = p == 0 ? 16 + (x * 219) / w : 16 + ((x + y) * 224) / (w + h);
                frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(base + (noise(state) & 7));
            }
    }
    return frame;
}

void toPicture(benchmark::State& state) {
    const FramePtr frame = decodedFrame();
    ToPicture convert(kWidth, kHeight);
    hostsim::Picture picture;
    for (auto _ : state) {
        convert.convert(*frame, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(toPicture)->Unit(benchmark::kMillisecond);

// A 4:4:4 BT.601 frame as Y4M clips give it (limited range, range 0; full
// range, range 1) of W x H to words, against a copy of the same frame's
// planes in the same run (vsCopy: the conversion's time as a multiple of the
// copy's). At 1920 x 1080 both are bound by the memory; the small frame's
// planes and words stay in the caches.
void toPicture444(benchmark::State& state) {
    const bool full = state.range(0) == 1;
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    FramePtr frame = newFrame(AV_PIX_FMT_YUV444P, width, height);
    frame->colorspace = AVCOL_SPC_BT470BG;
    frame->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    uint32_t noiseState = 1;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[p][y * frame->linesize[p] + x] =
                    static_cast<uint8_t>(16 + (x * 219) / width + (noise(noiseState) & 7));
    FramePtr copy = newFrame(AV_PIX_FMT_YUV444P, width, height);
    ToPicture convert(width, height);
    std::vector<uint32_t> words(static_cast<size_t>(width) * height);
    double converting = 0, copying = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        convert.convert(*frame, words.data());
        benchmark::DoNotOptimize(words.data());
        const auto middle = std::chrono::steady_clock::now();
        av_frame_copy(copy.get(), frame.get());
        benchmark::DoNotOptimize(copy->data[0]);
        const auto end = std::chrono::steady_clock::now();
        converting += std::chrono::duration<double>(middle - start).count();
        copying += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["vsCopy"] = converting / copying;
}
BENCHMARK(toPicture444)
    ->Args({0, 1920, 1080})
    ->Args({1, 1920, 1080})
    ->Args({0, 320, 180})
    ->Args({1, 320, 180})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void fromPicture(benchmark::State& state) {
    const FramePtr frame = decodedFrame();
    hostsim::Picture picture;
    ToPicture(kWidth, kHeight).convert(*frame, picture);
    FromPicture convert(kWidth, kHeight, AV_PIX_FMT_YUV420P,
                        ColourTags{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT});
    for (auto _ : state) {
        FramePtr out = convert.convert(picture);
        benchmark::DoNotOptimize(out->data[0]);
    }
}
BENCHMARK(fromPicture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
