// convert.cpp - frames to pictures and back, through swscale and the
// full-range BT.601 formulas.
#include "app/video/convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "colour/cpu.h"
#include "colour/ycbcr.h"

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

SwsPtr makeSws(int srcWidth, int srcHeight, AVPixelFormat srcFormat, const ColourTags& src, int dstWidth, int dstHeight,
               AVPixelFormat dstFormat, const ColourTags& dst) {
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

// Where SSE2 is there, a clamp by maximum and minimum (no branch to
// mispredict) then the rounding: the same byte as testing the ends first,
// for every double (maxsd gives 0 for NaN, as !(v > 0) does).
inline uint8_t roundByte(double v) {
#if defined(__SSE2__)
    const __m128d clamped = _mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(255.0));
    return static_cast<uint8_t>(_mm_cvttsd_si32(_mm_add_sd(clamped, _mm_set_sd(0.5))));
#else
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v + 0.5);
#endif
}

inline uint16_t roundWord(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v + 0.5);
}

inline uint16_t roundSample(double v, double maximum) {
    if (!(v > 0.0)) return 0;
    if (v >= maximum) return static_cast<uint16_t>(maximum);
    return static_cast<uint16_t>(v + 0.5);
}

// Luma weights of a matrix.
struct Weights {
    double kr, kb;
};

Weights weightsOf(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return {0.2126, 0.0722};
    case AVCOL_SPC_FCC: return {0.30, 0.11};
    case AVCOL_SPC_SMPTE240M: return {0.212, 0.087};
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return {0.2627, 0.0593};
    default: return {0.299, 0.114};
    }
}

using Matrix = double[3][3];

// Normalised Y'CbCr (Y 0..1, Cb and Cr -0.5..0.5) to R'G'B' (0..1), rows R, G, B.
void toRgbMatrix(Weights w, Matrix m) {
    const double kg = 1.0 - w.kr - w.kb;
    const double rows[3][3] = {{1.0, 0.0, 2.0 * (1.0 - w.kr)},
                               {1.0, -2.0 * w.kb * (1.0 - w.kb) / kg, -2.0 * w.kr * (1.0 - w.kr) / kg},
                               {1.0, 2.0 * (1.0 - w.kb), 0.0}};
    std::memcpy(m, rows, sizeof rows);
}

// R'G'B' to normalised Y'CbCr, rows Y, Cb, Cr.
void fromRgbMatrix(Weights w, Matrix m) {
    const double kg = 1.0 - w.kr - w.kb;
    const double rows[3][3] = {{w.kr, kg, w.kb},
                               {-w.kr / (2.0 * (1.0 - w.kb)), -kg / (2.0 * (1.0 - w.kb)), 0.5},
                               {0.5, -kg / (2.0 * (1.0 - w.kr)), -w.kb / (2.0 * (1.0 - w.kr))}};
    std::memcpy(m, rows, sizeof rows);
}

void multiply(const Matrix a, const Matrix b, Matrix out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += a[i][k] * b[k][j];
            out[i][j] = sum;
        }
}

// Y'CbCr of one matrix to Y'CbCr of another: exactly the identity for the same.
void conversionMatrix(AVColorSpace from, AVColorSpace to, Matrix out) {
    const Weights a = weightsOf(from), b = weightsOf(to);
    if (a.kr == b.kr && a.kb == b.kb) {
        const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::memcpy(out, identity, sizeof identity);
        return;
    }
    Matrix toRgb, fromRgb;
    toRgbMatrix(a, toRgb);
    fromRgbMatrix(b, fromRgb);
    multiply(fromRgb, toRgb, out);
}

// Sample value = normalised value * scale + offset, for luma and chroma.
struct Range {
    double yScale, yOffset, cScale, cOffset;
};

Range rangeOf(AVColorRange range, int depth) {
    const double unit = std::ldexp(1.0, depth - 8);
    if (range == AVCOL_RANGE_JPEG) {
        const double maximum = std::ldexp(1.0, depth) - 1.0;
        return {maximum, 0.0, maximum, std::ldexp(1.0, depth - 1)};
    }
    return {219.0 * unit, 16.0 * unit, 224.0 * unit, 128.0 * unit};
}

