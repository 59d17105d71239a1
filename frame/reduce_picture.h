// reduce_picture.h - the box filter that shrinks a texture picture to the
// preview scale.
#pragma once

#include <cstdint>

namespace vyn::frame {

// Reduces a packed sourceWidth x sourceHeight picture into a packed
// destinationWidth x destinationHeight one. Positions are 16.16 fixed-point
// numbers in unsigned 32-bit arithmetic: each destination pixel averages the
// source pixels whose integer positions fall between its own position and the
// next one (all four bytes alike, each sum divided by the block's pixel count,
// truncating); where that block is empty the nearest source pixel is taken.
// Nothing is done for an empty destination or source, or a source side above
// 65535 pixels.
void reducePicture(const uint32_t* source, uint32_t* destination, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint32_t destinationWidth, uint32_t destinationHeight);

} // namespace vyn::frame
