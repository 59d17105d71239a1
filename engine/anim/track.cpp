// track.cpp - the value of a keyframe track at a scene time.
//
// Between two keys A and B the curve is chosen by B's interpolation kind:
// a cubic Hermite segment (kinds 0, 1, 2) whose tangents follow A's and B's
// kinds (Kochanek-Bartels tension-continuity-bias, stored tangents, linear,
// Bezier handles), a line (3), a step (4) or a Bezier curve in the time-value
// plane (5).
//
// Precision is part of the result: differences and sums of two key fields,
// the tension-continuity-bias weights and their products, the time ratios r
// and q and the product d * outHandleValue are single-precision results, each
// widened to double before it meets anything else. The rest is double.
#include <cmath>

#include "engine/anim/track.h"

namespace vyn {
namespace {

struct Segment {
    const Keyframe& a;
    const Keyframe& b;
    const Keyframe* previous; // P, or null
    const Keyframe* next;     // N, or null
};

// Widens a single-precision result; never called on a double, which would
// narrow it first.
double widen(float v) { return static_cast<double>(v); }
double widen(double) = delete;

// The outgoing tangent of A, by A's kind.
double outgoingTangent(const Segment& s) {
    const Keyframe& a = s.a;
    const Keyframe& b = s.b;
    const float d = b.time - a.time;
    const float r = s.previous != nullptr ? d / (b.time - s.previous->time) : 0.0f;
    switch (a.interpolation) {
    case kInterpolationTcb: {
        const float tension = a.tensionOrInHandleTime;
        const float continuity = a.continuityOrInHandleValue;
        const float bias = a.biasOrOutHandleTime;
        const float wOut = (1.0f - tension) * (1.0f - continuity) * (1.0f - bias);
        const double s1 = widen(wOut) * widen(b.value - a.value);
        if (s.previous == nullptr) return s1;
        const float wIn = (1.0f - tension) * (1.0f + continuity) * (1.0f + bias);
        return widen(r) * (widen(wIn) * widen(a.value - s.previous->value) + s1);
    }
    case kInterpolationTangents1:
    case kInterpolationTangents2: return s.previous == nullptr ? widen(a.outTangent) : widen(a.outTangent) * widen(r);
    case kInterpolationLinear:
        if (s.previous == nullptr) return widen(b.value - a.value);
        return widen(r) * (widen(a.value - s.previous->value) + widen(b.value - a.value));
    case kInterpolationBezier: {
        const double w = widen(d * a.inTangentOrOutHandleValue);
        const float handleTime = a.biasOrOutHandleTime;
        if (std::fabs(handleTime) > 0.00001f) return w / widen(handleTime);
        return w * 100000.0;
    }
    default: return 0.0;
    }
}

// The incoming tangent of B (B is of kind 0, 1 or 2 here).
double incomingTangent(const Segment& s) {
    const Keyframe& a = s.a;
    const Keyframe& b = s.b;
    const float q = s.next != nullptr ? (b.time - a.time) / (s.next->time - a.time) : 0.0f;
    if (b.interpolation == kInterpolationTcb) {
        const float tension = b.tensionOrInHandleTime;
        const float continuity = b.continuityOrInHandleValue;
        const float bias = b.biasOrOutHandleTime;
        const float wIn = (1.0f - tension) * (1.0f - continuity) * (1.0f + bias);
        const double s2 = widen(wIn) * widen(b.value - a.value);
        if (s.next == nullptr) return s2;
        const float wOut = (1.0f - tension) * (1.0f + continuity) * (1.0f - bias);
        return widen(q) * (widen(wOut) * widen(s.next->value - b.value) + s2);
    }
    return s.next == nullptr ? widen(b.inTangentOrOutHandleValue) : widen(b.inTangentOrOutHandleValue) * widen(q);
}

double hermite(const Segment& s, double u) {
    const double u2 = u * u;
    const double u3 = u * u * u;
    const double h = 3.0 * u2 - 2.0 * u3;
    const double ta = outgoingTangent(s);
    const double tb = incomingTangent(s);
    return (1.0 - h) * widen(s.a.value) + h * widen(s.b.value) + ta * (u3 - 2.0 * u2 + u) + tb * (u3 - u2);
}

// A cubic in power form: c0 + c1 s + c2 s^2 + c3 s^3, from four control values.
struct Cubic {
    double c0, c1, c2, c3;