// The planar 4:4:4 format of a bit depth (with alpha when asked).
AVPixelFormat fullFormatOf(int depth, bool alpha) {
    if (alpha) {
        if (depth <= 8) return AV_PIX_FMT_YUVA444P;
        if (depth <= 9) return AV_PIX_FMT_YUVA444P9;
        if (depth <= 10) return AV_PIX_FMT_YUVA444P10;
        if (depth <= 12) return AV_PIX_FMT_YUVA444P12;
        return AV_PIX_FMT_YUVA444P16;
    }
    if (depth <= 8) return AV_PIX_FMT_YUV444P;
    if (depth <= 9) return AV_PIX_FMT_YUV444P9;
    if (depth <= 10) return AV_PIX_FMT_YUV444P10;
    if (depth <= 12) return AV_PIX_FMT_YUV444P12;
    if (depth <= 14) return AV_PIX_FMT_YUV444P14;
    return AV_PIX_FMT_YUV444P16;
}

int depthOf(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d ? d->comp[0].depth : 8;
}

// Reads sample x of a row of 8-bit or 16-bit storage.
inline double sampleAt(const uint8_t* row, int x, bool wide) {
    return wide ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
}

#if defined(__SSE2__)
// Sixteen pixels' Y, Cb and Cr bytes as words 0, Cr, Cb, Y (from the low byte).
inline void storeWords(__m128i y, __m128i cb, __m128i cr, uint32_t* row) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowCr = _mm_unpacklo_epi8(zero, cr), highCr = _mm_unpackhi_epi8(zero, cr);
    const __m128i lowY = _mm_unpacklo_epi8(cb, y), highY = _mm_unpackhi_epi8(cb, y);
    auto* out = reinterpret_cast<__m128i*>(row);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lowCr, lowY));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lowCr, lowY));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(highCr, highY));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(highCr, highY));
}
#endif

// The separable 8-bit path, sixteen pixels at a time: each plane's samples
// through trunc(v * scale + offset) in single precision, clamped to bytes by
// the saturating packs (`mapped`; else the samples are the bytes), and laid
// out as words. Returns how many pixels it did (a multiple of sixteen); the
// caller does the rest. Used only where it gives every byte the tables give,
// which is checked over every sample value when the tables are made.
template <bool mapped>
int separableRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint32_t* row, int width,
                 const float (&scale)[3], const float (&offset)[3]) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto map = [&](const uint8_t* samples, int plane) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
        if constexpr (!mapped) return s;
        const __m128 k = _mm_set1_ps(scale[plane]), c = _mm_set1_ps(offset[plane]);
        const __m128i low = _mm_unpacklo_epi8(s, zero), high = _mm_unpackhi_epi8(s, zero);
        const auto lanes = [&](__m128i words) {
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(words), k), c));
        };
        const __m128i a = _mm_packs_epi32(lanes(_mm_unpacklo_epi16(low, zero)), lanes(_mm_unpackhi_epi16(low, zero)));
        const __m128i b =
            _mm_packs_epi32(lanes(_mm_unpacklo_epi16(high, zero)), lanes(_mm_unpackhi_epi16(high, zero)));
        return _mm_packus_epi16(a, b);
    };
    for (; x + 16 <= width; x += 16) storeWords(map(py + x, 0), map(pu + x, 1), map(pv + x, 2), row + x);
#else
    (void)py, (void)pu, (void)pv, (void)row, (void)width, (void)scale, (void)offset;
#endif
    return x;
}

// The integer line that gives `bytes` for every sample, searched near the
// slope `slope` (bytes per sample step): for each scale, the offsets that
// keep each sample's sum inside its byte's interval (and inside 16 bits)
// are an interval too. False when no scale near the slope has one.
bool fitIntegerLine(const uint8_t (&bytes)[256], double slope, IntegerLine& fit) {
    const long nominal = std::lround(slope * 16384.0);
    for (long k = 0; k <= 1024; ++k) {
        const long scale = nominal + (k % 2 == 0 ? k / 2 : -(k + 1) / 2); // nominal, -1, +1, -2, ...
        if (scale < 1 || scale > 65535) continue;
        long low = -32768, high = 32767;
        for (int v = 0; v < 256 && low <= high; ++v) {
            const long product = (static_cast<long>(v) << 8) * scale >> 16;
            const int t = bytes[v];
            const long from = t == 0 ? -32768 : 64L * t, to = t == 255 ? 32767 : 64L * t + 63;
            low = std::max({low, from - product, -32768 - product});
            high = std::min({high, to - product, 32767 - product});
        }
        if (low <= high) {
            fit = {static_cast<uint16_t>(scale), static_cast<int16_t>(low)};
            return true;
        }
    }
    return false;
}

