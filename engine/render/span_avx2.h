// span_avx2.h - four pixels of a span at a time in AVX2 vector doubles.
//
// Each function gives, lane by lane, exactly what its scalar counterpart in
// sample.h and light.h gives: the same operations in the same order, each
// correctly rounded (add, subtract, multiply, divide, square root, truncation
// and the min/max clamps, with NaN handled as the scalar comparisons handle
// it). There is no fused multiply-add: only the avx2 target is enabled, and
// contraction is off for the whole build.
//
// Every function here carries the avx2 target; only code that has checked
// the processor (__builtin_cpu_supports) may call it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/render/light.h"
#include "engine/render/render_state.h"
#include "engine/render/sample.h"

#define VYN_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace vyn::avx2 {

using Doubles = __m256d; // four lanes
using Ints = __m128i;    // four 32-bit lanes, one per double lane

VYN_AVX2 Doubles broadcast(double value) { return _mm256_set1_pd(value); }
VYN_AVX2 Doubles lessThan(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
VYN_AVX2 Doubles greaterThan(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
VYN_AVX2 Doubles atLeast(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
VYN_AVX2 Doubles equal(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
// mask ? a : b, lane by lane.
VYN_AVX2 Doubles select(Doubles mask, Doubles a, Doubles b) { return _mm256_blendv_pd(b, a, mask); }
VYN_AVX2 Doubles absolute(Doubles a) { return _mm256_andnot_pd(broadcast(-0.0), a); }
VYN_AVX2 Doubles negate(Doubles a) { return _mm256_xor_pd(broadcast(-0.0), a); }
VYN_AVX2 Doubles truncate(Doubles a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

// std::clamp-like limits written as the scalar code writes them:
// std::max(low, v) is (low < v ? v : low) and std::min(high, v) is
// (v < high ? v : high), so a NaN becomes `low`.
VYN_AVX2 Doubles limit(Doubles v, double low, double high) {
    return _mm256_min_pd(_mm256_max_pd(v, broadcast(low)), broadcast(high));
}

// The lanes of a 64-bit lane mask as 32-bit lanes.
VYN_AVX2 Ints narrowMask(Doubles mask) {
    const __m256i wide = _mm256_castpd_si256(mask);
    const __m256i packed = _mm256_permutevar8x32_epi32(wide, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return _mm256_castsi256_si128(packed);
}

// truncToInt: NaN gives 0, values beyond +-kTruncLimit give the limit.
VYN_AVX2 Ints truncToInts(Doubles v) {
    const Doubles ordered = _mm256_cmp_pd(v, v, _CMP_ORD_Q);
    const Doubles limited = limit(_mm256_and_pd(v, ordered), -kTruncLimit, kTruncLimit);
    return _mm256_cvttpd_epi32(limited);
}

// foldCoordinate.
VYN_AVX2 Doubles fold(Doubles c, Doubles size) {
    const Doubles zero = _mm256_setzero_pd();
    const Doubles magnitude = absolute(c);
    const Doubles outside = _mm256_or_pd(lessThan(c, zero), atLeast(magnitude, size));
    if (_mm256_testz_pd(outside, outside)) return c; // every lane inside: nothing to fold
    const Doubles fraction = _mm256_sub_pd(magnitude, truncate(magnitude));
    const Doubles above = _mm256_mul_pd(fraction, size);
    const Doubles below = _mm256_mul_pd(_mm256_sub_pd(broadcast(1.0), fraction), size);
    return select(outside, select(greaterThan(c, zero), above, below), c);
}

// limitIndex(truncToInt(c), size) as a double: the truncation of c limited
// to 0 .. size - 1 (a NaN gives 0). Limiting first and truncating after
// gives the same integer, since both limits are integers.
VYN_AVX2 Doubles texelIndex(Doubles c, Doubles last) {
    return truncate(_mm256_min_pd(_mm256_max_pd(c, _mm256_setzero_pd()), last));
}

// The texels at (column, row) of the texture, whose width times height
// fits a 32-bit index.
VYN_AVX2 Ints gather(const TextureSlot& texture, Doubles column, Doubles row) {
    const Ints index = _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(row), _mm_set1_epi32(texture.width)),
                                     _mm256_cvttpd_epi32(column));
    // Four loads: on many processors faster than a gather instruction.
    alignas(16) int at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const uint32_t* pixels = texture.pixels;
    return _mm_setr_epi32(static_cast<int>(pixels[at[0]]), static_cast<int>(pixels[at[1]]),
                          static_cast<int>(pixels[at[2]]), static_cast<int>(pixels[at[3]]));
}

// Byte `Shift / 8` of each texel as a double.
template <int Shift>
VYN_AVX2 Doubles channel(Ints texels) {
    constexpr char b = Shift / 8;
    const Ints spread = _mm_setr_epi8(b, -1, -1, -1, 4 + b, -1, -1, -1, 8 + b, -1, -1, -1, 12 + b, -1, -1, -1);
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(texels, spread));
}

VYN_AVX2 Doubles lerp(Doubles a, Doubles b, Doubles f) {
    return _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), f));
}

