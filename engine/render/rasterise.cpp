// rasterise.cpp - drawTriangle: one face through the depth buffer.
//
// Setup rejects faces outside the drawn area or turned away, then sorts the
// corners by screen y (y0 <= y1 <= y2) and fills the triangle in two halves,
// above and below the middle corner, row by row. Pixel (c, r) is sampled at
// the screen point (c + 1, r + 1): a row r is drawn when y0 < r + 1 <= y2,
// and in it the columns trunc(L) <= c < trunc(R).
//
// Perspective: iz = 1 / z, U = width * u * iz and V = height * v * iz are
// planes over the screen, so they are stepped by additions; each pixel
// divides once for its depth z = 1 / iz. The texel coordinate of a pixel is
// its own U, V times the depth of the pixel before it (the first pixel of a
// span divides by its own iz).
//
// All coordinates, gradients and slopes are doubles; the depth buffer holds
// 2000 - z as a float, and a pixel is drawn only when strictly nearer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "colour/cpu.h"
#include "engine/render/face_setup.h"
#include "engine/render/light.h"
#include "engine/render/numeric.h"
#include "engine/render/renderer.h"
#include "engine/render/sample.h"
#include "engine/render/span_avx2.h"

namespace vyn {

namespace {

inline constexpr double kMinimumArea = 1e-7;
inline constexpr double kFarLimit = 2000.0;

// The three interpolated attributes.
struct Attributes {
    double iz = 0.0, u = 0.0, v = 0.0;

    Attributes operator+(const Attributes& o) const { return {iz + o.iz, u + o.u, v + o.v}; }
    Attributes operator-(const Attributes& o) const { return {iz - o.iz, u - o.u, v - o.v}; }
    Attributes operator*(double f) const { return {iz * f, u * f, v * f}; }
    Attributes& operator+=(const Attributes& o) { return *this = *this + o; }
};

struct Vertex {
    double x = 0.0, y = 0.0;
    Attributes a;
    int corner = 0; // 0, 1 or 2: the face's corner
};

// One side of a half: the current x at the row being drawn and its slope.
struct Side {
    double x = 0.0;
    double slope = 0.0;
    bool open = true; // not the triangle's long edge: its pixels are outline
};

// The left side also carries the attributes and their steps per row.
struct LeftSide : Side {
    Attributes a;
    Attributes step;
};

// The left side along an edge from `from`, evaluated `prestep` rows below
// it: x and the attributes there, and the attributes' step per row.
LeftSide leftSide(const Vertex& from, double slope, double prestep, const Attributes& ddx, const Attributes& ddy,
                  bool open) {
    LeftSide left;
    left.slope = slope;
    left.x = from.x + prestep * slope;
    left.open = open;
    left.step = ddx * slope + ddy;
    left.a = from.a + left.step * prestep;
    return left;
}

enum class Edge { v0v1, v1v2, v0v2 };

struct Fill;
// Draws the rows of one half; chosen once per triangle for its kind of span.
using HalfDrawer = void (*)(const Fill& fill, int first, int end, struct LeftSide& left, struct Side& right);

// Everything the spans of one triangle need.
struct Fill {
    RenderState& state;
    Attributes ddx;
    SurfaceChoice surface;
    TriangleLight light;
    int bandWidth = 0;
    HalfDrawer drawHalf = nullptr;
    const double* columnTerms = nullptr; // mode 2: lightColumnTerm of columns 0 .. frameWidth - 1, or null
    const avx2::QuickLight& quick;       // mode 2 in the vector loop
};

bool allBelow(const double (&c)[3], double limit) { return c[0] < limit && c[1] < limit && c[2] < limit; }
bool allAbove(const double (&c)[3], double limit) { return c[0] > limit && c[1] > limit && c[2] > limit; }

// The world edge strictly longer than both others, else V1-V2 (of the
// sorted corners; edgeLength[k] is the edge opposite corner k).
Edge longEdge(const Vertex (&v)[3], const double (&edgeLength)[3]) {
    const auto between = [&](const Vertex& a, const Vertex& b) { return edgeLength[3 - a.corner - b.corner]; };
    const double l01 = between(v[0], v[1]);
    const double l12 = between(v[1], v[2]);
    const double l02 = between(v[0], v[2]);
    if (l01 > l12 && l01 > l02) return Edge::v0v1;
    if (l02 > l01 && l02 > l12) return Edge::v0v2;
    return Edge::v1v2;
}

// Mode 2: the column terms of the pixel light for every column of the
// drawn area, formed once for a frame geometry and reused by every row and
// triangle until the geometry changes (each smoothing tile moves the origin).
struct ColumnTerms {
    float centreX = 0.0f, scaleX = 0.0f;
    int tileOriginX = 0;
    int count = -1;
    double term[kMaxFrameWidth];
};

ColumnTerms columnTerms;

// The column terms for the state's geometry, or null when its drawn area
// is wider than the table.
const double* columnTermsFor(const RenderState& s) {
    const int count = truncToInt(s.frameWidth);
    if (count < 0 || count > kMaxFrameWidth) return nullptr;
    ColumnTerms& t = columnTerms;
    const bool same = t.count == count && t.tileOriginX == s.tileOriginX &&
                      std::memcmp(&t.centreX, &s.centreX, sizeof(float)) == 0 &&
                      std::memcmp(&t.scaleX, &s.scaleX, sizeof(float)) == 0;
    if (!same) {
        for (int c = 0; c < count; ++c) t.term[c] = lightColumnTerm(s, c);
        t.count = count;
        t.tileOriginX = s.tileOriginX;
        t.centreX = s.centreX;
        t.scaleX = s.scaleX;
    }
    return t.term;
}

// The light of a span, by lighting mode: 0 none, 1 the triangle's add
// values, 2 per pixel (only for triangles that can be lit at all).
enum class SpanLight { none, triangle, pixel };

// One span of a row: its pixels and what their loop needs, formed once.
// spanOf sets every member of a span it returns; the members have no
// initialisers, since clearing the record for each span (many spans of the
// smoothing tiles have a few pixels) cost more than drawing some of them.
struct Span {
    int xl, n;
    uint32_t* frame;
    float* depth;
    uint8_t* mask;
    Attributes a; // at the first pixel
    double leftLimit, rightLimit;
    bool leftOpen, rightOpen, lastRow;
    double rowTerm;               // mode 2, else 0
    const double* columnTerm;     // mode 2: the terms of columns xl.., or null
};

// The columns xl .. xr - 1 that a row's span between sides at leftX and
// rightX covers, clipped to the frame; false when there are none. The
// drawing (spanOf) and the tiles' probe (spanHasPixels) both decide it here.
[[gnu::always_inline]] inline bool spanColumns(const RenderState& s, double leftX, double rightX, int& xl, int& xr) {
    const float frameWidth = s.frameWidth;
    const float clipLeft = s.clipLeft;
    xr = truncToInt(rightX);
    xl = truncToInt(leftX);
    if (xr > frameWidth) xr = truncToInt(frameWidth);
    if (xl > frameWidth || clipLeft > xr) return false;
    if (xl < clipLeft) xl = truncToInt(clipLeft);
    return xr - xl >= 1;
}

// The span of `row` between the sides, or false (and the span unset) when
// it has no pixels.
[[gnu::always_inline]] inline bool spanOf(const Fill& fill, int row, const LeftSide& left, const Side& right,
                                          bool lastRow, SpanLight light, Span& span) {
    const RenderState& s = fill.state;
    int xl = 0, xr = 0;
    if (!spanColumns(s, left.x, right.x, xl, xr)) return false;

    const double px = 1.0 - (left.x - xl);
    span.a = left.a + fill.ddx * px;
    span.n = xr - xl;
    span.xl = xl;
    const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(s.rowStride);
    span.frame = s.frameBuffer + rowStart + xl;
    span.depth = s.depthBuffer + rowStart + xl;
    span.mask = s.edgeMask + rowStart + xl;
    span.leftLimit = std::fabs(left.slope) + 0.5;
    span.rightLimit = std::fabs(right.slope) + 0.5;
    span.leftOpen = left.open;
    span.rightOpen = right.open;
    span.lastRow = lastRow;
    span.rowTerm = 0.0;
    span.columnTerm = nullptr;
    if (light == SpanLight::pixel) {
        span.rowTerm = lightRowTerm(s, row);
        // Columns of the drawn area read their term from the table; a span
        // starting left of it (a negative clip) forms them as it goes.
        span.columnTerm = xl >= 0 && fill.columnTerms ? fill.columnTerms + xl : nullptr;
    }
    return true;
}

// The outline mark of pixel i of the span.
[[gnu::always_inline]] inline uint8_t outlineMark(const Span& span, int bandWidth, int i) {
    const bool marked = (span.leftOpen && i <= span.leftLimit) ||
                        (span.rightOpen && span.n - 1 - i <= span.rightLimit) ||
                        (span.lastRow && (i < bandWidth || span.n - i < bandWidth));
    return marked ? 0xFF : 0;
}

// Draws pixel i of the span, which passed the depth test, at depth z,
// textured at (tu, tv): depth, colour, outline mark, light.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
[[gnu::always_inline]] inline void drawPixel(const Fill& fill, const Span& span, int i, double z, double tu,
                                             double tv) {
    span.depth[i] = static_cast<float>(kFarLimit - z);
    uint32_t& target = span.frame[i];
    if constexpr (Textured) {
        sampleTexture(*fill.surface.texture, Bilinear, tu, tv, target);
    } else {
        target = fill.surface.flatColour;
    }
    if constexpr (!Sampling) span.mask[i] = outlineMark(span, fill.bandWidth, i);
    if constexpr (Light == SpanLight::triangle) {
        target = addToChannels(target, fill.light.add);
    } else if constexpr (Light == SpanLight::pixel) {
        int pixelAdd[3];
        const double term = span.columnTerm ? span.columnTerm[i] : lightColumnTerm(fill.state, span.xl + i);
        if (litPixelValuesAt(fill.state, fill.light, term, span.rowTerm, z, pixelAdd))
            target = addToChannels(target, pixelAdd);
    }
}

// Pixels from..n - 1 of the span one at a time; `a` holds the attributes of
// pixel `from` and previousZ the depth of the pixel before it.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
[[gnu::always_inline]] inline void drawPixels(const Fill& fill, const Span& span, int from, Attributes a,
                                              double previousZ) {
    const Attributes ddx = fill.ddx;
    for (int i = from; i < span.n; ++i) {
        const double z = 1.0 / a.iz;
        if (kFarLimit - z > static_cast<double>(span.depth[i])) {
            drawPixel<Textured, Bilinear, Light, Sampling>(fill, span, i, z, Textured ? a.u * previousZ : 0.0,
                                                           Textured ? a.v * previousZ : 0.0);
        }
        previousZ = z;
        a += ddx;
    }
}

// The first pixel of a span: its texel coordinate divides by its own iz
// (every later one multiplies by the depth of the pixel before it). Returns
// its depth.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
[[gnu::always_inline]] inline double drawFirstPixel(const Fill& fill, const Span& span) {
    const Attributes& a = span.a;
    const double z = 1.0 / a.iz;
    if (kFarLimit - z > static_cast<double>(span.depth[0])) {
        drawPixel<Textured, Bilinear, Light, Sampling>(fill, span, 0, z, Textured ? a.u / a.iz : 0.0,
                                                       Textured ? a.v / a.iz : 0.0);
    }
    return z;
}

// What the spans of a half share beyond the fill: nothing for the scalar
// loop, the texture's lanes for the vector one.
struct NoSpanContext {};

// One span, specialised by the kind of triangle so that the pixel loop
// tests nothing but the depth: textured (with the sampler) or flat, the
// light, and whether the outline is marked. Every value is computed as the
// plain description has it; only invariants of the row or the triangle are
// taken out of the loop.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
void drawSpan(const Fill& fill, const NoSpanContext&, int row, const LeftSide& left, const Side& right, bool lastRow) {
    Span span;
    if (!spanOf(fill, row, left, right, lastRow, Light, span)) return;
    const double z = drawFirstPixel<Textured, Bilinear, Light, Sampling>(fill, span);
    drawPixels<Textured, Bilinear, Light, Sampling>(fill, span, 1, span.a + fill.ddx, z);
}

// Asks for the texels that the pixels about kPrefetchDistance pixels past a
// group's last pixel will read, going on in the direction from its first
// pixel to its last: along a span the texture is read along a line that
// crosses its rows, which the processor does not foresee. A hint only: it
// reads nothing into the drawing. Column and row are formed side by side in
// one two-lane vector, limited to the texture (a NaN gives 0).
inline constexpr double kPrefetchDistance = 16.0;

__attribute__((target("avx2"), always_inline)) inline void prefetchAhead(const avx2::Texels& texture,
                                                                         avx2::Doubles u, avx2::Doubles v) {
    const __m128d first = _mm_unpacklo_pd(_mm256_castpd256_pd128(u), _mm256_castpd256_pd128(v));
    const __m128d end = _mm_unpackhi_pd(_mm256_extractf128_pd(u, 1), _mm256_extractf128_pd(v, 1));
    const __m128d at = _mm_add_pd(end, _mm_mul_pd(_mm_sub_pd(end, first), _mm_set1_pd(kPrefetchDistance / 3.0)));
    // maxpd gives its second operand for a NaN: 0.
    const __m128i index = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(at, _mm_setzero_pd()), texture.lasts));
    const size_t column = static_cast<uint32_t>(_mm_cvtsi128_si32(index));
    const size_t row = static_cast<uint32_t>(_mm_extract_epi32(index, 1));
    const size_t width = texture.width;
    const uint32_t* at0 = texture.pixels + row * width + column;
    _mm_prefetch(reinterpret_cast<const char*>(at0), _MM_HINT_T0);
    if (row + 1 < static_cast<size_t>(texture.height))
        _mm_prefetch(reinterpret_cast<const char*>(at0 + width), _MM_HINT_T0);
}

