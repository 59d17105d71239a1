// Track evaluation: segment choice, the six kinds, their tangents, and the
// single-precision steps. Each precision test picks inputs where the step done
// in double would give a different result, and checks that it does.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/anim/track.h"
#include "engine/scene/file_writers.h"

namespace vyn {
namespace {

using writers::makeKey;

Track trackOf(std::vector<Keyframe> keys) { return writers::makeTrack(keys); }

Keyframe tcbKey(float time, float value, float tension, float continuity, float bias) {
    Keyframe k = makeKey(time, value, kInterpolationTcb);
    k.tensionOrInHandleTime = tension;
    k.continuityOrInHandleValue = continuity;
    k.biasOrOutHandleTime = bias;
    return k;
}

Keyframe tangentKey(float time, float value, float inTangent, float outTangent) {
    Keyframe k = makeKey(time, value, kInterpolationTangents1);
    k.inTangentOrOutHandleValue = inTangent;
    k.outTangent = outTangent;
    return k;
}

Keyframe bezierKey(float time, float value, float inTime, float inValue, float outTime, float outValue) {
    Keyframe k = makeKey(time, value, kInterpolationBezier);
    k.tensionOrInHandleTime = inTime;
    k.continuityOrInHandleValue = inValue;
    k.biasOrOutHandleTime = outTime;
    k.inTangentOrOutHandleValue = outValue;
    return k;
}

// At u = 0.5 a Hermite segment from value a to value b with tangents ta and
// tb is (a + b) / 2 + (ta - tb) / 8.
double hermiteMidpoint(double a, double b, double ta, double tb) { return 0.5 * a + 0.5 * b + 0.125 * ta - 0.125 * tb; }

TEST(Track, ConstantEmptyAndNegativeCounts) {
    const Track one = trackOf({makeKey(5.0f, 2.5f)});
    for (float t : {-10.0f, 0.0f, 5.0f, 16.666666f, 1e9f}) EXPECT_EQ(evaluateTrack(one, t), 2.5) << t;
    Track none{};
    none.keys[0].value = 7.0f; // an unused slot's value is not returned
    EXPECT_EQ(evaluateTrack(none, 1.0f), 0.0);
    none.keyCount = -3;
    EXPECT_EQ(evaluateTrack(none, 1.0f), 0.0);
}

TEST(Track, SegmentChoiceAtAndAroundKeys) {
    const Track linear = trackOf({makeKey(1.0f, 10.0f), makeKey(2.0f, 20.0f), makeKey(4.0f, 0.0f)});
    EXPECT_EQ(evaluateTrack(linear, 2.0f), 20.0); // segment starting at the key, u = 0
    EXPECT_EQ(evaluateTrack(linear, 1.0f), 10.0);
    EXPECT_EQ(evaluateTrack(linear, 3.0f), 10.0);
    EXPECT_EQ(evaluateTrack(linear, 4.0f), 0.0);  // at the last key
    EXPECT_EQ(evaluateTrack(linear, 99.0f), 0.0); // after it
    EXPECT_EQ(evaluateTrack(linear, 0.0f), 0.0);  // first segment extended backwards, u = -1
    EXPECT_EQ(evaluateTrack(linear, 0.5f), 5.0);

    const Track hermite = trackOf({tcbKey(0.0f, 1.0f, 0.3f, 0.2f, 0.1f), tcbKey(1.0f, 3.0f, 0.5f, 0.5f, 0.5f),
                                   tcbKey(2.0f, -4.0f, 0.0f, 0.0f, 0.0f)});
    EXPECT_EQ(evaluateTrack(hermite, 1.0f), 3.0);
    EXPECT_EQ(evaluateTrack(hermite, 0.0f), 1.0);
}

TEST(Track, EqualKeyTimesGiveTheFirstKeysValue) {
    const Track track = trackOf({makeKey(1.0f, 5.0f), makeKey(1.0f, 7.0f), makeKey(3.0f, 9.0f)});
    EXPECT_EQ(evaluateTrack(track, 0.0f), 5.0);
    EXPECT_EQ(evaluateTrack(track, 2.0f), 8.0);
}

TEST(Track, ConstantAndUnknownKinds) {
    const Track track = trackOf({makeKey(0.0f, 4.0f), makeKey(1.0f, 8.0f, kInterpolationConstant),
                                 makeKey(2.0f, 9.0f, 6), makeKey(3.0f, 1.0f, -1)});
    EXPECT_EQ(evaluateTrack(track, 0.7f), 4.0);
    EXPECT_EQ(evaluateTrack(track, 1.0f), 0.0); // at a key: the segment that starts there
    EXPECT_EQ(evaluateTrack(track, 1.5f), 0.0);
    EXPECT_EQ(evaluateTrack(track, 2.5f), 0.0);
}

TEST(Track, ZeroTensionContinuityBiasIsCatmullRom) {
    // Keys one time unit apart; values P = 0, A = 1, B = 3, N = 7.
    const Track track = trackOf({tcbKey(0.0f, 0.0f, 0, 0, 0), tcbKey(1.0f, 1.0f, 0, 0, 0), tcbKey(2.0f, 3.0f, 0, 0, 0),
                                 tcbKey(3.0f, 7.0f, 0, 0, 0)});
    // Middle: TA = (B - P) / 2 = 1.5, TB = (N - A) / 2 = 3.
    EXPECT_EQ(evaluateTrack(track, 1.5f), hermiteMidpoint(1, 3, 1.5, 3));
    // First: no P, TA = B - A = 1 (not halved); N = 3, TB = (3 - 0) / 2.
    EXPECT_EQ(evaluateTrack(track, 0.5f), hermiteMidpoint(0, 1, 1, 1.5));
    // Last: no N, TB = B - A = 4; TA = (7 - 1) / 2.
    EXPECT_EQ(evaluateTrack(track, 2.5f), hermiteMidpoint(3, 7, 3, 4));
    // Before the first key the next neighbour is K[1] itself, so TB = B - A:
    // at u = -1, h = 5 and the tangent weights are -4 and -2: 5 - 4 - 2.
    EXPECT_EQ(evaluateTrack(track, -1.0f), -1.0);
}

TEST(Track, TensionContinuityBiasWeightEachNeighbour) {
    // P = 0, A = 1, B = 3, N = 7 one time unit apart (r = q = 1/2); weights
    // chosen as binary fractions so that every term is exact.
    // A (T 1/2, C 1/2, Bs 1/4): TA = r ((1-T)(1+C)(1+Bs) (A-P) + (1-T)(1-C)(1-Bs) (B-A))
    //                              = 1/2 (15/16 + 3/16 * 2) = 21/32.
    // B (T 0, C -1/2, Bs 1/2):  TB = q ((1-T)(1+C)(1-Bs) (N-B) + (1-T)(1-C)(1+Bs) (B-A))
    //                              = 1/2 (1/4 * 4 + 9/4 * 2) = 11/4.
    const Track track = trackOf({tcbKey(0.0f, 0.0f, 0, 0, 0), tcbKey(1.0f, 1.0f, 0.5f, 0.5f, 0.25f),
                                 tcbKey(2.0f, 3.0f, 0.0f, -0.5f, 0.5f), tcbKey(3.0f, 7.0f, 0, 0, 0)});
    EXPECT_EQ(evaluateTrack(track, 1.5f), hermiteMidpoint(1, 3, 21.0 / 32.0, 11.0 / 4.0));
}

TEST(Track, StoredTangentsAreScaledByTheTimeRatios) {
    // P at 0, A at 1, B at 3, N at 4: r = 2 / 3, q = 2 / 3 in single precision.
    const Track track = trackOf({tangentKey(0.0f, 0.0f, 0, 0), tangentKey(1.0f, 0.0f, 0, 3.0f),
                                 tangentKey(3.0f, 0.0f, 6.0f, 0), tangentKey(4.0f, 0.0f, 0, 0)});
    const double r = static_cast<double>(2.0f / 3.0f);
    ASSERT_NE(r, 2.0 / 3.0);
    EXPECT_EQ(evaluateTrack(track, 2.0f), hermiteMidpoint(0, 0, 3.0 * r, 6.0 * r));
}

TEST(Track, LinearKeyAsOutgoingTangent) {
    // A of kind 3 inside a Hermite segment: TA = r ((A - P) + (B - A)).
    const Track track = trackOf({makeKey(0.0f, 1.0f), makeKey(2.0f, 2.0f), tangentKey(4.0f, 5.0f, 0, 0)});
    EXPECT_EQ(evaluateTrack(track, 3.0f), hermiteMidpoint(2, 5, 0.5 * (1.0 + 3.0), 0));
    // Without P: TA = B - A.
    const Track first = trackOf({makeKey(0.0f, 1.0f), tangentKey(2.0f, 2.0f, 0, 0)});
    EXPECT_EQ(evaluateTrack(first, 1.0f), hermiteMidpoint(1, 2, 1, 0));
}

// ---- Single-precision steps ------------------------------------------------

TEST(TrackPrecision, KeyValueDifferenceIsSingle) {
    const float a = 1e-9f, b = 1.0f;
    ASSERT_NE(static_cast<double>(b - a), static_cast<double>(b) - static_cast<double>(a));
    const Track track = trackOf({makeKey(0.0f, a), makeKey(1.0f, b)});
    EXPECT_EQ(evaluateTrack(track, 0.5f), static_cast<double>(a) + 0.5 * static_cast<double>(b - a));
    EXPECT_NE(evaluateTrack(track, 0.5f), static_cast<double>(a) + 0.5 * (static_cast<double>(b) - a));
}

TEST(TrackPrecision, TimeDifferenceOfUIsSingleAndTheRestDouble) {
    const float ta = 0.1f, tb = 1000.3f, t = 517.7f;
    const float span = tb - ta;
    ASSERT_NE(static_cast<double>(span), static_cast<double>(tb) - static_cast<double>(ta));
    const Track track = trackOf({makeKey(ta, 0.0f), makeKey(tb, 1.0f)});
    const double u = (static_cast<double>(t) - static_cast<double>(ta)) / static_cast<double>(span);
    EXPECT_EQ(evaluateTrack(track, t), u);
    EXPECT_NE(evaluateTrack(track, t), (static_cast<double>(t) - ta) / (static_cast<double>(tb) - ta));
    EXPECT_NE(evaluateTrack(track, t), static_cast<double>((t - ta) / span)); // numerator not single
}

TEST(TrackPrecision, TensionContinuityBiasWeightsAreSingleProducts) {
    // First segment, A with T, C, Bs; B with zero weights (its tangent is B - A = 1).
    const float tension = 0.1f, continuity = 0.2f, bias = 0.3f;
    const float single = (1.0f - tension) * (1.0f - continuity) * (1.0f - bias);
    const double dbl = (1.0 - tension) * (1.0 - static_cast<double>(continuity)) * (1.0 - static_cast<double>(bias));
    ASSERT_NE(static_cast<double>(single), dbl);
    const Track track = trackOf({tcbKey(0.0f, 0.0f, tension, continuity, bias), tcbKey(1.0f, 1.0f, 0, 0, 0)});
    EXPECT_EQ(evaluateTrack(track, 0.5f), hermiteMidpoint(0, 1, static_cast<double>(single), 1));
    EXPECT_NE(evaluateTrack(track, 0.5f), hermiteMidpoint(0, 1, dbl, 1));
}

TEST(TrackPrecision, TimeRatiosAreSingle) {
    // P at 0, A at 1, B at 1.1, N at 1.7: r = 0.1 / 1.1 and q = 0.1 / 0.7,
    // each a single-precision quotient of single-precision differences.
    const float p = 0.0f, a = 1.0f, b = 1.1f, n = 1.7f;
    const float r = (b - a) / (b - p);
    const float q = (b - a) / (n - a);
    ASSERT_NE(static_cast<double>(r), static_cast<double>(b - a) / static_cast<double>(b - p));
    ASSERT_NE(static_cast<double>(q), static_cast<double>(b - a) / static_cast<double>(n - a));
    const Track track = trackOf({tangentKey(p, 0.0f, 0, 0), tangentKey(a, 0.0f, 0, 1.0f), tangentKey(b, 0.0f, 1.0f, 0),
                                 tangentKey(n, 0.0f, 0, 0)});
    const float mid = a + (b - a) * 0.5f;
    const double u = (static_cast<double>(mid) - a) / static_cast<double>(b - a);
    const double expected =
        static_cast<double>(r) * (u * u * u - 2.0 * (u * u) + u) + static_cast<double>(q) * (u * u * u - u * u);
    EXPECT_NEAR(evaluateTrack(track, mid), expected, 1e-15);
    const double withDoubleRatios =
        static_cast<double>(b - a) / static_cast<double>(b - p) * (u * u * u - 2.0 * (u * u) + u) +
        static_cast<double>(b - a) / static_cast<double>(n - a) * (u * u * u - u * u);
    EXPECT_GT(std::fabs(evaluateTrack(track, mid) - withDoubleRatios), 1e-10);
}

TEST(TrackPrecision, BezierHandleProductIsSingle) {
    // A of kind 5 with outHandleTime 1: TA = d * outHandleValue, a single
    // product; B a stored-tangent key with no tangent and equal values.
    const float d = 0.3f, handle = 0.1f;
    ASSERT_NE(static_cast<double>(d * handle), static_cast<double>(d) * static_cast<double>(handle));
    const Track track = trackOf({bezierKey(0.0f, 0.0f, 0, 0, 1.0f, handle), tangentKey(d, 0.0f, 0, 0)});
    const float mid = d * 0.5f;
    EXPECT_EQ(evaluateTrack(track, mid), 0.125 * static_cast<double>(d * handle));
}

TEST(TrackPrecision, FlatBezierHandleMultipliesBy100000) {
    for (float outTime : {0.0f, 0.00001f, -0.00001f}) {
        const Track track = trackOf({bezierKey(0.0f, 0.0f, 0, 0, outTime, 0.001f), tangentKey(1.0f, 0.0f, 0, 0)});
        EXPECT_EQ(evaluateTrack(track, 0.5f), 0.125 * (static_cast<double>(0.001f) * 100000.0)) << outTime;
    }
    const Track steep = trackOf({bezierKey(0.0f, 0.0f, 0, 0, 0.00002f, 0.001f), tangentKey(1.0f, 0.0f, 0, 0)});
    EXPECT_EQ(evaluateTrack(steep, 0.5f), 0.125 * (static_cast<double>(0.001f) / static_cast<double>(0.00002f)));
}

// ---- Bezier segments ------------------------------------------------------

TEST(TrackBezier, HandleSumsAreSingle) {
    // Control values 1, 1 + 1e-9, 0, 0 with evenly spaced times: X(s) = t,
    // so s = 0.5 and Y = (y0 + 3 y1 + 3 y2 + y3) / 8. The single sum
    // 1 + 1e-9 is 1, which makes Y exactly 0.5.
    const float value = 1.0f, handle = 1e-9f;
    ASSERT_EQ(value + handle, 1.0f);
    const Track track =
        trackOf({bezierKey(0.0f, value, 0, 0, 1.0f / 3.0f, handle), bezierKey(1.0f, 0.0f, -1.0f / 3.0f, 0.0f, 0, 0)});
    EXPECT_NEAR(evaluateTrack(track, 0.5f), 0.5, 1e-15);
    EXPECT_NE(evaluateTrack(track, 0.5f), 0.5 + 3.0 / 8.0 * static_cast<double>(handle));
}

TEST(TrackBezier, WithoutHandlesOnAUsesAThirdOfTheSpanAndItsContinuityWord) {
    // A is linear: x1 = A.time + span / 3, y1 = A.value + the word at bytes
    // 16-19. B's in-handle at -1/3: the curve's times are evenly spaced.
    Keyframe a = makeKey(0.0f, 0.0f, kInterpolationLinear);
    a.continuityOrInHandleValue = 8.0f;
    const Track track = trackOf({a, bezierKey(1.0f, 0.0f, -1.0f / 3.0f, 0.0f, 0, 0)});
    EXPECT_NEAR(evaluateTrack(track, 0.5f), 3.0, 1e-4); // 3 * 8 / 8
}

TEST(TrackBezier, ContinuityWordSumIsSingle) {
    // As above with A linear: y1 = A.value + its continuity word, a single
    // sum, so 1 + 1e-9 is 1 and Y at s = 0.5 is exactly 0.5.
    Keyframe a = makeKey(0.0f, 1.0f, kInterpolationLinear);
    a.continuityOrInHandleValue = 1e-9f;
    const Track track = trackOf({a, bezierKey(1.0f, 0.0f, -1.0f / 3.0f, 0.0f, 0, 0)});
    EXPECT_EQ(evaluateTrack(track, 0.5f), 0.5);
}

// Control times far from 0, where the single-precision step and the double
// one differ by more than the search tolerance. Each curve has value controls
// 0, 0, 1, 1 and time controls that put X(0.5) exactly on t, so the correct
// curve stops at its first test and gives Y(0.5) = 0.5 exactly; a control
// time computed at the other precision moves X(0.5) off t by more than
// 0.0001, and the search then ends elsewhere.
TEST(TrackBezier, ControlTimesFollowTheirPrecision) {
    struct Case {
        const char* what;
        Keyframe a, b;
        float t;
    };
    Keyframe linearA = makeKey(0.0f, 0.0f, kInterpolationLinear);
    const Case cases[] = {
        // x1 = A.time + outHandleTime in single: 65536 + 0.003 is 65536.
        {"out-handle sum", bezierKey(65536.0f, 0.0f, 0, 0, 0.003f, 0.0f), bezierKey(131072.0f, 1.0f, 0, 0, 0, 0),
         98304.0f},
        // x2 = B.time + inHandleTime in single: 65536 + 0.003 is 65536.
        {"in-handle sum", bezierKey(0.0f, 0.0f, 0, 0, 0.0f, 0.0f), bezierKey(65536.0f, 1.0f, 0.003f, 0, 0, 0),
         32768.0f},
        // x1 = A.time + span / 3 with the division in double: a single
        // 65536 / 3 lies 0.00065 away.
        {"third of the span", linearA, bezierKey(65536.0f, 1.0f, 0, 0, 0, 0), 40960.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluateTrack(trackOf({c.a, c.b}), c.t), 0.5) << c.what;
}

// A cubic Bezier in Bernstein form, for checking the search independently.
double bernstein(double p0, double p1, double p2, double p3, double s) {
    const double r = 1.0 - s;
    return r * r * r * p0 + 3.0 * r * r * s * p1 + 3.0 * r * s * s * p2 + s * s * s * p3;
}

TEST(TrackBezier, SearchFindsTheTimeOnACurvedX) {
    // Handles bunched towards the middle: X is monotonic but far from linear
    // (time controls 0, 0.9, 0.1, 1; value controls 0, 0, 1, 1).
    const Track track = trackOf({bezierKey(0.0f, 0.0f, 0, 0, 0.9f, 0.0f), bezierKey(1.0f, 1.0f, -0.9f, 0.0f, 0, 0)});
    const double x1 = static_cast<double>(0.9f), x2 = static_cast<double>(1.0f - 0.9f);
    for (float t : {0.05f, 0.25f, 0.5f, 0.62f, 0.9f}) {
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (bernstein(0, x1, x2, 1, mid) > t ? hi : lo) = mid;
        }
        // The search stops within 0.0001 of t in X; Y rises at most about
        // ten times faster than X on this curve.
        EXPECT_NEAR(evaluateTrack(track, t), bernstein(0, 0, 1, 1, lo), 1.5e-3) << t;
    }
    EXPECT_EQ(evaluateTrack(track, 0.5f), 0.5); // symmetric: the first test at s = 0.5 holds
}

TEST(TrackBezier, SearchGoesOnUntilXIsWithinATenThousandthOfT) {
    // Evenly spaced time controls: X(s) is s (to within 1e-7). Value controls
    // 0, 0, 1, 1: Y(s) = 3 s^2 - 2 s^3. At t = 0.4995 the first test at
    // s = 0.5 is 0.0005 off; halving goes 0.25, 0.375, ..., 0.4990234375 and
    // stops at 0.49951171875, the first s within 0.0001 of t. One more
    // update (a tighter test) or none (a looser one) ends elsewhere.
    const Track track =
        trackOf({bezierKey(0.0f, 0.0f, 0, 0, 1.0f / 3.0f, 0.0f), bezierKey(1.0f, 1.0f, -1.0f / 3.0f, 0.0f, 0, 0)});
    const double s = 0.49951171875;
    EXPECT_NEAR(evaluateTrack(track, 0.4995f), 3.0 * s * s - 2.0 * s * s * s, 1e-6);
}

TEST(TrackBezier, SearchStopsAfter64Updates) {
    // Before the first key t lies below x0, X(s) > t for every s, so each
    // update halves s: after 64 updates s = 2^-65. With y1 = 1e20 the value
    // is about 3e20 s; a 65th update would halve it.
    Keyframe a = makeKey(1.0f, 0.0f, kInterpolationLinear);
    a.continuityOrInHandleValue = 1e20f;
    const Track track = trackOf({a, bezierKey(2.0f, 0.0f, 0.0f, 0.0f, 0, 0)});
    const double s = std::ldexp(1.0, -65);
    const double expected = 3.0 * static_cast<double>(1e20f) * s;
    EXPECT_NEAR(evaluateTrack(track, 0.0f), expected, expected * 1e-9);
}

TEST(TrackScene, EvaluatesAnEntrysTrackAtTheSceneTime) {
    SceneEntry entries[2] = {};
    entries[1].tracks[kRotationX] = trackOf({makeKey(0.0f, 0.0f), makeKey(10.0f, 5.0f)});
    Scene scene;
    scene.entries = entries;
    scene.time = 4.0f;
    EXPECT_EQ(evaluateTrack(scene, 1, kRotationX), 2.0);
    scene.entries = nullptr;
}

} // namespace
} // namespace vyn