// The separable 8-bit path through the integer lines, sixteen pixels at a
// time (see separableRow for the contract).
int integerRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint32_t* row, int width,
               const IntegerLine (&lines)[3]) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto map = [&](const uint8_t* samples, int plane) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
        const __m128i scale = _mm_set1_epi16(static_cast<short>(lines[plane].scale));
        const __m128i offset = _mm_set1_epi16(lines[plane].offset);
        const auto half = [&](__m128i shifted) {
            return _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epu16(shifted, scale), offset), 6);
        };
        return _mm_packus_epi16(half(_mm_unpacklo_epi8(zero, s)), half(_mm_unpackhi_epi8(zero, s)));
    };
    for (; x + 16 <= width; x += 16) storeWords(map(py + x, 0), map(pu + x, 1), map(pv + x, 2), row + x);
#else
    (void)py, (void)pu, (void)pv, (void)row, (void)width, (void)lines;
#endif
    return x;
}

#if defined(__x86_64__)
// Three 8-bit samples from three bytes, in vector registers. `lanes` holds,
// for each input plane p and byte value v, what v adds to each of the three
// output samples (t[0][p][v], t[1][p][v], t[2][p][v], 0). The three sums
// are then two vector additions in the order of the scalar sums
// t[q][0][a] + t[q][1][b] + t[q][2][c], clamped to 0..maximum and rounded
// half up lane by lane as roundByte and roundSample do (max and min give 0
// for NaN, as !(v > 0) does): every sample is the scalar one. The samples
// come back as 32-bit lanes, with a zero in the fourth.
__attribute__((target("avx2"), always_inline)) inline __m128i sumsAvx2(const double (*lanes)[256][4], unsigned a,
                                                                      unsigned b, unsigned c, __m256d top) {
    __m256d v = _mm256_add_pd(_mm256_load_pd(lanes[0][a]), _mm256_load_pd(lanes[1][b]));
    v = _mm256_add_pd(v, _mm256_load_pd(lanes[2][c]));
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), top);
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
}

// The samples of four pixels as bytes s0, s1, s2, 0 of each.
__attribute__((target("avx2"), always_inline)) inline __m128i packFour(__m128i p0, __m128i p1, __m128i p2,
                                                                      __m128i p3) {
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

// Words to 8-bit samples of the target, eight pixels at a time. Returns how
// many pixels it did (a multiple of eight).
__attribute__((target("avx2"))) int hostRowAvx2(const uint32_t* words, int width, const double (*lanes)[256][4],
                                                 double maximum, uint8_t* const* rows) {
    const __m256d top = _mm256_set1_pd(maximum);
    // Bytes Y, Cb, Cr, 0 of four pixels to the Y's, the Cb's and the Cr's.
    const __m128i planar = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const auto pixel = [&](uint32_t word) __attribute__((target("avx2"), always_inline)) {
        return sumsAvx2(lanes, word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, top);
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i four[2];
        for (int h = 0; h < 2; ++h) {
            const uint32_t* w = words + x + 4 * h;
            four[h] = _mm_shuffle_epi8(packFour(pixel(w[0]), pixel(w[1]), pixel(w[2]), pixel(w[3])), planar);
        }
        // Y's, Cb's, Cr's of eight pixels, four bytes of each half.
        const __m128i ys = _mm_unpacklo_epi32(four[0], four[1]);
        const __m128i cs = _mm_unpackhi_epi32(four[0], four[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[0] + x), ys);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[1] + x), _mm_srli_si128(ys, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2] + x), cs);
    }
    return x;
}

