// media_test.cpp - the media layer over FFmpeg: every output format read
// back, colours through real codecs, and the range rule of Y4M.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/video/clip.h"
#include "app/video/output.h"
#include "app/video/reader.h"
#include "app/video/writer.h"
#include "colour/ycbcr.h"
#include "tests/support/media_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/video/clips.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using namespace vyn::video;
using ScratchDir = vyn::testing::TempDir;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct StreamTags {
    AVPixelFormat format;
    AVColorSpace matrix;
    AVColorRange range;
    AVColorPrimaries primaries;
    AVRational aspect;
};

StreamTags tagsOf(const std::string& path) {
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open");
    InputPtr input(raw);
    check(avformat_find_stream_info(input.get(), nullptr), "probe");
    const int v = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* p = input->streams[v]->codecpar;
    return {static_cast<AVPixelFormat>(p->format), p->color_space, p->color_range, p->color_primaries,
            av_guess_sample_aspect_ratio(input.get(), input->streams[v], nullptr)};
}

// Every format the writer offers, written and read back: frame count, size,
// rate, pixel aspect, tags, and the pictures (exact for the lossless one).
TEST(MediaWriter, EveryFormatReadsBackWithItsTags) {
    ScratchDir dir;
    const std::vector<hostsim::Picture> frames = vyn::testing::blockFrames(kWidth, kHeight, 4);
    const struct {
        const char* name;
        bool alpha;
        AVPixelFormat format;
        AVColorSpace matrix;
        AVColorRange range;
        int tolerance; // largest R'G'B' difference inside the blocks; 0: the same words
    } cases[] = {
        {"t.mp4", false, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 12},
        {"t.mov", false, AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 8},
        {"t.mkv", false, AV_PIX_FMT_YUV444P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, 0},
        {"t.webm", false, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 24},
        {"a.mov", true, AV_PIX_FMT_YUVA444P12LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 8},
        {"a.mkv", true, AV_PIX_FMT_BGRA, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        WriterOptions options;
        options.path = path;
        options.width = kWidth;
        options.height = kHeight;
        options.rate = AVRational{30000, 1001};
        options.aspect = AVRational{4, 3};
        options.alpha = c.alpha;
        {
            MediaWriter writer(options);
            FromPicture convert = writer.converter();
            for (const hostsim::Picture& frame : frames) {
                if (!c.alpha) {
                    writer.writeVideo(convert.convert(frame));
                    continue;
                }
                std::vector<uint8_t> rgba;
                for (const vyn::testing::Rgb& p : vyn::testing::toRgb(frame))
                    rgba.insert(rgba.end(),
                                {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g), static_cast<uint8_t>(p.b), 200});
                writer.writeVideo(convert.convertRgba(rgba.data()));
            }
            writer.finish();
        }
        const StreamTags tags = tagsOf(path);
        EXPECT_EQ(tags.format, c.format) << av_get_pix_fmt_name(tags.format);
        EXPECT_EQ(tags.matrix, c.matrix);
        EXPECT_EQ(tags.range, c.range);
        // Matroska keeps the display size in whole pixels: 85x48 for 64x48 at 4:3.
        EXPECT_NEAR(av_q2d(tags.aspect), 4.0 / 3.0, 0.01) << tags.aspect.num << ":" << tags.aspect.den;
        ClipInfo info;
        const std::vector<hostsim::Picture> back = vyn::testing::decodeAll(path, &info);
        ASSERT_EQ(back.size(), frames.size());
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(av_cmp_q(info.rate, AVRational{30000, 1001}), 0) << info.rate.num << "/" << info.rate.den;
        for (size_t f = 0; f < frames.size(); ++f) {
            if (c.tolerance == 0) {
                EXPECT_EQ(back[f].pixels, frames[f].pixels) << "frame " << f;
                continue;
            }
            EXPECT_LE(vyn::testing::largestBlockDifference(vyn::testing::toRgb(back[f]), vyn::testing::toRgb(frames[f]),
                                                           kWidth, 4),
                      c.tolerance)
                << "frame " << f;
        }
        EXPECT_EQ(dir.entries().size(), static_cast<size_t>(&c - cases + 1)) << "no temporary left beside it";
    }
}

