// bigendian.h - reading and writing big-endian numbers in byte buffers.
//
// Object files store every number big-endian. This is the one place that
// knows how: the object reader, the face byte-order conversion and the file
// writers all go through these helpers. Callers check bounds; the helpers
// take exactly the bytes they are given.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vyn::be {

inline uint32_t readU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline float readF32(const uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

inline void writeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void writeI32(uint8_t* p, int32_t v) { writeU32(p, static_cast<uint32_t>(v)); }

inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void writeF32(uint8_t* p, float v) { writeU32(p, std::bit_cast<uint32_t>(v)); }

// Reverses the byte order of one field of `width` bytes (1, 2 or 4) in place:
// big-endian to machine order and back on this little-endian platform.
inline void swapField(uint8_t* p, int width) {
    static_assert(std::endian::native == std::endian::little, "the engine runs on little-endian machines");
    if (width == 4) {
        uint8_t t = p[0];
        p[0] = p[3];
        p[3] = t;
        t = p[1];
        p[1] = p[2];
        p[2] = t;
    } else if (width == 2) {
        uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

} // namespace vyn::be
