// convert.h - decoded frames to the host's pictures and back.
//
// The operators take full-range BT.601 Y'CbCr words (hostsim::Picture). A
// decoded frame is converted from its own matrix, range and chroma siting:
//   - Y'CbCr sources (any subsampling, 8 to 16 bits) go through swscale to
//     16-bit R'G'B' (accurate rounding, bit-exact, full chroma
//     interpolation, the frame's siting), and from there to the words by
//     the full-range BT.601 formulas with rounding. An 8-bit 4:4:4 frame
//     that already is full-range BT.601 of the same size is copied sample
//     by sample, so a lossless clip written by this layer reads back to the
//     very words it was written from.
//   - R'G'B' sources (PNG, image sequences, RGB video) go through swscale to
//     8-bit R'G'B' and then through the operators' own input formula, the
//     same as single PNG pictures.
// A frame whose matrix is not given counts as BT.601, whose range is not
// given as limited (the yuvj formats count as full).
//
// The way out is the reverse: words to 16-bit R'G'B' by the exact inverse,
// then swscale to the encoder's format with the target matrix and range;
// full-range BT.601 4:4:4 targets take the samples unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/video/ffmpeg.h"
#include "hostsim/host.h"

namespace vyn::video {

// Colour description of one side of a conversion.
struct ColourTags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation siting = AVCHROMA_LOC_UNSPECIFIED;
};

// The tags as they will be read: unspecified matrix is BT.601, unspecified
// range limited (full for yuvj and R'G'B' formats), unspecified 4:2:0 siting
// left (MPEG-2 and H.264's default).
ColourTags effectiveTags(AVPixelFormat format, const ColourTags& tags);
ColourTags frameTags(const AVFrame& frame);

// "bt709 limited 4:2:0 8-bit" for messages.
std::string describeFormat(AVPixelFormat format, const ColourTags& tags);

// Converts decoded frames to pictures of a fixed size (scaling, when the
// frame's size differs, with a bicubic filter).
class ToPicture {
public:
    ToPicture(int width, int height) : width_(width), height_(height) {}
    void convert(const AVFrame& frame, hostsim::Picture& out);

private:
    void prepare(const AVFrame& frame);
    int width_;
    int height_;
    SwsPtr sws_;
    int keyFormat_ = -1, keyWidth_ = 0, keyHeight_ = 0;
    ColourTags key_;
    bool direct_ = false;
    bool rgb_ = false;
    FramePtr staging_; // GBRP16 or BGRA at the target size
};

// Converts pictures (or straight R'G'B'A) to frames of an encoder's format.
class FromPicture {
public:
    FromPicture(int width, int height, AVPixelFormat format, ColourTags tags);
    // A new frame of the target format; `frame` keeps no reference to the input.
    FramePtr convert(const hostsim::Picture& picture);
    // `rgba` holds width * height pixels, bytes R, G, B, A.
    FramePtr convertRgba(const uint8_t* rgba);

private:
    int width_, height_;
    AVPixelFormat format_;
    ColourTags tags_;
    bool direct_ = false;
    SwsPtr fromRgb16_;
    SwsPtr fromRgba_;
    FramePtr staging_; // GBRP16 at the picture's size
};

// Full-range BT.601 with rounding, on 16-bit R'G'B' (0..65535).
uint32_t rgb16ToWord(uint16_t r, uint16_t g, uint16_t b);
void wordToRgb16(uint32_t word, uint16_t& r, uint16_t& g, uint16_t& b);

} // namespace vyn::video
