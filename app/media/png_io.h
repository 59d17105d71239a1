// png_io.h - PNG pictures to and from the host's Y'CbCr pictures.
//
// Reading accepts every PNG that libpng can normalise to 8-bit RGB: palette,
// grey (1 to 16 bits), RGB, 16-bit (scaled to 8 bits), interlaced. An alpha
// channel, or a tRNS transparency, is ignored: the colour samples are used as
// they stand, as if the picture were opaque. No gamma or colour-profile
// correction is made: samples are taken as the Y'CbCr conversion's R'G'B'.
// Each pixel is converted with the operators' own input formula (bgrToYcbcr
// of colour/ycbcr.h), so byte 0 of every word is 0. Pictures larger than
// 3840 x 2160 are rejected before any pixel memory is allocated.
//
// Writing converts each word back with ycbcrToBgr and stores an 8-bit RGB
// PNG. A picture read from a PNG and written again reproduces it only up to
// the conversions' rounding; a picture whose words came from RGB survives a
// write and a read unchanged in all but a few colours.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostsim/host.h"

namespace vyn::app::media {

using hostsim::ClipSource;
using hostsim::Picture;

// True when the bytes begin with the PNG signature.
bool looksLikePng(std::span<const unsigned char> bytes);

// What one decode held in memory at its peak: libpng's own allocations and
// the decoder's sample buffers, in bytes.
struct PngDecodeMemory {
    size_t peakBytes = 0;
};

bool decodePng(std::span<const unsigned char> bytes, Picture& out, std::string& why, PngDecodeMemory* memory = nullptr);
bool readPng(const std::string& path, Picture& out, std::string& why);

bool encodePng(const Picture& picture, std::vector<unsigned char>& out, std::string& why);
// Written atomically (see atomic_file.h); "-" writes to standard output.
bool writePng(const std::string& path, const Picture& picture, std::string& why);

} // namespace vyn::app::media