// The groups of four pixels i .. i + 3 of a span (i a multiple of 4) that no
// side puts on the outline: from <= i <= to holds exactly when the group is
// whole (i + 3 < n), the row is not the last one, i > leftLimit where the
// left side is open and n - 1 - (i + 3) > rightLimit where the right side
// is. For an integer k and a limit L (at least 0.5), k > L is k >= floor(L)
// + 1; a limit of 2^30 or more, or NaN, holds for no group.
struct InsideGroups {
    int from, to;
};

inline InsideGroups insideGroups(const Span& span) {
    constexpr double kLargest = 0x1p30;
    InsideGroups g{0, span.lastRow ? -1 : span.n - 4};
    if (span.leftOpen) g.from = span.leftLimit < kLargest ? static_cast<int>(std::floor(span.leftLimit)) + 1 : INT_MAX;
    if (span.rightOpen) {
        g.to = span.rightLimit < kLargest ? std::min(g.to, span.n - 5 - static_cast<int>(std::floor(span.rightLimit)))
                                          : -1;
    }
    return g;
}

// Asks for the first depths and pixels of the next row's span (where the
// left side will be): each span starts on lines that nothing read yet, and
// the processor does not foresee rows. A hint only.
[[gnu::always_inline]] inline void prefetchNextRow(const RenderState& s, int row, const LeftSide& left) {
    const double x = left.x + left.slope;
    if (!(row + 1 < s.frameHeight && x >= 0.0 && x < s.frameWidth)) return; // NaN: no hint
    const size_t at = static_cast<size_t>(row + 1) * static_cast<size_t>(s.rowStride) + static_cast<size_t>(x);
    _mm_prefetch(reinterpret_cast<const char*>(s.depthBuffer + at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(s.frameBuffer + at), _MM_HINT_T0);
}

// The same span four pixels at a time in AVX2 vector doubles, with the same
// result pixel for pixel. The serial parts stay serial: the attributes are
// stepped by additions pixel after pixel (a group's four values come from
// the same chain of additions), and each pixel's texel coordinate uses the
// depth of the pixel before it, the last lane of the previous group for the
// first lane; the span's first pixel divides by its own iz. The depth test
// is a lane mask, and so is the end of the span: the last group's lanes
// past it read nothing outside the span and write nothing.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
__attribute__((target("avx2"))) void drawSpanAvx2(const Fill& fill, const avx2::Texels& texture, int row,
                                                  const LeftSide& left, const Side& right, bool lastRow) {
    using namespace avx2;
    // The smoothing tiles draw into small buffers that stay in the caches.
    if constexpr (!Sampling) prefetchNextRow(fill.state, row, left);
    Span span;
    if (!spanOf(fill, row, left, right, lastRow, Light, span)) return;
    const Attributes ddx = fill.ddx;
    Attributes a = span.a;
    Ints triangleAdd[3];
    for (int c = 0; c < 3; ++c) triangleAdd[c] = _mm_set1_epi32(fill.light.add[c]);
    const __m128i laneNumbers = _mm_setr_epi32(0, 1, 2, 3);
    double previousZ = 0.0;
    const InsideGroups inside = insideGroups(span);

    for (int i = 0; i < span.n; i += 4) {
        const int count = std::min(4, span.n - i);
        const Attributes a0 = a, a1 = a0 + ddx, a2 = a1 + ddx, a3 = a2 + ddx;
        a = a3 + ddx;
        const Doubles iz = _mm256_setr_pd(a0.iz, a1.iz, a2.iz, a3.iz);
        const Doubles z = _mm256_div_pd(broadcast(1.0), iz);
        // The depth of the pixel before each lane: [previous, z0, z1, z2].
        const Doubles rotated = _mm256_permute4x64_pd(z, _MM_SHUFFLE(2, 1, 0, 3));
        const Doubles before = _mm256_blend_pd(rotated, broadcast(previousZ), 0x1);
        previousZ = _mm256_cvtsd_f64(_mm256_permute4x64_pd(z, _MM_SHUFFLE(3, 3, 3, 3)));

        const Ints inSpan = _mm_cmpgt_epi32(_mm_set1_epi32(count), laneNumbers);
        float* const depth = span.depth + i;
        uint32_t* const frame = span.frame + i;
        if ((i & 15) == 0 && span.n - i > 32) {
            // The depths and pixels of the span's next cache lines: a span
            // is too short for the processor to foresee them, and its rows
            // cross page boundaries where it stops looking ahead.
            _mm_prefetch(reinterpret_cast<const char*>(depth + 32), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(frame + 32), _MM_HINT_T0);
        }
        // A full group loads plainly (masked loads are slow on some
        // processors); the last group of a span loads only its lanes.
        const __m128 oldDepth = count == 4 ? _mm_loadu_ps(depth) : _mm_maskload_ps(depth, inSpan);
        const Doubles far = _mm256_sub_pd(broadcast(kFarLimit), z);
        const Doubles nearer = _mm256_and_pd(greaterThan(far, _mm256_cvtps_pd(oldDepth)),
                                             _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inSpan)));
        const int drawn = _mm256_movemask_pd(nearer);
        if (drawn == 0) continue;
        const Ints lanes = narrowMask(nearer);
        const Ints oldColour = count == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame))
                                          : _mm_maskload_epi32(reinterpret_cast<const int*>(frame), inSpan);

        Ints colour;
        if constexpr (Textured) {
            Doubles u = _mm256_mul_pd(_mm256_setr_pd(a0.u, a1.u, a2.u, a3.u), before);
            Doubles v = _mm256_mul_pd(_mm256_setr_pd(a0.v, a1.v, a2.v, a3.v), before);
            if (i == 0) {
                u = _mm256_blend_pd(u, _mm256_set1_pd(a0.u / a0.iz), 0x1);
                v = _mm256_blend_pd(v, _mm256_set1_pd(a0.v / a0.iz), 0x1);
            }
            // A tile's samples read a few neighbouring texels, already near.
            if constexpr (Bilinear && !Sampling) prefetchAhead(texture, u, v);
            colour = sampleTexture<Bilinear>(texture, u, v, oldColour);
        } else {
            colour = _mm_set1_epi32(static_cast<int>(fill.surface.flatColour));
        }
        if constexpr (Light == SpanLight::triangle) {
            colour = addToChannels(colour, triangleAdd);
        } else if constexpr (Light == SpanLight::pixel) {
            Doubles columnTerms;
            if (count == 4 && span.columnTerm) {
                columnTerms = _mm256_loadu_pd(span.columnTerm + i);
            } else {
                alignas(32) double terms[4] = {0.0, 0.0, 0.0, 0.0};
                for (int k = 0; k < count; ++k)
                    terms[k] = span.columnTerm ? span.columnTerm[i + k] : lightColumnTerm(fill.state, span.xl + i + k);
                columnTerms = _mm256_load_pd(terms);
            }
            Ints pixelAdd[3];
            if (fill.quick.usable &&
                quickPixelLight(fill.state, fill.quick, columnTerms, span.rowTerm, z, drawn, pixelAdd)) {
                // Adding 0 leaves a channel as it is: skip groups that add nothing.
                const Ints any = _mm_or_si128(_mm_or_si128(pixelAdd[0], pixelAdd[1]), pixelAdd[2]);
                if (!_mm_testz_si128(any, lanes)) colour = addToChannels(colour, pixelAdd);
            } else if (pixelLight(fill.state, fill.light, columnTerms, span.rowTerm, z, pixelAdd)) {
                colour = addToChannels(colour, pixelAdd);
            }
        }
        const __m128 newDepth = _mm256_cvtpd_ps(far);
        if (count == 4) {
            // The lanes that fail the depth test store what they read.
            _mm_storeu_ps(depth, _mm_blendv_ps(oldDepth, newDepth, _mm_castsi128_ps(lanes)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame), _mm_blendv_epi8(oldColour, colour, lanes));
        } else {
            alignas(16) float depths[4];
            alignas(16) uint32_t colours[4];
            _mm_store_ps(depths, newDepth);
            _mm_store_si128(reinterpret_cast<__m128i*>(colours), colour);
            for (int k = 0; k < count; ++k) {
                if (drawn & (1 << k)) {
                    depth[k] = depths[k];
                    frame[k] = colours[k];
                }
            }
        }
        if constexpr (!Sampling) {
            if (i >= inside.from && i <= inside.to && drawn == 0xF) {
                std::memset(span.mask + i, 0, 4); // no pixel of the group is on the outline
            } else {
                for (int k = 0; k < count; ++k) {
                    if (drawn & (1 << k)) span.mask[i + k] = outlineMark(span, fill.bandWidth, i + k);
                }
            }
        }
    }
}