// A writer that is not finished, or that cannot be set up, leaves nothing behind.
TEST(MediaWriter, UnfinishedOutputIsRemoved) {
    ScratchDir dir;
    WriterOptions options;
    options.path = dir / "t.mp4";
    options.width = kWidth;
    options.height = kHeight;
    {
        MediaWriter writer(options);
        FromPicture convert = writer.converter();
        writer.writeVideo(convert.convert(vyn::testing::blockFrames(kWidth, kHeight, 1)[0]));
    }
    EXPECT_TRUE(dir.entries().empty());
    options.crf = 60; // beyond H.264's scale
    EXPECT_THROW(MediaWriter{options}, MediaError);
    EXPECT_TRUE(dir.entries().empty()) << "the file begun is removed";
}

// Colours through 8-bit H.264 and ProRes from BT.709 limited and BT.601 full
// sources: decoded to the host's words and encoded again, every colour comes
// back within 2 levels of R'G'B'. One flat colour per frame, so that only
// the matrices, ranges and rounding are looked at, not the chroma filters.
TEST(MediaColour, RoundTripsStayWithinTwoLevels) {
    ScratchDir dir;
    std::vector<hostsim::Picture> frames;
    std::vector<std::vector<vyn::testing::Rgb>> originals;
    for (int f = 0; f < 12; ++f) {
        originals.emplace_back(static_cast<size_t>(kWidth) * kHeight, vyn::testing::blockPicture(1, 1, f)[0]);
        frames.push_back(vyn::testing::toWords(originals.back(), kWidth, kHeight));
    }
    const auto largest = [&](const std::vector<hostsim::Picture>& got) {
        int worst = 0;
        for (size_t f = 0; f < got.size(); ++f)
            worst = std::max(
                worst, vyn::testing::largestBlockDifference(vyn::testing::toRgb(got[f]), originals[f], kWidth, 0));
        return worst;
    };
    const struct {
        const char* name;
        vyn::testing::ClipSpec spec;
    } sources[] = {
        {"bt709 limited",
         {"mp4",
          "libx264",
          AV_PIX_FMT_YUV420P,
          {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT},
          {25, 1},
          {1, 1},
          0}},
        {"bt601 full",
         {"mp4",
          "libx264",
          AV_PIX_FMT_YUVJ420P,
          {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AVCHROMA_LOC_CENTER},
          {25, 1},
          {1, 1},
          0}},
        {"bt709 limited 10-bit 4:2:2",
         {"mov", "prores_ks", AV_PIX_FMT_YUV422P10LE, {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT}}},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const std::string in = dir / (std::string("in.") + (source.spec.muxer == "mov" ? "mov" : "mp4"));
        vyn::testing::makeClip(in, source.spec, frames);
        const std::vector<hostsim::Picture> decoded = vyn::testing::decodeAll(in);
        ASSERT_EQ(decoded.size(), frames.size());
        EXPECT_LE(largest(decoded), 2);
        for (const char* out : {"out.mp4", "out.mov"}) {
            SCOPED_TRACE(out);
            std::string why;
            auto writer = openOutput({dir / out, kWidth, kHeight, 12, {25, 1}, {1, 1}, 0, "medium", false, {}}, why);
            ASSERT_NE(writer, nullptr) << why;
            for (const hostsim::Picture& picture : decoded) ASSERT_TRUE(writer->writePicture(picture, why)) << why;
            ASSERT_TRUE(writer->finish(why)) << why;
            const std::vector<hostsim::Picture> again = vyn::testing::decodeAll(dir / out);
            ASSERT_EQ(again.size(), frames.size());
            EXPECT_LE(largest(again), 2);
        }
    }
}

