// command_test.cpp - vyn join and vyn render with real clips, run as a user
// runs them: the whole edit, its sound, every core, alpha, pipes, bad input
// and interruption.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/media/png_io.h"
#include "app/video/output.h"
#include "colour/ycbcr.h"
#include "tests/support/media_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/video/clips.h"
#include <png.h>

#ifndef VYN_EXECUTABLE
#error "VYN_EXECUTABLE names the vyn command under test"
#endif

namespace {

using ScratchDir = vyn::testing::TempDir;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

using vyn::testing::readText;
using vyn::testing::RunResult;

// vyn in `dir` with the built installation tree, or the tree `hostHome`
// when one is given; standard input from `input` (or /dev/null).
pid_t startVyn(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input = "",
               const std::string& hostHome = "") {
    return vyn::testing::startProgram(VYN_EXECUTABLE, dir, args, hostHome, input);
}

RunResult finishVyn(const ScratchDir& dir, pid_t child) { return vyn::testing::finishProgram(dir, child); }

RunResult runVyn(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input = "",
                 const std::string& hostHome = "") {
    return finishVyn(dir, startVyn(dir, args, input, hostHome));
}

// A PNG as R, G, B, A bytes.
std::vector<unsigned char> readRgba(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    return rgba;
}

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Lossless clips with a tone: A 2 s at 25 fps (440 Hz at 48 kHz), B 1.6 s
// (660 Hz at 44.1 kHz, so B's sound is resampled).
class Clips : public ::testing::Test {
protected:
    ScratchDir dir;
    std::vector<hostsim::Picture> a = vyn::testing::blockFrames(kWidth, kHeight, 50);
    std::vector<hostsim::Picture> b = vyn::testing::blockFrames(kWidth, kHeight, 40);

