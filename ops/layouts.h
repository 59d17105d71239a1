// layouts.h - the two shapes of settings block in the family, as offset
// tables for OperatorVariant::settings.
//
// The full block (VYN2, VYN3, VYN4; VYN5 without its last word) and the short
// block of VYN1. Each operator's column in variants.cpp picks one and
// lists its own defaults beside it.
#pragma once

#include "ops/variant.h"

namespace vyn::layouts {

inline constexpr uint32_t kYWhite = 0xEB8080FFu; // Y 235: white light
inline constexpr uint32_t kYGrey = 0x7A8080FFu;  // Y 122: grey surface
inline constexpr uint32_t kYBlack = 0x108080FFu; // Y 16: black background

// Offsets of the full block, by Setting. VYN2 replaces reverse by its second
// scene's mirror mode and number; VYN5 has no backgroundScene.
struct FullBlock {
    bool secondScene = false;    // VYN2
    bool backgroundScene = true; // not VYN5
};

constexpr SettingsLayout fullLayout(FullBlock shape, uint32_t blockSize, std::span<const SettingDefault> defaults) {
    SettingsLayout l{blockSize, {}, defaults};
    for (auto& o : l.offsets) o = kAbsent;
    auto at = [&l](Setting s, int16_t offset) { l.offsets[static_cast<int>(s)] = offset; };
    at(Setting::sceneNumber, 0);
    at(Setting::mirrorMode, 4);
    if (!shape.secondScene) at(Setting::reverse, 8);
    at(Setting::lightingMode, 12);
    at(Setting::lightIntensity, 16);
    at(Setting::lightPosition, 20);
    at(Setting::lightColour, 24);
    at(Setting::surfaceColour, 28);
    if (shape.secondScene) {
        at(Setting::secondMirrorMode, 32);
        at(Setting::secondSceneNumber, 36);
    }
    at(Setting::backgroundMode, 40);
    at(Setting::backgroundColour, 44);
    at(Setting::texturePrefs, 48);
    if (shape.backgroundScene) at(Setting::backgroundScene, 160);
    return l;
}

constexpr SettingsLayout shortLayout(uint32_t blockSize, std::span<const SettingDefault> defaults) {
    SettingsLayout l{blockSize, {}, defaults};
    for (auto& o : l.offsets) o = kAbsent;
    auto at = [&l](Setting s, int16_t offset) { l.offsets[static_cast<int>(s)] = offset; };
    at(Setting::sceneNumber, 0);
    at(Setting::mirrorMode, 4);
    at(Setting::reverse, 8);
    at(Setting::lightingMode, 12);
    at(Setting::lightIntensity, 16);
    at(Setting::lightPosition, 20);
    at(Setting::lightColour, 28);
    at(Setting::surfaceColour, 32);
    return l;
}

// Smoothing choice lists (string numbers, 0-terminated): four choices with the
// 16 x 16 grid, three without.
inline constexpr uint32_t kFourSmoothingChoices[] = {191, 192, 298, 600, 0};
inline constexpr uint32_t kThreeSmoothingChoices[] = {191, 192, 298, 0};

// Failure codes the family adds to the listed ones, the same in every
// operator and unique within each: a field the working buffers cannot hold,
// and an installation directory (HOSTHOME) that is unset, empty or too long
// for the scene path.
inline constexpr int kFieldTooLargeCode = 230;
inline constexpr int kInstallationPathCode = 236;

} // namespace vyn::layouts
