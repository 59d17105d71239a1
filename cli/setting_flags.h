// setting_flags.h - the operators' settings as `vyn render` spells them.
//
// One place for the words the flags accept (mirror modes, lighting modes,
// background modes, ...) and for showing a settings word the way a person
// would type it back: scenes counted from 1, the reverse word as a direction,
// colours as Y'CbCr words.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ops/variant.h"

namespace vyn::cli {

inline constexpr const char* kMirrorNames[] = {"none", "x", "y", "both"};
inline constexpr const char* kLightingNames[] = {"none", "triangle", "pixel"};
inline constexpr const char* kBackgroundNames[] = {"colour", "texture", "clip"};
inline constexpr const char* kTilingNames[] = {"tile", "centre", "stretch"};
inline constexpr const char* kSmoothingNames[] = {"off", "4", "8", "16"};
inline constexpr const char* kDirectionNames[] = {"forward", "reverse"};

// True when the reverse word `word` plays `variant` reversed.
bool reverses(const OperatorVariant& variant, uint32_t word);

// The background modes the operator offers (colour|texture|clip or fewer).
std::span<const char* const> backgroundNames(const OperatorVariant& variant);

// The smoothing choices the operator offers (off|4|8 or off|4|8|16).
std::span<const char* const> smoothingNames(const OperatorVariant& variant);

struct SettingFlag {
    Setting setting;
    const char* flag; // "--mirror"
};

// The flags of the settings words in the order `vyn render --help` lists
// them (texturePrefs and backgroundScene are not words and not listed).
std::span<const SettingFlag> settingFlags();

// `word` of `setting` as the flag's value ("both", "3" for scene 2,
// "reverse", "0x108080FF"); a value outside the flag's words is shown as the
// raw number with "raw".
std::string flagValue(const OperatorVariant& variant, Setting setting, uint32_t word);

// What the flag accepts for `variant`: "none|x|y|both", "1..13", "0..100".
std::string flagValues(const OperatorVariant& variant, Setting setting);

} // namespace vyn::cli