// Draws the rows first .. end - 1 of one half; the sides move on by a row
// after every row, drawn or not.
// `context` is what the spans share (NoSpanContext, or the texture's lanes).
template <typename Context>
using SpanDrawer = void (*)(const Fill& fill, const Context& context, int row, const LeftSide& left,
                            const Side& right, bool lastRow);

template <typename Context, SpanDrawer<Context> DrawSpan>
[[gnu::always_inline]] inline void drawRows(const Fill& fill, const Context& context, int first, int end,
                                            LeftSide& left, Side& right) {
    const double height = fill.state.frameHeight;
    if (first >= height && end >= height) return;
    if (end >= height) end = truncToInt(height);
    // The rows the pipeline clears and fills again before the next field.
    if (!fill.state.sampling && first < end) {
        const auto stride = static_cast<size_t>(fill.state.rowStride);
        fill.state.drawn.widen(static_cast<size_t>(first) * stride, static_cast<size_t>(end) * stride);
    }
    for (int row = first; row < end; ++row) {
        DrawSpan(fill, context, row, left, right, row == end - 1);
        left.x += left.slope;
        right.x += right.slope;
        left.a += left.step;
    }
}

template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
void drawHalfOf(const Fill& fill, int first, int end, LeftSide& left, Side& right) {
    drawRows<NoSpanContext, drawSpan<Textured, Bilinear, Light, Sampling>>(fill, NoSpanContext{}, first, end, left,
                                                                           right);
}

