// file_encoding.h - the bytes of the object and scene files the compiler
// writes, through the engine's file writers.
#pragma once

#include "engine/scene/scene.h"
#include "tools/scene_source.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vyn::tools {

// Size of the "MAIN" header the compiler writes: 61 words, the point count
// and the face count followed by zeros.
inline constexpr size_t kObjectHeaderSize = 244;

// "FORM" / "HOBJ" with "MAIN" (when asked for, or when the form would
// otherwise be 100 bytes or less, which readers reject), "PNTS" and "POLS"
// (records of object.recordLength bytes, then the terminator record).
std::vector<uint8_t> encodeObjectFile(const ObjectFile& object);

// One 9696-byte little-endian record per entry; nothing after the last.
std::vector<uint8_t> encodeSceneFile(std::span<const SceneEntry> entries);

} // namespace vyn::tools
