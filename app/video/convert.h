// convert.h - decoded frames to the host's pictures and back.
//
// The operators take full-range BT.601 Y'CbCr words (hostsim::Picture). A
// decoded frame is converted from its own matrix, range and chroma siting:
//   - Y'CbCr sources (any subsampling, 8 to 16 bits): swscale brings the
//     chroma to 4:4:4 at the source's own bit depth, matrix and range
//     (accurate rounding, bit-exact, the frame's siting; it also scales a
//     frame of another size), and the matrix and range are then converted
//     here, in double precision with one rounding at the end, by the 3x3
//     matrix from the source's Y'CbCr to BT.601 (no clipping in R'G'B' on
//     the way, so an identity conversion is exact: a lossless clip written
//     by this layer reads back to the very words it was written from).
//   - R'G'B' sources (PNG, image sequences, RGB video) go through swscale to
//     8-bit R'G'B' and then through the operators' own input formula, the
//     same as single PNG pictures.
// A frame whose matrix is not given counts as BT.601, whose range is not
// given as limited (the yuvj formats count as full).
//
// The way out is the reverse: the words to the target's matrix, range and
// bit depth at 4:4:4 here, then swscale only for the chroma subsampling (at
// the target's siting). swscale's own Y'CbCr <-> R'G'B' paths are not used:
// they are a level off in places (full-range grey 128 becomes 129).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/video/ffmpeg.h"
#include "app/video/sum_tables.h"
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

// One component's bytes as a line in 16-bit integers: for sample v,
// ((((v << 8) * scale) >> 16) + offset) >> 6 (arithmetic shift), clamped to
// 0..255. The first shift is the high half of an unsigned 16-bit product;
// the sum stays inside 16 bits for every sample.
struct IntegerLine {
    uint16_t scale = 0;
    int16_t offset = 0;
};

// Converts decoded frames to pictures of a fixed size (scaling, when the
// frame's size differs, with a bicubic filter).
class ToPicture {
public:
    ToPicture(int width, int height) : width_(width), height_(height) {}
    void convert(const AVFrame& frame, hostsim::Picture& out);
    // The same into `words`, width * height of them.
    void convert(const AVFrame& frame, uint32_t* words);

private:
    void prepare(const AVFrame& frame);
    void scalarRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint32_t* row, int count) const;
    int width_;
    int height_;
    SwsPtr sws_; // to 4:4:4 (or BGRA) at the target size; null when the frame already is
    int keyFormat_ = -1, keyWidth_ = 0, keyHeight_ = 0;
    ColourTags key_;
    bool rgb_ = false;
    int depth_ = 8;
    double matrix_[3][3] = {};                                   // source Y'CbCr (normalised) to BT.601 Y'CbCr
    double yScale_ = 0, yOffset_ = 0, cScale_ = 0, cOffset_ = 0; // source samples to normalised
    // For 8-bit sources: what sample value v of plane p adds to output
    // component q, scaled to the words' 0..255 (offsets included).
    double lut_[3][3][256] = {};
    // lut_ by plane and sample, the three components side by side (and a
    // zero), for rows converted in vector registers.
    alignas(32) double lanes_[3][256][4] = {};
    // When each output component depends on its own plane only (no change
    // of matrix: the other planes add the same value, or a zero, whatever
    // their sample), the rounded bytes of lut_'s sums, per component and
    // sample; `identity_` when every byte is its own sample (full range).
    bool separable_ = false;
    bool identity_ = false;
    uint8_t bytes_[3][256] = {};
    // Where bytes_ is, for every sample, trunc(v * scale + offset) of a
    // component's line in single precision (so rows can be computed sixteen
    // pixels at a time).
    bool affine_ = false;
    float affineScale_[3] = {}, affineOffset_[3] = {};
    // Where bytes_ is, for every sample, also a line in 16-bit integers
    // (fewer operations a pixel than the float line): its slope and offset
    // per component.
    bool integer_ = false;
    IntegerLine integerLines_[3];
    // Components whose sums vary with two planes at most, as rounded bytes
    // (for 8-bit sources whose matrix changes).
    PairTable<uint8_t> pairs_[3];
    // Cr of 8-bit sources whose luma sample adds one of a few values to it
    // (a change of matrix leaves a rounding error's worth of luma in Cr):
    // the rounded sums of each such value with every Cb, Cr pair
    // (crSums_[kind << 16 | cb << 8 | cr]), and which value each luma
    // sample adds.
    bool crByKind_ = false;
    uint8_t crKind_[256] = {};
    std::vector<uint8_t> crSums_;
    FramePtr staging_;
};

// Converts pictures (or straight R'G'B'A) to frames of an encoder's format.
class FromPicture {
public:
    FromPicture(int width, int height, AVPixelFormat format, ColourTags tags);
    // A new frame of the target format; `frame` keeps no reference to the input.
    FramePtr convert(const hostsim::Picture& picture);
    // The same from width * height words.
    FramePtr convert(const uint32_t* words);
    // `rgba` holds width * height pixels, bytes R, G, B, A.
    FramePtr convertRgba(const uint8_t* rgba);

private:
    FramePtr newOutput() const;
    // Writes sample planes of the target's matrix, range and depth at 4:4:4
    // (`staging_`, or the output itself when it is 4:4:4) from normalised
    // R'G'B' or Y'CbCr rows, then subsamples. `row` may do the first pixels
    // of an 8-bit row at once and returns how many it did.
    template <class Pixel, class Row>
    FramePtr build(Pixel&& pixel, Row&& row);
    int width_, height_;
    AVPixelFormat format_;
    ColourTags tags_;
    bool rgbTarget_ = false;
    bool hasAlpha_ = false;
    int depth_ = 8;
    AVPixelFormat fullFormat_ = AV_PIX_FMT_NONE; // 4:4:4 of the target's depth
    SwsPtr subsample_;
    FramePtr staging_;
    double yScale_ = 0, yOffset_ = 0, cScale_ = 0, cOffset_ = 0, maxSample_ = 255;
    // What byte value v of component p (Y, Cb, Cr of a word; R, G, B of a
    // straight pixel) adds to target sample q, offsets included.
    double fromHost_[3][3][256] = {};
    double fromRgb_[3][3][256] = {};
    // fromHost_ by word component and byte, the three target samples side
    // by side (and a zero), for rows converted in vector registers.
    alignas(32) double hostLanes_[3][256][4] = {};
};

// Full-range BT.601 with rounding, on 16-bit R'G'B' (0..65535).
uint32_t rgb16ToWord(uint16_t r, uint16_t g, uint16_t b);
void wordToRgb16(uint32_t word, uint16_t& r, uint16_t& g, uint16_t& b);

} // namespace vyn::video
