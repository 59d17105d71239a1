// light.h - the point light that brightens drawn pixels.
//
// The light only adds to a pixel's colour. Mode 1 adds one value per channel
// for the whole triangle, taken from the direction of the light seen from
// the object's first placed point; mode 2 computes the light per pixel from
// the pixel's position in the world, with the cube of the cosine. Both fade
// in over the first 5 % of the transition and out over the last 5 %.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/render/numeric.h"
#include "engine/render/render_state.h"

namespace vyn {

// The single-precision values of 0.05 and 0.95, widened.
inline constexpr double kFadeLength = static_cast<double>(0.05f);
inline constexpr double kFadeOutStart = static_cast<double>(0.95f);
// The single-precision value of 1.4 used to recover a pixel's world position.
inline constexpr double kLightProjection = static_cast<double>(1.4f);

double fadeFactor(double progress);

// What one triangle needs for its pixels' light.
struct TriangleLight {
    int mode = 0;           // the lighting mode in force for the triangle
    double fade = 0.0;      // F
    Point3 normal{};        // unit normal N
    double facing = 0.0;    // > 0: the viewer sees the back
    int add[3] = {0, 0, 0}; // mode 1: blue, green, red added to every pixel
};

// Per triangle, after the back-face test: the fade and, in mode 1, the add
// values from worldPoints[0].
TriangleLight lightTriangle(const RenderState& state, const Point3& normal, double facing, const Point3* worldPoints);

// One channel of `pixel` (at `shift`) plus `add`, limited to 0..255, in
// place.
inline uint32_t addToChannel(uint32_t pixel, int shift, int add) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>((pixel >> shift) & 0xFFu) + add, 0, 255)) << shift;
}

inline uint32_t addToChannels(uint32_t pixel, const int add[3]) {
    return (pixel & 0xFF000000u) | addToChannel(pixel, 0, add[0]) | addToChannel(pixel, 8, add[1]) |
           addToChannel(pixel, 16, add[2]);
}

// Mode 2, the part of a pixel's world position that depends only on its
// row: the row's distance from the centre over scaleY (the numerator formed
// in single precision).
inline double lightRowTerm(const RenderState& state, int row) {
    const float numeratorY = static_cast<float>(row) - state.centreY + static_cast<float>(state.tileOriginY);
    return static_cast<double>(numeratorY) / state.scaleY;
}

// Mode 2, the part of a pixel's world position that depends only on its
// column, formed like lightRowTerm.
inline double lightColumnTerm(const RenderState& state, int column) {
    const float numeratorX = static_cast<float>(column) - state.centreX + static_cast<float>(state.tileOriginX);
    return static_cast<double>(numeratorX) / state.scaleX;
}

// Mode 2 for a triangle that can be lit (seen from the front, or light on
// both sides): the light of one drawn pixel whose column term is
// `columnTerm` (lightColumnTerm), in the row of `rowTerm` (lightRowTerm),
// depth z. Returns false when the pixel gets no light.
[[gnu::always_inline]] inline bool litPixelValuesAt(const RenderState& state, const TriangleLight& light,
                                                    double columnTerm, double rowTerm, double z, int add[3]) {
    const bool seenFromBack = light.facing > 0.0;

    // The pixel's position in the world, undoing the projection with 1.4
    // (single precision) in place of the projection's 1.4007.
    const double perspective = kLightProjection / z;
    const Point3 pixel{-columnTerm / perspective, -rowTerm / perspective, z};

    const Point3 toLight = normalisedOrOnes(state.lightPoint - pixel);
    const double s = dot(light.normal, toLight) * light.fade;
    double d;
    if (!seenFromBack) {
        if (s >= 0.0) {
            d = s;
        } else if (state.lightBothSides) {
            d = -s;
        } else {
            return false;
        }
    } else {
        if (s > 0.0) return false;
        d = -s;
    }
    const double k = state.lightStrength * (d * d * d);
    for (int c = 0; c < 3; ++c) add[c] = truncToInt(state.lightLevels[c] * k);
    return true;
}

// Whether mode 2 can light any pixel of the triangle: not when it is seen
// from the back without light on both sides.
inline bool canLightPixels(const RenderState& state, const TriangleLight& light) {
    return !(light.facing > 0.0) || state.lightBothSides;
}

} // namespace vyn
