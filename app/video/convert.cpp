// convert.cpp - frames to pictures and back, through swscale and the
// full-range BT.601 formulas.
#include "app/video/convert.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "drivers/colour.h"

namespace vyn::video {

namespace {

constexpr int kSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

bool isRgbFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

bool isJpegFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

int swsMatrix(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

bool isBt601(AVColorSpace matrix) {
    return matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M || matrix == AVCOL_SPC_UNSPECIFIED;
}

SwsPtr makeSws(int srcWidth, int srcHeight, AVPixelFormat srcFormat, const ColourTags& src, int dstWidth,
               int dstHeight, AVPixelFormat dstFormat, const ColourTags& dst) {
    SwsPtr sws(sws_alloc_context());
    if (!sws) throw MediaError("out of memory for a colour converter");
    SwsContext* c = sws.get();
    av_opt_set_int(c, "srcw", srcWidth, 0);
    av_opt_set_int(c, "srch", srcHeight, 0);
    av_opt_set_int(c, "src_format", srcFormat, 0);
    av_opt_set_int(c, "dstw", dstWidth, 0);
    av_opt_set_int(c, "dsth", dstHeight, 0);
    av_opt_set_int(c, "dst_format", dstFormat, 0);
    av_opt_set_int(c, "sws_flags", kSwsFlags, 0);
    av_opt_set_int(c, "src_range", src.range == AVCOL_RANGE_JPEG, 0);
    av_opt_set_int(c, "dst_range", dst.range == AVCOL_RANGE_JPEG, 0);
    int x = 0, y = 0;
    if (src.siting != AVCHROMA_LOC_UNSPECIFIED && avcodec_enum_to_chroma_pos(&x, &y, src.siting) == 0) {
        av_opt_set_int(c, "src_h_chr_pos", x, 0);
        av_opt_set_int(c, "src_v_chr_pos", y, 0);
    }
    if (dst.siting != AVCHROMA_LOC_UNSPECIFIED && avcodec_enum_to_chroma_pos(&x, &y, dst.siting) == 0) {
        av_opt_set_int(c, "dst_h_chr_pos", x, 0);
        av_opt_set_int(c, "dst_v_chr_pos", y, 0);
    }
    check(sws_init_context(c, nullptr, nullptr),
          std::string("cannot convert ") + (av_get_pix_fmt_name(srcFormat) ? av_get_pix_fmt_name(srcFormat) : "?") +
              " to " + (av_get_pix_fmt_name(dstFormat) ? av_get_pix_fmt_name(dstFormat) : "?"));
    // The matrices (ignored where a side is R'G'B').
    sws_setColorspaceDetails(c, sws_getCoefficients(swsMatrix(src.matrix)), src.range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(swsMatrix(dst.matrix)), dst.range == AVCOL_RANGE_JPEG, 0, 1 << 16,
                             1 << 16);
    return sws;
}

inline uint8_t roundByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v + 0.5);
}

inline uint16_t roundWord(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v + 0.5);
}

} // namespace

ColourTags effectiveTags(AVPixelFormat format, const ColourTags& tags) {
    ColourTags out = tags;
    if (out.range == AVCOL_RANGE_UNSPECIFIED)
        out.range = isJpegFormat(format) || isRgbFormat(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (out.matrix == AVCOL_SPC_UNSPECIFIED || out.matrix == AVCOL_SPC_RESERVED) out.matrix = AVCOL_SPC_BT470BG;
    if (out.siting == AVCHROMA_LOC_UNSPECIFIED) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        if (d && d->log2_chroma_w == 1 && d->log2_chroma_h == 1)
            out.siting = isJpegFormat(format) ? AVCHROMA_LOC_CENTER : AVCHROMA_LOC_LEFT;
    }
    return out;
}

ColourTags frameTags(const AVFrame& frame) {
    return ColourTags{frame.colorspace, frame.color_range, frame.chroma_location};
}