// channelByte: a mix limited to 0..255 (NaN: 0), truncated, at `Shift`.
template <int Shift>
VYN_AVX2 Ints channelByte(Doubles value) {
    return _mm_slli_epi32(_mm256_cvttpd_epi32(limit(value, 0.0, 255.0)), Shift);
}

// One channel of the bilinear mix of four texels, as its byte at `Shift`.
template <int Shift>
VYN_AVX2 Ints mixChannel(Ints t00, Ints t10, Ints t01, Ints t11, Doubles fu, Doubles fv) {
    const Doubles top = lerp(channel<Shift>(t00), channel<Shift>(t10), fu);
    const Doubles bottom = lerp(channel<Shift>(t01), channel<Shift>(t11), fu);
    return channelByte<Shift>(lerp(top, bottom, fv));
}

// sampleNearest of folded coordinates.
VYN_AVX2 Ints sampleNearest(const TextureSlot& texture, Doubles u, Doubles v) {
    const Doubles column = texelIndex(u, broadcast(texture.width - 1.0));
    const Doubles row = texelIndex(v, broadcast(texture.height - 1.0));
    return gather(texture, column, row);
}

// sampleBilinear of folded coordinates; byte 3 comes from `target`. The
// three cases of the scalar sampler are one formula here: in the last
// column both columns read are the last one and the weight across is 0, so
// that the mix across gives the texel itself; likewise for the last row.
VYN_AVX2 Ints sampleBilinear(const TextureSlot& texture, Doubles u, Doubles v, Ints target) {
    const Doubles offset = broadcast(kBilinearOffset);
    const Doubles lastColumn = broadcast(texture.width - 1.0);
    const Doubles lastRow = broadcast(texture.height - 1.0);
    const Doubles us = _mm256_sub_pd(u, offset);
    const Doubles vs = _mm256_sub_pd(v, offset);
    const Doubles iu = texelIndex(us, lastColumn);
    const Doubles iv = texelIndex(vs, lastRow);
    const Doubles inLastColumn = atLeast(iu, lastColumn);
    const Doubles inLastRow = atLeast(iv, lastRow);
    const Doubles fu = _mm256_andnot_pd(inLastColumn, absolute(_mm256_sub_pd(us, iu)));
    const Doubles fv = _mm256_andnot_pd(inLastRow, absolute(_mm256_sub_pd(vs, iv)));
    Ints t00, t10, t01, t11;
    const Doubles atEdge = _mm256_or_pd(inLastColumn, inLastRow);
    if (_mm256_testz_pd(atEdge, atEdge)) {
        // No lane in the last column or row: each row's two texels are
        // neighbours in memory, read as one 64-bit word.
        const Ints index = _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(iv), _mm_set1_epi32(texture.width)),
                                         _mm256_cvttpd_epi32(iu));
        alignas(16) int at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        const uint32_t* pixels = texture.pixels;
        const size_t width = texture.width;
        auto pair = [&](size_t offset) {
            long long word;
            std::memcpy(&word, pixels + offset, sizeof word);
            return word;
        };
        // Words [left0 right0 left1 right1 ...], then the left texels in the
        // low half and the right ones in the high half.
        const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i top =
            _mm256_permutevar8x32_epi32(_mm256_setr_epi64x(pair(at[0]), pair(at[1]), pair(at[2]), pair(at[3])), order);
        const __m256i bottom = _mm256_permutevar8x32_epi32(
            _mm256_setr_epi64x(pair(at[0] + width), pair(at[1] + width), pair(at[2] + width), pair(at[3] + width)),
            order);
        t00 = _mm256_castsi256_si128(top);
        t10 = _mm256_extracti128_si256(top, 1);
        t01 = _mm256_castsi256_si128(bottom);
        t11 = _mm256_extracti128_si256(bottom, 1);
    } else {
        const Doubles one = broadcast(1.0);
        const Doubles iu1 = select(inLastColumn, iu, _mm256_add_pd(iu, one));
        const Doubles iv1 = select(inLastRow, iv, _mm256_add_pd(iv, one));
        t00 = gather(texture, iu, iv);
        t10 = gather(texture, iu1, iv);
        t01 = gather(texture, iu, iv1);
        t11 = gather(texture, iu1, iv1);
    }
    const Ints kept = _mm_and_si128(target, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const Ints blue = mixChannel<0>(t00, t10, t01, t11, fu, fv);
    const Ints green = mixChannel<8>(t00, t10, t01, t11, fu, fv);
    const Ints red = mixChannel<16>(t00, t10, t01, t11, fu, fv);
    return _mm_or_si128(_mm_or_si128(kept, blue), _mm_or_si128(green, red));
}

