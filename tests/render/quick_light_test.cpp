// The vector loop's quick per-pixel light: lanes whose error bound decides
// their add values must carry exactly the add values of the scalar
// formulas (litPixelValuesAt); lanes near a truncation boundary must be left
// to the exact formulas; the processor's reciprocal square root estimate must
// be as good as the bound assumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/render/light.h"
#include "colour/cpu.h"
#include "engine/render/span_avx2.h"

namespace vyn::testing {
namespace {

// The light of one pixel: its column term, depth and what the scalar
// formulas add (0 where it gets no light).
struct Lane {
    double columnTerm = 0.0, z = 0.0;
    int add[3] = {0, 0, 0};
};

void scalarAdd(const RenderState& state, const TriangleLight& light, double rowTerm, Lane& lane) {
    int add[3];
    if (litPixelValuesAt(state, light, lane.columnTerm, rowTerm, lane.z, add)) {
        std::memcpy(lane.add, add, sizeof add);
    } else {
        lane.add[0] = lane.add[1] = lane.add[2] = 0;
    }
}

// What the quick light does with a group of four lanes, all drawn.
struct GroupResult {
    int decided = 0;    // lanes whose add values the bound decided
    int mismatched = 0; // decided lanes whose add values differ from the scalar ones
    bool whole = false; // every lane decided: the group takes the quick values
};

__attribute__((target("avx2"))) GroupResult quickGroup(const RenderState& state, const avx2::QuickLight& q,
                                                      double rowTerm, const Lane (&lanes)[4]) {
    using namespace avx2;
    const Doubles columnTerms =
        _mm256_setr_pd(lanes[0].columnTerm, lanes[1].columnTerm, lanes[2].columnTerm, lanes[3].columnTerm);
    const Doubles z = _mm256_setr_pd(lanes[0].z, lanes[1].z, lanes[2].z, lanes[3].z);
    GroupResult result;
    Ints add[3];
    result.whole = quickPixelLight(state, q, columnTerms, rowTerm, z, 0xF, add);
    // The lanes decided, one by one: each lane alone as the only drawn one.
    alignas(16) int values[3][4];
    for (int c = 0; c < 3; ++c) _mm_store_si128(reinterpret_cast<__m128i*>(values[c]), add[c]);
    for (int k = 0; k < 4; ++k) {
        Ints ignored[3];
        if (!quickPixelLight(state, q, columnTerms, rowTerm, z, 1 << k, ignored)) continue;
        ++result.decided;
        for (int c = 0; c < 3; ++c) {
            if (values[c][k] != lanes[k].add[c]) {
                ++result.mismatched;
                break;
            }
        }
    }
    return result;
}

struct Totals {
    int lanes = 0, decided = 0, mismatched = 0, wholeGroups = 0, groups = 0;
    void add(const GroupResult& r) {
        lanes += 4;
        decided += r.decided;
        mismatched += r.mismatched;
        wholeGroups += r.whole;
        ++groups;
    }
};

struct Random {
    explicit Random(uint32_t seed) : engine(seed) {}
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    std::mt19937 engine;
};

Point3 unitVector(Random& random) {
    for (;;) {
        const Point3 p{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)};
        const double len = length(p);
        if (len > 0.1 && len <= 1.0) return {p.x / len, p.y / len, p.z / len};
    }
}

// A random light setting as the pipeline makes them, and a triangle that
// mode 2 can light (seen from the back only with light on both sides).
void randomLight(Random& random, RenderState& state, TriangleLight& light) {
    state.lightingMode = 2;
    state.lightStrength = random.uniform(1.0, 3.0);
    for (double& level : state.lightLevels) level = random.chance(0.1) ? 0.0 : random.uniform(0.0, 100.0);
    if (random.chance(0.3)) state.lightLevels[1] = state.lightLevels[2] = state.lightLevels[0];
    state.lightPoint = {random.uniform(-3.0, 3.0), random.uniform(-3.0, 3.0), random.uniform(-2.0, 12.0)};
    state.lightBothSides = random.chance(0.5);
    light.mode = 2;
    light.normal = unitVector(random);
    light.facing = state.lightBothSides && random.chance(0.5) ? 0.5 : -0.5;
    const double fades[] = {0.0, 1.0, random.uniform(0.0, 1.0), random.uniform(0.0, 1.0)};
    light.fade = fades[static_cast<int>(random.uniform(0.0, 4.0)) % 4];
}

// Random pixels of random spans: the quick light decides nearly every lane,
// and every lane it decides carries the scalar add values.
TEST(QuickLight, DecidesNearlyEveryLaneWithTheScalarAddValues) {
    if (!hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    Random random(20261222);
    Totals totals;
    for (int triangle = 0; triangle < 2000; ++triangle) {
        RenderState state;
        TriangleLight light;
        randomLight(random, state, light);
        const avx2::QuickLight q = avx2::quickLightFor(state, light, 1.0);
        ASSERT_TRUE(q.usable);
        for (int span = 0; span < 8; ++span) {
            const double rowTerm = random.uniform(-0.6, 0.6);
            const double columnTerm = random.uniform(-0.7, 0.7), step = random.uniform(-0.01, 0.01);
            const double z = random.uniform(0.3, 40.0), dz = random.uniform(-0.05, 0.05);
            for (int group = 0; group < 4; ++group) {
                Lane lanes[4];
                for (int k = 0; k < 4; ++k) {
                    const int i = 4 * group + k;
                    lanes[k].columnTerm = columnTerm + step * i;
                    lanes[k].z = std::max(0.2, z + dz * i);
                    scalarAdd(state, light, rowTerm, lanes[k]);
                }
                totals.add(quickGroup(state, q, rowTerm, lanes));
            }
        }
    }
    EXPECT_EQ(totals.mismatched, 0);
    EXPECT_GT(totals.decided, totals.lanes * 0.998) << totals.decided << " of " << totals.lanes;
    EXPECT_GT(totals.wholeGroups, totals.groups * 0.99) << totals.wholeGroups << " of " << totals.groups;
}

// Settings outside the limits of the bound's proof, and a scale outside
// 0 .. 2^20 (infinity forces the exact formulas), leave every lane to the
// exact formulas.
TEST(QuickLight, ValuesOutsideTheProvenLimitsTakeTheExactFormulas) {
    RenderState state;
    state.lightStrength = 1.9;
    state.lightLevels[0] = state.lightLevels[1] = state.lightLevels[2] = 92.0;
    state.lightPoint = {0.0, 2.88, 8.37};
    TriangleLight light;
    light.mode = 2;
    light.normal = {0.0, 0.0, -1.0};
    light.fade = 1.0;
    ASSERT_TRUE(avx2::quickLightFor(state, light, 1.0).usable);
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        void (*change)(RenderState&, TriangleLight&, double&);
    };
    const Case cases[] = {
        {"infinite scale", [](RenderState&, TriangleLight&, double& scale) { scale = inf; }},
        {"NaN scale", [](RenderState&, TriangleLight&, double& scale) { scale = nan; }},
        {"negative scale", [](RenderState&, TriangleLight&, double& scale) { scale = -1.0; }},
        {"NaN strength", [](RenderState& s, TriangleLight&, double&) { s.lightStrength = nan; }},
        {"huge level", [](RenderState& s, TriangleLight&, double&) { s.lightLevels[2] = 1e300; }},
        {"tiny level", [](RenderState& s, TriangleLight&, double&) { s.lightLevels[1] = 1e-30; }},
        {"infinite light point", [](RenderState& s, TriangleLight&, double&) { s.lightPoint.y = inf; }},
        {"far light point", [](RenderState& s, TriangleLight&, double&) { s.lightPoint.z = 1e13; }},
        {"huge fade", [](RenderState&, TriangleLight& l, double&) { l.fade = -1e20; }},
        {"NaN normal", [](RenderState&, TriangleLight& l, double&) { l.normal.x = nan; }},
        {"long normal", [](RenderState&, TriangleLight& l, double&) { l.normal = {5.0, 5.0, 5.0}; }},
    };
    for (const Case& c : cases) {
        RenderState s = state;
        TriangleLight l = light;
        double scale = 1.0;
        c.change(s, l, scale);
        EXPECT_FALSE(avx2::quickLightFor(s, l, scale).usable) << c.what;
    }
}

// Pixels whose exact add value sits on a truncation boundary: found by
// bisecting the depth between two depths whose scalar add values differ,
// then the 64 neighbouring doubles on either side. Decided lanes carry the
// scalar values; some lanes are left to the exact formulas; and with the
// bound made a million times too small, some decided lanes come out wrong,
// which shows that these pixels lie within the bound of a boundary.
TEST(QuickLight, PixelsOnATruncationBoundaryAreLeftToTheExactFormulas) {
    if (!hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    Random random(1717);
    Totals proven, shrunk;
    int boundaries = 0;
    for (int setting = 0; setting < 60; ++setting) {
        RenderState state;
        TriangleLight light;
        randomLight(random, state, light);
        light.fade = random.uniform(0.5, 1.0);
        const avx2::QuickLight q = avx2::quickLightFor(state, light, 1.0);
        const avx2::QuickLight tooSmall = avx2::quickLightFor(state, light, 1e-6);
        const double rowTerm = random.uniform(-0.5, 0.5);
        const double columnTerm = random.uniform(-0.6, 0.6);
        auto addAt = [&](double z) {
            Lane lane{columnTerm, z, {}};
            scalarAdd(state, light, rowTerm, lane);
            return lane.add[0];
        };
        // Walk the depth; bisect every step where channel 0's value changes.
        double zPrevious = 0.3;
        int previous = addAt(zPrevious);
        for (int step = 1; step <= 200; ++step) {
            const double zNext = 0.3 + step * 0.2;
            const int next = addAt(zNext);
            if (next != previous) {
                double a = zPrevious, b = zNext;
                while (std::nextafter(a, b) != b) {
                    const double m = a + (b - a) / 2.0;
                    if (m == a || m == b) break;
                    (addAt(m) == previous ? a : b) = m;
                }
                ++boundaries;
                double z = a;
                for (int k = 0; k < 64; ++k) z = std::nextafter(z, 0.0);
                for (int group = 0; group < 32; ++group) {
                    Lane lanes[4];
                    for (Lane& lane : lanes) {
                        lane.columnTerm = columnTerm;
                        lane.z = z;
                        scalarAdd(state, light, rowTerm, lane);
                        z = std::nextafter(z, 100.0);
                    }
                    proven.add(quickGroup(state, q, rowTerm, lanes));
                    shrunk.add(quickGroup(state, tooSmall, rowTerm, lanes));
                }
            }
            zPrevious = zNext;
            previous = next;
        }
    }
    ASSERT_GT(boundaries, 100);
    EXPECT_EQ(proven.mismatched, 0);
    EXPECT_LT(proven.decided, proven.lanes / 2) << "most lanes at a boundary should be left to the exact formulas";
    EXPECT_GT(shrunk.mismatched, 0) << "the boundary pixels do not test the bound";
}

// The bound assumes the processor's single-precision reciprocal square root
// estimate within 2^-10 of 1 / sqrt(v) (relative), a quarter of what is
// documented. Every mantissa of two binades (the estimate depends on the
// mantissa and the exponent's parity), and a sample of every binade the
// quick light uses.
TEST(QuickLight, ReciprocalSquareRootEstimateIsWithinTheAssumedError) {
    double worst = 0.0;
    auto check = [&](float v) {
        const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
        const double exact = 1.0 / std::sqrt(static_cast<double>(v));
        worst = std::max(worst, std::fabs(estimate - exact) / exact);
    };
    for (uint32_t mantissa = 0; mantissa < (1u << 23); ++mantissa) {
        for (uint32_t exponent : {127u, 128u}) {
            const uint32_t bits = exponent << 23 | mantissa;
            float v;
            std::memcpy(&v, &bits, sizeof v);
            check(v);
        }
    }
    for (int exponent = -60; exponent <= 60; ++exponent) {
        for (uint32_t mantissa = 0; mantissa < (1u << 23); mantissa += 4099)
            check(std::ldexp(1.0f + static_cast<float>(mantissa) * 0x1p-23f, exponent));
    }
    EXPECT_LT(worst, 0x1p-10);
}

} // namespace
} // namespace vyn::testing
