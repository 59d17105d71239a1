// png_image.h - writes frames as PNG files so that failing comparisons and
// rendered fields can be looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyn::testing {

// Writes width x height pixels (byte 0 blue, byte 1 green, byte 2 red) as an
// RGB PNG. False when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);

// Reads an RGB or RGBA PNG of 8 bits per channel into pixels (byte 0 blue,
// byte 1 green, byte 2 red, byte 3 zero). False when it cannot.
bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels);

// A picture of where two frames differ: black where equal, the larger
// per-channel difference scaled up where not (at least 64, so that an
// off-by-one shows).
std::vector<uint32_t> differenceImage(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

} // namespace vyn::testing