// A Y4M clip without XCOLORRANGE is limited range, as ffmpeg writes it; with
// XCOLORRANGE=FULL its samples are the host's words as they stand.
TEST(MediaColour, Y4mWithoutRangeTagIsLimited) {
    ScratchDir dir;
    const auto writeY4m = [&](const std::string& name, const std::string& tags, unsigned char y, unsigned char cb,
                              unsigned char cr) {
        std::string bytes = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C444" + tags + "\nFRAME\n";
        bytes += std::string(8, static_cast<char>(y)) + std::string(8, static_cast<char>(cb)) +
                 std::string(8, static_cast<char>(cr));
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    // Red 253, 0, 0 as ffmpeg writes it: BT.601 limited range.
    const std::vector<hostsim::Picture> limited = vyn::testing::decodeAll(writeY4m("limited.y4m", "", 81, 90, 239));
    ASSERT_EQ(limited.size(), 1u);
    const vyn::Bgr red = vyn::ycbcrToBgr(limited[0].pixels[0]);
    EXPECT_NEAR(red.red, 253, 2);
    EXPECT_LE(red.green, 2);
    EXPECT_LE(red.blue, 2);
    const std::vector<hostsim::Picture> full =
        vyn::testing::decodeAll(writeY4m("full.y4m", " XCOLORRANGE=FULL", 81, 90, 239));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].pixels[0], 0x515AEF00u);
}

// Every 8-bit sample value of every plane, in one 256x256 frame (Y = x,
// Cb = y, Cr a mix of both, so a swapped plane or table shows): a full-range
// clip reads back to its very samples; a limited one is stretched to full
// range, each component from its own sample, rounded once.
TEST(MediaColour, EverySampleValueOfY4mReadsToItsWord) {
    ScratchDir dir;
    const auto sampleCr = [](int x, int y) { return (x * 7 + y * 3) & 255; };
    std::string planes;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) planes += static_cast<char>(plane == 0 ? x : plane == 1 ? y : sampleCr(x, y));
    const auto stretched = [](int v, double offset, double span, double centre) {
        const double value = std::floor((v - offset) * 255.0 / span + centre + 0.5);
        return static_cast<uint32_t>(std::clamp(value, 0.0, 255.0));
    };
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "limited");
        const std::string name = full ? "full.y4m" : "limited.y4m";
        std::ofstream(dir / name, std::ios::binary)
            << "YUV4MPEG2 W256 H256 F25:1 Ip A1:1 C444" << (full ? " XCOLORRANGE=FULL" : "") << "\nFRAME\n"
            << planes;
        const std::vector<hostsim::Picture> decoded = vyn::testing::decodeAll(dir / name);
        ASSERT_EQ(decoded.size(), 1u);
        ASSERT_EQ(decoded[0].pixels.size(), 256u * 256u);
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int cr = sampleCr(x, y);
                // Cb and Cr 16 fall exactly half way (0.5) in limited range: 0 or 1 is a rounding of it.
                uint32_t expected = full ? (uint32_t(x) << 24) | (uint32_t(y) << 16) | (uint32_t(cr) << 8)
                                         : (stretched(x, 16, 219, 0) << 24) | (stretched(y, 128, 224, 128) << 16) |
                                               (stretched(cr, 128, 224, 128) << 8);
                const uint32_t got = decoded[0].pixels[static_cast<size_t>(y) * 256 + x];
                if (!full && y == 16)
                    expected = (expected & ~0x00FF0000u) | (got & 0x00010000u) | (expected & 0x00FE0000u);
                if (!full && cr == 16)
                    expected = (expected & ~0x0000FF00u) | (got & 0x00000100u) | (expected & 0x0000FE00u);
                if (got != expected && ++wrong <= 5)
                    ADD_FAILURE() << "x " << x << " y " << y << ": " << std::hex << got << " expected " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A clip decoded as it is asked for gives the frame asked for, and the one
