// Progress and scene time of a field: first, last, wrap-around, backward, and
// the transitions too short to have a course.
#include <gtest/gtest.h>

#include "drivers/scene_time.h"

namespace {

using vyn::drivers::sceneTimeAt;

struct Case {
    const char* what;
    uint32_t count, index;
    bool backward;
    float progress;
    float time;
};

const Case kCases[] = {
    {"first field", 50, 0, false, 0.0f, 0.0f},
    {"last field", 50, 49, false, 1.0f, 16.666666f},
    {"first field backward", 50, 0, true, 1.0f, 16.666666f},
    {"last field backward", 50, 49, true, 0.0f, 0.0f},
    // m = 600, l = 980: 600 / 980 in single precision.
    {"middle", 50, 30, false, 600.0f / 980.0f, (600.0f / 980.0f) * 16.666666f},
    // m = 1200 > l = 980: m = 1200 mod 980 = 220.
    {"beyond the last field wraps", 50, 60, false, 220.0f / 980.0f, (220.0f / 980.0f) * 16.666666f},
    // m = (50 - 60 - 1) x 20 wraps in 32 bits: 4294967076, as a float
    // 4294967040; 4294967040 mod 980 = 420.
    {"backward beyond the last field", 50, 60, true, 420.0f / 980.0f, (420.0f / 980.0f) * 16.666666f},
    {"one field", 1, 0, false, 0.0f, 0.0f},
    {"one field backward", 1, 0, true, 0.0f, 0.0f},
    {"no fields", 0, 0, false, 0.0f, 0.0f},
    {"no fields backward", 0, 3, true, 0.0f, 0.0f},
    // (2^30 + 1 - 1) x 20 wraps to l = 0 in 32 bits: no course either.
    {"fields whose l wraps to 0", (1u << 30) + 1u, 5, false, 0.0f, 0.0f},
};

TEST(SceneTime, FirstLastWrapAndShortTransitions) {
    for (const Case& c : kCases) {
        const auto t = sceneTimeAt(c.count, c.index, c.backward);
        EXPECT_EQ(t.progress, c.progress) << c.what;
        EXPECT_EQ(t.time, c.time) << c.what;
    }
}

// The time is the single-precision product of the single-precision quotient:
// for 3 fields the middle one is 0.5 x 16.666666f = 8.333333f exactly, and a
// product formed in double and rounded once would differ for other fields.
TEST(SceneTime, SinglePrecisionProductOfTheQuotient) {
    const auto t = sceneTimeAt(7, 1, false);
    const float p = 20.0f / 120.0f;
    EXPECT_EQ(t.progress, p);
    EXPECT_EQ(t.time, p * 16.666666f);
    EXPECT_EQ(sceneTimeAt(3, 1, false).time, 8.333333f);
}

} // namespace