    void SetUp() override {
        vyn::testing::ClipSpec spec;
        spec.toneSeconds = 2.0;
        vyn::testing::makeClip(dir / "a.mkv", spec, a);
        spec.toneSeconds = 1.6;
        spec.toneRate = 44100;
        spec.toneHertz = 660;
        // B starts on another colour than A, so that A and B are told apart.
        std::rotate(b.begin(), b.begin() + 5, b.end());
        vyn::testing::makeClip(dir / "b.mkv", spec, b);
    }
};

// The whole edit: A up to the offset, the transition, the rest of B;
// continuous timestamps; the sound as long as the video and never silent.
TEST_F(Clips, JoinMakesTheWholeEdit) {
    // Unsmoothed, so that the transition's ends are the pictures themselves.
    const RunResult run = runVyn(
        dir, {"join", "a.mkv", "b.mkv", "-o", "out/j.mkv", "--jobs", "1", "--lighting", "none", "--smoothing", "off"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<hostsim::Picture> out = vyn::testing::decodeAll(dir / "out/j.mkv");
    // Default offset: the end of A (50 frames) minus 1 s (25 frames).
    ASSERT_EQ(out.size(), 25u + 40u);
    for (size_t i = 0; i < 25; ++i) EXPECT_EQ(out[i].pixels, a[i].pixels) << "frame " << i << " is A's";
    for (size_t i = 50; i < 65; ++i) EXPECT_EQ(out[i].pixels, b[i - 25].pixels) << "frame " << i << " is B's";
    // The transition's first field shows A's frame at the offset, its last B's last frame of the overlap.
    EXPECT_LT(vyn::testing::meanLumaDifference(out[25], a[25]), 2.0);
    EXPECT_GT(vyn::testing::meanLumaDifference(out[25], b[0]), 10.0);
    EXPECT_LT(vyn::testing::meanLumaDifference(out[49], b[24]), 2.0);
    EXPECT_GT(vyn::testing::meanLumaDifference(out[49], a[49]), 10.0);

    const vyn::testing::StreamFacts facts = vyn::testing::streamFacts(dir / "out/j.mkv");
    ASSERT_EQ(facts.videoPts.size(), 65u);
    const double frame = 1.0 / 25 / av_q2d(facts.videoTimeBase);
    for (size_t i = 0; i < facts.videoPts.size(); ++i)
        EXPECT_NEAR(static_cast<double>(facts.videoPts[i]), i * frame, 1.0) << "packet " << i;
    ASSERT_EQ(facts.audioRate, 48000);
    EXPECT_NEAR(static_cast<double>(facts.audioSamples), 2.6 * 48000, 48000 / 25.0);
    // Continuity: every 10 ms of the sound carries the tones (a gap or a
    // jump would show as silence or as a window far louder than a tone).
    const size_t window = 480;
    for (size_t at = 0; at + window <= facts.audio.size(); at += window) {
        double energy = 0;
        for (size_t i = at; i < at + window; ++i) energy += facts.audio[i] * facts.audio[i];
        const double rms = std::sqrt(energy / window);
        EXPECT_GT(rms, 0.15) << "at " << at / 48000.0 << " s";
        EXPECT_LT(rms, 0.45) << "at " << at / 48000.0 << " s";
    }
}

// An offset given: A's frames up to it, and the length is offset + B.
TEST_F(Clips, OffsetAndDurationPlaceTheTransition) {
    const RunResult run = runVyn(dir, {"join", "a.mkv", "b.mkv", "-o", "j.mkv", "--jobs", "1", "--offset", "0.4",
                                       "--duration", "0.2", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet says nothing";
    const std::vector<hostsim::Picture> out = vyn::testing::decodeAll(dir / "j.mkv");
    ASSERT_EQ(out.size(), 10u + 40u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i].pixels, a[i].pixels) << "frame " << i;
    for (size_t i = 15; i < 50; ++i) EXPECT_EQ(out[i].pixels, b[i - 10].pixels) << "frame " << i;
}

// A clip with a gap in its timestamps is joined by its times: the frame
// before the gap is held over it, and the gap counts in A's length.
TEST_F(Clips, JoinFollowsTheTimestampsOfA) {
    vyn::testing::ClipSpec spec;
    spec.toneSeconds = 2.2;
    for (int64_t i = 0; i < 50; ++i) spec.pts.push_back(i < 10 ? i : i + 5); // 0.2 s missing after frame 9
    vyn::testing::makeClip(dir / "gap.mkv", spec, a);
    const RunResult run = runVyn(dir, {"join", "gap.mkv", "b.mkv", "-o", "j.mkv", "--jobs", "2", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<hostsim::Picture> out = vyn::testing::decodeAll(dir / "j.mkv");
    // A lasts 55 frames: the offset is 30, then B's 40.
    ASSERT_EQ(out.size(), 30u + 40u);
    for (size_t i = 0; i < 30; ++i) {
        const size_t shown = i < 10 ? i : i < 15 ? 9 : i - 5;
        EXPECT_EQ(out[i].pixels, a[shown].pixels) << "frame " << i << " shows A's frame " << shown;
    }
    for (size_t i = 55; i < 70; ++i) EXPECT_EQ(out[i].pixels, b[i - 30].pixels) << "frame " << i;
    const vyn::testing::StreamFacts facts = vyn::testing::streamFacts(dir / "j.mkv");
    EXPECT_NEAR(static_cast<double>(facts.audioSamples), 2.8 * 48000, 48000 / 25.0);
}

// Several worker processes give the very bytes of one: with the offset
// found at A's end or given (A's and B's frames then decoded side by side),
// with alpha, and into the host's own writer.
TEST_F(Clips, JobsGiveTheSameBytesAsOne) {
    const struct {
        const char* name;
        const char* output;
        std::vector<std::string> flags;
    } cases[] = {
        {"default offset", "mkv", {}},
        {"offset given", "mkv", {"--offset", "0.4", "--duration", "0.6"}},
        {"alpha", "mkv", {"--alpha", "--offset", "1.2", "--duration", "0.8"}},
        {"Y4M", "y4m", {"--offset", "0", "--duration", "1.6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first;
        for (const char* jobs : {"1", "4"}) {
            const std::string out = std::string("j") + jobs + "." + c.output;
            std::vector<std::string> args = {"join", "a.mkv", "b.mkv", "-o", out, "--jobs", jobs, "--quiet"};
            args.insert(args.end(), c.flags.begin(), c.flags.end());
            const RunResult run = runVyn(dir, args);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string bytes = readText(dir / out);
            EXPECT_GT(bytes.size(), size_t{kWidth * kHeight});
            if (first.empty()) first = bytes;
            else EXPECT_TRUE(bytes == first) << "--jobs " << jobs;
        }
    }
}

// --preset NAME starts every worker from the saved settings, as the same
// flags given directly would; the encoder's speed is --encoder-preset.
TEST_F(Clips, JoinStartsFromASavedPreset) {
    const std::string tree = dir / "tree";
    std::filesystem::copy(VYN_BUILT_HOSTHOME, tree, std::filesystem::copy_options::recursive);
    const std::vector<std::string> settings = {"--lighting", "none", "--mirror", "x", "--scene", "3"};
    std::vector<std::string> save = {"preset", "save", "vyn4", "look"};
    save.insert(save.end(), settings.begin(), settings.end());
    ASSERT_EQ(runVyn(dir, save, "", tree).status, 0);

    std::vector<std::string> direct = {"join", "a.mkv", "b.mkv", "-o", "direct.mkv", "--quiet", "--jobs", "1"};
    direct.insert(direct.end(), settings.begin(), settings.end());
    ASSERT_EQ(runVyn(dir, direct, "", tree).status, 0);
    for (const char* jobs : {"1", "2"}) {
        const RunResult run = runVyn(dir,
                                     {"join", "a.mkv", "b.mkv", "-o", std::string("preset") + jobs + ".mkv", "--quiet",
                                      "--jobs", jobs, "--preset", "look", "--encoder-preset", "fast"},
                                     "", tree);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readText(dir / (std::string("preset") + jobs + ".mkv")) == readText(dir / "direct.mkv"))
            << "--jobs " << jobs;
    }
    const RunResult missing = runVyn(dir, {"join", "a.mkv", "b.mkv", "-o", "none.mkv", "--preset", "nosuch"}, "", tree);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no preset 'nosuch'"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.mkv"));
}

// B of another size and rate is converted to A's, and the command says so.
TEST_F(Clips, OtherSizeAndRateAreConvertedAndSaid) {
    vyn::testing::ClipSpec spec;
    spec.rate = {50, 1};
    vyn::testing::makeClip(dir / "b50.mkv", spec, vyn::testing::blockFrames(32, 24, 40)); // 0.8 s
    const RunResult run = runVyn(dir, {"join", "a.mkv", "b50.mkv", "-o", "j.mkv", "--jobs", "2", "--duration", "0.4"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("B is 32x24, scaled to A's 64x48"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("B is 50 fps, converted to A's 25 fps"), std::string::npos) << run.err;
    vyn::video::ClipInfo info;
    const std::vector<hostsim::Picture> out = vyn::testing::decodeAll(dir / "j.mkv", &info);
    EXPECT_EQ(out.size(), 40u + 20u); // offset 2 s - 0.4 s, then B's 0.8 s at 25 fps
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(av_cmp_q(info.rate, AVRational{25, 1}), 0);
}

// Clips that cannot be joined are refused with one line, and nothing is written.
TEST_F(Clips, JoinRefusesWhatItCannotDo) {
    vyn::testing::writeBytes(dir / "still.png", vyn::testing::makeRgbPng(2, 2, std::vector<unsigned char>(12, 90)));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"transition longer than B", {"a.mkv", "b.mkv", "--duration", "1.8"}, "is shorter than the transition"},
        {"offset past A", {"a.mkv", "b.mkv", "--offset", "1.5"}, "ends before the transition does"},
        {"still picture", {"still.png", "b.mkv"}, "is a still picture"},
        {"alpha into mp4", {"a.mkv", "b.mkv", "--alpha", "-o", "out/t.mp4"}, "carries no alpha"},
        {"vyn1 alpha", {"a.mkv", "b.mkv", "--op", "vyn1", "--alpha"}, "cannot be made transparent"},
        {"render's flag", {"a.mkv", "b.mkv", "--frames", "3"}, "--frames is a flag of vyn render"},
        // The operator cannot start without its texture: in this process and in a worker.
        {"operator fails", {"a.mkv", "b.mkv", "--background", "texture", "--texture", "no.png", "--jobs", "1"},
         "vyn4 could not initialise"},
        {"operator fails in a worker",
         {"a.mkv", "b.mkv", "--background", "texture", "--texture", "no.png", "--jobs", "3"},
         "vyn4 could not initialise"},
        // The encoder is opened while the first fields are under way.
        {"encoder refuses", {"a.mkv", "b.mkv", "--crf", "60", "-o", "out/t.mp4", "--jobs", "1"}, "H.264 takes --crf 0..51"},
        {"encoder refuses, workers", {"a.mkv", "b.mkv", "--crf", "60", "-o", "out/t.mp4", "--jobs", "3"},
         "H.264 takes --crf 0..51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"join"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(args.begin(), args.end(), "-o") == args.end()) args.insert(args.end(), {"-o", "out/t.mkv"});
        const RunResult run = runVyn(dir, args);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1).rfind("vyn: ", 0), 0u) << run.err;
        EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "output left behind";
    }
}

// Inputs from standard input, a named pipe, /dev/fd/N and an image
// sequence; the pixel aspect
// of A carried into the output.
TEST_F(Clips, PipesAndAspectReachTheOutput) {
    vyn::testing::ClipSpec spec;
    spec.muxer = "yuv4mpegpipe";
    spec.codec = "wrapped_avframe";
    spec.aspect = {4, 3};
    vyn::testing::makeClip(dir / "a.y4m", spec, vyn::testing::blockFrames(kWidth, kHeight, 3));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::thread feeder([&] {
        std::ifstream in(dir / "a.y4m", std::ios::binary);
        std::ofstream fifo(dir / "fifo", std::ios::binary);
        fifo << in.rdbuf();
    });
    const RunResult fromFifo = runVyn(dir, {"render", "vyn4", "--a", "fifo", "--frames", "3", "-o", "f.mkv"});
    feeder.join();
    EXPECT_EQ(fromFifo.status, 0) << fromFifo.err;
    const RunResult fromStdin =
        runVyn(dir, {"render", "vyn4", "--a", "-", "--frames", "3", "-o", "s.y4m"}, dir / "a.y4m");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    const RunResult fromFd =
        runVyn(dir, {"render", "vyn4", "--b", "/dev/fd/0", "--frames", "3", "-o", "d.mkv"}, dir / "a.y4m");
    EXPECT_EQ(fromFd.status, 0) << fromFd.err;
    // An image sequence written by one render is a clip for the next.
    ASSERT_EQ(runVyn(dir, {"render", "vyn4", "--frames", "3", "--size", "64x48", "-o", "seq_%02d.png"}).status, 0);
    const RunResult fromSequence =
        runVyn(dir, {"render", "vyn4", "--a", "seq_%02d.png", "--frames", "3", "-o", "q.mkv"});
    EXPECT_EQ(fromSequence.status, 0) << fromSequence.err;
    EXPECT_EQ(vyn::testing::decodeAll(dir / "q.mkv").size(), 3u);
    vyn::video::ClipInfo info;
    EXPECT_EQ(vyn::testing::decodeAll(dir / "f.mkv", &info).size(), 3u);
    EXPECT_NEAR(av_q2d(info.aspect), 4.0 / 3.0, 0.01);
    EXPECT_NE(readText(dir / "s.y4m").find(" A4:3 "), std::string::npos);
}

// --format puts an encoded clip on standard output, read here through a
// pipe as it is written: the whole edit, each frame on its own time (no
// frame shifted or doubled by the encoders' delays), the sound as long as
// the video. A format the name contradicts, or none known, is a usage error.
TEST_F(Clips, StandardOutputCarriesEncodedClips) {
    const struct {
        const char* format;
        double tolerance; // mean Y difference from A's and B's frames (1.3 to 1.4 measured; a
                          // frame off by one is 80 away)
    } cases[] = {{"mp4", 3.0}, {"mov", 3.0}, {"mkv", 0.0}, {"webm", 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string pipe = dir / ".stdout"; // where the child's standard output goes
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const pid_t child = startVyn(dir, {"join", "a.mkv", "b.mkv", "-o", "-", "--format", c.format, "--jobs", "1",
                                           "--quiet", "--lighting", "none", "--smoothing", "off"});
        std::vector<hostsim::Picture> out;
        std::vector<float> sound;
        std::string failure;
        try {
            vyn::video::MediaReader reader(pipe, true, 1);
            vyn::video::FrameTimeline timeline(reader, {25, 1});
            vyn::video::ToPicture convert(kWidth, kHeight);
            for (int64_t slot = 0; const AVFrame* frame = timeline.at(slot); ++slot) {
                out.emplace_back();
                convert.convert(*frame, out.back());
            }
            reader.readToEnd();
            sound = reader.audio();
            EXPECT_EQ(reader.audioFormat().channels, 2);
            EXPECT_EQ(reader.audioFormat().sampleRate, 48000);
        } catch (const vyn::video::MediaError& error) {
            failure = error.what();
        }
        ::unlink(pipe.c_str()); // read; nothing for finishVyn to collect there
        const RunResult run = finishVyn(dir, child);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(failure, "");
        ASSERT_EQ(out.size(), 65u);
        for (size_t i = 0; i < 25; ++i)
            EXPECT_LE(vyn::testing::meanLumaDifference(out[i], a[i]), c.tolerance) << "frame " << i;
        for (size_t i = 50; i < 65; ++i)
            EXPECT_LE(vyn::testing::meanLumaDifference(out[i], b[i - 25]), c.tolerance) << "frame " << i;
        EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 48000, 2.6, 1.0 / 25);
    }
    const RunResult other = runVyn(dir, {"join", "a.mkv", "b.mkv", "-o", "j.mkv", "--format", "mp4"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("--format mp4 does not match 'j.mkv'"), std::string::npos) << other.err;
    const RunResult unknown = runVyn(dir, {"render", "vyn4", "-o", "-", "--format", "avi"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--format takes mp4, mov, mkv, webm or y4m, not 'avi'"), std::string::npos)
        << unknown.err;
    EXPECT_FALSE(vyn::testing::exists(dir / "j.mkv"));
}

// Y4M on standard output is 4:2:0 for the encoders that read pipes; a file
// keeps 4:4:4.
TEST_F(Clips, Y4mOnStandardOutputIs420) {
    const RunResult piped = runVyn(dir, {"render", "vyn4", "--frames", "2", "--size", "64x48", "-o", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
    EXPECT_EQ(piped.out.substr(0, header.size()), header);
    EXPECT_EQ(piped.out.size(), header.size() + 2 * (6 + 64 * 48 * 3 / 2));
    std::ofstream(dir / "piped.y4m", std::ios::binary) << piped.out;
    EXPECT_EQ(vyn::testing::decodeAll(dir / "piped.y4m").size(), 2u);
    ASSERT_EQ(runVyn(dir, {"render", "vyn4", "--frames", "2", "--size", "64x48", "-o", "file.y4m"}).status, 0);
    EXPECT_NE(readText(dir / "file.y4m").find(" C444 "), std::string::npos);
}

// A and B of different rates are refused by render, which cannot convert them.
TEST_F(Clips, RenderRefusesMixedRates) {
    vyn::testing::ClipSpec spec;
    spec.rate = {30, 1};
    vyn::testing::makeClip(dir / "b30.mkv", spec, vyn::testing::blockFrames(kWidth, kHeight, 3));
    const RunResult run = runVyn(dir, {"render", "vyn4", "--a", "a.mkv", "--b", "b30.mkv", "-o", "out/t.mkv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("A is 25 fps but B is 30 fps"), std::string::npos) << run.err;
    EXPECT_EQ(lines(run.err), 1) << run.err;
    EXPECT_FALSE(vyn::testing::exists(dir / "out"));
}

// Bad inputs of the command: one line, no output.
TEST_F(Clips, BadClipsGiveOneLineAndNoOutput) {
    std::ofstream(dir / "text.mp4") << "not a video at all\n";
    const std::string good = readText(dir / "a.mkv");
    std::ofstream(dir / "truncated.mkv", std::ios::binary) << good.substr(0, 300);
    std::ofstream(dir / "empty.y4m") << "YUV4MPEG2 W64 H48 F25:1 C444\n";
    for (const char* name : {"text.mp4", "truncated.mkv", "empty.y4m"}) {
        for (const char* command : {"render", "join"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            const std::vector<std::string> args =
                std::string(command) == "render"
                    ? std::vector<std::string>{"render", "vyn4", "--a", name, "-o", "out/t.mkv"}
                    : std::vector<std::string>{"join", name, "b.mkv", "-o", "out/t.mkv"};
            const RunResult run = runVyn(dir, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
            EXPECT_EQ(lines(run.err), 1) << run.err;
            EXPECT_FALSE(vyn::testing::exists(dir / "out"));
        }
    }
}

// Alpha: the output over the background colour is the plain render within
// 1 level, a covered pixel is opaque, and the scene's edges are partly
// transparent somewhere.
TEST_F(Clips, AlphaOverTheBackgroundIsThePlainRender) {
    const std::vector<std::string> common = {
        "render",  "vyn4",        "--a", "a.mkv", "--b", "b.mkv", "--frames", "6", "--background-colour",
        "#000000", "--smoothing", "4"};
    std::vector<std::string> plain = common, alpha = common;
    plain.insert(plain.end(), {"-o", "p_%02d.png"});
    alpha.insert(alpha.end(), {"--alpha", "-o", "a_%02d.png"});
    ASSERT_EQ(runVyn(dir, plain).status, 0);
    const RunResult run = runVyn(dir, alpha);
    ASSERT_EQ(run.status, 0) << run.err;
    int partial = 0;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", f);
        const std::vector<unsigned char> rgba = readRgba(dir / (std::string("a_") + name));
        const std::vector<unsigned char> plainField = readRgba(dir / (std::string("p_") + name));
        ASSERT_EQ(rgba.size(), plainField.size());
        ASSERT_EQ(rgba.size(), size_t{4} * kWidth * kHeight);
        int worst = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const unsigned char* q = &rgba[i];
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs((q[c] * q[3] + 127) / 255 - plainField[i + c]));
            partial += q[3] > 0 && q[3] < 255;
        }
        EXPECT_LE(worst, 1);
        // The first field shows A over the whole frame.
        if (f == 0) {
            EXPECT_EQ(rgba[(24 * kWidth + 32) * 4 + 3], 255);
        }
    }
    EXPECT_GT(partial, 0) << "smoothed or uncovered pixels are partly transparent";
    const RunResult textured =
        runVyn(dir, {"render", "vyn4", "--alpha", "--background", "texture", "--texture", "x.png", "-o", "t.png"});
    EXPECT_EQ(textured.status, 2);
    EXPECT_NE(textured.err.find("--alpha"), std::string::npos) << textured.err;
}

// Alpha through VP9 and FFV1, read back by the media layer (VP9 through
// libvpx's decoder, which the reader picks for a stream with alpha). FFV1's
// R'G'B'A is the PNG's exactly. VP9 is lossy (crf 31, chroma 4:2:0), so its
// covered pixels are held to the error of the same render through VP9
// without alpha, and its alpha plane to the PNG's within a level on average.
TEST_F(Clips, AlphaReadsBackFromWebmAndMkv) {
    const std::vector<std::string> common = {"render", "vyn4", "--a", "a.mkv", "--b", "b.mkv", "--frames", "6",
                                             "--smoothing", "4", "--background-colour", "#000000"};
    for (const char* out : {"a_%02d.png", "alpha.webm", "alpha.mkv", "p_%02d.png", "plain.webm"}) {
        std::vector<std::string> args = common;
        if (out[0] == 'a') args.push_back("--alpha");
        args.insert(args.end(), {"-o", out});
        const RunResult run = runVyn(dir, args);
        ASSERT_EQ(run.status, 0) << out << ": " << run.err;
    }
    vyn::video::MediaReader webm(dir / "alpha.webm", false, 1), mkv(dir / "alpha.mkv", false, 1),
        plainWebm(dir / "plain.webm", false, 1);
    EXPECT_EQ(webm.info().format, AV_PIX_FMT_YUVA420P);
    vyn::video::ToPicture convert(kWidth, kHeight);
    hostsim::Picture picture;
    double alphaError = 0, colourError = 0, plainError = 0;
    int colourSamples = 0, farAlpha = 0, opaque = 0, clear = 0;
    const auto difference = [](const vyn::testing::Rgb& c, const unsigned char* p) {
        return std::abs(c.r - p[0]) + std::abs(c.g - p[1]) + std::abs(c.b - p[2]);
    };
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", f);
        const std::vector<unsigned char> png = readRgba(dir / (std::string("a_") + name));
        const std::vector<unsigned char> plainPng = readRgba(dir / (std::string("p_") + name));
        ASSERT_EQ(png.size(), size_t{4} * kWidth * kHeight);
        ASSERT_EQ(plainPng.size(), png.size());

        const vyn::video::FramePtr lossless = mkv.nextFrame();
        ASSERT_TRUE(lossless);
        ASSERT_EQ(lossless->format, AV_PIX_FMT_BGRA);
        std::vector<unsigned char> rgba(png.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* q = lossless->data[0] + y * lossless->linesize[0] + 4 * x;
                unsigned char* p = &rgba[4 * (static_cast<size_t>(y) * kWidth + x)];
                p[0] = q[2], p[1] = q[1], p[2] = q[0], p[3] = q[3];
            }
        EXPECT_TRUE(rgba == png) << "FFV1 keeps the R'G'B'A of the PNG";

        const vyn::video::FramePtr lossy = webm.nextFrame();
        const vyn::video::FramePtr plain = plainWebm.nextFrame();
        ASSERT_TRUE(lossy && plain);
        ASSERT_EQ(lossy->format, AV_PIX_FMT_YUVA420P) << "the alpha plane is decoded";
        convert.convert(*lossy, picture);
        const std::vector<vyn::testing::Rgb> colours = vyn::testing::toRgb(picture);
        convert.convert(*plain, picture);
        const std::vector<vyn::testing::Rgb> plainColours = vyn::testing::toRgb(picture);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                const int alpha = png[4 * i + 3];
                const int error = std::abs(lossy->data[3][y * lossy->linesize[3] + x] - alpha);
                alphaError += error;
                farAlpha += error > 16;
                opaque += alpha == 255;
                clear += alpha == 0;
                if (alpha == 255) {
                    colourError += difference(colours[i], &png[4 * i]);
                    plainError += difference(plainColours[i], &plainPng[4 * i]);
                    colourSamples += 3;
                }
            }
    }
    EXPECT_FALSE(webm.nextFrame());
    const double pixels = 6.0 * kWidth * kHeight;
    ASSERT_GT(opaque, pixels / 4);
    ASSERT_GT(clear, 0);
    EXPECT_LT(alphaError / pixels, 1.0);
    EXPECT_LT(farAlpha, pixels / 100) << "alpha more than 16 levels off, at sharp edges only";
    const double colourMean = colourError / colourSamples, plainMean = plainError / colourSamples;
    EXPECT_LT(colourMean, plainMean * 1.25 + 0.5) << "alpha adds no error of its own to the colours";
    EXPECT_LT(plainMean, 8.0);
}

// A picture that passes the operator (field 0 of a scene that starts on A)
// comes out of 8-bit H.264 and ProRes within 2 levels of what the operator
// handed back (the lossless output), from BT.709 limited and BT.601 full
// sources; and that is within 3 levels of what went in (the operators'
// own conversions truncate). Large blocks, so that only colours count.
TEST_F(Clips, FieldZeroKeepsItsColoursThroughRealCodecs) {
    constexpr int w = 192, h = 128, block = 32;
    const std::vector<vyn::testing::Rgb> original = vyn::testing::blockPicture(w, h, 0, block);
    const std::vector<hostsim::Picture> frames(2, vyn::testing::toWords(original, w, h));
    const struct {
        const char* name;
        vyn::testing::ClipSpec spec;
    } sources[] = {
        {"in709.mp4",
         {"mp4",
          "libx264",
          AV_PIX_FMT_YUV420P,
          {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT},
          {25, 1},
          {1, 1},
          0}},
        {"in601.mp4",
         {"mp4",
          "libx264",
          AV_PIX_FMT_YUVJ420P,
          {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AVCHROMA_LOC_CENTER},
          {25, 1},
          {1, 1},
          0}},
    };
    for (const auto& source : sources) {
        vyn::testing::makeClip(dir / source.name, source.spec, frames);
        std::vector<vyn::testing::Rgb> handedBack;
        for (const char* out : {"out.mkv", "out.mp4", "out.mov"}) {
            SCOPED_TRACE(std::string(source.name) + " -> " + out);
            const RunResult run = runVyn(dir, {"render", "vyn4", "--a", source.name, "--b", source.name, "--frames",
                                               "5", "--lighting", "none", "--crf", "0", "-o", out});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<hostsim::Picture> fields = vyn::testing::decodeAll(dir / out);
            ASSERT_EQ(fields.size(), 5u);
            const std::vector<vyn::testing::Rgb> field = vyn::testing::toRgb(fields[0]);
            if (handedBack.empty()) {
                handedBack = field;
                EXPECT_LE(vyn::testing::largestBlockDifference(field, original, w, 8, block), 3);
            } else {
                EXPECT_LE(vyn::testing::largestBlockDifference(field, handedBack, w, 8, block), 2);
            }
        }
    }
}

// vyn join smooths edges 4 x 4 unless told, as vyn render does.
TEST_F(Clips, JoinSmoothsEdgesByDefault) {
    const auto join = [&](const std::string& out, std::vector<std::string> flags) {
        std::vector<std::string> args = {"join", "a.mkv", "b.mkv", "-o", out, "--jobs", "1", "--quiet"};
        args.insert(args.end(), flags.begin(), flags.end());
        const RunResult run = runVyn(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return vyn::testing::decodeAll(dir / out);
    };
    const std::vector<hostsim::Picture> byDefault = join("d.mkv", {});
    const std::vector<hostsim::Picture> four = join("4.mkv", {"--smoothing", "4"});
    const std::vector<hostsim::Picture> off = join("off.mkv", {"--smoothing", "off"});
    ASSERT_EQ(byDefault.size(), 65u);
    ASSERT_EQ(four.size(), byDefault.size());
    ASSERT_EQ(off.size(), byDefault.size());
    size_t differing = 0;
    for (size_t i = 0; i < byDefault.size(); ++i) {
        EXPECT_EQ(byDefault[i].pixels, four[i].pixels) << "frame " << i;
        differing += byDefault[i].pixels != off[i].pixels;
    }
    EXPECT_GT(differing, 0u) << "smoothing shows in the transition";
}

// Ctrl-C stops the command, removes what it wrote and says so.
TEST_F(Clips, InterruptRemovesThePartialOutput) {
    const pid_t child =
        startVyn(dir, {"render", "vyn4", "--frames", "100000", "--size", "64x48", "-o", "out/long.mkv"});
    // Wait for the partial file beside the output, then interrupt.
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        for (const std::string& name : dir.entries("out"))
            started |= name.find("long.mkv.partial") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    ::kill(child, SIGINT);
    const RunResult run = finishVyn(dir, child);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "partial output or its directory left behind";
}

// Clips longer than the muxer's interleaving window, joined onto standard
// output: the sound comes in the stream alongside the frames (a player that
// reads the stream as it arrives has it in time), and is the crossfade of
// A's and B's sound sample for sample. A's sound ends inside the transition
// and B's before B does, so both run out into silence.
// Without --jobs, join starts a worker per core it may run on: under
// taskset or a container's CPU set that is fewer than the machine has.
TEST(JoinJobs, DefaultIsTheCoresTheProcessMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    ScratchDir dir;
    for (size_t n : {size_t{1}, size_t{2}}) {
        if (n > cpus.size()) break;
        SCOPED_TRACE(n);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
        // The child started below inherits this thread's CPU set.
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        const RunResult help = runVyn(dir, {"join", "--help"});
        ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("may use, here " + std::to_string(n) + ")"), std::string::npos) << help.out;
    }
}

TEST(LongClips, SoundIsInterleavedWithTheFramesAndExact) {
    ScratchDir dir;
    vyn::testing::ClipSpec spec;
    // Still pictures, so that H.264 places keyframes no closer than its
    // 10 s default (moving blocks make every frame one).
    spec.blank = true;
    spec.toneSeconds = 11.0;
    vyn::testing::makeClip(dir / "a.mkv", spec, vyn::testing::blockFrames(16, 16, 300));
    spec.toneSeconds = 10.0;
    spec.toneRate = 44100;
    spec.toneHertz = 660;
    vyn::testing::makeClip(dir / "b.mkv", spec, vyn::testing::blockFrames(16, 16, 275));
    constexpr int64_t kOffsetFrames = 263, kFieldCount = 25, kTotal = kOffsetFrames + 275; // 10.52 s, 1 s

    // What the edit's sound is: A's, crossfaded linearly into B's
    // (resampled to A's rate as the reader does), as long as the video.
    std::vector<float> soundA, soundB;
    vyn::video::AudioFormat format;
    {
        vyn::video::MediaReader a(dir / "a.mkv", true, 1), b(dir / "b.mkv", true, 1);
        format = vyn::video::MediaWriter::audioFormatFor("x.mkv", a.info().audio);
        a.setAudioFormat(format);
        b.setAudioFormat(format);
        a.readToEnd();
        b.readToEnd();
        soundA = a.audio();
        soundB = b.audio();
    }
    ASSERT_EQ(format.sampleRate, 48000);
    const int ch = format.channels;
    const int64_t offset = kOffsetFrames * 48000 / 25, fade = kFieldCount * 48000 / 25, total = kTotal * 48000 / 25;
    std::vector<float> expected(static_cast<size_t>(total));
    for (int64_t s = 0; s < total; ++s) {
        const int64_t sb = s - offset;
        const float av = s * ch < static_cast<int64_t>(soundA.size()) ? soundA[static_cast<size_t>(s * ch)] : 0.0f;
        const float bv = sb >= 0 && sb * ch < static_cast<int64_t>(soundB.size()) ? soundB[static_cast<size_t>(sb * ch)] : 0.0f;
        const float t = static_cast<float>((static_cast<double>(sb) + 0.5) / static_cast<double>(fade));
        expected[static_cast<size_t>(s)] = s < offset ? av : sb < fade ? av * (1.0f - t) + bv * t : bv;
    }

    const struct {
        const char* format;
        const char* jobs;
        bool exact; // FLAC: the 16-bit quantisation only; AAC is lossy
    } cases[] = {{"mkv", "1", true}, {"mkv", "3", true}, {"mp4", "2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " --jobs " + c.jobs);
        const RunResult run = runVyn(dir, {"join", "a.mkv", "b.mkv", "-o", "-", "--format", c.format, "--offset",
                                           "10.52", "--duration", "1", "--jobs", c.jobs, "--quiet"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string path = dir / (std::string("out.") + c.format);
        {
            std::ofstream file(path, std::ios::binary);
            file << run.out;
        }
        vyn::testing::StreamFacts facts = vyn::testing::streamFacts(path);
        ASSERT_EQ(facts.videoFrames, kTotal);
        // In the order of the bytes of the stream (a fragment's packets are
        // read by time, but arrive frames first), no sound packet lags more
        // than a second behind the frames before it, and the sound starts
        // before 12 s of video.
        auto& packets = facts.packets;
        for (const auto& p : packets) ASSERT_GE(p.position, 0);
        std::stable_sort(packets.begin(), packets.end(),
                         [](const auto& x, const auto& y) { return x.position < y.position; });
        double lastVideo = 0;
        size_t firstSound = packets.size(), soundPackets = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            if (!p.audio) {
                lastVideo = std::max(lastVideo, p.seconds);
                continue;
            }
            ++soundPackets;
            if (firstSound == packets.size()) firstSound = i;
            EXPECT_GT(p.seconds, lastVideo - 1.0) << "sound packet " << i << " at " << p.seconds
                                                  << " s comes after the frame at " << lastVideo << " s";
        }
        EXPECT_GT(soundPackets, 20u);
        ASSERT_LT(firstSound, packets.size());
        EXPECT_LT(firstSound, 300u) << "the sound begins after the first 12 s of frames";
        ASSERT_EQ(facts.audioRate, 48000);
        if (!c.exact) {
            EXPECT_NEAR(static_cast<double>(facts.audioSamples), static_cast<double>(total), 2048.0);
            continue;
        }
        ASSERT_EQ(facts.audio.size(), expected.size());
        size_t off = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::fabs(facts.audio[i] - expected[i]) > 1.0f / 32768.0f && off++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << facts.audio[i] << ", the crossfade gives " << expected[i];
        EXPECT_EQ(off, 0u);
        // Silence after B's sound ends, and the tones in the middle of the transition.
        const auto loudest = [&](int64_t from, int64_t to) {
            float most = 0;
            for (int64_t i = from; i < to; ++i) most = std::max(most, std::fabs(facts.audio[static_cast<size_t>(i)]));
            return most;
        };
        EXPECT_EQ(loudest(total - 24000, total), 0.0f);
        EXPECT_GT(loudest(offset, offset + fade), 0.1f);
    }
}

} // namespace