// 8-bit Y'CbCr rows to words, four pixels at a time. Returns how many
// pixels it did (a multiple of four).
__attribute__((target("avx2"))) int wordRowAvx2(const uint8_t* py, const uint8_t* pu, const uint8_t* pv,
                                                 uint32_t* row, int width, const double (*lanes)[256][4]) {
    const __m256d top = _mm256_set1_pd(255.0);
    // Bytes Y, Cb, Cr, 0 of four pixels to words 0, Cr, Cb, Y (from the low byte).
    const __m128i words = _mm_setr_epi8(-1, 2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const auto pixel = [&](int i) __attribute__((target("avx2"), always_inline)) {
            return sumsAvx2(lanes, py[x + i], pu[x + i], pv[x + i], top);
        };
        const __m128i four = packFour(pixel(0), pixel(1), pixel(2), pixel(3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_shuffle_epi8(four, words));
    }
    return x;
}
#endif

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
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const ColourTags tags = effectiveTags(format, frameTags(frame));
    if (keyFormat_ == frame.format && keyWidth_ == frame.width && keyHeight_ == frame.height &&
        key_.matrix == tags.matrix && key_.range == tags.range && key_.siting == tags.siting)
        return;
    keyFormat_ = frame.format;
    keyWidth_ = frame.width;
    keyHeight_ = frame.height;
    key_ = tags;
    sws_.reset();
    staging_.reset();
    rgb_ = isRgbFormat(format);
    if (rgb_) {
        const ColourTags rgbTags{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
        sws_ = makeSws(frame.width, frame.height, format, tags, width_, height_, AV_PIX_FMT_BGRA, rgbTags);
        staging_ = newFrame(AV_PIX_FMT_BGRA, width_, height_);
        return;
    }
    depth_ = std::min(16, depthOf(format));
    const AVPixelFormat full = fullFormatOf(depth_, false);
    depth_ = depthOf(full);
    if (format != full || frame.width != width_ || frame.height != height_) {
        ColourTags same = tags;
        same.siting = AVCHROMA_LOC_UNSPECIFIED;
        sws_ = makeSws(frame.width, frame.height, format, tags, width_, height_, full, same);
        staging_ = newFrame(full, width_, height_);
    }
    const Range range = rangeOf(tags.range, depth_);
    yScale_ = 1.0 / range.yScale;
    yOffset_ = -range.yOffset / range.yScale;
    cScale_ = 1.0 / range.cScale;
    cOffset_ = -range.cOffset / range.cScale;
    conversionMatrix(tags.matrix, AVCOL_SPC_BT470BG, matrix_);
    if (depth_ == 8)
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p)
                for (int v = 0; v < 256; ++v) {
                    const double normalised = p == 0 ? v * yScale_ + yOffset_ : v * cScale_ + cOffset_;
                    lut_[q][p][v] = matrix_[q][p] * normalised * 255.0 + (q > 0 && p == 0 ? 128.0 : 0.0);
                }
    if (depth_ == 8)
        for (int p = 0; p < 3; ++p)
            for (int v = 0; v < 256; ++v) {
                for (int q = 0; q < 3; ++q) lanes_[p][v][q] = lut_[q][p][v];
                lanes_[p][v][3] = 0.0;
            }
    // A plane whose table holds one value (compared as numbers, so +0 and -0
    // count as one) changes no sum but by the sign of a zero, which rounds
    // to the same byte: the sums of the other tables at sample 0 give the
    // same bytes for every sample.
    separable_ = depth_ == 8;
    for (int q = 0; q < 3 && separable_; ++q)
        for (int p = 0; p < 3 && separable_; ++p)
            for (int v = 0; v < 256 && separable_ && p != q; ++v)
                if (!(lut_[q][p][v] == lut_[q][p][0])) separable_ = false;
    identity_ = separable_;
    for (int q = 0; q < 3; ++q) {
        pairs_[q].used = false;
        if (depth_ == 8 && !separable_) makePairTable(lut_[q], roundByte, pairs_[q]);
    }
    crByKind_ = false;
    crSums_.clear();
    if (depth_ == 8 && !separable_ && !pairs_[2].used) {
        // The luma terms compared bit for bit, so each table entry is the
        // very sum the pixel loop would make.
        constexpr int kMaxKinds = 4;
        uint64_t kinds[kMaxKinds];
        int count = 0;
        bool few = true;
        for (int v = 0; v < 256 && few; ++v) {
            const uint64_t bits = std::bit_cast<uint64_t>(lut_[2][0][v]);
            int k = 0;
            while (k < count && kinds[k] != bits) ++k;
            if (k == count) {
                if (count == kMaxKinds) few = false;
                else kinds[count++] = bits;
            }
            crKind_[v] = static_cast<uint8_t>(k);
        }
        if (few) {
            crSums_.resize(static_cast<size_t>(count) << 16);
            for (int k = 0; k < count; ++k) {
                const double luma = std::bit_cast<double>(kinds[k]);
                for (int u = 0; u < 256; ++u)
                    for (int w = 0; w < 256; ++w)
                        crSums_[(size_t(k) << 16) | (size_t(u) << 8) | size_t(w)] =
                            roundByte(luma + lut_[2][1][u] + lut_[2][2][w]);
            }
            crByKind_ = true;
        }
    }
    if (separable_)
        for (int q = 0; q < 3; ++q)
            for (int v = 0; v < 256; ++v) {
                const int sy = q == 0 ? v : 0, sb = q == 1 ? v : 0, sr = q == 2 ? v : 0;
                bytes_[q][v] = roundByte(lut_[q][0][sy] + lut_[q][1][sb] + lut_[q][2][sr]);
                identity_ = identity_ && bytes_[q][v] == v;
            }
    // Each component's sums are a straight line in its own plane's sample:
    // the line through the ends, in single precision, with the half of the
    // rounding added. Taken only when the row kernel gives every byte of the
    // tables for every sample value.
    affine_ = false;
    integer_ = false;
    if (separable_ && !identity_) {
        for (int q = 0; q < 3; ++q) {
            const auto sum = [&](int v) {
                const int sy = q == 0 ? v : 0, sb = q == 1 ? v : 0, sr = q == 2 ? v : 0;
                return lut_[q][0][sy] + lut_[q][1][sb] + lut_[q][2][sr];
            };
            affineScale_[q] = static_cast<float>((sum(255) - sum(0)) / 255.0);
            affineOffset_[q] = static_cast<float>(sum(0) + 0.5);
        }
        uint8_t samples[256];
        uint32_t words[256];
        for (int v = 0; v < 256; ++v) samples[v] = static_cast<uint8_t>(v);
        const int done = separableRow<true>(samples, samples, samples, words, 256, affineScale_, affineOffset_);
        const auto givesTheBytes = [&](int count) {
            bool same = count == 256;
            for (int v = 0; v < 256 && same; ++v)
                same = words[v] == ((uint32_t{bytes_[0][v]} << 24) | (uint32_t{bytes_[1][v]} << 16) |
                                    (uint32_t{bytes_[2][v]} << 8));
            return same;
        };
        affine_ = givesTheBytes(done);
        // The same lines in 16-bit integers, where each has one that gives
        // every byte (the row kernel itself checked over every sample).
        integer_ = true;
        for (int q = 0; q < 3 && integer_; ++q)
            integer_ = fitIntegerLine(bytes_[q], static_cast<double>(affineScale_[q]), integerLines_[q]);
        if (integer_) {
            std::memset(words, 0, sizeof words);
            integer_ = givesTheBytes(integerRow(samples, samples, samples, words, 256, integerLines_));
        }
    }
}

