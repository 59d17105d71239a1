// light.cpp - fade factor, the per-triangle light (mode 1) and the per-pixel
// light (mode 2). All light arithmetic is in double; truncation is toward
// zero, through truncToInt so that broken settings cannot overflow.
#include "engine/render/light.h"

namespace vyn {

double fadeFactor(double progress) {
    double fade = 1.0;
    if (progress < kFadeLength) fade = progress / kFadeLength;
    if (progress > kFadeOutStart) fade = 1.0 - (progress - kFadeOutStart) / kFadeLength;
    return fade;
}

TriangleLight lightTriangle(const RenderState& state, const Point3& normal, double facing, const Point3* worldPoints) {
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

} // namespace vyn