// The vector loop's half: the texture's lanes are formed once for its rows
// (the spans of the smoothing tiles are a few pixels long).
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
__attribute__((target("avx2"))) void drawHalfAvx2(const Fill& fill, int first, int end, LeftSide& left, Side& right) {
    avx2::Texels texture{};
    if constexpr (Textured) texture = avx2::texelsOf(*fill.surface.texture);
    drawRows<avx2::Texels, drawSpanAvx2<Textured, Bilinear, Light, Sampling>>(fill, texture, first, end, left, right);
}

template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
HalfDrawer halfDrawerFor(bool vector) {
    if (vector) return drawHalfAvx2<Textured, Bilinear, Light, Sampling>;
    return drawHalfOf<Textured, Bilinear, Light, Sampling>;
}

template <bool Textured, bool Bilinear, SpanLight Light>
HalfDrawer halfDrawerFor(bool sampling, bool vector) {
    return sampling ? halfDrawerFor<Textured, Bilinear, Light, true>(vector)
                    : halfDrawerFor<Textured, Bilinear, Light, false>(vector);
}

template <bool Textured, bool Bilinear>
HalfDrawer halfDrawerFor(SpanLight light, bool sampling, bool vector) {
    switch (light) {
    case SpanLight::triangle: return halfDrawerFor<Textured, Bilinear, SpanLight::triangle>(sampling, vector);
    case SpanLight::pixel: return halfDrawerFor<Textured, Bilinear, SpanLight::pixel>(sampling, vector);
    default: return halfDrawerFor<Textured, Bilinear, SpanLight::none>(sampling, vector);
    }
}

// The factor on the quick light's error bound (setQuickLightBoundScale).
double quickLightBoundScale = 1.0;

// The span loop chosen: the vector one where the processor has it, unless
// VYN_SPAN_LOOP=scalar is in the environment when the first triangle is
// drawn, or setSpanLoop chose otherwise.
SpanLoop& chosenLoop() {
    static SpanLoop loop = [] {
        const char* wanted = std::getenv("VYN_SPAN_LOOP");
        const bool scalar = wanted != nullptr && std::strcmp(wanted, "scalar") == 0;
        return hasAvx2() && !scalar ? SpanLoop::vector : SpanLoop::scalar;
    }();
    return loop;
}

// The vector loop gathers texels with 32-bit indices.
bool fitsVectorLoop(const SurfaceChoice& surface) {
    return !surface.textured ||
           static_cast<uint64_t>(surface.texture->width) * surface.texture->height <= uint64_t{INT32_MAX};
}

// Whether the triangle is lit pixel by pixel: mode 2 where canLightPixels
// lets it.
bool lightsPixels(const RenderState& s, const TriangleLight& light) {
    return light.mode == 2 && canLightPixels(s, light);
}

// Whether its spans take the vector loop's quick light constants.
bool usesQuickLight(const RenderState& s, const TriangleLight& light) {
    return lightsPixels(s, light) && chosenLoop() == SpanLoop::vector;
}

// Whether no pixel of the triangle can get any light in mode 2, by proof:
// then its spans take the loop without light, which draws the same bytes
// (a pixel that gets no light is left as it is). Used with the vector loop
// only; the scalar loop stays the reference that checks it.
//
// The argument. A drawn pixel's exact light s = dot(N, normalised(L - P)) *
// f has, for the pixel's column term c, row term r and depth z (the values
// its loop holds), the real value S = f G / |T| with T = L - P, P = (-c z /
// 1.4, -r z / 1.4, z) and
//     G = N . T = N . L + z ((Nx c + Ny r) / 1.4 - Nz),
// and |s - S| <= |f| |N| (gamma_9 + 2 gamma_3 M / |T|), M = |Lx| + |Ly| + |Lz|
// + |Px| + |Py| + |z| (the bound worked out for the quick light). So with f >
// 0 a pixel is certainly unlit seen from the front when G < -|N| M 2^-40 (a
// margin more than 500 times gamma_9 + 2 gamma_3), and seen from the back
// when G > |N| M 2^-40. With z > 0 the sign of G is that of
//     G / z = (N . L) (1 / z) + (Nx c + Ny r) / 1.4 - Nz,
// and 1 / z = iz (1 + e), |e| <= 1.01 u, for the pixel's stepped iz. Over the
// screen, iz is within Eiz of the plane F(x, y) = iz0 + ddx (x - x0) + ddy (y -
// y0) of the triangle's gradients (the sample point (col + 1, row + 1), moved
// by less than a pixel by the rounding of the stepped left edge), and c, r
// are within Ec, Er of the real (col - cx + ox) / sx, (row - cy + oy) / sy.
// Then Q(x, y) = (N . L) F + (Nx c + Ny r) / 1.4 - Nz is affine in (x, y): its
// largest and least values over a box holding every sample point are at the
// box's corners, and G / z lies within the error terms of Q there.
// The margin of the unlit bounds: over 500 times the exact formulas'
// rounding bound (gamma_9 + 2 gamma_3).
inline constexpr double kUnlitMargin = 0x1p-40;
// Coordinates, origins and frame sizes the unlit bounds take.
inline constexpr double kUnlitLimit = 0x1p22;

// What the last step of the unlit bound needs besides the box: bounds on
// the drawn plane of iz over it (its largest |value| highF, the stepped iz's
// distance eiz from it, the largest stepped iz mostIz), the column and row
// terms' rounding (ec, er), and gap, how far the drawn plane may lie from
// the plane the corners are evaluated on (0 when it is that plane).
struct UnlitReach {
    double highF, eiz, mostIz, ec, er, gap;
};

// The last step of the unlit bound: Q = (N . L) F + (Nx c + Ny r) / 1.4 - Nz
// at the corners xs x ys of a box holding every sample point, where
// plane(x, y) is F and columnTerm, rowTerm the terms the pixels' loop forms
// (as real numbers); planeSize(x, y) bounds the size of F's evaluation. The
// drawn plane lies within gap of F, so G / z lies within the error below
// plus |N . L| gap of Q. True when the sign proves every pixel unlit.
template <class Plane, class PlaneSize, class ColumnTerm, class RowTerm>
bool unlitAtCorners(const RenderState& s, const TriangleLight& light, const double (&xs)[2], const double (&ys)[2],
                    Plane plane, PlaneSize planeSize, ColumnTerm columnTerm, RowTerm rowTerm,
                    const UnlitReach& reach) {
    constexpr double kMargin = kUnlitMargin;
    const bool fromBack = light.facing > 0.0;
    const double highF = reach.highF, eiz = reach.eiz, ec = reach.ec, er = reach.er, gap = reach.gap;
    const Point3& n = light.normal;
    const Point3& l = s.lightPoint;
    const double nl = n.x * l.x + n.y * l.y + n.z * l.z;
    const double nlSize = std::fabs(n.x * l.x) + std::fabs(n.y * l.y) + std::fabs(n.z * l.z);
    const double hx = n.x / kLightProjection, hy = n.y / kLightProjection;
    double lowQ = INFINITY, highQ = -INFINITY, sizeQ = 0.0, terms = 0.0;
    for (double x : xs) {
        for (double y : ys) {
            const double c = columnTerm(x), r = rowTerm(y);
            const double f = plane(x, y);
            const double q = nl * f + hx * c + hy * r - n.z;
            lowQ = std::min(lowQ, q);
            highQ = std::max(highQ, q);
            sizeQ = std::max(sizeQ, std::fabs(nl * f) + std::fabs(hx * c) + std::fabs(hy * r) + std::fabs(n.z) +
                                        std::fabs(nl) * (planeSize(x, y) + gap));
            terms = std::max(terms, std::fabs(c) + std::fabs(r));
        }
    }
    const double n1 = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    const double lightReach = std::fabs(l.x) + std::fabs(l.y) + std::fabs(l.z);
    const double mz = lightReach * reach.mostIz + (terms + ec + er) / kLightProjection + 1.0;
    const double error = kMargin * sizeQ + (std::fabs(nl) + kMargin * nlSize) * (kMargin * highF + 2.0 * eiz + gap) +
                         kMargin * nlSize * highF + std::fabs(hx) * ec + std::fabs(hy) * er +
                         n1 * mz * kMargin * 2.0;
    // NaN anywhere fails both comparisons.
    return fromBack ? lowQ - error > 0.0 : highQ + error < 0.0;
}

