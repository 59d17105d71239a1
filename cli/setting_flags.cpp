// setting_flags.cpp - settings words in the spelling of the render flags.
#include "cli/setting_flags.h"

#include <cstdio>

namespace vyn::cli {

namespace {

// Turns 32-bit settings words into the text the render flags use, and lists the values a flag
// accepts for a given operator. The table pairs settings with flags, while flagValue and
// flagValues branch on the setting, colours first, and take their words from the header's name
// lists. Differences between operators come from the OperatorVariant passed in, partly through
// reverses and backgroundNames, so both functions offer the same background modes. No state is
// kept between calls.
constexpr SettingFlag kFlags[] = {
    {Setting::sceneNumber, "--scene"},
    {Setting::mirrorMode, "--mirror"},
    {Setting::reverse, "--direction"},
    {Setting::lightingMode, "--lighting"},
    {Setting::lightPosition, "--light-position"},
    {Setting::lightColour, "--light-colour"},
    {Setting::surfaceColour, "--surface-colour"},
    {Setting::backgroundColour, "--background-colour"},
    {Setting::lightIntensity, "--intensity"},
    {Setting::backgroundMode, "--background"},
    {Setting::secondSceneNumber, "--second-scene"},
    {Setting::secondMirrorMode, "--second-mirror"},
};

std::string joined(std::span<const char* const> names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += (i ? "|" : "") + std::string(names[i]);
    return text;
}

// The bound check comes first because a word may have no name: with kMirrorNames, 3 gives "both"
// and 4 gives "4 (raw)".
std::string named(std::span<const char* const> names, uint32_t word) {
    if (word < names.size()) return names[word];
    return std::to_string(word) + " (raw)";
}

bool isColour(Setting setting) {
    return setting == Setting::lightColour || setting == Setting::surfaceColour || setting == Setting::backgroundColour;
}

} // namespace

bool reverses(const OperatorVariant& variant, uint32_t word) {
    switch (variant.pipeline.reverse) {
    case ReverseRule::never: return false;
    case ReverseRule::nonZero: return word != 0;
    case ReverseRule::exactlyOne: return word == 1;
    }
    return false;
}

std::span<const char* const> backgroundNames(const OperatorVariant& variant) {
    // "clip" stands last in kBackgroundNames, so a shorter prefix drops it; reordering that array
    // would change what operators offer.
    const bool clips = variant.pipeline.background == BackgroundRule::colourTextureOrScene;
    return {kBackgroundNames, clips ? 3u : 2u};
}

std::span<const char* const> smoothingNames(const OperatorVariant& variant) {
    // The highest choice is an index, so the count is one more: 2 gives off, 4 and 8. It must not
    // exceed 3, as the span does not check the array's end.
    return {kSmoothingNames, static_cast<size_t>(variant.highestSmoothingChoice) + 1};
}

std::span<const SettingFlag> settingFlags() { return kFlags; }

std::string flagValue(const OperatorVariant& variant, Setting setting, uint32_t word) {
    if (isColour(setting)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", word);
        return text;
    }
    switch (setting) {
    case Setting::sceneNumber:
    case Setting::secondSceneNumber:
        if (word < static_cast<uint32_t>(variant.sceneCount)) return std::to_string(word + 1);
        // Widened before adding 1, so 0xFFFFFFFF shows as file 4294967296 instead of wrapping to
        // 0.
        return "file " + std::to_string(static_cast<uint64_t>(word) + 1) + " (raw " + std::to_string(word) + ")";
    case Setting::mirrorMode:
    case Setting::secondMirrorMode: return named(kMirrorNames, word);
    case Setting::lightingMode: return named(kLightingNames, word);
    case Setting::reverse: {
        const std::string way = reverses(variant, word) ? "reverse" : "forward";
        // The operator's rule decides the direction: word 2 reads "reverse (raw 2)" under nonZero
        // but "forward (raw 2)" under exactlyOne.
        return word <= 1 ? way : way + " (raw " + std::to_string(word) + ")";
    }
    case Setting::backgroundMode: {
        // VYN5 shows a texture for every mode but 0.
        const auto names = backgroundNames(variant);
        if (word < names.size()) return names[word];
        const bool texture = variant.pipeline.background == BackgroundRule::colourOrTexture;
        // Past the named modes, word 2 gives "texture (raw 2)" under colourOrTexture, while word 3
        // under colourTextureOrScene gives "3 (raw)".
        return texture ? "texture (raw " + std::to_string(word) + ")" : named(names, word);
    }
    default: return std::to_string(word);
    }
}

std::string flagValues(const OperatorVariant& variant, Setting setting) {
    if (isColour(setting)) return "#RRGGBB|0xYYCBCRFF";
    switch (setting) {
    case Setting::sceneNumber:
    case Setting::secondSceneNumber: return "1.." + std::to_string(variant.sceneCount);
    case Setting::mirrorMode:
    case Setting::secondMirrorMode: return joined(kMirrorNames);
    case Setting::lightingMode: return joined(kLightingNames);
    case Setting::reverse: return variant.pipeline.reverse == ReverseRule::never ? "forward" : joined(kDirectionNames);
    case Setting::lightIntensity: return "0..100";
    case Setting::lightPosition: return "0..8";
    case Setting::backgroundMode: return joined(backgroundNames(variant));
    default: return "";
    }
}

} // namespace vyn::cli