// sampleTexture: fold, then the sampler.
template <bool Bilinear>
VYN_AVX2 Ints sampleTexture(const TextureSlot& texture, Doubles u, Doubles v, Ints target) {
    const Doubles fu = fold(u, broadcast(texture.width));
    const Doubles fv = fold(v, broadcast(texture.height));
    if constexpr (Bilinear) {
        return sampleBilinear(texture, fu, fv, target);
    } else {
        return sampleNearest(texture, fu, fv);
    }
}

// addToChannel: the byte at `Shift` plus `add`, limited to 0..255.
template <int Shift>
VYN_AVX2 Ints addToChannel(Ints pixels, Ints add) {
    const Ints byte = _mm_and_si128(_mm_srli_epi32(pixels, Shift), _mm_set1_epi32(0xFF));
    const Ints sum = _mm_add_epi32(byte, add);
    const Ints limited = _mm_min_epi32(_mm_max_epi32(sum, _mm_setzero_si128()), _mm_set1_epi32(255));
    return _mm_slli_epi32(limited, Shift);
}

// addToChannels with the same add values in every lane or per lane.
VYN_AVX2 Ints addToChannels(Ints pixels, const Ints (&add)[3]) {
    const Ints kept = _mm_and_si128(pixels, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm_or_si128(_mm_or_si128(kept, addToChannel<0>(pixels, add[0])),
                        _mm_or_si128(addToChannel<8>(pixels, add[1]), addToChannel<16>(pixels, add[2])));
}

// litPixelValuesAt for four pixels at depths z with their column terms, as
// add values (0 where the pixel gets no light: adding 0 leaves it as it is).
// Returns false, with no add values, when no lane gets light.
VYN_AVX2 bool pixelLight(const RenderState& state, const TriangleLight& light, Doubles columnTerm, double rowTerm,
                         Doubles z, Ints (&add)[3]) {
    const Doubles perspective = _mm256_div_pd(broadcast(kLightProjection), z);
    const Doubles x = _mm256_div_pd(negate(columnTerm), perspective);
    const Doubles y = _mm256_div_pd(broadcast(-rowTerm), perspective);
    const Doubles tx = _mm256_sub_pd(broadcast(state.lightPoint.x), x);
    const Doubles ty = _mm256_sub_pd(broadcast(state.lightPoint.y), y);
    const Doubles tz = _mm256_sub_pd(broadcast(state.lightPoint.z), z);
    const Doubles squares =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, tx), _mm256_mul_pd(ty, ty)), _mm256_mul_pd(tz, tz));
    const Doubles len = _mm256_sqrt_pd(squares);
    const Doubles noLength = equal(len, _mm256_setzero_pd());
    const Doubles one = broadcast(1.0);
    const Doubles lx = select(noLength, one, _mm256_div_pd(tx, len));
    const Doubles ly = select(noLength, one, _mm256_div_pd(ty, len));
    const Doubles lz = select(noLength, one, _mm256_div_pd(tz, len));
    const Doubles dotted = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(broadcast(light.normal.x), lx), _mm256_mul_pd(broadcast(light.normal.y), ly)),
        _mm256_mul_pd(broadcast(light.normal.z), lz));
    const Doubles s = _mm256_mul_pd(dotted, broadcast(light.fade));
    const Doubles zero = _mm256_setzero_pd();
    Doubles d, lit;
    if (!(light.facing > 0.0)) {
        const Doubles front = atLeast(s, zero);
        d = select(front, s, negate(s));
        lit = state.lightBothSides ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : front;
    } else {
        d = negate(s);
        lit = _mm256_xor_pd(greaterThan(s, zero), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
    }
    if (_mm256_testz_pd(lit, lit)) return false;
    const Doubles k = _mm256_mul_pd(broadcast(state.lightStrength), _mm256_mul_pd(_mm256_mul_pd(d, d), d));
    const Ints litLanes = narrowMask(lit);
    for (int c = 0; c < 3; ++c) {
        add[c] = _mm_and_si128(truncToInts(_mm256_mul_pd(broadcast(state.lightLevels[c]), k)), litLanes);
    }
    return true;
}

} // namespace vyn::avx2

#undef VYN_AVX2