bool certainlyUnlit(const RenderState& s, const TriangleLight& light, const Vertex (&v)[3], const Attributes& ddx,
                    const Attributes& ddy) {
    constexpr double kMargin = kUnlitMargin;
    constexpr double kLimit = kUnlitLimit;
    if (!(light.fade > 0.0)) return false;
    const bool fromBack = light.facing > 0.0;
    if (!fromBack && s.lightBothSides) return false;
    double xmin = v[0].x, xmax = v[0].x, ymin = v[0].y, ymax = v[0].y;
    for (const Vertex& p : v) {
        if (!(std::fabs(p.x) <= kLimit && std::fabs(p.y) <= kLimit)) return false;
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const double slopes = std::max({std::fabs(s.slope01), std::fabs(s.slope02), std::fabs(s.slope12)});
    const double sx = s.scaleX, sy = s.scaleY;
    const double ox = s.tileOriginX, oy = s.tileOriginY;
    if (!(slopes <= 0x1p400) || !(std::fabs(ddx.iz) <= 0x1p400) || !(std::fabs(ddy.iz) <= 0x1p400) ||
        !(std::fabs(sx) >= 0x1p-20) || !(std::fabs(sy) >= 0x1p-20) || !(std::fabs(ox) <= kLimit) ||
        !(std::fabs(oy) <= kLimit) || !(s.frameWidth <= kLimit) || !(s.frameHeight <= kLimit) ||
        !(std::fabs(s.clipLeft) <= kLimit))
        return false;
    // Sample points: x = col + 1 within the columns the spans can cover,
    // y = row + 1 within the drawn rows, with two pixels to spare.
    const double xlo = std::max(std::floor(xmin) - 2.0, std::trunc(s.clipLeft) - 1.0);
    const double xhi = std::min(std::ceil(xmax) + 2.0, std::floor(s.frameWidth) + 2.0);
    const double ylo = std::max(std::floor(ymin) - 2.0, 0.0);
    const double yhi = std::min(std::ceil(ymax) + 2.0, std::floor(s.frameHeight) + 2.0);
    if (!(xlo <= xhi && ylo <= yhi)) return false;

    const Vertex& p0 = v[0];
    const auto plane = [&](double x, double y) { return p0.a.iz + ddx.iz * (x - p0.x) + ddy.iz * (y - p0.y); };
    const auto planeSize = [&](double x, double y) {
        return std::fabs(p0.a.iz) + std::fabs(ddx.iz * (x - p0.x)) + std::fabs(ddy.iz * (y - p0.y));
    };
    // The lower half may start from the middle corner's own iz.
    const double startOff =
        std::fabs(v[1].a.iz - plane(v[1].x, v[1].y)) * (1.0 + kMargin) + kMargin * planeSize(v[1].x, v[1].y);
    const double xs[2] = {xlo, xhi}, ys[2] = {ylo, yhi};
    double lowF = INFINITY, highF = 0.0, sizeF = 0.0;
    for (double x : xs) {
        for (double y : ys) {
            const double f = plane(x, y);
            lowF = std::min(lowF, f);
            highF = std::max(highF, std::fabs(f));
            sizeF = std::max(sizeF, planeSize(x, y));
        }
    }
    const double steps = (yhi - ylo) + (xhi - xlo) + 16.0;
    const double reach = highF + kMargin * sizeF + startOff;
    // A side is stepped along an edge only over the rows between its
    // corners, so its steps of iz add up to at most the box's extent.
    const double extent = std::fabs(ddx.iz) * (xhi - xlo + 4.0) + std::fabs(ddy.iz) * (yhi - ylo + 4.0);
    const double eiz = startOff + kMargin * sizeF + kMargin * (steps * reach + 4.0 * extent);
    const double leastIz = lowF - eiz, mostIz = highF + eiz;
    if (!(leastIz >= 0x1p-500) || !(mostIz <= 0x1p500)) return false;

    const double cx = s.centreX, cy = s.centreY;
    const auto columnTerm = [&](double x) { return ((x - 1.0) - cx + ox) / sx; };
    const auto rowTerm = [&](double y) { return ((y - 1.0) - cy + oy) / sy; };
    const double ec = 0x1p-21 * (std::max(std::fabs(xlo), std::fabs(xhi)) + std::fabs(cx) + std::fabs(ox) + 1.0) /
                      std::fabs(sx);
    const double er = 0x1p-21 * (std::max(std::fabs(ylo), std::fabs(yhi)) + std::fabs(cy) + std::fabs(oy) + 1.0) /
                      std::fabs(sy);
    return unlitAtCorners(s, light, xs, ys, plane, planeSize, columnTerm, rowTerm,
                          UnlitReach{highF, eiz, mostIz, ec, er, 0.0});
}

// Whether no sample of a face drawn into the smoothing tiles can get any
// light in mode 2, in any tile of a grid where placeCorners left its corners
// as they are; decided once per face from its corners in the virtual frame.
//
// The argument: certainlyUnlit's, for every tile at once. A tile of the grid
// has its origin (ox, oy) at (j n + n / 2, i n + n / 2) for column j and row
// i, integers; a corner's position in it is x_k = fl(X_k - ox), y_k = fl(Y_k -
// oy), within delta = u (|X_k| + largest ox) (and for y likewise; u = 2^-53)
// of the exact X_k - ox, unless placeCorners snapped it within 0.1 of the
// tile's left or top edge onto the edge. In a tile where that happened the
// plane of the face is another plane, so drawPlacedFace asks that no corner
// lies at 0 and draws any other tile with the light (which is always exact).
// Elsewhere certainlyUnlit's argument holds for the tile with its own box,
// plane F_t (the tile's rounded gradients through its first corner) and error
// terms, and each of those is bounded here over all tiles:
//  - Box: the tile's box moved by the origin lies inside [floor(Xmin - 2
//    delta) - 2, ceil(Xmax + 2 delta) + 2] clipped to trunc(clipLeft) - 1 +
//    least ox .. floor(frame width) + 2 + largest ox, and the same for the
//    rows with 0 for the clip: the tile's least x is at least Xmin - ox -
//    delta, ox is an integer, and the computed Xmin - 2 delta lies below Xmin -
//    delta (delta >= u |Xmin|). So every sample point P = p + o of every tile
//    lies in this box, and the extremes of an affine function over a tile's
//    box lie within its extremes over the corners of this one.
//  - Gradients: the corners' differences are within e_w = 2 delta (1 + u) +
//    u W, e_h of the exact ones (|w| <= W, |h| <= H, the corners' extents),
//    those of iz within e_d = u Z (Z the largest difference of the iz), so with
//    the products and the subtractions rounded the area A = w2 h1 - w1 h2 is
//    formed within EA = 2 ((W + e_w) e_h + H e_w) + 5 u (W + e_w) (H + e_h),
//    each numerator within EN (the same with Z and e_d for one of the
//    extents), and the gradient within Eg = (EN + |g| EA) / (|A| - EA) (1 + 2u)
//    + 2 u |g| of the exact gradient g of the plane through the corners. |A|
//    and |g| are bounded from the virtual frame's own computation (delta = 0):
//    |A| >= |A'| - EA, |g| <= (|N'| + EN) / (|A| - EA); a face whose area is not
//    well above EA is refused.
//  - Plane: at every box point the exact plane through the corners lies within
//    Eg_t W' + (|g| + Eg_t) delta of F_t (W' the extent of the box and the
//    corners together) and within Eg_v W' of the plane F of the virtual
//    frame's gradients through corner 0; their sum is gap. The column and row
//    terms do not depend on the tile ((x - 1 - cx + ox) / sx = (X - 1 - cx) /
//    sx), so the tile's Q_t(p) = Q(P) + (N . L) (F_t(p) - F(P)) lies within |N .
//    L| gap of Q(P), which unlitAtCorners adds to its error.
//  - Stepping: the tile's |ddx|, |ddy| are at most |g| + Eg_t, its plane sizes
//    at most the largest |iz_k| plus those times W', the middle corner's iz
//    within gap + |g| delta of F_t, its column and row terms' rounding at most
//    the one with the largest origin; every term of the error grows with
//    these, so the error here is at least that of every tile's own bound.
bool certainlyUnlitInTiles(const RenderState& s, const TriangleLight& light, const Point3* screenPoints,
                           const int (&index)[3], const double (&iz)[3], const TileGrid& grid) {
    constexpr double kMargin = kUnlitMargin;
    constexpr double kLimit = kUnlitLimit;
    constexpr double u = 0x1p-53;
    constexpr double kRoundedUp = 1.0 + 0x1p-50; // a computed difference times this covers the exact one
    if (!(light.fade > 0.0)) return false;
    const bool fromBack = light.facing > 0.0;
    if (!fromBack && s.lightBothSides) return false;
    if (grid.n < 1 || grid.columns < 1 || grid.rows < 1) return false;
    const double half = grid.n / 2;
    const double oxLow = half, oxHigh = static_cast<double>(grid.columns - 1) * grid.n + half;
    const double oyLow = half, oyHigh = static_cast<double>(grid.rows - 1) * grid.n + half;
    const double sx = s.scaleX, sy = s.scaleY;
    if (!(oxHigh <= kLimit) || !(oyHigh <= kLimit) || !(s.frameWidth <= kLimit) || !(s.frameHeight <= kLimit) ||
        !(std::fabs(s.clipLeft) <= kLimit) || !(std::fabs(sx) >= 0x1p-20) || !(std::fabs(sy) >= 0x1p-20))
        return false;
    double X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        X[k] = screenPoints[index[k]].x;
        Y[k] = screenPoints[index[k]].y;
        // Then every tile's corners are within certainlyUnlit's limit.
        if (!(std::fabs(X[k]) + oxHigh <= kLimit && std::fabs(Y[k]) + oyHigh <= kLimit)) return false;
    }
    const double xmin = std::min({X[0], X[1], X[2]}), xmax = std::max({X[0], X[1], X[2]});
    const double ymin = std::min({Y[0], Y[1], Y[2]}), ymax = std::max({Y[0], Y[1], Y[2]});
    const double deltaX = u * (std::max(std::fabs(xmin), std::fabs(xmax)) + oxHigh);
    const double deltaY = u * (std::max(std::fabs(ymin), std::fabs(ymax)) + oyHigh);
    const double xlo = std::max(std::floor(xmin - 2.0 * deltaX) - 2.0, std::trunc(s.clipLeft) - 1.0 + oxLow);
    const double xhi = std::min(std::ceil(xmax + 2.0 * deltaX) + 2.0, std::floor(s.frameWidth) + 2.0 + oxHigh);
    const double ylo = std::max(std::floor(ymin - 2.0 * deltaY) - 2.0, oyLow);
    const double yhi = std::min(std::ceil(ymax + 2.0 * deltaY) + 2.0, std::floor(s.frameHeight) + 2.0 + oyHigh);
    if (!(xlo <= xhi && ylo <= yhi)) return false;

    // The gradients as drawPlacedFace forms them, from the virtual corners.
    const double w1 = X[1] - X[0], w2 = X[2] - X[0], h1 = Y[1] - Y[0], h2 = Y[2] - Y[0];
    const double d1 = iz[1] - iz[0], d2 = iz[2] - iz[0];
    const double area = w2 * h1 - w1 * h2;
    const double numX = d2 * h1 - d1 * h2, numY = d1 * w2 - d2 * w1;
    const double gx = numX / area, gy = numY / area;
    const double W = (xmax - xmin) * kRoundedUp, H = (ymax - ymin) * kRoundedUp;
    const double Z = std::max({std::fabs(d1), std::fabs(d2), std::fabs(iz[2] - iz[1])}) * kRoundedUp;
    struct Rounding {
        double area, numX, numY;
    };
    const auto rounding = [&](double dx, double dy) {
        const double ew = 2.0 * dx * (1.0 + u) + u * W, eh = 2.0 * dy * (1.0 + u) + u * H, ed = u * Z;
        return Rounding{2.0 * ((W + ew) * eh + H * ew) + 5.0 * u * (W + ew) * (H + eh),
                        2.0 * ((Z + ed) * eh + H * ed) + 5.0 * u * (Z + ed) * (H + eh),
                        2.0 * ((Z + ed) * ew + W * ed) + 5.0 * u * (Z + ed) * (W + ew)};
    };
    const Rounding own = rounding(0.0, 0.0), tile = rounding(deltaX, deltaY);
    const double leastArea = std::fabs(area) - own.area;
    if (!(tile.area <= 0.5 * leastArea)) return false; // NaN refuses too
    const double gxBound = (std::fabs(numX) + own.numX) / leastArea;
    const double gyBound = (std::fabs(numY) + own.numY) / leastArea;
    const auto gradientError = [&](const Rounding& r, double numeratorError, double bound) {
        return (numeratorError + bound * r.area) / (leastArea - r.area) * (1.0 + 2.0 * u) + 2.0 * u * bound;
    };
    const double egxOwn = gradientError(own, own.numX, gxBound), egyOwn = gradientError(own, own.numY, gyBound);
    const double egxTile = gradientError(tile, tile.numX, gxBound), egyTile = gradientError(tile, tile.numY, gyBound);
    const double gradX = gxBound + egxTile, gradY = gyBound + egyTile; // every tile's |ddx|, |ddy|, at most
    if (!(gradX <= 0x1p400) || !(gradY <= 0x1p400)) return false;
    const double wideX = (std::max(xhi, xmax) - std::min(xlo, xmin)) * kRoundedUp;
    const double wideY = (std::max(yhi, ymax) - std::min(ylo, ymin)) * kRoundedUp;
    const double gap = (egxTile + egxOwn) * wideX + (egyTile + egyOwn) * wideY + gradX * deltaX + gradY * deltaY;

    const double mostAbsIz = std::max({std::fabs(iz[0]), std::fabs(iz[1]), std::fabs(iz[2])});
    const double sizeF = (mostAbsIz + gradX * wideX + gradY * wideY) * (1.0 + kMargin);
    const auto plane = [&](double x, double y) { return iz[0] + gx * (x - X[0]) + gy * (y - Y[0]); };
    const auto planeSize = [&](double, double) { return sizeF; };
    const double startOff = (gap + gxBound * deltaX + gyBound * deltaY) * (1.0 + kMargin) + 2.0 * kMargin * sizeF;
    const double xs[2] = {xlo, xhi}, ys[2] = {ylo, yhi};
    double lowF = INFINITY, highF = 0.0;
    for (double x : xs) {
        for (double y : ys) {
            const double f = plane(x, y);
            lowF = std::min(lowF, f);
            highF = std::max(highF, std::fabs(f));
        }
    }
    lowF -= gap + kMargin * sizeF;
    highF += gap + kMargin * sizeF;
    const double steps = (yhi - ylo) + (xhi - xlo) + 16.0;
    const double reach = highF + kMargin * sizeF + startOff;
    const double extent = gradX * (xhi - xlo + 4.0) + gradY * (yhi - ylo + 4.0);
    const double eiz = startOff + kMargin * sizeF + kMargin * (steps * reach + 4.0 * extent);
    const double leastIz = lowF - eiz, mostIz = highF + eiz;
    if (!(leastIz >= 0x1p-500) || !(mostIz <= 0x1p500)) return false;

    const double cx = s.centreX, cy = s.centreY;
    const auto columnTerm = [&](double x) { return ((x - 1.0) - cx) / sx; };
    const auto rowTerm = [&](double y) { return ((y - 1.0) - cy) / sy; };
    const double tileColumns = std::max(std::fabs(std::trunc(s.clipLeft) - 1.0), std::floor(s.frameWidth) + 2.0);
    const double tileRows = std::floor(s.frameHeight) + 2.0;
    const double ec = 0x1p-21 * (tileColumns + std::fabs(cx) + oxHigh + 1.0) / std::fabs(sx);
    const double er = 0x1p-21 * (tileRows + std::fabs(cy) + oyHigh + 1.0) / std::fabs(sy);
    return unlitAtCorners(s, light, xs, ys, plane, planeSize, columnTerm, rowTerm,
                          UnlitReach{highF, eiz, mostIz, ec, er, gap});
}

