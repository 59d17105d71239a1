// ycbcr.h - conversions between the host's Y'CbCr pixels and the operators'
// blue-green-red pixels: full-range ITU-R BT.601 as in JFIF.
//
// Computed in single-precision float arithmetic, with truncation toward zero
// and clamping to 0..255 on input only.
// The output conversion needs no clamp: for any 8-bit R, G, B its results lie
// within 0..255.
//
// YCbCrPixel: byte 0 no colour, byte 1 Cr, byte 2 Cb, byte 3 Y.
// Operator pixel: byte 0 blue, byte 1 green, byte 2 red, byte 3 spare.
#pragma once

#include <cstdint>

namespace vyn {

struct Bgr {
    uint8_t blue, green, red;
};

inline int clampByte(int v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

// Y'CbCr word to blue, green, red.
inline Bgr ycbcrToBgr(uint32_t pixel) {
    const float y = static_cast<float>((pixel >> 24) & 0xFFu);
    const float cb = static_cast<float>((pixel >> 16) & 0xFFu) - 128.0f;
    const float cr = static_cast<float>((pixel >> 8) & 0xFFu) - 128.0f;
    const float r = y + 1.402f * cr;
    const float g = y - 0.344136f * cb - 0.714136f * cr;
    const float b = y + 1.772f * cb;
    return Bgr{static_cast<uint8_t>(clampByte(static_cast<int>(b))),
               static_cast<uint8_t>(clampByte(static_cast<int>(g))),
               static_cast<uint8_t>(clampByte(static_cast<int>(r)))};
}

// Blue, green, red to a Y'CbCr word with byte 0 = 0.
inline uint32_t bgrToYcbcr(uint8_t blue, uint8_t green, uint8_t red) {
    const float r = static_cast<float>(red);
    const float g = static_cast<float>(green);
    const float b = static_cast<float>(blue);
    const uint32_t y = static_cast<uint32_t>(static_cast<int>(0.299f * r + 0.587f * g + 0.114f * b));
    const uint32_t cr = static_cast<uint32_t>(static_cast<int>(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f));
    const uint32_t cb = static_cast<uint32_t>(static_cast<int>(0.5f * b - (0.168736f * r + 0.331264f * g) + 128.0f));
    return (y << 24) | (cb << 16) | (cr << 8);
}

// Operator pixel (byte 0 blue) to a Y'CbCr word.
inline uint32_t bgrWordToYcbcr(uint32_t pixel) {
    return bgrToYcbcr(static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel >> 16));
}

// Y'CbCr word to an operator pixel; byte 3 is taken from `spare`.
inline uint32_t ycbcrToBgrWord(uint32_t pixel, uint32_t spare) {
    const Bgr c = ycbcrToBgr(pixel);
    return static_cast<uint32_t>(c.blue) | (static_cast<uint32_t>(c.green) << 8) |
           (static_cast<uint32_t>(c.red) << 16) | (spare << 24);
}

} // namespace vyn