// One row of an 8-bit source whose components depend on more than their
// own plane, pixel by pixel.
void ToPicture::scalarRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint32_t* row, int count) const {
    if (pairs_[1].used && !pairs_[0].used && !pairs_[2].used && pairs_[1].first == 1 && pairs_[1].second == 2) {
        const uint8_t* cb = pairs_[1].values.data();
        if (crByKind_) {
            const uint8_t* cr = crSums_.data();
            for (int x = 0; x < count; ++x) {
                const uint8_t sy = py[x], sb = pu[x], sr = pv[x];
                const double oy = lut_[0][0][sy] + lut_[0][1][sb] + lut_[0][2][sr];
                const size_t chroma = (size_t{sb} << 8) | sr;
                row[x] = (uint32_t{roundByte(oy)} << 24) | (uint32_t{cb[chroma]} << 16) |
                         (uint32_t{cr[(size_t{crKind_[sy]} << 16) | chroma]} << 8);
            }
            return;
        }
        for (int x = 0; x < count; ++x) {
            const uint8_t sy = py[x], sb = pu[x], sr = pv[x];
            const double oy = lut_[0][0][sy] + lut_[0][1][sb] + lut_[0][2][sr];
            const double orr = lut_[2][0][sy] + lut_[2][1][sb] + lut_[2][2][sr];
            row[x] = (uint32_t{roundByte(oy)} << 24) | (uint32_t{cb[(size_t{sb} << 8) | sr]} << 16) |
                     (uint32_t{roundByte(orr)} << 8);
        }
        return;
    }
    for (int x = 0; x < count; ++x) {
        const uint8_t sy = py[x], sb = pu[x], sr = pv[x];
        const double oy = lut_[0][0][sy] + lut_[0][1][sb] + lut_[0][2][sr];
        const double ob = lut_[1][0][sy] + lut_[1][1][sb] + lut_[1][2][sr];
        const double orr = lut_[2][0][sy] + lut_[2][1][sb] + lut_[2][2][sr];
        row[x] =
            (uint32_t{roundByte(oy)} << 24) | (uint32_t{roundByte(ob)} << 16) | (uint32_t{roundByte(orr)} << 8);
    }
}