// Whether the state's slopes are within what the unlit bounds allow (they
// are the state's: an edge without height keeps an older triangle's slope).
bool slopesWithinUnlitBound(const RenderState& s) {
    return std::max({std::fabs(s.slope01), std::fabs(s.slope02), std::fabs(s.slope12)}) <= 0x1p400;
}

// Whether placeCorners may have snapped a corner onto the tile's left or top
// edge: a coordinate there is exactly 0.
bool onTileEdge(const PlacedCorners& corners) {
    bool edge = false;
    for (int k = 0; k < 3; ++k) edge |= (corners.x[k] == 0.0) | (corners.y[k] == 0.0);
    return edge;
}

// The span loop for this triangle. Mode 2 lights nothing on a triangle seen
// from the back without light on both sides; a mode other than 1 or 2 lights
// nothing.
HalfDrawer halfDrawerFor(const RenderState& s, const SurfaceChoice& surface, const TriangleLight& light,
                         bool unlit) {
    SpanLight spanLight = SpanLight::none;
    if (light.mode == 1) spanLight = SpanLight::triangle;
    if (lightsPixels(s, light) && !unlit) spanLight = SpanLight::pixel;
    const bool vector = chosenLoop() == SpanLoop::vector && fitsVectorLoop(surface);
    if (!surface.textured) return halfDrawerFor<false, false>(spanLight, s.sampling, vector);
    if (s.bilinear) return halfDrawerFor<true, true>(spanLight, s.sampling, vector);
    return halfDrawerFor<true, false>(spanLight, s.sampling, vector);
}

