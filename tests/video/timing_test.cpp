// timing_test.cpp - clips followed by their timestamps: frames at a fixed
// rate (repeated, dropped, held over gaps and late starts), and sound placed
// where its timestamps put it.
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
}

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

// A clip (FFV1 in NUT, 25 fps) whose sound, MP2 at 48 kHz, is a tone in
// stereo for its first half and in mono for the second: the decoder's
// frames change their channel layout mid-stream.
void makeClipWithChangingSound(const std::string& path, const std::vector<hostsim::Picture>& frames) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "nut", path.c_str()), "muxer");
    OutputPtr out(raw);
    const AVCodec* ffv1 = avcodec_find_encoder_by_name("ffv1");
    CodecPtr video(avcodec_alloc_context3(ffv1));
    video->width = kWidth;
    video->height = kHeight;
    video->pix_fmt = AV_PIX_FMT_YUV444P;
    video->time_base = {1, 25};
    check(avcodec_open2(video.get(), ffv1, nullptr), "video encoder");
    AVStream* vs = avformat_new_stream(out.get(), nullptr);
    check(avcodec_parameters_from_context(vs->codecpar, video.get()), "video stream");
    vs->time_base = video->time_base;

    const AVCodec* mp2 = avcodec_find_encoder_by_name("mp2");
    CodecPtr sound[2];
    for (int c = 0; c < 2; ++c) {
        sound[c].reset(avcodec_alloc_context3(mp2));
        sound[c]->sample_rate = 48000;
        sound[c]->sample_fmt = AV_SAMPLE_FMT_S16;
        sound[c]->bit_rate = 128000;
        sound[c]->time_base = {1, 48000};
        av_channel_layout_default(&sound[c]->ch_layout, 2 - c);
        check(avcodec_open2(sound[c].get(), mp2, nullptr), "sound encoder");
    }
    AVStream* as = avformat_new_stream(out.get(), nullptr);
    check(avcodec_parameters_from_context(as->codecpar, sound[0].get()), "sound stream");
    as->time_base = {1, 48000};
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
    check(avformat_write_header(out.get(), nullptr), "header");

    PacketPtr packet = newPacket();
    const auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), c->time_base, s->time_base);
            packet->stream_index = s->index;
            check(av_interleaved_write_frame(out.get(), packet.get()), "write");
        }
    };
    FromPicture convert(kWidth, kHeight, AV_PIX_FMT_YUV444P, {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, {}});
    for (size_t i = 0; i < frames.size(); ++i) {
        FramePtr frame = convert.convert(frames[i]);
        frame->pts = static_cast<int64_t>(i);
        check(avcodec_send_frame(video.get(), frame.get()), "encode");
        drain(video.get(), vs);
    }
    check(avcodec_send_frame(video.get(), nullptr), "flush");
    drain(video.get(), vs);
    const int64_t half = 48000 * static_cast<int64_t>(frames.size()) / 25 / 2;
    for (int c = 0; c < 2; ++c) {
        AVCodecContext* encoder = sound[c].get();
        const int channels = encoder->ch_layout.nb_channels;
        for (int64_t at = c * half; at < (c + 1) * half; at += encoder->frame_size) {
            FramePtr frame = newFrame();
            frame->nb_samples = encoder->frame_size;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = 48000;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            check(av_frame_get_buffer(frame.get(), 0), "sound buffer");
            auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int k = 0; k < channels; ++k)
                    samples[i * channels + k] = static_cast<int16_t>(16000 * std::sin(0.0576 * double(at + i)));
            frame->pts = at;
            check(avcodec_send_frame(encoder, frame.get()), "encode sound");
            drain(encoder, as);
        }
        check(avcodec_send_frame(encoder, nullptr), "flush sound");
        drain(encoder, as);
    }
    check(av_write_trailer(out.get()), "trailer");
}

// Sound whose channel layout changes mid-stream is converted on from the
// change (the resampler is set up again for the new layout), not read as
// if it still had the old one.
TEST(MediaReader, SoundThatChangesItsLayoutReadsOn) {
    ScratchDir dir;
    makeClipWithChangingSound(dir / "changing.nut", vyn::testing::blockFrames(kWidth, kHeight, 25));
    MediaReader reader(dir / "changing.nut", true, 1);
    ASSERT_EQ(reader.info().audio.channels, 2);
    reader.readToEnd();
    ASSERT_EQ(reader.audioFormat().channels, 2);
    const std::vector<float>& sound = reader.audio();
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 48000, 1.0, 0.05);
    // The tone (amplitude 0.49) in both channels: in stereo, then mono
    // mixed to both at -3 dB, as a mono clip's sound is.
    for (const double at : {0.1, 0.3, 0.6, 0.8}) {
        SCOPED_TRACE(at);
        const size_t from = 2 * static_cast<size_t>(at * 48000);
        ASSERT_LE(from + 2 * 4800, sound.size());
        for (size_t channel = 0; channel < 2; ++channel) {
            double energy = 0;
            for (size_t i = from + channel; i < from + 2 * 4800; i += 2) energy += double{sound[i]} * sound[i];
            const double expected = 0.49 / std::sqrt(2.0) * (at < 0.5 ? 1.0 : std::sqrt(0.5));
            EXPECT_NEAR(std::sqrt(energy / 4800), expected, 0.02) << "channel " << channel;
        }
    }
}

} // namespace
