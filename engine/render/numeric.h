// numeric.h - the small vector and conversion helpers of the renderer.
//
// Every conversion from double to int truncates toward zero. Values that may
// lie outside int's range or be NaN (span ends, rows, band widths, light
// values of broken settings) go through truncToInt, which clamps first; the
// limit keeps sums of two such values inside int.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/scene/scene.h"

namespace vyn {

inline constexpr int kTruncLimit = 1 << 29;

// Screen x (and y, after the rejection test) closer than this to the tile's
// edge snaps onto it in the rasteriser.
inline constexpr double kSnapToEdge = 0.1;

// A tile-relative coordinate snapped onto the tile's edge when it is that close.
inline double snappedToEdge(double c) { return std::fabs(c) < kSnapToEdge ? 0.0 : c; }

inline int truncToInt(double value) {
    if (value >= kTruncLimit) return kTruncLimit;
    if (value <= -kTruncLimit) return -kTruncLimit;
    if (value != value) return 0;
    return static_cast<int>(value);
}

inline Point3 operator-(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

inline double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Point3 cross(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double length(const Point3& a) { return std::sqrt(dot(a, a)); }

// Sums of each of the four bytes of 32-bit pixels, and their truncated
// average.
struct ByteSums {
    uint64_t sums[4] = {0, 0, 0, 0};

    void add(uint32_t p) {
        for (int b = 0; b < 4; ++b) sums[b] += (p >> (8 * b)) & 0xFFu;
    }

    uint32_t average(uint64_t count) const {
        uint32_t result = 0;
        for (int b = 0; b < 4; ++b) result |= static_cast<uint32_t>(sums[b] / count) << (8 * b);
        return result;
    }
};

// The vector divided by its length, or (1, 1, 1) when it has none.
inline Point3 normalisedOrOnes(const Point3& a) {
    const double len = length(a);
    if (len == 0.0) return {1.0, 1.0, 1.0};
    return {a.x / len, a.y / len, a.z / len};
}

} // namespace vyn
