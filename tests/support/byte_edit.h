// byte_edit.h - small helpers that damage encoded files in tests, one field
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scene/bigendian.h"

namespace vyn::testing {

// Overwrites the big-endian 32-bit word at `offset`.
inline void setBigEndian32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value) {
    be::writeI32(bytes.data() + offset, value);
}

inline int32_t bigEndian32At(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return be::readI32(bytes.data() + offset);
}

// Adds `delta` to the big-endian 32-bit word at `offset`.
inline void addToBigEndian32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t delta) {
    setBigEndian32(bytes, offset, bigEndian32At(bytes, offset) + delta);
}

inline void incrementByte(std::vector<uint8_t>& bytes, std::size_t offset) { ++bytes[offset]; }

// Cuts the file to its first `size` bytes.
inline void shrinkTo(std::vector<uint8_t>& bytes, std::size_t size) { bytes.resize(size); }

// Overwrites the little-endian 32-bit word at `offset` (scene files).
inline void setLittleEndian32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace vyn::testing