std::string describeFormat(AVPixelFormat format, const ColourTags& given) {
    const ColourTags tags = effectiveTags(format, given);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    std::string text = av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "unknown";
    if (!isRgbFormat(format)) {
        const char* matrix = av_color_space_name(tags.matrix);
        text += std::string(" ") + (matrix ? matrix : "?") + (tags.range == AVCOL_RANGE_JPEG ? " full" : " limited");
    }
    if (d) text += " " + std::to_string(d->comp[0].depth) + "-bit";
    return text;
}

uint32_t rgb16ToWord(uint16_t r16, uint16_t g16, uint16_t b16) {
    const double r = r16 / 257.0, g = g16 / 257.0, b = b16 / 257.0;
    const uint32_t y = roundByte(0.299 * r + 0.587 * g + 0.114 * b);
    const uint32_t cb = roundByte(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b);
    const uint32_t cr = roundByte(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    return (y << 24) | (cb << 16) | (cr << 8);
}

void wordToRgb16(uint32_t word, uint16_t& r, uint16_t& g, uint16_t& b) {
    const double y = (word >> 24) & 0xFF;
    const double cb = static_cast<double>((word >> 16) & 0xFF) - 128.0;
    const double cr = static_cast<double>((word >> 8) & 0xFF) - 128.0;
    r = roundWord(257.0 * (y + 1.402 * cr));
    g = roundWord(257.0 * (y - 0.344136 * cb - 0.714136 * cr));
    b = roundWord(257.0 * (y + 1.772 * cb));
}

// ---- in ----

void ToPicture::prepare(const AVFrame& frame) {
    const ColourTags tags = effectiveTags(static_cast<AVPixelFormat>(frame.format), frameTags(frame));
    if (sws_ && keyFormat_ == frame.format && keyWidth_ == frame.width && keyHeight_ == frame.height &&
        key_.matrix == tags.matrix && key_.range == tags.range && key_.siting == tags.siting)
        return;
    if (direct_ && keyFormat_ == frame.format && keyWidth_ == frame.width && keyHeight_ == frame.height &&
        key_.matrix == tags.matrix && key_.range == tags.range)
        return;
    keyFormat_ = frame.format;
    keyWidth_ = frame.width;
    keyHeight_ = frame.height;
    key_ = tags;
    sws_.reset();
    const auto format = static_cast<AVPixelFormat>(frame.format);
    direct_ = (format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ444P) && tags.range == AVCOL_RANGE_JPEG &&
              isBt601(tags.matrix) && frame.width == width_ && frame.height == height_;
    if (direct_) return;
    rgb_ = isRgbFormat(format);
    const AVPixelFormat stagingFormat = rgb_ ? AV_PIX_FMT_BGRA : AV_PIX_FMT_GBRP16;
    const ColourTags rgbTags{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
    sws_ = makeSws(frame.width, frame.height, format, tags, width_, height_, stagingFormat, rgbTags);
    if (!staging_ || staging_->format != stagingFormat) staging_ = newFrame(stagingFormat, width_, height_);
}

void ToPicture::convert(const AVFrame& frame, hostsim::Picture& out) {
    prepare(frame);
    out.width = width_;
    out.height = height_;
    out.pixels.resize(static_cast<size_t>(width_) * height_);
    if (direct_) {
        for (int y = 0; y < height_; ++y) {
            const uint8_t* py = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
            const uint8_t* pu = frame.data[1] + static_cast<ptrdiff_t>(y) * frame.linesize[1];
            const uint8_t* pv = frame.data[2] + static_cast<ptrdiff_t>(y) * frame.linesize[2];
            uint32_t* row = &out.pixels[static_cast<size_t>(y) * width_];
            for (int x = 0; x < width_; ++x)
                row[x] = (uint32_t{py[x]} << 24) | (uint32_t{pu[x]} << 16) | (uint32_t{pv[x]} << 8);
        }
        return;
    }
    check(av_frame_make_writable(staging_.get()), "cannot write a staging frame");
    check(sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, staging_->data, staging_->linesize),
          "cannot convert a frame");
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = &out.pixels[static_cast<size_t>(y) * width_];
        if (rgb_) {
            const uint8_t* p = staging_->data[0] + static_cast<ptrdiff_t>(y) * staging_->linesize[0];
            for (int x = 0; x < width_; ++x, p += 4) row[x] = bgrToYcbcr(p[0], p[1], p[2]);
            continue;
        }
        const auto* g = reinterpret_cast<const uint16_t*>(staging_->data[0] + static_cast<ptrdiff_t>(y) * staging_->linesize[0]);
        const auto* b = reinterpret_cast<const uint16_t*>(staging_->data[1] + static_cast<ptrdiff_t>(y) * staging_->linesize[1]);
        const auto* r = reinterpret_cast<const uint16_t*>(staging_->data[2] + static_cast<ptrdiff_t>(y) * staging_->linesize[2]);
        for (int x = 0; x < width_; ++x) row[x] = rgb16ToWord(r[x], g[x], b[x]);
    }
}