void ToPicture::convert(const AVFrame& frame, hostsim::Picture& out) {
    out.width = width_;
    out.height = height_;
    out.pixels.resize(static_cast<size_t>(width_) * height_);
    convert(frame, out.pixels.data());
}

void ToPicture::convert(const AVFrame& frame, uint32_t* words) {
    prepare(frame);
    const AVFrame* source = &frame;
    if (sws_) {
        check(av_frame_make_writable(staging_.get()), "cannot write a staging frame");
        check(sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, staging_->data, staging_->linesize),
              "cannot convert a frame");
        source = staging_.get();
    }
    if (rgb_) {
        for (int y = 0; y < height_; ++y) {
            uint32_t* row = words + static_cast<size_t>(y) * width_;
            const uint8_t* p = source->data[0] + static_cast<ptrdiff_t>(y) * source->linesize[0];
            for (int x = 0; x < width_; ++x, p += 4) row[x] = bgrToYcbcr(p[0], p[1], p[2]);
        }
        return;
    }
    if (separable_) {
        for (int y = 0; y < height_; ++y) {
            const uint8_t* py = source->data[0] + static_cast<ptrdiff_t>(y) * source->linesize[0];
            const uint8_t* pu = source->data[1] + static_cast<ptrdiff_t>(y) * source->linesize[1];
            const uint8_t* pv = source->data[2] + static_cast<ptrdiff_t>(y) * source->linesize[2];
            uint32_t* row = words + static_cast<size_t>(y) * width_;
            int x = 0;
            if (identity_) {
                x = separableRow<false>(py, pu, pv, row, width_, affineScale_, affineOffset_);
                for (; x < width_; ++x)
                    row[x] = (uint32_t{py[x]} << 24) | (uint32_t{pu[x]} << 16) | (uint32_t{pv[x]} << 8);
            } else {
                if (integer_) x = integerRow(py, pu, pv, row, width_, integerLines_);
                else if (affine_) x = separableRow<true>(py, pu, pv, row, width_, affineScale_, affineOffset_);
                for (; x < width_; ++x)
                    row[x] = (uint32_t{bytes_[0][py[x]]} << 24) | (uint32_t{bytes_[1][pu[x]]} << 16) |
                             (uint32_t{bytes_[2][pv[x]]} << 8);
            }
        }
        return;
    }
    if (depth_ == 8) {
#if defined(__x86_64__)
        const bool vector = hasAvx2();
#endif
        for (int y = 0; y < height_; ++y) {
            const uint8_t* py = source->data[0] + static_cast<ptrdiff_t>(y) * source->linesize[0];
            const uint8_t* pu = source->data[1] + static_cast<ptrdiff_t>(y) * source->linesize[1];
            const uint8_t* pv = source->data[2] + static_cast<ptrdiff_t>(y) * source->linesize[2];
            uint32_t* row = words + static_cast<size_t>(y) * width_;
#if defined(__x86_64__)
            // Every sum in vector registers where the processor can; the
            // last pixels of a row (and every pixel without it) as below.
            if (vector) {
                const int done = wordRowAvx2(py, pu, pv, row, width_, lanes_);
                scalarRow(py + done, pu + done, pv + done, row + done, width_ - done);
                continue;
            }
#endif
            scalarRow(py, pu, pv, row, width_);
        }
        return;
    }
    const Matrix& m = matrix_;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* py = source->data[0] + static_cast<ptrdiff_t>(y) * source->linesize[0];
        const uint8_t* pu = source->data[1] + static_cast<ptrdiff_t>(y) * source->linesize[1];
        const uint8_t* pv = source->data[2] + static_cast<ptrdiff_t>(y) * source->linesize[2];
        uint32_t* row = words + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            const double ly = sampleAt(py, x, true) * yScale_ + yOffset_;
            const double lb = sampleAt(pu, x, true) * cScale_ + cOffset_;
            const double lr = sampleAt(pv, x, true) * cScale_ + cOffset_;
            const double oy = m[0][0] * ly + m[0][1] * lb + m[0][2] * lr;
            const double ob = m[1][0] * ly + m[1][1] * lb + m[1][2] * lr;
            const double orr = m[2][0] * ly + m[2][1] * lb + m[2][2] * lr;
            row[x] = (uint32_t{roundByte(oy * 255.0)} << 24) | (uint32_t{roundByte(128.0 + ob * 255.0)} << 16) |
                     (uint32_t{roundByte(128.0 + orr * 255.0)} << 8);
        }
    }
}

