// sample.h - what a face shows and the colour of a textured pixel.
//
// A texture is a TextureSlot: texel (x, y) is pixels[y * width + x], v = 0 at
// the top row. Texel coordinates run from 0 to width and 0 to height; the
// samplers fold coordinates outside that range first. The per-pixel parts are
// inline so that the span loop of the rasteriser keeps them in registers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/render/numeric.h"
#include "engine/render/render_state.h"

namespace vyn {

// The outcome of surface selection for one triangle.
struct SurfaceChoice {
    const TextureSlot* texture = nullptr; // the selected slot (textured triangles)
    bool textured = false;                // surfaces 1 and 2
    uint32_t flatColour = 0;              // pixels[0] of the selected slot, all 32 bits
    bool drawable = false;                // the slot has what the triangle needs
};

// Selects the texture slot of `surface` (-1 keeps the previous selection) and
// remembers its index in the state. A surface outside 0..5, or -1 before any
// selection, uses slot 0. A slot without pixels (or, when textured, without
// a width or height) makes the triangle undrawable.
SurfaceChoice selectSurface(RenderState& state, int surface);

// The face's texture coordinates as the rasteriser uses them: u replaced by
// 1 - u when mirroring x, v by 1 - v when mirroring y.
struct TexCoords {
    double u[3];
    double v[3];
};
TexCoords mirrorTexCoords(const Face& face, bool mirrorX, bool mirrorY);

// Folds a coordinate outside 0 <= c < size: its fractional part times size
// (for c <= 0, one minus the fractional part). 77.5 folds to 36 with size 72.
inline double foldCoordinate(double c, double size) {
    const double magnitude = std::fabs(c);
    if (!(c < 0.0 || magnitude >= size)) return c;
    const double fraction = magnitude - std::trunc(magnitude);
    return c > 0.0 ? fraction * size : (1.0 - fraction) * size;
}

inline int limitIndex(int index, int size) {
    if (index >= size) return size - 1;
    return index < 0 ? 0 : index;
}

// Nearest texel of folded coordinates, all 32 bits.
inline uint32_t sampleNearest(const TextureSlot& texture, double u, double v) {
    const int column = limitIndex(truncToInt(u), texture.width);
    const int row = limitIndex(truncToInt(v), texture.height);
    return texture.pixels[static_cast<size_t>(row) * texture.width + column];
}

inline constexpr double kBilinearOffset = 0.9999967;

inline double lerp(double a, double b, double f) { return a + (b - a) * f; }

// Every byte value as a double, read instead of converting: a bilinear
// sample needs twelve of them.
struct ByteValues {
    double value[256];
    constexpr ByteValues() : value{} {
        for (int b = 0; b < 256; ++b) value[b] = b;
    }
};
inline constexpr ByteValues kByteValues{};

inline double channel(uint32_t texel, int shift) { return kByteValues.value[(texel >> shift) & 0xFFu]; }

// A channel value in 0..255 (a mix of two bytes) as its truncated byte. The
// clamp changes no such value; it keeps NaN (from a NaN coordinate) defined.
inline uint32_t channelByte(double value, int shift) {
    const double limited = std::min(255.0, std::max(0.0, value));
    return static_cast<uint32_t>(static_cast<int>(limited)) << shift;
}

// The three colour channels of a texel mix, formed side by side so that the
// three chains of arithmetic overlap.
inline uint32_t channelBytes(double blue, double green, double red) {
    return channelByte(blue, 0) | channelByte(green, 8) | channelByte(red, 16);
}

// Bilinear sample of folded coordinates into bytes 0..2 of `target`; byte 3
// is left as it is. The grid is offset by 0.9999967 texel, so that u = 0
// mostly reads texel 1 and u = 0.9999967 reads texel 0. In the last column
// (or row) only that column (row) is read.
[[gnu::always_inline]] inline void sampleBilinear(const TextureSlot& texture, double u, double v, uint32_t& target) {
    const int width = texture.width;
    const int height = texture.height;
    const double us = u - kBilinearOffset;
    const double vs = v - kBilinearOffset;
    const int iu = limitIndex(truncToInt(us), width);
    const int iv = limitIndex(truncToInt(vs), height);
    const double fu = std::fabs(us - iu);
    const double fv = std::fabs(vs - iv);
    auto texel = [&](int x, int y) { return texture.pixels[static_cast<size_t>(y) * width + x]; };

    uint32_t result = target & 0xFF000000u;
    auto mix = [](uint32_t a, uint32_t b, double f, int shift) {
        return lerp(channel(a, shift), channel(b, shift), f);
    };
    if (iu >= width - 1) {
        if (iv >= height - 1) {
            result |= texel(width - 1, height - 1) & 0x00FFFFFFu;
        } else {
            const uint32_t a = texel(width - 1, iv), b = texel(width - 1, iv + 1);
            result |= channelBytes(mix(a, b, fv, 0), mix(a, b, fv, 8), mix(a, b, fv, 16));
        }
    } else if (iv >= height - 1) {
        const uint32_t a = texel(iu, height - 1), b = texel(iu + 1, height - 1);
        result |= channelBytes(mix(a, b, fu, 0), mix(a, b, fu, 8), mix(a, b, fu, 16));
    } else {
        const uint32_t t00 = texel(iu, iv), t10 = texel(iu + 1, iv);
        const uint32_t t01 = texel(iu, iv + 1), t11 = texel(iu + 1, iv + 1);
        auto square = [&](int shift) { return lerp(mix(t00, t10, fu, shift), mix(t01, t11, fu, shift), fv); };
        result |= channelBytes(square(0), square(8), square(16));
    }
    target = result;
}

// The colour of a textured pixel at the texel coordinate (u, v), before
// folding, written into `target`.
[[gnu::always_inline]] inline void sampleTexture(const TextureSlot& texture, bool bilinear, double u, double v,
                                                 uint32_t& target) {
    const double fu = foldCoordinate(u, texture.width);
    const double fv = foldCoordinate(v, texture.height);
    if (bilinear) {
        sampleBilinear(texture, fu, fv, target);
    } else {
        target = sampleNearest(texture, fu, fv);
    }
}

} // namespace vyn