// before it again, however the two pictures it holds are reused.
// Every pair of chroma samples (with luma varying along) through the
// conversions of each matrix, range and depth gives the words and samples it
// always gave: checksums of the results, recorded before the conversions
// were made faster, so that a change of their arithmetic (the order of a
// sum, a rounding, a table) shows here and not only in a rendered clip.
uint64_t fnv(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

TEST(MediaColour, EveryChromaPairConvertsAsItAlwaysDid) {
    constexpr uint64_t kFnvStart = 1469598103934665603ull;
    const struct {
        AVColorSpace matrix;
        AVColorRange range;
        uint64_t words;
    } in[] = {
        {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xea41d231f139f1d8ull},
        {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 0xa783ea02845c22b6ull},
        {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 0x68a24dee4d4d12cdull},
        {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG, 0x32cecfdffd219942ull},
        {AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 0x35bec61f9db55a77ull},
        {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 0x12ffec271b878b83ull},
    };
    for (const auto& c : in) {
        SCOPED_TRACE(std::string(av_color_space_name(c.matrix)) + " " + av_color_range_name(c.range));
        FramePtr frame = newFrame(AV_PIX_FMT_YUV444P, 256, 256);
        frame->colorspace = c.matrix;
        frame->color_range = c.range;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x * 5 + y * 3);
                frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(x);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(y);
            }
        ToPicture convert(256, 256);
        hostsim::Picture picture;
        convert.convert(*frame, picture);
        uint64_t hash = kFnvStart;
        for (const uint32_t word : picture.pixels) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                      static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
            hash = fnv(hash, bytes, 4);
        }
        EXPECT_EQ(hash, c.words);
    }

    hostsim::Picture words;
    words.width = words.height = 256;
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            words.pixels.push_back((((x * 5 + y * 3) & 255) << 24) | (x << 16) | (y << 8) | 0xFF);
    const struct {
        AVPixelFormat format;
        AVColorSpace matrix;
        uint64_t samples;
    } out[] = {
        {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT709, 0x08532efb1176429cull},
        {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT470BG, 0x55ee90d25a16b647ull},
        {AV_PIX_FMT_YUV444P10, AVCOL_SPC_BT709, 0xd51471966eb967d0ull},
        {AV_PIX_FMT_YUV444P10, AVCOL_SPC_BT470BG, 0xf9b3774913aea49bull},
        {AV_PIX_FMT_YUVA444P10, AVCOL_SPC_BT709, 0xf2c3fef635b767d0ull},
        {AV_PIX_FMT_YUVA444P10, AVCOL_SPC_BT470BG, 0xd44c0ff7bfd8a49bull},
    };
    for (const auto& c : out) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + av_color_space_name(c.matrix));
        FromPicture convert(256, 256, c.format, ColourTags{c.matrix, AVCOL_RANGE_MPEG, AVCHROMA_LOC_UNSPECIFIED});
        FramePtr frame = convert.convert(words);
        const size_t rowBytes = c.format == AV_PIX_FMT_YUV444P ? 256 : 512;
        uint64_t hash = kFnvStart;
        for (int p = 0; p < (c.format == AV_PIX_FMT_YUVA444P10 ? 4 : 3); ++p)
            for (int y = 0; y < 256; ++y) hash = fnv(hash, frame->data[p] + y * frame->linesize[p], rowBytes);
        EXPECT_EQ(hash, c.samples);
    }
}