void drawHalf(const Fill& fill, int first, int end, LeftSide& left, Side& right) {
    fill.drawHalf(fill, first, end, left, right);
}

// The middle corner's side (V1 left of the long edge V0-V2).
bool middleOnLeft(const Vertex& p0, const Vertex& p1, const Vertex& p2, double s01, double s02) {
    if (p0.y == p1.y) return p0.x > p1.x;
    if (p1.y == p2.y) return p2.x > p1.x;
    return s02 > s01;
}

// The truncated rows of the sorted corners (clamped at 0) and the side of V1.
struct Rows {
    int ystart, ymid, yend;
    bool middleOnLeft;
};

// Both halves: above V1 (rows ystart .. ymid - 1) and below it (ymid ..
// yend - 1). The edges are first evaluated at y = ystart + 1 (V0-V1, V0-V2)
// and at y = ymid + 1 (V1-V2). The outline band width comes from the top
// half and stays 0 when it has no rows.
void drawHalves(Fill& fill, const Vertex (&v)[3], const double (&edgeLength)[3], const Attributes& ddy,
                const Rows& rows, double s01, double s02, double s12) {
    const Vertex& p0 = v[0];
    const Vertex& p1 = v[1];
    const int ystart = rows.ystart, ymid = rows.ymid, yend = rows.yend;
    const Edge longest = longEdge(v, edgeLength);
    const double py = 1.0 - (p0.y - ystart);
    const double pyMiddle = 1.0 - (p1.y - ymid);
    const int topFirst = truncToInt(std::max(p0.y, 0.0));
    const int bottomFirst = truncToInt(std::max(p1.y, 0.0));

    if (!rows.middleOnLeft) {
        LeftSide left = leftSide(p0, s02, py, fill.ddx, ddy, longest != Edge::v0v2);
        if (ystart < ymid) {
            Side right{p0.x + py * s01, s01, longest != Edge::v0v1};
            fill.bandWidth = truncToInt(1.0 + std::fabs(pyMiddle * s12));
            drawHalf(fill, topFirst, ymid, left, right);
        }
        if (ymid < yend) {
            Side right{p1.x + pyMiddle * s12, s12, longest != Edge::v1v2};
            drawHalf(fill, bottomFirst, yend, left, right);
        }
    } else {
        Side right{p0.x + py * s02, s02, longest != Edge::v0v2};
        if (ystart < ymid) {
            LeftSide left = leftSide(p0, s01, py, fill.ddx, ddy, longest != Edge::v0v1);
            const double leftTop = p0.x + py * s01 + (ymid - ystart - 1) * s01;
            const double leftBottom = p1.x + pyMiddle * s12;
            fill.bandWidth = truncToInt(1.0 + std::fabs(leftTop - leftBottom));
            drawHalf(fill, topFirst, ymid, left, right);
        }
        if (ymid < yend) {
            LeftSide left = leftSide(p1, s12, pyMiddle, fill.ddx, ddy, longest != Edge::v1v2);
            drawHalf(fill, bottomFirst, yend, left, right);
        }
    }
}

// Whether the span between the sides at leftX and rightX has pixels, as
// spanOf decides it.
[[gnu::always_inline]] inline bool spanHasPixels(const RenderState& s, double leftX, double rightX) {
    int xl = 0, xr = 0;
    return spanColumns(s, leftX, rightX, xl, xr);
}

// Whether a half of rows first .. end - 1 has a span with pixels. Its
// sides are the long edge V0-V2 (x at longX, stepped by longSlope; it goes
// on into the lower half from where this half leaves it) and the edge of
// the middle corner (otherX, otherSlope), on the left when the middle
// corner is; both step as drawRows steps them.
bool halfHasPixels(const RenderState& s, int first, int end, double& longX, double longSlope, double otherX,
                   double otherSlope, bool otherOnLeft) {
    const double height = s.frameHeight;
    if (first >= height && end >= height) return false;
    if (end >= height) end = truncToInt(height);
    for (int row = first; row < end; ++row) {
        if (spanHasPixels(s, otherOnLeft ? otherX : longX, otherOnLeft ? longX : otherX)) return true;
        longX += longSlope;
        otherX += otherSlope;
    }
    return false;
}

// Whether drawHalves would draw any pixel of the triangle: the same rows
// and the same side positions (each side starts as drawHalves starts it and
// steps by the same additions), without the attributes, the outline or the
// span loop.
bool hasPixels(const RenderState& s, const Vertex (&v)[3], const Rows& rows, double s01, double s02, double s12) {
    const Vertex& p0 = v[0];
    const Vertex& p1 = v[1];
    const int ystart = rows.ystart, ymid = rows.ymid, yend = rows.yend;
    const double py = 1.0 - (p0.y - ystart);
    const double pyMiddle = 1.0 - (p1.y - ymid);
    double longX = p0.x + py * s02;
    if (ystart < ymid &&
        halfHasPixels(s, truncToInt(std::max(p0.y, 0.0)), ymid, longX, s02, p0.x + py * s01, s01, rows.middleOnLeft))
        return true;
    return ymid < yend && halfHasPixels(s, truncToInt(std::max(p1.y, 0.0)), yend, longX, s02,
                                        p1.x + pyMiddle * s12, s12, rows.middleOnLeft);
}

bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool indexValid(int index, int pointCount) { return index >= 0 && index < pointCount; }

} // namespace

SpanLoop spanLoop() { return chosenLoop(); }

bool setSpanLoop(SpanLoop loop) {
    if (loop == SpanLoop::vector && !hasAvx2()) return false;
    chosenLoop() = loop;
    return true;
}

void setQuickLightBoundScale(double scale) { quickLightBoundScale = scale; }

bool validCorners(const Face& face, int pointCount, int (&index)[3]) {
    if (face.vertex0 == -1 || face.vertex1 == -1 || face.vertex2 == -1) return false;
    index[0] = face.vertex0;
    index[1] = face.vertex1;
    index[2] = face.vertex2;
    for (int k : index) {
        if (!indexValid(k, pointCount)) return false;
    }
    return true;
}