// ---- out ----

FromPicture::FromPicture(int width, int height, AVPixelFormat format, ColourTags tags)
    : width_(width), height_(height), format_(format), tags_(tags) {
    direct_ = format == AV_PIX_FMT_YUV444P && tags.range == AVCOL_RANGE_JPEG && isBt601(tags.matrix);
}

FramePtr FromPicture::convert(const hostsim::Picture& picture) {
    if (picture.width != width_ || picture.height != height_)
        throw MediaError("picture of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                         " for an output of " + std::to_string(width_) + "x" + std::to_string(height_));
    FramePtr out = newFrame(format_, width_, height_);
    out->colorspace = tags_.matrix;
    out->color_range = tags_.range;
    out->chroma_location = tags_.siting;
    if (direct_) {
        for (int y = 0; y < height_; ++y) {
            uint8_t* py = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
            uint8_t* pu = out->data[1] + static_cast<ptrdiff_t>(y) * out->linesize[1];
            uint8_t* pv = out->data[2] + static_cast<ptrdiff_t>(y) * out->linesize[2];
            const uint32_t* row = &picture.pixels[static_cast<size_t>(y) * width_];
            for (int x = 0; x < width_; ++x) {
                py[x] = static_cast<uint8_t>(row[x] >> 24);
                pu[x] = static_cast<uint8_t>(row[x] >> 16);
                pv[x] = static_cast<uint8_t>(row[x] >> 8);
            }
        }
        return out;
    }
    if (!fromRgb16_) {
        const ColourTags rgbTags{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
        fromRgb16_ = makeSws(width_, height_, AV_PIX_FMT_GBRP16, rgbTags, width_, height_, format_, tags_);
        staging_ = newFrame(AV_PIX_FMT_GBRP16, width_, height_);
    }
    for (int y = 0; y < height_; ++y) {
        auto* g = reinterpret_cast<uint16_t*>(staging_->data[0] + static_cast<ptrdiff_t>(y) * staging_->linesize[0]);
        auto* b = reinterpret_cast<uint16_t*>(staging_->data[1] + static_cast<ptrdiff_t>(y) * staging_->linesize[1]);
        auto* r = reinterpret_cast<uint16_t*>(staging_->data[2] + static_cast<ptrdiff_t>(y) * staging_->linesize[2]);
        const uint32_t* row = &picture.pixels[static_cast<size_t>(y) * width_];
        for (int x = 0; x < width_; ++x) wordToRgb16(row[x], r[x], g[x], b[x]);
    }
    check(sws_scale(fromRgb16_.get(), staging_->data, staging_->linesize, 0, height_, out->data, out->linesize),
          "cannot convert a picture");
    return out;
}

FramePtr FromPicture::convertRgba(const uint8_t* rgba) {
    FramePtr out = newFrame(format_, width_, height_);
    out->colorspace = tags_.matrix;
    out->color_range = tags_.range;
    out->chroma_location = tags_.siting;
    if (!fromRgba_) {
        const ColourTags rgbTags{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
        fromRgba_ = makeSws(width_, height_, AV_PIX_FMT_RGBA, rgbTags, width_, height_, format_, tags_);
    }
    const uint8_t* planes[4] = {rgba, nullptr, nullptr, nullptr};
    const int strides[4] = {4 * width_, 0, 0, 0};
    check(sws_scale(fromRgba_.get(), planes, strides, 0, height_, out->data, out->linesize),
          "cannot convert a picture with alpha");
    return out;
}

} // namespace vyn::video