// ---- out ----

FromPicture::FromPicture(int width, int height, AVPixelFormat format, ColourTags tags)
    : width_(width), height_(height), format_(format), tags_(tags) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d) throw MediaError("unknown output pixel format");
    rgbTarget_ = isRgbFormat(format);
    hasAlpha_ = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    depth_ = d->comp[0].depth;
    if (rgbTarget_) {
        if (format != AV_PIX_FMT_BGRA) throw MediaError("R'G'B' output is written as bgra only");
        return;
    }
    fullFormat_ = fullFormatOf(depth_, hasAlpha_);
    if (depthOf(fullFormat_) != depth_) throw MediaError("output bit depth not supported");
    const Range range = rangeOf(tags.range, depth_);
    yScale_ = range.yScale;
    yOffset_ = range.yOffset;
    cScale_ = range.cScale;
    cOffset_ = range.cOffset;
    maxSample_ = std::ldexp(1.0, depth_) - 1.0;
    Matrix host, rgb;
    conversionMatrix(AVCOL_SPC_BT470BG, tags.matrix, host);
    fromRgbMatrix(weightsOf(tags.matrix), rgb);
    for (int q = 0; q < 3; ++q) {
        const double scale = q == 0 ? yScale_ : cScale_;
        const double offset = q == 0 ? yOffset_ : cOffset_;
        for (int p = 0; p < 3; ++p)
            for (int v = 0; v < 256; ++v) {
                const double word = p == 0 ? v / 255.0 : (v - 128.0) / 255.0;
                fromHost_[q][p][v] = host[q][p] * word * scale + (p == 0 ? offset : 0.0);
                fromRgb_[q][p][v] = rgb[q][p] * (v / 255.0) * scale + (p == 0 ? offset : 0.0);
            }
    }
    for (int p = 0; p < 3; ++p)
        for (int v = 0; v < 256; ++v) {
            for (int q = 0; q < 3; ++q) hostLanes_[p][v][q] = fromHost_[q][p][v];
            hostLanes_[p][v][3] = 0.0;
        }

}

FramePtr FromPicture::newOutput() const {
    FramePtr out = newFrame(format_, width_, height_);
    out->colorspace = tags_.matrix;
    out->color_range = tags_.range;
    out->chroma_location = tags_.siting;
    return out;
}

