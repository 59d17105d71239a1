// limits.h - bounds that every picture and clip reader of the host enforces.
#pragma once

#include <cstdint>

namespace vyn::app::media {

// The operators' working buffers hold fields of up to 3840 x 2160 pixels, so
// no picture or clip larger than that is ever accepted.
inline constexpr int kMaxWidth = 3840;
inline constexpr int kMaxHeight = 2160;

// Files are read whole only up to this size (a PNG of the largest picture
// is far smaller); a clip is indexed frame by frame and never read whole.
inline constexpr uint64_t kMaxPngFileBytes = 256ull << 20;

// A clip's frame index is kept in memory: one offset per frame.
inline constexpr uint64_t kMaxClipFrames = 1u << 20;

inline bool sizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxWidth && height <= kMaxHeight;
}

// Pictures the host writes itself, such as contact sheets of many fields, may
// be larger than a field; PNG allows far more, this keeps memory in bounds.
inline constexpr int kMaxWrittenSide = 16384;

inline bool writtenSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxWrittenSide && height <= kMaxWrittenSide;
}

} // namespace vyn::app::media