    static Cubic fromControlPoints(double p0, double p1, double p2, double p3) {
        const double c1 = 3.0 * (p1 - p0);
        const double c2 = 3.0 * (p2 - p1) - c1;
        const double c3 = p3 - p0 - c1 - c2;
        return {p0, c1, c2, c3};
    }
    double at(double s) const { return c0 + c1 * s + c2 * (s * s) + c3 * (s * s * s); }
};

constexpr int kBezierSearchUpdates = 64;

double bezier(const Segment& s, float t) {
    const Keyframe& a = s.a;
    const Keyframe& b = s.b;
    const bool handles = a.interpolation == kInterpolationBezier;
    const double x0 = widen(a.time);
    const double x1 = handles ? widen(a.time + a.biasOrOutHandleTime) : x0 + widen(b.time - a.time) / 3.0;
    const double x2 = widen(b.time + b.tensionOrInHandleTime);
    const double x3 = widen(b.time);
    const double y0 = widen(a.value);
    const double y1 =
        handles ? widen(a.value + a.inTangentOrOutHandleValue) : widen(a.value + a.continuityOrInHandleValue);
    const double y2 = widen(b.value + b.continuityOrInHandleValue);
    const double y3 = widen(b.value);
    const Cubic x = Cubic::fromControlPoints(x0, x1, x2, x3);
    const Cubic y = Cubic::fromControlPoints(y0, y1, y2, y3);

    // Bisection for X(s) = t. It converges only where X is monotonic and t
    // lies between x0 and x3, so the number of updates is bounded.
    const double target = widen(t);
    double sParam = 0.5;
    double lo = 0.0;
    double hi = 1.0;
    for (int updates = 0; updates < kBezierSearchUpdates && std::fabs(target - x.at(sParam)) > 0.0001; ++updates) {
        if (x.at(sParam) > target) hi = sParam;
        else lo = sParam;
        sParam = lo + (hi - lo) * 0.5;
    }
    return y.at(sParam);
}

} // namespace

double evaluateTrack(const Track& track, float t) {
    const int n = track.keyCount > kMaxKeys ? kMaxKeys : track.keyCount;
    if (n <= 0) return 0.0;
    const Keyframe* keys = track.keys;
    if (n == 1) return widen(keys[0].value);

    int i = 0;
    while (i < n && t >= keys[i].time) ++i;
    if (i >= n) return widen(keys[n - 1].value);

    const Segment s =
        i == 0 ? Segment{keys[0], keys[1], nullptr, &keys[1]}
               : Segment{keys[i - 1], keys[i], i >= 2 ? &keys[i - 2] : nullptr, i + 1 < n ? &keys[i + 1] : nullptr};
    const float span = s.b.time - s.a.time;
    if (span == 0.0f) return widen(s.a.value);
    const double u = (widen(t) - widen(s.a.time)) / widen(span);

    switch (s.b.interpolation) {
    case kInterpolationTcb:
    case kInterpolationTangents1:
    case kInterpolationTangents2: return hermite(s, u);
    case kInterpolationLinear: return widen(s.a.value) + widen(s.b.value - s.a.value) * u;
    case kInterpolationConstant: return widen(s.a.value);
    case kInterpolationBezier: return bezier(s, t);
    default: return 0.0;
    }
}

double evaluateTrack(const Scene& scene, int entry, int track) {
    return evaluateTrack(scene.entries[entry].tracks[track], scene.time);
}

} // namespace vyn
