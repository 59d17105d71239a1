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

#include <algorithm>
#include <cmath>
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

// foldCoordinate. Its test c < 0 || |c| >= size is c < 0 || c >= size: a c
// that is not below 0 is its own magnitude (and a NaN fails all three).
VYN_AVX2 Doubles fold(Doubles c, Doubles size) {
    const Doubles zero = _mm256_setzero_pd();
    const Doubles outside = _mm256_or_pd(lessThan(c, zero), atLeast(c, size));
    if (_mm256_testz_pd(outside, outside)) return c; // every lane inside: nothing to fold
    const Doubles magnitude = absolute(c);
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

// A texture as the vector sampler reads it: its pixels and its sizes in
// the lanes, formed once for a span (a loop that writes bytes would
// otherwise read and convert the sizes again for every group).
struct Texels {
    const uint32_t* pixels;
    size_t width;
    Ints widthLanes;             // width in every 32-bit lane
    Doubles columns, rows;       // width, height
    Doubles lastColumn, lastRow; // width - 1, height - 1
    __m128d lasts;               // [width - 1, height - 1]
    int height;
};

VYN_AVX2 Texels texelsOf(const TextureSlot& texture) {
    const double lastColumn = texture.width - 1.0, lastRow = texture.height - 1.0;
    return {texture.pixels,
            texture.width,
            _mm_set1_epi32(texture.width),
            broadcast(texture.width),
            broadcast(texture.height),
            broadcast(lastColumn),
            broadcast(lastRow),
            _mm_setr_pd(lastColumn, lastRow),
            texture.height};
}

// The texels at (column, row) of the texture, whose width times height
// fits a 32-bit index.
VYN_AVX2 Ints gather(const Texels& texture, Doubles column, Doubles row) {
    const Ints index =
        _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(row), texture.widthLanes), _mm256_cvttpd_epi32(column));
    // Four loads: on many processors faster than a gather instruction.
    alignas(16) int at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const uint32_t* pixels = texture.pixels;
    return _mm_setr_epi32(static_cast<int>(pixels[at[0]]), static_cast<int>(pixels[at[1]]),
                          static_cast<int>(pixels[at[2]]), static_cast<int>(pixels[at[3]]));
}

VYN_AVX2 Doubles lerp(Doubles a, Doubles b, Doubles f) {
    return _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), f));
}

// channelByte of a bilinear mix, at `Shift`: the mix limited to 0..255 (NaN:
// 0), truncated. A mix of the sampler is a NaN (from a NaN or infinite
// coordinate) or lies in -1 < value < 256: its weights are in 0..1 (see
// sampleBilinear), so each product (b - a) f lies between 0 and the byte
// difference b - a, and by the monotone rounding each mix across lies
// between its two bytes; the mix down adds at most 2^-53 of a difference of
// at most 255 to that. Truncating such a value gives what limiting it first
// gives, and the truncation of a NaN (the integer indefinite, INT_MIN) is
// taken to 0 by an integer maximum: one integer step for the two limits.
template <int Shift>
VYN_AVX2 Ints channelByte(Doubles value) {
    return _mm_slli_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(value), _mm_setzero_si128()), Shift);
}

// Byte `Shift / 8` of each texel as a 32-bit integer.
template <int Shift>
VYN_AVX2 Ints channelInts(Ints texels) {
    constexpr char b = Shift / 8;
    return _mm_shuffle_epi8(texels,
                            _mm_setr_epi8(b, -1, -1, -1, 4 + b, -1, -1, -1, 8 + b, -1, -1, -1, 12 + b, -1, -1, -1));
}

// Byte `Shift / 8` of each texel as a double.
template <int Shift>
VYN_AVX2 Doubles channel(Ints texels) {
    return _mm256_cvtepi32_pd(channelInts<Shift>(texels));
}

// lerp(channel(a), channel(b), f): the difference of two bytes is exact in
// doubles, so it is taken between the integers and converted once.
template <int Shift>
VYN_AVX2 Doubles lerpChannel(Ints a, Ints b, Doubles f) {
    const Ints from = channelInts<Shift>(a);
    const Doubles across = _mm256_cvtepi32_pd(_mm_sub_epi32(channelInts<Shift>(b), from));
    return _mm256_add_pd(_mm256_cvtepi32_pd(from), _mm256_mul_pd(across, f));
}