bool placeCorners(const RenderState& s, const Point3* screenPoints, const int (&index)[3], PlacedCorners& corners) {
    // Screen positions relative to the tile; x near the left edge snaps
    // onto it before the rejection test, y after it.
    double (&x)[3] = corners.x;
    double (&y)[3] = corners.y;
    for (int k = 0; k < 3; ++k) {
        const Point3& p = screenPoints[index[k]];
        if (!finite(p)) return false;
        x[k] = p.x - s.tileOriginX;
        y[k] = p.y - s.tileOriginY;
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) return false;
        x[k] = snappedToEdge(x[k]);
    }
    if (allBelow(y, 0.0) || allAbove(y, s.frameHeight) || allBelow(x, 0.0) || allAbove(x, s.frameWidth)) return false;
    for (double& yk : y) yk = snappedToEdge(yk);
    return true;
}

bool orientFace(const RenderState& s, const Face& face, const int (&index)[3], const Point3* screenPoints,
                const Point3* worldPoints, FaceOrientation& orientation) {
    // Back-face test: facing > 0 when the viewer looks at the back.
    const Point3& c0 = worldPoints[index[0]];
    const Point3& c1 = worldPoints[index[1]];
    const Point3& c2 = worldPoints[index[2]];
    const Point3 normal = normalisedOrOnes(cross(c2 - c1, c1 - c0));
    const Point3 view = normalisedOrOnes(c0);
    const double facing = dot(view, normal);
    if (facing > 0.0 && !s.drawBackFaces) return false;

    std::copy_n(index, 3, orientation.index);
    orientation.light = lightTriangle(s, normal, facing, worldPoints);
    orientation.edgeLength[0] = length(c1 - c2);
    orientation.edgeLength[1] = length(c0 - c2);
    orientation.edgeLength[2] = length(c0 - c1);
    for (int k = 0; k < 3; ++k) orientation.inverseDepth[k] = 1.0 / screenPoints[index[k]].z;
    orientation.tex = mirrorTexCoords(face, s.mirrorX, s.mirrorY);
    orientation.quickReady = false;
    orientation.unlitInTiles = false;
    return true;
}

void prepareQuickLight(const RenderState& s, FaceOrientation& orientation) {
    const TriangleLight& light = orientation.light;
    orientation.quickReady = usesQuickLight(s, light);
    if (orientation.quickReady) orientation.quick = avx2::quickLightFor(s, light, quickLightBoundScale);
}

void prepareUnlitInTiles(const RenderState& s, const Point3* screenPoints, const TileGrid& grid,
                         FaceOrientation& orientation) {
    orientation.unlitInTiles = usesQuickLight(s, orientation.light) &&
                               certainlyUnlitInTiles(s, orientation.light, screenPoints, orientation.index,
                                                     orientation.inverseDepth, grid);
}

// The quick light of a triangle whose spans do not take it: never read.
constexpr avx2::QuickLight kNoQuickLight{};

void drawPlacedFace(RenderState& s, const Face& face, const FaceOrientation& orientation,
                    const PlacedCorners& corners) {
    if (!orientation.quickReady && usesQuickLight(s, orientation.light)) {
        // Drawn from a copy with the constants formed, so that the record
        // below only refers to them (copying them, or clearing a record for
        // them, once per face and tile cost more than forming them once).
        FaceOrientation prepared = orientation;
        prepareQuickLight(s, prepared);
        drawPlacedFace(s, face, prepared, corners);
        return;
    }
    const SurfaceChoice surface = selectSurface(s, face.surface);
    if (!surface.drawable) return;

    const TexCoords& tex = orientation.tex;
    const double texWidth = surface.texture->width;
    const double texHeight = surface.texture->height;
    const auto corner = [&](int k) {
        const double iz = orientation.inverseDepth[k];
        return Vertex{corners.x[k], corners.y[k], {iz, texWidth * tex.u[k] * iz, texHeight * tex.v[k] * iz}, k};
    };
    Vertex v[3] = {corner(0), corner(1), corner(2)};

    // Sort by y; equal y values are never swapped.
    if (v[0].y > v[1].y) std::swap(v[0], v[1]);
    if (v[2].y < v[0].y) std::swap(v[0], v[2]);
    if (v[1].y > v[2].y) std::swap(v[1], v[2]);
    const Vertex& p0 = v[0];
    const Vertex& p1 = v[1];
    const Vertex& p2 = v[2];

    const int ystart = truncToInt(p0.y);
    const int ymid = truncToInt(p1.y);
    const int yend = truncToInt(p2.y);

    const double area = (p2.x - p0.x) * (p1.y - p0.y) - (p1.x - p0.x) * (p2.y - p0.y);
    if (std::fabs(area) < kMinimumArea) return;

    // An edge without height keeps the slope of the last triangle that had one.
    if (p1.y > p0.y) s.slope01 = (p1.x - p0.x) / (p1.y - p0.y);
    if (p2.y > p0.y) s.slope02 = (p2.x - p0.x) / (p2.y - p0.y);
    if (p2.y > p1.y) s.slope12 = (p2.x - p1.x) / (p2.y - p1.y);

    Rows rows{ystart, ymid, yend, middleOnLeft(p0, p1, p2, s.slope01, s.slope02)};
    rows.ystart = std::max(rows.ystart, 0);
    rows.ymid = std::max(rows.ymid, 0);
    rows.yend = std::max(rows.yend, 0);

    const TriangleLight& light = orientation.light;
    // In a smoothing tile about half the faces that pass the rejection test
    // have no span with pixels there; having selected their slot and set
    // their slopes, they have done all they do.
    if (s.sampling && !hasPixels(s, v, rows, s.slope01, s.slope02, s.slope12)) return;

    const Attributes d1 = p1.a - p0.a;
    const Attributes d2 = p2.a - p0.a;
    auto gradientX = [&](double a1, double a2) { return (a2 * (p1.y - p0.y) - a1 * (p2.y - p0.y)) / area; };
    auto gradientY = [&](double a1, double a2) { return (a1 * (p2.x - p0.x) - a2 * (p1.x - p0.x)) / area; };
    const Attributes ddx{gradientX(d1.iz, d2.iz), gradientX(d1.u, d2.u), gradientX(d1.v, d2.v)};
    const Attributes ddy{gradientY(d1.iz, d2.iz), gradientY(d1.u, d2.u), gradientY(d1.v, d2.v)};
    // A triangle that no light can reach is drawn without the per-pixel
    // light (the vector loop only: the scalar loop checks it). In the
    // smoothing tiles that was decided once for the face, for every tile
    // where its corners were placed without a snap.
    const bool unlit = usesQuickLight(s, light) &&
                       (s.sampling ? orientation.unlitInTiles && !onTileEdge(corners) && slopesWithinUnlitBound(s)
                                   : certainlyUnlit(s, light, v, ddx, ddy));
    // Every member from its value: a record cleared first and then assigned
    // was cleared with a slow string store, once per face and tile.
    Fill fill{s,
              ddx,
              surface,
              light,
              0,
              halfDrawerFor(s, surface, light, unlit),
              lightsPixels(s, light) && !unlit ? columnTermsFor(s) : nullptr,
              usesQuickLight(s, light) && !unlit ? orientation.quick : kNoQuickLight};
    drawHalves(fill, v, orientation.edgeLength, ddy, rows, s.slope01, s.slope02, s.slope12);
}

void drawTriangle(RenderState& s, const Face& face, const Point3* screenPoints, const Point3* worldPoints,
                  int pointCount) {
    if (s.pollAbort != nullptr) s.pollAbort(); // once per face; an abort is not acted upon

    int index[3];
    if (!validCorners(face, pointCount, index)) return;
    PlacedCorners corners;
    if (!placeCorners(s, screenPoints, index, corners)) return;
    FaceOrientation orientation;
    if (!orientFace(s, face, index, screenPoints, worldPoints, orientation)) return;
    prepareQuickLight(s, orientation);
    drawPlacedFace(s, face, orientation, corners);
}

} // namespace vyn
