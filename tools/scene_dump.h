// scene_dump.h - scene and object files as readable text.
//
// The dump reads any bytes: every read is bounds-checked, nothing is
// allocated from a length in the file, and whatever does not follow the
// format is reported on a line starting with "!" and the dump goes on where
// the loaders would. Key lines use the scene source's syntax
// ("rotationY 8.333333 1.5707964 tcb 1 0 0").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vyn::tools {

struct Dump {
    std::string text;
    int problems = 0; // number of "!" lines
};

// An object file when the bytes start with "FORM", else a scene file.
Dump dumpFile(std::span<const uint8_t> bytes);
Dump dumpObjectFile(std::span<const uint8_t> bytes);
Dump dumpSceneFile(std::span<const uint8_t> bytes);

// False (with why, "is not a scene or object file ...") for bytes that
// neither start like an object file ("FORM") nor like a scene file: a first
// entry name of printable text ended within 1024 bytes and key counts of
// 0..30. Such a file is refused whole instead of dumped as nonsense.
bool looksLikeSceneFile(std::span<const uint8_t> bytes, std::string& why);

// The shortest text that reads back as the same float ("0.1", "16.666666").
std::string floatText(float value);

} // namespace vyn::tools
