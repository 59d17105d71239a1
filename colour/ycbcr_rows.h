// ycbcr_rows.h - the conversions of ycbcr.h over rows of pixels.
//
// Each row loop gives, word for word, what the single-pixel functions give.
// The output conversion takes four pixels at a time in SSE2 (part of every
// x86-64) with the same single precision operations in the same order (no
// fused multiply-add: the tree builds with -ffp-contract=off) and truncation
// toward zero. The input conversion takes eight pixels at a time in 16- and
// 32-bit integers: every byte it makes is the floor of a fixed-point sum
// that equals the single-pixel function's result for every one of the 2^24
// Y'CbCr words (see inputLanes), clamped by the saturating packs as
// clampByte does. The last pixels of a row, and every pixel on other
// processors, take the single-pixel functions.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colour/ycbcr.h"

namespace vyn {

// What byte 3 of an input-converted pixel holds.
enum class SpareByte {
    luma, // the Y byte of the Y'CbCr word
    zero,
    kept, // the byte the output word held before
};

namespace detail {

#if defined(__SSE2__)
inline __m128 times(float c, __m128 v) { return _mm_mul_ps(_mm_set1_ps(c), v); }

// Blue, green, red of eight Y'CbCr words as 16-bit lanes (not yet clamped);
// the Y byte in `luma`.
//
// For every word, clampByte(trunc(x)) of the float sums of ycbcrToBgr is
// clampByte(floor(x)) (the two differ only for x in (-1, 0), where both
// clamp to 0), and floor(y + p) is y + floor(p) for the products and sums
// met here but one:
//   red   = y + floor(1.402f * cr')                = y + (22970 * cr') >> 14
//   blue  = y + floor(1.772f * cb')                = y + (29032 * cb') >> 14
//   green = y + floor(-0.344136f * cb' - 0.714136f * cr')
//         = y + (78 - 721705 * cb' - 1497652 * cr') >> 21
// with cb' = Cb - 128, cr' = Cr - 128 and arithmetic shifts (floor). The one
// exception is cb' = 100, cr' = -100, where the float sum of green lies a
// rounding away from y + 37 and comes out as y + 36 for y < 28. The fixed
// points were found by search and are checked over every word by the row
// tests. Red and blue take mulhi of cr' * 4 (the product's top 16 bits);
// green's coefficients are split into high and low bytes for madd.
inline void inputLanes(__m128i w0, __m128i w1, __m128i& blue, __m128i& green, __m128i& red, __m128i& luma) {
    const __m128i crByte = _mm_set1_epi32(0xFF);
    const __m128i cbByte = _mm_set1_epi32(0x00FF0000);
    const __m128i bias = _mm_set1_epi16(128);
    // (cr', cb') as the 16-bit halves of each pixel's 32-bit lane.
    const __m128i p0 =
        _mm_sub_epi16(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(w0, 8), crByte), _mm_and_si128(w0, cbByte)), bias);
    const __m128i p1 =
        _mm_sub_epi16(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(w1, 8), crByte), _mm_and_si128(w1, cbByte)), bias);
    luma = _mm_packs_epi32(_mm_srli_epi32(w0, 24), _mm_srli_epi32(w1, 24));
    const __m128i cr =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16));
    const __m128i cb = _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
    red = _mm_add_epi16(luma, _mm_mulhi_epi16(_mm_slli_epi16(cr, 2), _mm_set1_epi16(22970)));
    blue = _mm_add_epi16(luma, _mm_mulhi_epi16(_mm_slli_epi16(cb, 2), _mm_set1_epi16(29032)));
    // 1497652 = 5850 * 256 + 52, 721705 = 2819 * 256 + 41 (cr' low, cb' high).
    const __m128i high = _mm_set_epi16(-2819, -5850, -2819, -5850, -2819, -5850, -2819, -5850);
    const __m128i low = _mm_set_epi16(-41, -52, -41, -52, -41, -52, -41, -52);
    const __m128i round = _mm_set1_epi32(78);
    const auto greenOffset = [&](__m128i p) {
        const __m128i sum = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(p, high), 8), _mm_madd_epi16(p, low));
        return _mm_srai_epi32(_mm_add_epi32(sum, round), 21);
    };
    const __m128i odd = _mm_set_epi16(100, -100, 100, -100, 100, -100, 100, -100);
    const __m128i exception = _mm_and_si128(_mm_packs_epi32(_mm_cmpeq_epi32(p0, odd), _mm_cmpeq_epi32(p1, odd)),
                                            _mm_cmplt_epi16(luma, _mm_set1_epi16(28)));
    green = _mm_add_epi16(_mm_add_epi16(luma, _mm_packs_epi32(greenOffset(p0), greenOffset(p1))), exception);
}
#endif

