// The conversions of `vyn join` on one 1080p frame: a decoded H.264 frame
// (BT.709, limited range, 4:2:0) to the operators' words, and the words back
// to the encoder's frame of the same format. The frames hold gradients with
// noise, as camera pictures do, so that no table or branch sees one value.
#include <benchmark/benchmark.h>

#include <cstdint>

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
