// timing_test.cpp - clips followed by their timestamps: frames at a fixed
// rate (repeated, dropped, held over gaps and late starts), and sound placed
// where its timestamps put it.
#include <gtest/gtest.h>

#include <cmath>

#include "app/video/reader.h"
#include "tests/support/temp_dir.h"
#include "tests/video/clips.h"

namespace {

using namespace vyn::video;
using ScratchDir = vyn::testing::TempDir;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Which of `frames` each slot of the timeline at `rate` shows (the clip is
// lossless, so a decoded frame equals the one it was made from).
std::vector<int> shownFrames(const std::string& path, AVRational rate,
                             const std::vector<hostsim::Picture>& frames) {
    MediaReader reader(path, false, 1);
    FrameTimeline timeline(reader, rate);
    ToPicture convert(kWidth, kHeight);
    hostsim::Picture picture;
    std::vector<int> shown;
    for (int64_t slot = 0; const AVFrame* frame = timeline.at(slot); ++slot) {
        convert.convert(*frame, picture);
        const auto match = std::find_if(frames.begin(), frames.end(),
                                        [&](const hostsim::Picture& p) { return p.pixels == picture.pixels; });
        shown.push_back(match == frames.end() ? -1 : static_cast<int>(match - frames.begin()));
        if (slot > 1000) break;
    }
    return shown;
}

// Constant-rate clips in containers of every time base: every frame once,
// in order, at their own rate, and each twice at double the rate. (A
// container's rounded timestamps must not move a frame off its slot.)
TEST(FrameTimeline, ConstantRateClipsGiveEveryFrameOnce) {
    ScratchDir dir;
    const std::vector<hostsim::Picture> frames = vyn::testing::blockFrames(kWidth, kHeight, 7);
    const struct {
        const char* name;
        vyn::testing::ClipSpec spec;
    } cases[] = {
        {"ntsc.mkv", {"matroska", "ffv1", AV_PIX_FMT_YUV444P, {}, {30000, 1001}}},
        {"film.mkv", {"matroska", "ffv1", AV_PIX_FMT_YUV444P, {}, {24000, 1001}}},
        {"pal.mp4", {"mp4", "libx264", AV_PIX_FMT_YUV420P, {}, {25, 1}}},
        {"ntsc.webm", {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, {}, {30000, 1001}}},
        {"ntsc.y4m", {"yuv4mpegpipe", "wrapped_avframe", AV_PIX_FMT_YUV444P, {}, {30000, 1001}}},
        {"fifty.nut", {"nut", "ffv1", AV_PIX_FMT_YUV444P, {}, {50, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vyn::testing::makeClip(dir / c.name, c.spec, frames);
        for (const int factor : {1, 2}) {
            MediaReader reader(dir / c.name, false, 1);
            FrameTimeline timeline(reader, av_mul_q(reader.info().rate, AVRational{factor, 1}));
            std::vector<int64_t> numbers;
            for (int64_t slot = 0; timeline.at(slot) && slot < 100; ++slot) numbers.push_back(timeline.frameNumber());
            std::vector<int64_t> expected;
            for (int64_t slot = 0; slot < 7 * factor; ++slot) expected.push_back(slot / factor + 1);
            EXPECT_EQ(numbers, expected) << "at " << factor << " x the clip's rate";
        }
    }
}

// Frames at uneven times, shown at 25 fps: each slot shows the last frame
// whose time has come, a gap holds the frame before it, frames closer than
// a slot are dropped, and a clip that starts late starts at its first frame.
TEST(FrameTimeline, FramesFollowTheirTimestamps) {
    ScratchDir dir;
    const std::vector<hostsim::Picture> frames = vyn::testing::blockFrames(kWidth, kHeight, 5);
    const struct {
        const char* name;
        std::vector<int64_t> pts; // in 1/100 s
        std::vector<int> shown;   // at 25 fps (4/100 s a slot)
    } cases[] = {
        {"even", {0, 4, 8, 12, 16}, {0, 1, 2, 3, 4}},
        {"uneven", {0, 4, 12, 14, 20}, {0, 1, 1, 2, 3, 4}},
        {"gap", {0, 4, 8, 28, 32}, {0, 1, 2, 2, 2, 2, 2, 3, 4}},
        {"denser", {0, 2, 4, 6, 8}, {0, 2, 4}},
        {"late start", {100, 104, 108, 112, 116}, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vyn::testing::ClipSpec spec;
        spec.pts = c.pts;
        spec.timeBase = {1, 100};
        const std::string path = dir / (std::string(c.name) + ".mkv");
        vyn::testing::makeClip(path, spec, frames);
        EXPECT_EQ(shownFrames(path, {25, 1}, frames), c.shown);
    }
}

double rms(const std::vector<float>& sound, size_t from, size_t to) {
    double energy = 0;
    for (size_t i = from; i < to; i += 2) energy += double{sound[i]} * sound[i];
    return std::sqrt(energy / static_cast<double>((to - from) / 2));
}

// Sound and video that start at different times stay in step: video that
// starts after the sound holds its first frame until its time, sound that
// starts after the video is preceded by silence.
TEST(MediaReader, SoundAndVideoKeepTheirStartTimes) {
    ScratchDir dir;
    const std::vector<hostsim::Picture> frames = vyn::testing::blockFrames(kWidth, kHeight, 10);
    constexpr int rate = 48000;

    vyn::testing::ClipSpec lateVideo;
    lateVideo.toneSeconds = 1.4;
    for (int64_t i = 0; i < 10; ++i) lateVideo.pts.push_back(10 + i); // from 0.4 s at 25 fps
    vyn::testing::makeClip(dir / "late_video.mkv", lateVideo, frames);
    std::vector<int> expected(10, 0);
    for (int i = 0; i < 10; ++i) expected.push_back(i);
    EXPECT_EQ(shownFrames(dir / "late_video.mkv", {25, 1}, frames), expected);
    {
        MediaReader reader(dir / "late_video.mkv", true, 1);
        reader.readToEnd();
        const std::vector<float>& sound = reader.audio();
        EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / rate, 1.4, 0.001);
        EXPECT_GT(rms(sound, 0, 2 * rate / 10), 0.3) << "the sound starts at once";
    }

    // A sound encoder's priming puts the sound's first timestamp a few
    // milliseconds before the video's: that shifts no frame off its slot.
    vyn::testing::ClipSpec primed;
    primed.toneSeconds = 0.4;
    primed.timeBase = {1, 1000};
    for (int64_t i = 0; i < 10; ++i) primed.pts.push_back(7 + 40 * i);
    vyn::testing::makeClip(dir / "primed.mkv", primed, frames);
    EXPECT_EQ(shownFrames(dir / "primed.mkv", {25, 1}, frames), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    vyn::testing::ClipSpec lateSound;
    lateSound.toneSeconds = 0.5;
    lateSound.toneStart = 0.5;
    vyn::testing::makeClip(dir / "late_sound.mkv", lateSound, frames);
    MediaReader reader(dir / "late_sound.mkv", true, 1);
    reader.readToEnd();
    const std::vector<float>& sound = reader.audio();
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / rate, 1.0, 0.001);
    EXPECT_EQ(rms(sound, 0, 2 * (rate / 2 - 1)), 0.0) << "silence until the sound's time";
    EXPECT_GT(rms(sound, 2 * (rate / 2), 2 * (rate / 2 + rate / 10)), 0.3) << "the tone from 0.5 s";
    EXPECT_EQ(shownFrames(dir / "late_sound.mkv", {25, 1}, frames), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

} // namespace