template <class Pixel, class Row>
FramePtr FromPicture::build(Pixel&& pixel, Row&& row) {
    FramePtr out = newOutput();
    const bool direct = format_ == fullFormat_;
    if (!direct && !staging_) {
        staging_ = newFrame(fullFormat_, width_, height_);
        ColourTags same = tags_;
        same.siting = AVCHROMA_LOC_UNSPECIFIED;
        subsample_ = makeSws(width_, height_, fullFormat_, same, width_, height_, format_, tags_);
    }
    AVFrame* target = direct ? out.get() : staging_.get();
    if (!direct) check(av_frame_make_writable(target), "cannot write a staging frame");
    // Members read once: the stores into the rows could otherwise be taken
    // to change them.
    const int width = width_;
    const double maximum = maxSample_;
    const bool withAlpha = hasAlpha_;
    const auto rowsOf = [&](int y, auto* rows) {
        using Sample = std::remove_pointer_t<std::remove_reference_t<decltype(rows[0])>>;
        for (int p = 0; p < (withAlpha ? 4 : 3); ++p)
            rows[p] = reinterpret_cast<Sample*>(target->data[p] + static_cast<ptrdiff_t>(y) * target->linesize[p]);
    };
    const auto fill = [&](auto* const* rows, int y, int from) {
        using Sample = std::remove_pointer_t<std::remove_reference_t<decltype(rows[0])>>;
        for (int x = from; x < width; ++x) {
            double sy, sb, sr, alpha;
            pixel(y * width + x, sy, sb, sr, alpha);
            rows[0][x] = static_cast<Sample>(roundSample(sy, maximum));
            rows[1][x] = static_cast<Sample>(roundSample(sb, maximum));
            rows[2][x] = static_cast<Sample>(roundSample(sr, maximum));
            if (withAlpha) rows[3][x] = static_cast<Sample>(roundSample(alpha * maximum, maximum));
        }
    };
    for (int y = 0; y < height_; ++y) {
        if (depth_ > 8) {
            uint16_t* rows[4] = {};
            rowsOf(y, rows);
            fill(rows, y, 0);
        } else {
            uint8_t* rows[4] = {};
            rowsOf(y, rows);
            fill(rows, y, row(y, rows));
        }
    }
    if (!direct)
        check(sws_scale(subsample_.get(), staging_->data, staging_->linesize, 0, height_, out->data, out->linesize),
              "cannot convert a picture");
    return out;
}

FramePtr FromPicture::convert(const hostsim::Picture& picture) {
    if (picture.width != width_ || picture.height != height_)
        throw MediaError("picture of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                         " for an output of " + std::to_string(width_) + "x" + std::to_string(height_));
    return convert(picture.pixels.data());
}

FramePtr FromPicture::convert(const uint32_t* words) {
    if (rgbTarget_) {
        FramePtr out = newOutput();
        for (int y = 0; y < height_; ++y) {
            uint8_t* p = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
            for (int x = 0; x < width_; ++x, p += 4) {
                const Bgr c = ycbcrToBgr(words[static_cast<size_t>(y) * width_ + x]);
                p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = 255;
            }
        }
        return out;
    }
    const auto& t = fromHost_;
    // 8-bit samples without alpha a row at a time where the processor can.
    const auto row = [&, words](int y, uint8_t* const* rows) {
#if defined(__x86_64__)
        if (!hasAlpha_ && hasAvx2())
            return hostRowAvx2(words + static_cast<size_t>(y) * width_, width_, hostLanes_, maxSample_, rows);
#endif
        (void)y, (void)rows;
        return 0;
    };
    return build(
        [&, words](int i, double& sy, double& sb, double& sr, double& alpha) {
            const uint32_t word = words[static_cast<size_t>(i)];
            const uint8_t y = static_cast<uint8_t>(word >> 24), cb = static_cast<uint8_t>(word >> 16),
                          cr = static_cast<uint8_t>(word >> 8);
            sy = t[0][0][y] + t[0][1][cb] + t[0][2][cr];
            sb = t[1][0][y] + t[1][1][cb] + t[1][2][cr];
            sr = t[2][0][y] + t[2][1][cb] + t[2][2][cr];
            alpha = 1.0;
        },
        row);
}

FramePtr FromPicture::convertRgba(const uint8_t* rgba) {
    if (rgbTarget_) {
        FramePtr out = newOutput();
        for (int y = 0; y < height_; ++y) {
            uint8_t* p = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
            const uint8_t* q = rgba + static_cast<size_t>(y) * width_ * 4;
            for (int x = 0; x < width_; ++x, p += 4, q += 4) p[0] = q[2], p[1] = q[1], p[2] = q[0], p[3] = q[3];
        }
        return out;
    }
    const auto& t = fromRgb_;
    return build(
        [&](int i, double& sy, double& sb, double& sr, double& alpha) {
            const uint8_t* q = rgba + static_cast<size_t>(i) * 4;
            sy = t[0][0][q[0]] + t[0][1][q[1]] + t[0][2][q[2]];
            sb = t[1][0][q[0]] + t[1][1][q[1]] + t[1][2][q[2]];
            sr = t[2][0][q[0]] + t[2][1][q[1]] + t[2][2][q[2]];
            alpha = q[3] / 255.0;
        },
        [](int, uint8_t* const*) { return 0; });
}

} // namespace vyn::video
