// The vector loop's texture sampler against the scalar one, lane by lane:
// groups of four coordinates that put lanes at the texture's edges (the
// last column and row, where only one column or row is read, and the
// offset grid's first cell), just inside and outside them, folded from
// outside the texture, NaN, infinite and huge (a NaN mix must give the
// byte 0), next to lanes well inside, so that both the paired reads of
// inner groups and the single reads of edge groups are taken with every mix
// of lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "colour/cpu.h"
#include "engine/render/sample.h"
#include "engine/render/span_avx2.h"

namespace vyn::testing {
namespace {

// A texture whose texels all differ in every colour byte and in byte 3,
// held in a buffer of exactly its size (a read past it is a fault under the
// address sanitizer).
struct Texture {
    std::vector<uint32_t> pixels;
    TextureSlot slot;

    Texture(int width, int height) : pixels(static_cast<size_t>(width) * height) {
        for (size_t k = 0; k < pixels.size(); ++k) {
            const auto n = static_cast<uint32_t>(k);
            pixels[k] = ((n * 37u + 11u) & 0xFFu) | ((n * 101u + 3u) & 0xFFu) << 8 | ((255u - n * 53u) & 0xFFu) << 16 |
                        ((n * 7u + 200u) & 0xFFu) << 24;
        }
        slot = {pixels.data(), static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    }
};

// The vector sampler's four pixels for the four coordinates.
__attribute__((target("avx2"))) void vectorSamples(const TextureSlot& texture, const double (&u)[4],
                                                   const double (&v)[4], const uint32_t (&target)[4],
                                                   uint32_t (&out)[4]) {
    using namespace avx2;
    const Ints targets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
    const Ints colours = sampleTexture<true>(texelsOf(texture), _mm256_loadu_pd(u), _mm256_loadu_pd(v), targets);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), colours);
}

// Every group of four of `coordinates` in each order it is met, against
// sampleTexture; returns the number of lanes that differ.
int mismatches(const Texture& t, const std::vector<double>& us, const std::vector<double>& vs) {
    int wrong = 0;
    const size_t n = us.size();
    for (size_t a = 0; a < n; ++a) {
        for (size_t shift = 1; shift < 4; ++shift) {
            double u[4], v[4];
            uint32_t target[4], out[4];
            for (size_t k = 0; k < 4; ++k) {
                const size_t at = (a + k * shift) % n;
                u[k] = us[at];
                v[k] = vs[(at * 7 + k) % n];
                target[k] = 0x5A000000u * static_cast<uint32_t>(k + 1) | 0x00123456u;
            }
            vectorSamples(t.slot, u, v, target, out);
            for (size_t k = 0; k < 4; ++k) {
                uint32_t expected = target[k];
                sampleTexture(t.slot, true, u[k], v[k], expected);
                if (out[k] != expected) {
                    ++wrong;
                    ADD_FAILURE() << t.slot.width << "x" << t.slot.height << " at (" << u[k] << ", " << v[k]
                                  << "): vector " << std::hex << out[k] << ", scalar " << expected;
                }
            }
        }
    }
    return wrong;
}

// Coordinates at and around the places where the sampler changes case
// along an axis of `size` texels.
std::vector<double> edgeCoordinates(int size) {
    const double offset = kBilinearOffset;
    const double whole = size;
    const double last = whole - 1.0;
    const double marks[] = {0.0,   offset, 1.0,          offset + 0.5, last + offset,  last + 1.0,        whole - 0.5,
                            whole, 0.5,    whole + 0.25, -0.25,        -(last + 0.75), 2.0 * whole + 0.3, last};
    std::vector<double> out;
    for (const double m : marks) {
        out.push_back(m);
        out.push_back(std::nextafter(m, -INFINITY));
        out.push_back(std::nextafter(m, INFINITY));
    }
    out.push_back(std::numeric_limits<double>::quiet_NaN());
    out.push_back(INFINITY);
    out.push_back(-INFINITY);
    out.push_back(1e300);
    out.push_back(-1e300);
    return out;
}

TEST(VectorSampler, BilinearSamplesAtTheTextureEdgesMatchTheScalarSampler) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    // One texel, a line each way, and small textures of both shapes.
    const int sizes[][2] = {{1, 1}, {1, 5}, {6, 1}, {2, 2}, {3, 5}, {7, 4}};
    for (const auto& size : sizes) {
        const Texture t(size[0], size[1]);
        EXPECT_EQ(mismatches(t, edgeCoordinates(size[0]), edgeCoordinates(size[1])), 0) << size[0] << "x" << size[1];
    }
}

TEST(VectorSampler, BilinearSamplesAnywhereMatchTheScalarSampler) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937_64 random(17);
    for (const auto& size : {std::pair{5, 3}, std::pair{64, 48}}) {
        const Texture t(size.first, size.second);
        // Mostly inside the texture, some beyond it on either side.
        std::uniform_real_distribution<double> across(-0.5 * size.first, 1.5 * size.first);
        std::uniform_real_distribution<double> down(-0.5 * size.second, 1.5 * size.second);
        std::vector<double> us, vs;
        for (int k = 0; k < 4000; ++k) {
            us.push_back(across(random));
            vs.push_back(down(random));
        }
        EXPECT_EQ(mismatches(t, us, vs), 0) << size.first << "x" << size.second;
    }
}

} // namespace
} // namespace vyn::testing