// One channel of the bilinear mix of four texels, as its byte at `Shift`.
template <int Shift>
VYN_AVX2 Ints mixChannel(Ints t00, Ints t10, Ints t01, Ints t11, Doubles fu, Doubles fv) {
    const Doubles top = lerpChannel<Shift>(t00, t10, fu);
    const Doubles bottom = lerpChannel<Shift>(t01, t11, fu);
    return channelByte<Shift>(lerp(top, bottom, fv));
}

// sampleNearest of folded coordinates.
VYN_AVX2 Ints sampleNearest(const Texels& texture, Doubles u, Doubles v) {
    const Doubles column = texelIndex(u, texture.lastColumn);
    const Doubles row = texelIndex(v, texture.lastRow);
    return gather(texture, column, row);
}

// sampleBilinear of folded coordinates; byte 3 comes from `target`. The
// three cases of the scalar sampler are one formula here: in the last
// column both columns read are the last one and the weight across is 0, so
// that the mix across gives the texel itself; likewise for the last row.
VYN_AVX2 Ints sampleBilinear(const Texels& texture, Doubles u, Doubles v, Ints target) {
    const Doubles offset = broadcast(kBilinearOffset);
    const Doubles lastColumn = texture.lastColumn;
    const Doubles lastRow = texture.lastRow;
    const Doubles us = _mm256_sub_pd(u, offset);
    const Doubles vs = _mm256_sub_pd(v, offset);
    // texelIndex. The integer indices and the last column and row tests
    // are taken from the limited coordinates alongside the truncation:
    // truncating changes neither the integer nor whether a limited value
    // reaches the (integer) last index.
    const Doubles zero = _mm256_setzero_pd();
    const Doubles limitedU = _mm256_min_pd(_mm256_max_pd(us, zero), lastColumn);
    const Doubles limitedV = _mm256_min_pd(_mm256_max_pd(vs, zero), lastRow);
    const Doubles iu = truncate(limitedU);
    const Doubles iv = truncate(limitedV);
    const Doubles inLastColumn = atLeast(limitedU, lastColumn);
    const Doubles inLastRow = atLeast(limitedV, lastRow);
    // The weights lie in 0..1 or are NaN: in the last column 0; else us - iu
    // is the fraction of us (exact) when us >= 0, or -us < kBilinearOffset
    // below it (iu = 0). Likewise down.
    const Doubles fu = _mm256_andnot_pd(inLastColumn, absolute(_mm256_sub_pd(us, iu)));
    const Doubles fv = _mm256_andnot_pd(inLastRow, absolute(_mm256_sub_pd(vs, iv)));
    Ints t00, t10, t01, t11;
    const Doubles atEdge = _mm256_or_pd(inLastColumn, inLastRow);
    if (_mm256_testz_pd(atEdge, atEdge)) {
        // No lane in the last column or row: each row's two texels are
        // neighbours in memory, read as one 64-bit word.
        const Ints index = _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(limitedV), texture.widthLanes),
                                         _mm256_cvttpd_epi32(limitedU));
        alignas(16) int at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        const uint32_t* pixels = texture.pixels;
        const size_t width = texture.width;
        auto pair = [&](size_t offset) {
            long long word;
            std::memcpy(&word, pixels + offset, sizeof word);
            return word;
        };
        // Words [left0 right0 left1 right1] and [left2 right2 left3 right3],
        // then the left texels of the four lanes and the right ones.
        const auto split = [](Ints low, Ints high, Ints& left, Ints& right) {
            const __m128 l = _mm_castsi128_ps(low), h = _mm_castsi128_ps(high);
            left = _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
            right = _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        split(_mm_set_epi64x(pair(at[1]), pair(at[0])), _mm_set_epi64x(pair(at[3]), pair(at[2])), t00, t10);
        split(_mm_set_epi64x(pair(at[1] + width), pair(at[0] + width)),
              _mm_set_epi64x(pair(at[3] + width), pair(at[2] + width)), t01, t11);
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
VYN_AVX2 Ints sampleTexture(const Texels& texture, Doubles u, Doubles v, Ints target) {
    const Doubles fu = fold(u, texture.columns);
    const Doubles fv = fold(v, texture.rows);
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

// The quick light of mode 2.
//
// What the light of a pixel decides is three integers: the add value of
// each channel, truncToInt(level_c * (strength * (d * d * d))), with d from
// s = dot(N, normalised(L - pixel)) * f (pixelLight above; L the light point,
// N the unit normal, f the fade). The exact formulas take six divides and a
// square root per group. The quick ones take none: the pixel's position by
// multiplying with a rounded -1 / 1.4 (doubles), then the vector to the light
// in single precision, normalised by a reciprocal square root estimate and
// one Newton step applied to the unnormalised dot product. A bound E, proven
// below, limits the distance between the quick s' and the exact s; a lane
// takes the quick add values only when every s in [s' - E, s' + E] gives the
// same three integers, and a group with any drawn lane left undecided takes
// the exact formulas (pixelLight). The add values are the exact formulas' in
// every case.
//
// Why the interval decides. The exact add value is trunc(V), V =
// RN(level_c RN(strength RN(RN(d d) d))), d = g(s): g(s) = max(s, 0) seen
// from the front (an unlit pixel adds nothing, as trunc(V) = 0 at d = 0
// does), |s| with light on both sides, max(-s, 0) seen from the back
// (s > 0 unlit). s in [lo, hi] puts d in [dlo, dhi] (g is monotone on each
// side of 0), and then V lies between k_c dlo^3 (1 - gamma_3) and k_c dhi^3
// (1 + gamma_3), k_c = level_c strength. The quick A_c = RN(klo_c RN(RN(dlo
// dlo) dlo)) and B_c (dhi, khi_c), in doubles (dlo, dhi are single-precision
// values, widened exactly) with klo_c, khi_c = RN(k_c (1 -+ 2^-44)), are
// beyond those ends (2^-44 outweighs the 7 u of the roundings),
// so V lies between A_c and B_c, and when trunc(A_c) == trunc(B_c)
// truncation (monotone) gives trunc(V) the same value. The triangle's values
// are limited (quickLightFor) so that |V| < 2^28: truncToInt is then the
// plain truncation, and nothing overflows.
//
// The bound. u = 2^-53 and uf = 2^-24 (double and single precision),
// gamma_k = k u / (1 - k u); X, Y, T = L - (X, Y, z) and S = f N . T / |T|
// are the real values, M = |Lx| + |Ly| + |Lz| + |X| + |Y| + |z| <= 2 Lsum + 1.74
// |T| (Lsum = |Lx| + |Ly| + |Lz|). The lemma |a / |a| - b / |b|| <= 2 |a - b| /
// |b| carries vector errors into directions.
// - Exact formulas: x = RN(-c / RN(1.4 / z)) = X (1 + gamma_2), so
//   |RN(Lx - x) - Tx| <= u |Lx| + gamma_3 |X|, likewise y, and tz within
//   u (|Lz| + |z|): |t - T| <= gamma_3 M. Squares, length, the normalised
//   components (1 + gamma_5 each), dot product and fade: |s - S| <= |f| |N|
//   (gamma_9 + 2 gamma_3 M / |T|).
// - Quick formulas: x' = RN(c RN(z RN(-1 / 1.4))) = X (1 + gamma_3), so the
//   double t' is within gamma_4 M of T, and its single-precision tf within
//   uf |t'| more. sum = |tf|^2 (1 + 1.79e-7). The estimate of 1 / sqrt(sum)
//   (documented relative error below 1.5 * 2^-12; assumed below 2^-10) after
//   r = r (1.5 - (sum / 2) r r): the exact step maps a relative error e to
//   -(3/2) e^2 - e^3 / 2, the rounded one adds 3.02 uf: 1.61e-6, so r =
//   (1 + 1.7e-6) / |tf|. With nf_i = single(RN(N_i f)) = N_i f (1 + 1.01 uf),
//   dot = sum nf_i tf_i within 2.45e-7 |f| |N| |tf| and s' = RN(dot r):
//   |s' - f N . tf / |tf|| <= 2.01e-6 |f| |N|, and with the lemma |s' - S| <=
//   |f| |N| (2.01e-6 + 2 uf + 2 gamma_4 M / |T|).
// - Together, with sum >= (2^-18 Lsum)^2 (checked: M / |T| <= 2^19 (1 +
//   2^-22) + 1.74): |s - s'| <= |f| |N| (2.13e-6 + 1.56e-15 M / |T|) <= 2.14e-6
//   |f| |N|; rounding s' -+ E adds uf (|s'| + E), |s'| <= |f| |N| (1 + 3e-6).
//   The bound taken, with |N| <= n1 = |Nx| + |Ny| + |Nz|, is
//       E = 5e-6 |f| n1 + 2^-100
//   in single precision, more than twice all that.
// - Limits: sum in [max(2^-60, (2^-18 Lsum)^2), 2^60] and dhi <= depthLimit
//   (checked per lane), n1 <= 8, |f| <= 2^40, |L_i| <= 2^40 and |k_c| 0 or in
//   [2^-60, 2^60] (per triangle) keep every value finite and r <= 2^31;
//   a subnormal result moves s or s' by at most 2^-150 2^31 (single) or
//   2^-1074 2^31 (double), and 2^-100 covers the few dozen that may occur.
//   The exact formulas meet no zero length (|t| >= |tf| (1 - 2^-22) > 0).
struct QuickLight {
    bool usable = false;   // false: every lane takes the exact formulas
    int side = 0;          // 0 lit where s >= 0, 1 both sides (|s|), 2 from the back, lit where s <= 0
    float normal[3] = {};  // nf: N f in single precision
    float bound = 0.0f;    // E, times the scale
    float leastSquares = 0.0f;  // the least |tf|^2
    float depthLimit = 0.0f;    // the largest dhi
    double lowLevels[3] = {};   // klo_c
    double highLevels[3] = {};  // khi_c
    bool grey = false;          // the three levels are the same: one channel decides all three
};

// The rounded -1 / 1.4 of the quick pixel position (1.4 in single precision).
inline constexpr double kInverseLightProjection = -1.0 / kLightProjection;
inline constexpr double kQuickLightBound = 5e-6;
inline constexpr double kQuickLightBoundFloor = 0x1p-100;
inline constexpr double kQuickLevelMargin = 0x1p-44;

// The quick light's constants for one triangle that mode 2 can light;
// `scale` multiplies the bound (1 in use). A scale outside 0 .. 2^20
// (infinity), or a triangle whose values lie outside the limits above,
// sends every lane to the exact formulas.
inline QuickLight quickLightFor(const RenderState& state, const TriangleLight& light, double scale) {
    QuickLight q;
    const Point3& n = light.normal;
    const Point3& l = state.lightPoint;
    const double n1 = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    const double fade = std::fabs(light.fade);
    const double strength = state.lightStrength;
    double largest = 0.0;
    bool levelsInLimits = std::fabs(strength) <= 0x1p60;
    for (double level : state.lightLevels) {
        const double k = std::fabs(level * strength);
        levelsInLimits = levelsInLimits && std::fabs(level) <= 0x1p60 && (k == 0.0 || (k >= 0x1p-60 && k <= 0x1p60));
        largest = std::max(largest, k);
    }
    const double lightReach = std::fabs(l.x) + std::fabs(l.y) + std::fabs(l.z);
    const bool inLimits = n1 <= 8.0 && fade <= 0x1p40 && lightReach <= 0x1p40 && levelsInLimits; // NaN fails
    if (!inLimits || !(scale >= 0.0 && scale <= 0x1p20)) return q;
    q.usable = true;
    q.side = light.facing > 0.0 ? 2 : state.lightBothSides ? 1 : 0;
    q.normal[0] = static_cast<float>(n.x * light.fade);
    q.normal[1] = static_cast<float>(n.y * light.fade);
    q.normal[2] = static_cast<float>(n.z * light.fade);
    q.bound = static_cast<float>((kQuickLightBound * fade * n1 + kQuickLightBoundFloor) * scale);
    const double nearest = 0x1p-18 * lightReach;
    q.leastSquares = static_cast<float>(std::max(0x1p-60, nearest * nearest));
    // A power of two p with largest p^3 < 2^27: largest < 2^(m + 1), so p =
    // 2^floor((26 - m) / 3) does (no cube root per triangle).
    int exponent = 40;
    if (largest > 0.0) {
        const int room = 26 - std::ilogb(largest);
        exponent = std::min(40, room >= 0 ? room / 3 : -((2 - room) / 3));
    }
    q.depthLimit = std::ldexp(1.0f, exponent);
    for (int c = 0; c < 3; ++c) {
        const double k = state.lightLevels[c] * strength;
        q.lowLevels[c] = k * (1.0 - kQuickLevelMargin);
        q.highLevels[c] = k * (1.0 + kQuickLevelMargin);
    }
    q.grey = state.lightLevels[0] == state.lightLevels[1] && state.lightLevels[0] == state.lightLevels[2];
    return q;
}

using Floats = __m128; // four single-precision lanes

// The add values of four pixels by the quick light, in every lane whose
// bound decides them. Returns true when every lane of `drawn` (one bit a
// lane) is decided; false otherwise, and the caller takes pixelLight.
VYN_AVX2 bool quickPixelLight(const RenderState& state, const QuickLight& q, Doubles columnTerm, double rowTerm,
                              Doubles z, int drawn, Ints (&add)[3]) {
    const Doubles w = _mm256_mul_pd(z, broadcast(kInverseLightProjection));
    const Doubles x = _mm256_mul_pd(columnTerm, w);
    const Doubles y = _mm256_mul_pd(broadcast(rowTerm), w);
    const Floats tx = _mm256_cvtpd_ps(_mm256_sub_pd(broadcast(state.lightPoint.x), x));
    const Floats ty = _mm256_cvtpd_ps(_mm256_sub_pd(broadcast(state.lightPoint.y), y));
    const Floats tz = _mm256_cvtpd_ps(_mm256_sub_pd(broadcast(state.lightPoint.z), z));
    const Floats squares = _mm_add_ps(_mm_add_ps(_mm_mul_ps(tx, tx), _mm_mul_ps(ty, ty)), _mm_mul_ps(tz, tz));
    Floats r = _mm_rsqrt_ps(squares);
    const Floats half = _mm_mul_ps(squares, _mm_set1_ps(0.5f));
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(half, _mm_mul_ps(r, r))));
    const Floats dotted =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(q.normal[0]), tx), _mm_mul_ps(_mm_set1_ps(q.normal[1]), ty)),
                   _mm_mul_ps(_mm_set1_ps(q.normal[2]), tz));
    const Floats s = _mm_mul_ps(dotted, r);
    const Floats bound = _mm_set1_ps(q.bound);
    const Floats lo = _mm_sub_ps(s, bound);
    const Floats hi = _mm_add_ps(s, bound);
    const Floats zero = _mm_setzero_ps();
    Floats dlo, dhi;
    if (q.side == 0) {
        dlo = _mm_max_ps(lo, zero);
        dhi = _mm_max_ps(hi, zero);
    } else if (q.side == 1) {
        const Floats sign = _mm_set1_ps(-0.0f);
        const Floats a = _mm_andnot_ps(sign, lo), b = _mm_andnot_ps(sign, hi);
        const Floats straddles = _mm_and_ps(_mm_cmplt_ps(lo, zero), _mm_cmpgt_ps(hi, zero));
        dlo = _mm_andnot_ps(straddles, _mm_min_ps(a, b));
        dhi = _mm_max_ps(a, b);
    } else {
        const Floats sign = _mm_set1_ps(-0.0f);
        dlo = _mm_max_ps(_mm_xor_ps(sign, hi), zero);
        dhi = _mm_max_ps(_mm_xor_ps(sign, lo), zero);
    }
    // Ordered comparisons: a NaN anywhere leaves the lane undecided.
    const Floats usable = _mm_and_ps(
        _mm_and_ps(_mm_cmpge_ps(squares, _mm_set1_ps(q.leastSquares)), _mm_cmple_ps(squares, _mm_set1_ps(0x1p60f))),
        _mm_cmple_ps(dhi, _mm_set1_ps(q.depthLimit)));
    // Lanes certainly unlit (dhi = 0) add nothing: a group of only such
    // lanes needs no add values formed.
    const int unlit = _mm_movemask_ps(_mm_and_ps(usable, _mm_cmpeq_ps(dhi, zero)));
    if ((unlit & drawn) == drawn) {
        add[0] = add[1] = add[2] = _mm_setzero_si128();
        return true;
    }
    const Doubles low = _mm256_cvtps_pd(dlo), high = _mm256_cvtps_pd(dhi);
    const Doubles lowCubes = _mm256_mul_pd(_mm256_mul_pd(low, low), low);
    const Doubles highCubes = _mm256_mul_pd(_mm256_mul_pd(high, high), high);
    Ints same = _mm_castps_si128(usable);
    const int channels = q.grey ? 1 : 3;
    for (int c = 0; c < channels; ++c) {
        add[c] = _mm256_cvttpd_epi32(_mm256_mul_pd(broadcast(q.lowLevels[c]), lowCubes));
        const Ints highAdd = _mm256_cvttpd_epi32(_mm256_mul_pd(broadcast(q.highLevels[c]), highCubes));
        same = _mm_and_si128(same, _mm_cmpeq_epi32(add[c], highAdd));
    }
    if (q.grey) add[1] = add[2] = add[0];
    const int decided = _mm_movemask_ps(_mm_castsi128_ps(same));
    return (decided & drawn) == drawn;
}

} // namespace vyn::avx2

#undef VYN_AVX2
