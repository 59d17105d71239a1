// ycbcr_rows.h - the conversions of ycbcr.h over rows of pixels.
//
// Each row loop gives, word for word, what the single-pixel functions give:
// eight pixels at a time in SSE2 (part of every x86-64), the same single
// precision operations in the same order (no fused multiply-add: the tree
// builds with -ffp-contract=off), truncation toward zero, and the clamp of
// the input conversion done by the saturating packs (the sums lie well inside
// 16 bits, so packing to bytes clamps exactly as clampByte does). The last
// pixels of a row, and every pixel on other processors, take the
// single-pixel functions.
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

// Blue, green, red of four Y'CbCr words as 32-bit lanes (not yet clamped);
// the Y byte in `luma`.
inline void ycbcrLanes(__m128i words, __m128i& blue, __m128i& green, __m128i& red, __m128i& luma) {
    const __m128i low = _mm_set1_epi32(0xFF);
    luma = _mm_srli_epi32(words, 24);
    const __m128 y = _mm_cvtepi32_ps(luma);
    const __m128 cb = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low)), _mm_set1_ps(128.0f));
    const __m128 cr = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low)), _mm_set1_ps(128.0f));
    const __m128 r = _mm_add_ps(y, times(1.402f, cr));
    const __m128 g = _mm_sub_ps(_mm_sub_ps(y, times(0.344136f, cb)), times(0.714136f, cr));
    const __m128 b = _mm_add_ps(y, times(1.772f, cb));
    blue = _mm_cvttps_epi32(b);
    green = _mm_cvttps_epi32(g);
    red = _mm_cvttps_epi32(r);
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
        __m128i b0, g0, r0, y0, b1, g1, r1, y1;
        detail::ycbcrLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), b0, g0, r0, y0);
        detail::ycbcrLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), b1, g1, r1, y1);
        const __m128i s = spare == SpareByte::luma ? _mm_packs_epi32(y0, y1) : _mm_setzero_si128();
        // [b0..b7 g0..g7] and [r0..r7 s0..s7], clamped to bytes by the packs.
        const __m128i bg = _mm_packus_epi16(_mm_packs_epi32(b0, b1), _mm_packs_epi32(g0, g1));
        const __m128i rs = _mm_packus_epi16(_mm_packs_epi32(r0, r1), s);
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
