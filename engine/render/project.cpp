// project.cpp - the fixed perspective: screen = centre - scale * world * 1.4007 / z.
//
// Depths at or behind 0.01 are drawn as if at 0.01 (the single-precision
// value, widened), which throws such points far from the centre. World x and
// y of magnitude below 0.01 are zeroed in worldPoints itself, keeping their
// sign; the rasteriser's back-face test and light read the zeroed values.
#include <algorithm>
#include <cmath>

#include "engine/render/renderer.h"

namespace vyn {

namespace {

inline constexpr double kNearestDepth = static_cast<double>(0.01f);
inline constexpr double kProjection = 1.4007;

double zeroIfTiny(double value) {
    if (std::fabs(value) < 0.01) return value < 0.0 ? -0.0 : 0.0;
    return value;
}

} // namespace

void projectPoints(RenderState& state, int count) {
    count = std::clamp(count, 0, kMaxModelPoints);
    // The mirror flags turn the scales round for this projection only.
    const double sx = state.mirrorX ? -static_cast<double>(state.scaleX) : static_cast<double>(state.scaleX);
    const double sy = state.mirrorY ? -static_cast<double>(state.scaleY) : static_cast<double>(state.scaleY);
    const double cx = state.centreX;
    const double cy = state.centreY;
    for (int i = 0; i < count; ++i) {
        Point3& world = state.worldPoints[i];
        Point3& screen = state.screenPoints[i];
        const double z = world.z > kNearestDepth ? world.z : kNearestDepth;
        screen.z = z;
        world.y = zeroIfTiny(world.y);
        world.x = zeroIfTiny(world.x);
        const double f = kProjection / z;
        screen.x = cx - (sx * world.x) * f;
        screen.y = cy - (sy * world.y) * f;
    }
    state.screenPoints[count].x = -1.0;
    state.screenPoints[count].y = -1.0;
}

} // namespace vyn
