// clips.h - small clips made by the tests with the media layer's own
// libraries, and the ways the tests look at clips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/video/convert.h"
#include "app/video/reader.h"
#include "hostsim/host.h"

namespace vyn::testing {

struct Rgb {
    int r, g, b;
};

// A picture of square blocks (16x16 unless said) cycling through a fixed set of colours, shifted by
// `frame` blocks so that every frame differs.
std::vector<Rgb> blockPicture(int width, int height, int frame, int block = 16);

// Words of an R'G'B' picture by the full-range BT.601 formulas.
hostsim::Picture toWords(const std::vector<Rgb>& rgb, int width, int height);
// And back, with rounding.
std::vector<Rgb> toRgb(const hostsim::Picture& picture);

struct ClipSpec {
    std::string muxer = "matroska"; // FFmpeg's muxer name
    std::string codec = "ffv1";     // encoder name
    AVPixelFormat format = AV_PIX_FMT_YUV444P;
    vyn::video::ColourTags tags{AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
    AVRational rate{25, 1};
    AVRational aspect{1, 1};
    int crf = -1;           // libx264 only
    double toneSeconds = 0; // a sine tone of this length (FLAC/AAC/PCM by container), 0: none
    int toneRate = 48000;
    bool blank = false; // frames of zero bytes in `format` (for formats nothing converts to)
    double toneHertz = 440;
    // Frame times in `timeBase` (empty: frame i at i / rate); each frame
    // lasts until the next one, the last one frame at `rate`.
    std::vector<int64_t> pts{};
    AVRational timeBase{0, 1}; // 0: 1 / rate
    double toneStart = 0;      // the tone's first timestamp, in seconds
};

// Writes `frames` pictures (all the same size) as a clip; throws on failure.
void makeClip(const std::string& path, const ClipSpec& spec, const std::vector<hostsim::Picture>& frames);

// `count` block pictures of width x height as words.
std::vector<hostsim::Picture> blockFrames(int width, int height, int count);

// Every frame of a clip as words, decoded by the media layer.
std::vector<hostsim::Picture> decodeAll(const std::string& path, vyn::video::ClipInfo* info = nullptr);

struct StreamFacts {
    int64_t videoFrames = 0;
    std::vector<int64_t> videoPts; // in the stream's time base, in decoding order of packets
    AVRational videoTimeBase{0, 1};
    int64_t audioSamples = 0; // decoded sample frames
    int audioRate = 0;
    std::vector<float> audio; // decoded, first channel
    // Every packet as the demuxer reads it: its stream, its time in
    // seconds and where in the file it is (-1: unknown).
    struct Packet {
        bool audio;
        double seconds;
        int64_t position;
    };
    std::vector<Packet> packets;
};

// What the packets and the decoded sound of a file say.
StreamFacts streamFacts(const std::string& path);

// Largest difference of any channel between two R'G'B' pictures, looking
// only at pixels at least `margin` pixels inside a block.
int largestBlockDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b, int width, int margin, int block = 16);

// Mean absolute difference of the Y samples of two pictures.
double meanLumaDifference(const hostsim::Picture& a, const hostsim::Picture& b);

} // namespace vyn::testing
