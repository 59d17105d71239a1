// preview_pictures.h - the pictures A and B of the sheet and the gallery:
// generated, or read from a file and fitted to the preview's size.
#pragma once

#include <string>

#include "hostsim/host.h"

namespace vyn::tools {

// The picture of `path` (a PNG, or the first frame of a Y4M clip) scaled to
// cover width x height and cropped to it around its middle; each pixel is
// the average of the picture's pixels under it. An empty path gives the
// generated picture A (or B, when `incoming`) of vyn render at that size.
// Throws app::RunError when the file cannot be read.
hostsim::Picture previewPicture(const std::string& path, bool incoming, int width, int height);

// The same fitting, of a picture already read.
hostsim::Picture fitPicture(const hostsim::Picture& picture, int width, int height);

} // namespace vyn::tools
