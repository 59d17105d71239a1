// settings.h - reading and writing the operator's settings block by field
// name. Offsets come from the operator's variant; every field is a 32-bit
// little-endian word used in place.
#pragma once

#include <cstdint>

#include "ops/variant.h"

namespace vyn::frame {

bool hasSetting(Setting field);

// The word of `field`, or `fallback` when this operator has no such field.
uint32_t readSetting(Setting field, uint32_t fallback = 0);
int32_t readSignedSetting(Setting field, int32_t fallback = 0);
void writeSetting(Setting field, uint32_t value);

// Writes every default of the operator; leaves the texture preferences and
// the reserved words without a default as they are.
void writeDefaultSettings();

// The 112-byte texture preferences inside the block, or null.
void* texturePrefs();

} // namespace vyn::frame
