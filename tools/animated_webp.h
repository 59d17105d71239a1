// animated_webp.h - a looping animation of Y'CbCr pictures as an animated
// WebP file, for previews in a web page.
#pragma once

#include <string>
#include <vector>

#include "hostsim/host.h"

namespace vyn::tools {

// Encodes `frames` (all of one size, Y'CbCr words as the operators hand them
// back) as an animated WebP that shows frame i for `milliseconds`[i] and
// loops for ever. The pictures are converted to R'G'B' with the
// operators' full-range formulas and compressed lossily at `quality`
// (0..100). Writes `path` atomically (a temporary file renamed over it).
// False with the reason when the frames are empty or of different sizes, the
// encoder fails or the file cannot be written.
bool writeAnimatedWebp(const std::string& path, const std::vector<hostsim::Picture>& frames,
                       const std::vector<int>& milliseconds, float quality, std::string& why);

} // namespace vyn::tools
