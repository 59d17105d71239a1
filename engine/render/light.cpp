// light.cpp - fade factor, the per-triangle light (mode 1) and the per-pixel
// light (mode 2). All light arithmetic is in double; truncation is toward
// zero, through truncToInt so that broken settings cannot overflow.
#include "engine/render/light.h"

namespace vyn {

double fadeFactor(double progress)
{
    double fade = 1.0;
    if (progress < kFadeLength) fade = progress / kFadeLength;
    if (progress > kFadeOutStart) fade = 1.0 - (progress - kFadeOutStart) / kFadeLength;
    return fade;
}

TriangleLight lightTriangle(const RenderState& state, const Point3& normal, double facing,
                            const Point3* worldPoints)
{
    TriangleLight light;
    light.mode = state.lightingMode;
    light.fade = fadeFactor(state.progress);
    light.normal = normal;
    light.facing = facing;
    if (light.mode != 1) return light;

    const Point3 toLight = normalisedOrOnes(state.lightPoint - worldPoints[0]);
    double d = dot(toLight, normal) * light.fade;
    if (d < 0.0) d = state.lightBothSides ? -d : 0.0;
    const double k = state.lightStrength * d;
    for (int c = 0; c < 3; ++c) light.add[c] = truncToInt(state.lightLevels[c] * k);
    return light;
}

bool pixelLightValues(const RenderState& state, const TriangleLight& light, int column, int row, double z,
                      int add[3])
{
    const bool seenFromBack = light.facing > 0.0;
    if (seenFromBack && !state.lightBothSides) return false;

    // The pixel's position in the world, undoing the projection with 1.4
    // (single precision) in place of the projection's 1.4007.
    const float numeratorX = static_cast<float>(column) - state.centreX + static_cast<float>(state.tileOriginX);
    const float numeratorY = static_cast<float>(row) - state.centreY + static_cast<float>(state.tileOriginY);
    const double perspective = kLightProjection / z;
    const Point3 pixel{-(static_cast<double>(numeratorX) / state.scaleX) / perspective,
                       -(static_cast<double>(numeratorY) / state.scaleY) / perspective, z};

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

} // namespace vyn