template <SpareByte spare>
inline uint32_t bgrWordOf(uint32_t word, uint32_t old) {
    if constexpr (spare == SpareByte::luma) return ycbcrToBgrWord(word, word >> 24);
    else if constexpr (spare == SpareByte::zero) return ycbcrToBgrWord(word, 0);
    else return (old & 0xFF000000u) | ycbcrToBgrWord(word, 0);
}

} // namespace detail

// Input-converts `count` Y'CbCr words into operator pixels, byte 3 as
// `spare` says (`kept`: out's byte 3 stays). The rows do not overlap.
template <SpareByte spare>
inline void ycbcrRowToBgr(const uint32_t* in, uint32_t* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        __m128i b, g, r, y;
        detail::inputLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), b, g, r, y);
        const __m128i s = spare == SpareByte::luma ? y : _mm_setzero_si128();
        // [b0..b7 g0..g7] and [r0..r7 s0..s7], clamped to bytes by the packs.
        const __m128i bg = _mm_packus_epi16(b, g);
        const __m128i rs = _mm_packus_epi16(r, s);
        const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8)); // b0 g0 b1 g1 ...
        const __m128i rsPairs = _mm_unpacklo_epi8(rs, _mm_srli_si128(rs, 8)); // r0 s0 r1 s1 ...
        __m128i first = _mm_unpacklo_epi16(bgPairs, rsPairs);
        __m128i second = _mm_unpackhi_epi16(bgPairs, rsPairs);
        if constexpr (spare == SpareByte::kept) {
            const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            first = _mm_or_si128(first, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)), top));
            second = _mm_or_si128(second,
                                  _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i + 4)), top));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), second);
    }
#endif
    for (; i < count; ++i) out[i] = detail::bgrWordOf<spare>(in[i], out[i]);
}

// Output-converts `count` operator pixels (byte 3 ignored) into Y'CbCr words
// with byte 0 = 0. The words are put together by shifts of the truncated
// 32-bit values, as bgrToYcbcr does, so no value is clamped on the way.
inline void bgrRowToYcbcr(const uint32_t* in, uint32_t* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 4 <= count; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(words, low));
        const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low));
        const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low));
        using detail::times;
        const __m128 offset = _mm_set1_ps(128.0f);
        const __m128 y = _mm_add_ps(_mm_add_ps(times(0.299f, r), times(0.587f, g)), times(0.114f, b));
        const __m128 cr =
            _mm_add_ps(_mm_sub_ps(_mm_sub_ps(times(0.5f, r), times(0.418688f, g)), times(0.081312f, b)), offset);
        const __m128 cb =
            _mm_add_ps(_mm_sub_ps(times(0.5f, b), _mm_add_ps(times(0.168736f, r), times(0.331264f, g))), offset);
        const __m128i word = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_cvttps_epi32(y), 24), _mm_slli_epi32(_mm_cvttps_epi32(cb), 16)),
            _mm_slli_epi32(_mm_cvttps_epi32(cr), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), word);
    }
#endif
    for (; i < count; ++i) out[i] = bgrWordToYcbcr(in[i]);
}

} // namespace vyn
