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
#include <cmath>
#include <cstring>

#include "engine/render/light.h"
#include "engine/render/numeric.h"
#include "engine/render/renderer.h"
#include "engine/render/sample.h"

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
    Point3 world{};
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
                  bool open)
{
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
};

bool allBelow(const double (&c)[3], double limit) { return c[0] < limit && c[1] < limit && c[2] < limit; }
bool allAbove(const double (&c)[3], double limit) { return c[0] > limit && c[1] > limit && c[2] > limit; }

// The world edge strictly longer than both others, else V1-V2.
Edge longEdge(const Vertex (&v)[3])
{
    const double l01 = length(v[0].world - v[1].world);
    const double l12 = length(v[1].world - v[2].world);
    const double l02 = length(v[0].world - v[2].world);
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
const double* columnTermsFor(const RenderState& s)
{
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

// One span of a half, specialised by the kind of triangle so that the pixel
// loop tests nothing but the depth: textured (with the sampler) or flat, the
// light, and whether the outline is marked. Every value is computed as the
// plain description has it; only invariants of the row or the triangle are
// taken out of the loop.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
void drawSpan(const Fill& fill, int row, const LeftSide& left, const Side& right, bool lastRow)
{
    const RenderState& s = fill.state;
    const float frameWidth = s.frameWidth;
    const float clipLeft = s.clipLeft;
    int xr = truncToInt(right.x);
    int xl = truncToInt(left.x);
    if (xr > frameWidth) xr = truncToInt(frameWidth);
    if (xl > frameWidth || clipLeft > xr) return;
    if (xl < clipLeft) xl = truncToInt(clipLeft);

    const double px = 1.0 - (left.x - xl);
    const Attributes ddx = fill.ddx;
    Attributes a = left.a + ddx * px;
    const int n = xr - xl;
    if (n < 1) return;

    const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(s.rowStride);
    uint32_t* const frame = s.frameBuffer + rowStart + xl;
    float* const depth = s.depthBuffer + rowStart + xl;
    uint8_t* const mask = s.edgeMask + rowStart + xl;

    const TextureSlot texture = Textured ? *fill.surface.texture : TextureSlot{};
    const uint32_t flatColour = fill.surface.flatColour;
    const double leftLimit = std::fabs(left.slope) + 0.5;
    const double rightLimit = std::fabs(right.slope) + 0.5;
    const bool leftOpen = left.open, rightOpen = right.open;
    const int bandWidth = fill.bandWidth;
    const TriangleLight& light = fill.light;
    const int add[3] = {light.add[0], light.add[1], light.add[2]};
    const double rowTerm = Light == SpanLight::pixel ? lightRowTerm(s, row) : 0.0;
    // Columns of the drawn area read their term from the table; a span
    // starting left of it (a negative clip) forms them as it goes.
    const double* const columnTerm = Light == SpanLight::pixel && xl >= 0 ? fill.columnTerms : nullptr;

    // Pixel i at depth z, textured at (tu, tv).
    auto drawPixel = [&](int i, double z, double tu, double tv) __attribute__((always_inline)) {
        depth[i] = static_cast<float>(kFarLimit - z);
        uint32_t& target = frame[i];
        if constexpr (Textured) {
            const double fu = foldCoordinate(tu, texture.width);
            const double fv = foldCoordinate(tv, texture.height);
            if constexpr (Bilinear) {
                sampleBilinear(texture, fu, fv, target);
            } else {
                target = sampleNearest(texture, fu, fv);
            }
        } else {
            target = flatColour;
        }
        if constexpr (!Sampling) {
            const bool marked = (leftOpen && i <= leftLimit) || (rightOpen && n - 1 - i <= rightLimit) ||
                                (lastRow && (i < bandWidth || n - i < bandWidth));
            mask[i] = marked ? 0xFF : 0;
        }
        if constexpr (Light == SpanLight::triangle) {
            target = addToChannels(target, add);
        } else if constexpr (Light == SpanLight::pixel) {
            int pixelAdd[3];
            const double term = columnTerm != nullptr ? columnTerm[xl + i] : lightColumnTerm(s, xl + i);
            if (litPixelValuesAt(s, light, term, rowTerm, z, pixelAdd)) target = addToChannels(target, pixelAdd);
        }
    };

    // The first pixel's texel coordinate divides by its own iz; every later
    // one multiplies by the depth of the pixel before it.
    double previousZ = 1.0 / a.iz;
    if (kFarLimit - previousZ > static_cast<double>(depth[0])) {
        drawPixel(0, previousZ, Textured ? a.u / a.iz : 0.0, Textured ? a.v / a.iz : 0.0);
    }
    a += ddx;
    for (int i = 1; i < n; ++i) {
        const double z = 1.0 / a.iz;
        if (kFarLimit - z > static_cast<double>(depth[i])) {
            drawPixel(i, z, Textured ? a.u * previousZ : 0.0, Textured ? a.v * previousZ : 0.0);
        }
        previousZ = z;
        a += ddx;
    }
}

// Draws the rows first .. end - 1 of one half; the sides move on by a row
// after every row, drawn or not.
template <bool Textured, bool Bilinear, SpanLight Light, bool Sampling>
void drawHalfOf(const Fill& fill, int first, int end, LeftSide& left, Side& right)
{
    const double height = fill.state.frameHeight;
    if (first >= height && end >= height) return;
    if (end >= height) end = truncToInt(height);
    for (int row = first; row < end; ++row) {
        drawSpan<Textured, Bilinear, Light, Sampling>(fill, row, left, right, row == end - 1);
        left.x += left.slope;
        right.x += right.slope;
        left.a += left.step;
    }
}

template <bool Textured, bool Bilinear, SpanLight Light>
HalfDrawer halfDrawerFor(bool sampling)
{
    return sampling ? drawHalfOf<Textured, Bilinear, Light, true> : drawHalfOf<Textured, Bilinear, Light, false>;
}

template <bool Textured, bool Bilinear>
HalfDrawer halfDrawerFor(SpanLight light, bool sampling)
{
    switch (light) {
    case SpanLight::triangle: return halfDrawerFor<Textured, Bilinear, SpanLight::triangle>(sampling);
    case SpanLight::pixel: return halfDrawerFor<Textured, Bilinear, SpanLight::pixel>(sampling);
    default: return halfDrawerFor<Textured, Bilinear, SpanLight::none>(sampling);
    }
}

// The span loop for this triangle. Mode 2 lights nothing on a triangle seen
// from the back without light on both sides; a mode other than 1 or 2 lights
// nothing.
HalfDrawer halfDrawerFor(const RenderState& s, const SurfaceChoice& surface, const TriangleLight& light)
{
    SpanLight spanLight = SpanLight::none;
    if (light.mode == 1) spanLight = SpanLight::triangle;
    if (light.mode == 2 && canLightPixels(s, light)) spanLight = SpanLight::pixel;
    if (!surface.textured) return halfDrawerFor<false, false>(spanLight, s.sampling);
    if (s.bilinear) return halfDrawerFor<true, true>(spanLight, s.sampling);
    return halfDrawerFor<true, false>(spanLight, s.sampling);
}

void drawHalf(const Fill& fill, int first, int end, LeftSide& left, Side& right)
{
    fill.drawHalf(fill, first, end, left, right);
}

// The middle corner's side (V1 left of the long edge V0-V2).
bool middleOnLeft(const Vertex& p0, const Vertex& p1, const Vertex& p2, double s01, double s02)
{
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
void drawHalves(Fill& fill, const Vertex (&v)[3], const Attributes& ddy, const Rows& rows, double s01, double s02,
                double s12)
{
    const Vertex& p0 = v[0];
    const Vertex& p1 = v[1];
    const int ystart = rows.ystart, ymid = rows.ymid, yend = rows.yend;
    const Edge longest = longEdge(v);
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

bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool indexValid(int index, int pointCount) { return index >= 0 && index < pointCount; }

} // namespace

void drawTriangle(RenderState& s, const Face& face, const Point3* screenPoints, const Point3* worldPoints,
                  int pointCount)
{
    if (s.pollAbort != nullptr) s.pollAbort(); // once per face; an abort is not acted upon

    if (face.vertex0 == -1 || face.vertex1 == -1 || face.vertex2 == -1) return;
    const int index[3] = {face.vertex0, face.vertex1, face.vertex2};
    for (int k : index) {
        if (!indexValid(k, pointCount)) return;
    }

    // Screen positions relative to the tile; x near the left edge snaps
    // onto it before the rejection test, y after it.
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const Point3& p = screenPoints[index[k]];
        if (!finite(p)) return;
        x[k] = p.x - s.tileOriginX;
        y[k] = p.y - s.tileOriginY;
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) return;
        if (std::fabs(x[k]) < kSnapToEdge) x[k] = 0.0;
    }
    if (allBelow(y, 0.0) || allAbove(y, s.frameHeight) || allBelow(x, 0.0) || allAbove(x, s.frameWidth)) return;
    for (double& yk : y) {
        if (std::fabs(yk) < kSnapToEdge) yk = 0.0;
    }

    // Back-face test: facing > 0 when the viewer looks at the back.
    const Point3& c0 = worldPoints[index[0]];
    const Point3& c1 = worldPoints[index[1]];
    const Point3& c2 = worldPoints[index[2]];
    const Point3 normal = normalisedOrOnes(cross(c2 - c1, c1 - c0));
    const Point3 view = normalisedOrOnes(c0);
    const double facing = dot(view, normal);
    if (facing > 0.0 && !s.drawBackFaces) return;

    Fill fill{s, {}, {}, lightTriangle(s, normal, facing, worldPoints), 0};
    fill.surface = selectSurface(s, face.surface);
    if (!fill.surface.drawable) return;
    fill.drawHalf = halfDrawerFor(s, fill.surface, fill.light);
    if (fill.light.mode == 2 && canLightPixels(s, fill.light)) fill.columnTerms = columnTermsFor(s);

    const TexCoords tex = mirrorTexCoords(face, s.mirrorX, s.mirrorY);
    const double texWidth = fill.surface.texture->width;
    const double texHeight = fill.surface.texture->height;
    Vertex v[3];
    for (int k = 0; k < 3; ++k) {
        const double iz = 1.0 / screenPoints[index[k]].z;
        v[k] = {x[k], y[k], {iz, texWidth * tex.u[k] * iz, texHeight * tex.v[k] * iz}, worldPoints[index[k]]};
    }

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

    const Attributes d1 = p1.a - p0.a;
    const Attributes d2 = p2.a - p0.a;
    auto gradientX = [&](double a1, double a2) { return (a2 * (p1.y - p0.y) - a1 * (p2.y - p0.y)) / area; };
    auto gradientY = [&](double a1, double a2) { return (a1 * (p2.x - p0.x) - a2 * (p1.x - p0.x)) / area; };
    fill.ddx = {gradientX(d1.iz, d2.iz), gradientX(d1.u, d2.u), gradientX(d1.v, d2.v)};
    const Attributes ddy{gradientY(d1.iz, d2.iz), gradientY(d1.u, d2.u), gradientY(d1.v, d2.v)};

    // An edge without height keeps the slope of the last triangle that had one.
    if (p1.y > p0.y) s.slope01 = (p1.x - p0.x) / (p1.y - p0.y);
    if (p2.y > p0.y) s.slope02 = (p2.x - p0.x) / (p2.y - p0.y);
    if (p2.y > p1.y) s.slope12 = (p2.x - p1.x) / (p2.y - p1.y);


    Rows rows{ystart, ymid, yend, middleOnLeft(p0, p1, p2, s.slope01, s.slope02)};
    rows.ystart = std::max(rows.ystart, 0);
    rows.ymid = std::max(rows.ymid, 0);
    rows.yend = std::max(rows.yend, 0);
    drawHalves(fill, v, ddy, rows, s.slope01, s.slope02, s.slope12);
}

} // namespace vyn