// 8-bit Y'CbCr to words for each source whose matrix changes: rows wide
// enough to go through the vector path give the words that one-pixel rows,
// converted pixel by pixel, give. Every sample triple for the usual camera
// source, BT.709 limited range; every chroma pair with sixteen luma values
// for the others.
TEST(MediaColour, EverySampleTripleConvertsInAsPixelByPixel) {
    const struct {
        AVColorSpace matrix;
        AVColorRange range;
        int lumaStep;
    } sources[] = {
        {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 1},
        {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 17},
        {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 17},
        {AVCOL_SPC_SMPTE240M, AVCOL_RANGE_JPEG, 17},
    };
    for (const auto& [matrix, range, lumaStep] : sources) {
        SCOPED_TRACE(std::string(av_color_space_name(matrix)) + " " + av_color_range_name(range));
        FramePtr wide = newFrame(AV_PIX_FMT_YUV444P, 256, 256);
        FramePtr narrow = newFrame(AV_PIX_FMT_YUV444P, 1, 65536);
        for (AVFrame* frame : {wide.get(), narrow.get()}) {
            frame->colorspace = matrix;
            frame->color_range = range;
        }
        ToPicture toWide(256, 256), toNarrow(1, 65536);
        hostsim::Picture fast, slow;
        int wrong = 0;
        for (int luma = 0; luma < 256 && wrong == 0; luma += lumaStep) {
            for (int i = 0; i < 65536; ++i) {
                const uint8_t samples[3] = {static_cast<uint8_t>(luma), static_cast<uint8_t>(i >> 8),
                                            static_cast<uint8_t>(i)};
                for (int p = 0; p < 3; ++p) {
                    wide->data[p][(i / 256) * wide->linesize[p] + i % 256] = samples[p];
                    narrow->data[p][i * narrow->linesize[p]] = samples[p];
                }
            }
            toWide.convert(*wide, fast);
            toNarrow.convert(*narrow, slow);
            for (size_t i = 0; i < 65536; ++i)
                if (fast.pixels[i] != slow.pixels[i] && ++wrong <= 5)
                    ADD_FAILURE() << "Y " << luma << " Cb " << (i >> 8) << " Cr " << (i & 255) << ": " << std::hex
                                  << fast.pixels[i] << " expected " << slow.pixels[i];
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Words to 8-bit samples of each target: rows wide enough to go through the
// vector path give the samples that one-pixel rows, converted pixel by
// pixel, give. Every word (each luma value with every chroma pair) for the
// encoded clips' usual target, BT.709 limited range; every chroma pair with
// sixteen luma values from 0 to 255 for the others.
TEST(MediaColour, EveryWordConvertsOutAsPixelByPixel) {
    const struct {
        ColourTags tags;
        uint32_t lumaStep;
    } targets[] = {
        {{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_UNSPECIFIED}, 1},
        {{AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED}, 17},
        {{AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCHROMA_LOC_UNSPECIFIED}, 17},
        {{AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCHROMA_LOC_UNSPECIFIED}, 17},
    };
    for (const auto& [tags, lumaStep] : targets) {
        SCOPED_TRACE(std::string(av_color_space_name(tags.matrix)) + " " + av_color_range_name(tags.range));
        FromPicture wide(256, 256, AV_PIX_FMT_YUV444P, tags);
        FromPicture narrow(1, 65536, AV_PIX_FMT_YUV444P, tags);
        std::vector<uint32_t> words(65536);
        int wrong = 0;
        for (uint32_t luma = 0; luma < 256 && wrong == 0; luma += lumaStep) {
            for (uint32_t i = 0; i < 65536; ++i) words[i] = (luma << 24) | (i << 8) | (i & 1 ? 0xFF : 0);
            const FramePtr fast = wide.convert(words.data());
            const FramePtr slow = narrow.convert(words.data());
            for (int p = 0; p < 3; ++p)
                for (int i = 0; i < 65536; ++i) {
                    const uint8_t got = fast->data[p][(i / 256) * fast->linesize[p] + i % 256];
                    const uint8_t expected = slow->data[p][i * slow->linesize[p]];
                    if (got != expected && ++wrong <= 5)
                        ADD_FAILURE() << "plane " << p << " word " << std::hex << words[static_cast<size_t>(i)] << ": "
                                      << int(got) << " expected " << int(expected);
                }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Rows of any width and any sample at any place: each component of each word
// is the byte its own sample gives in a 256-wide frame holding every sample
// value once (pinned above), for the sources whose components each depend on
// one plane (rows are converted sixteen pixels at a time, the last ones one
// by one).
TEST(MediaColour, RowsOfAnyWidthConvertEachSampleAsAWideFrameDoes) {
    for (const AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
        SCOPED_TRACE(av_color_range_name(range));
        FramePtr every = newFrame(AV_PIX_FMT_YUV444P, 256, 1);
        every->color_range = range;
        for (int p = 0; p < 3; ++p)
            for (int v = 0; v < 256; ++v) every->data[p][v] = static_cast<uint8_t>(v);
        hostsim::Picture reference;
        ToPicture(256, 1).convert(*every, reference);
        for (const int width : {1, 7, 15, 16, 17, 31, 33, 40, 257}) {
            SCOPED_TRACE("width " + std::to_string(width));
            constexpr int kRows = 3;
            FramePtr frame = newFrame(AV_PIX_FMT_YUV444P, width, kRows);
            frame->color_range = range;
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < width; ++x) {
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x * 37 + y * 101);
                    frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(x * 53 + y * 7 + 11);
                    frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(255 - x * 29 - y * 13);
                }
            // A buffer holding other words, to show every pixel is written.
            std::vector<uint32_t> words(static_cast<size_t>(width) * kRows + 1, 0x5A5A5A5Au);
            ToPicture(width, kRows).convert(*frame, words.data());
            int wrong = 0;
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint32_t expected =
                        (reference.pixels[frame->data[0][y * frame->linesize[0] + x]] & 0xFF000000u) |
                        (reference.pixels[frame->data[1][y * frame->linesize[1] + x]] & 0x00FF0000u) |
                        (reference.pixels[frame->data[2][y * frame->linesize[2] + x]] & 0x0000FF00u);
                    const uint32_t got = words[static_cast<size_t>(y) * width + x];
                    if (got != expected && ++wrong <= 5)
                        ADD_FAILURE() << "x " << x << " y " << y << ": " << std::hex << got << " expected " << expected;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(words.back(), 0x5A5A5A5Au) << "written past the last pixel";
        }
    }
}

TEST(MediaReader, StreamedClipGivesEachFrameAndTheOneBefore) {
    ScratchDir dir;
    std::string bytes = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C444 XCOLORRANGE=FULL\n";
    for (int f = 0; f < 5; ++f)
        bytes += "FRAME\n" + std::string(8, static_cast<char>(10 + f)) + std::string(8, static_cast<char>(100 + f)) +
                 std::string(8, static_cast<char>(200 + f));
    std::ofstream(dir / "five.y4m", std::ios::binary) << bytes;
    InputClip input = openInputClip(dir / "five.y4m");
    ASSERT_NE(input.clip, nullptr);
    const auto word = [](int f) {
        return (uint32_t(10 + f) << 24) | (uint32_t(100 + f) << 16) | (uint32_t(200 + f) << 8);
    };
    hostsim::Picture out;
    for (const int f : {0, 1, 0, 2, 1, 3, 4, 3, 4}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(input.clip->frame(static_cast<uint32_t>(f), out));
        ASSERT_EQ(out.pixels.size(), 8u);
        for (const uint32_t pixel : out.pixels) EXPECT_EQ(pixel, word(f));
    }
    EXPECT_FALSE(input.clip->frame(2, out)); // read in order only

    // Each frame asked for once, into a buffer of the frame's size that holds
    // something else (as the host hands it in), then past the clip's end
    // (the last frame, asked for again), then the one before it.
    InputClip again = openInputClip(dir / "five.y4m");
    for (const int f : {0, 1, 2, 3, 4, 6, 9, 3}) {
        SCOPED_TRACE(f);
        hostsim::Picture host{4, 2, std::vector<uint32_t>(8, 0xDEADBEEFu)};
        const uint32_t* buffer = host.pixels.data();
        ASSERT_TRUE(again.clip->frame(static_cast<uint32_t>(f), host));
        ASSERT_EQ(host.pixels.size(), 8u);
        EXPECT_EQ(host.pixels.data(), buffer); // the frame lands in the buffer handed in
        for (const uint32_t pixel : host.pixels) EXPECT_EQ(pixel, word(std::min(f, 4)));
    }
}

// What a reader hands out from a clip: each frame's time, end, format,
// size and plane bytes, then how the clip ends (nothing, or the error).
struct ReadOut {
    struct Frame {
        int64_t time, end;
        int format, width, height;
        std::string planes;
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> frames;
    std::string ending;
    bool reused = false; // the reader read the frames into its own buffers
};

ReadOut readAllFrames(const std::string& path, Y4mFrames how) {
    ReadOut out;
    try {
        MediaReader reader(path, false, 1, how);
        out.reused = reader.reusesFrameBuffers();
        while (FramePtr frame = reader.nextFrame()) {
            ReadOut::Frame f{reader.frameTime(), reader.frameEnd(), frame->format, frame->width, frame->height, {}};
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
            const int sample = d->comp[0].step;
            for (int p = 0; p < 4 && frame->data[p]; ++p) {
                const int w = p == 0 || p == 3 ? frame->width : AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w);
                const int h = p == 0 || p == 3 ? frame->height : AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h);
                for (int y = 0; y < h; ++y)
                    f.planes.append(reinterpret_cast<const char*>(frame->data[p] + y * frame->linesize[p]),
                                    static_cast<size_t>(w * sample));
            }
            out.frames.push_back(std::move(f));
        }
    } catch (const MediaError& error) {
        out.ending = error.what();
    }
    return out;
}

// A YUV4MPEG2 file read into reused buffers gives exactly the frames, times
// and ending that FFmpeg's demuxer gives: both layouts and a 16-bit one,
// frame lines with parameters (whose length shifts the frame numbers the
// demuxer counts), the longest frame line, a file cut inside a frame's
// planes or inside a frame line, and damaged frame lines.
TEST(MediaReader, Y4mFramesReadIntoReusedBuffersAsTheDemuxerReadsThem) {
    ScratchDir dir;
    const auto planes = [](int bytes, int f) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((i * 7 + f * 31) & 0xFF);
        return s;
    };
    const std::string h444 = "YUV4MPEG2 W6 H4 F30000:1001 Ip A1:1 C444 XCOLORRANGE=FULL\n";
    const std::string h420 = "YUV4MPEG2 W5 H3 F24:1 C420jpeg\n"; // 15 + 2 * 3 * 2 bytes
    const std::string h16 = "YUV4MPEG2 W4 H2 F25:1 C444p16\n";
    const auto frames = [&](const std::string& header, int bytes, const std::vector<std::string>& lines) {
        std::string s = header;
        for (size_t f = 0; f < lines.size(); ++f) s += lines[f] + planes(bytes, static_cast<int>(f));
        return s;
    };
    const std::string frame = "FRAME\n";
    const std::string longest = "FRAME" + std::string(74, 'x') + "\n"; // 80 bytes
    const std::string tooLong = "FRAME" + std::string(75, 'x') + "\n";
    const std::string plain444 = frames(h444, 72, {frame, frame, frame, frame});
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"444.y4m", plain444},
        {"420.y4m", frames(h420, 27, {frame, frame, frame})},
        {"16bit.y4m", frames(h16, 48, {frame, frame})},
        {"parameters.y4m", frames(h444, 72, {frame, "FRAME Ixyz A1:1\n", longest, frame, "FRAME Ip\n", frame})},
        {"longest.y4m", frames(h420, 27, {longest, longest, longest})},
        {"cut-planes.y4m", plain444.substr(0, plain444.size() - 5)},
        {"cut-line.y4m", plain444 + "FRA"},
        {"line-no-end.y4m", plain444 + "FRAME" + std::string(100, 'x')},
        {"too-long.y4m", frames(h444, 72, {frame, tooLong, frame})},
        {"not-frame.y4m", frames(h444, 72, {frame, frame, "FRAMX\n", frame})},
        {"nul-in-line.y4m", frames(h444, 72, {frame, std::string("FR\0ME\n", 6)})},
        {"extra-bytes.y4m", plain444 + "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const ReadOut reused = readAllFrames(path, Y4mFrames::reused);
        const ReadOut demuxer = readAllFrames(path, Y4mFrames::demuxer);
        EXPECT_TRUE(reused.reused);
        EXPECT_FALSE(demuxer.reused);
        EXPECT_EQ(reused.ending, demuxer.ending);
        ASSERT_EQ(reused.frames.size(), demuxer.frames.size());
        for (size_t f = 0; f < reused.frames.size(); ++f) EXPECT_TRUE(reused.frames[f] == demuxer.frames[f]) << f;
        EXPECT_FALSE(demuxer.frames.empty() && demuxer.ending.empty());
    }
    // The cases do what they say: frames were read, times shift with the
    // frame lines' lengths, and damage is reported.
    const ReadOut parameters = readAllFrames(dir / "parameters.y4m", Y4mFrames::demuxer);
    ASSERT_EQ(parameters.frames.size(), 6u);
    EXPECT_EQ(parameters.frames[3].time, 4); // 318 bytes in, frames of 78
    EXPECT_EQ(parameters.frames[2].planes, planes(72, 2));
    EXPECT_EQ(readAllFrames(dir / "cut-planes.y4m", Y4mFrames::demuxer).frames.size(), 3u);
    EXPECT_NE(readAllFrames(dir / "too-long.y4m", Y4mFrames::demuxer).ending.find("Invalid data"), std::string::npos);
}

// Bad clips are refused with one line that names the file.
TEST(MediaReader, BadClipsAreRefusedWithOneLine) {
    ScratchDir dir;
    std::ofstream(dir / "text.mp4") << "this is not a video\n";
    vyn::testing::makeClip(
        dir / "good.mp4",
        {"mp4", "libx264", AV_PIX_FMT_YUV420P, {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT}},
        vyn::testing::blockFrames(kWidth, kHeight, 3));
    {
        std::ifstream in(dir / "good.mp4", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(dir / "truncated.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    std::ofstream(dir / "empty.y4m") << "YUV4MPEG2 W4 H2 F25:1 C444\n";
    vyn::testing::ClipSpec unsupported{"nut", "rawvideo", AV_PIX_FMT_UYYVYY411};
    unsupported.blank = true;
    vyn::testing::makeClip(dir / "uyyvyy411.nut", unsupported, vyn::testing::blockFrames(kWidth, kHeight, 1));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"missing.mp4", "cannot open '"},
        {"text.mp4", "cannot open '"},
        {"truncated.mp4", "cannot open '"},
        {"empty.y4m", "' has no frames"},
        {"uyyvyy411.nut", "pixel format uyyvyy411 is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        try {
            MediaReader reader(dir / c.name, true);
            ToPicture convert(reader.info().width, reader.info().height);
            hostsim::Picture picture;
            FramePtr frame = reader.nextFrame();
            if (!frame) throw MediaError("'" + reader.name() + "' has no frames");
            convert.convert(*frame, picture);
        } catch (const MediaError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// Colour codes that are no known code (a QuickTime colr box, a ProRes
// frame header) read as unspecified, in the stream and in every frame.
TEST(MediaReader, UnknownColourCodesReadAsUnspecified) {
    ScratchDir dir;
    {
        WriterOptions options;
        options.path = dir / "clip.mov";
        options.width = kWidth;
        options.height = kHeight;
        MediaWriter writer(options);
        FromPicture convert = writer.converter();
        for (const hostsim::Picture& picture : vyn::testing::blockFrames(kWidth, kHeight, 2))
            writer.writeVideo(convert.convert(picture));
        writer.finish();
    }
    std::string bytes = vyn::testing::readText(dir / "clip.mov");
    // colr: 'nclc' and primaries, transfer, matrix as 16-bit codes.
    const size_t colr = bytes.find("nclc");
    ASSERT_NE(colr, std::string::npos);
    for (int i = 0; i < 3; ++i) bytes[colr + 4 + 2 * i + 1] = static_cast<char>(116);
    // Each frame: 'icpf', then its header with primaries, transfer and matrix at 14..16.
    int frames = 0;
    for (size_t at = bytes.find("icpf"); at != std::string::npos; at = bytes.find("icpf", at + 1), ++frames)
        for (int i = 14; i <= 16; ++i) bytes[at + 4 + i] = static_cast<char>(116);
    ASSERT_EQ(frames, 2);
    vyn::testing::writeBytes(dir / "odd.mov", std::vector<unsigned char>(bytes.begin(), bytes.end()));

    MediaReader reader(dir / "odd.mov", false, 1);
    EXPECT_EQ(reader.info().tags.matrix, AVCOL_SPC_UNSPECIFIED);
    ToPicture convert(kWidth, kHeight);
    hostsim::Picture picture;
    int read = 0;
    while (FramePtr frame = reader.nextFrame()) {
        EXPECT_EQ(frame->colorspace, AVCOL_SPC_UNSPECIFIED);
        EXPECT_EQ(frame->color_primaries, AVCOL_PRI_UNSPECIFIED);
        convert.convert(*frame, picture);
        ++read;
    }
    EXPECT_EQ(read, 2);
}

} // namespace
