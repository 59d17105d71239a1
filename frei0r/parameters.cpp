// parameters.cpp - the parameter table, the defaults and the fields of each.
#include "frei0r/parameters.h"

extern "C" {
#include <frei0r.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "colour/ycbcr.h"

namespace vyn::frei0r {

// Turns an operator's variant description into what a frei0r host needs: a list of the parameters
// it offers and a RawParameters block filled with its defaults. buildTable walks the settings the
// variant has and parametersOf caches the result per operator number, so the host's index is a
// position in that list. The accessors map a Parameter to its field in the block; each parameter
// answers to exactly one of textField, colourField and doubleField, and null from the other two
// tells a caller to try the next.
const char* const kMirrorNames[4] = {"none", "x", "y", "both"};
// Reordering a list changes what a stored number such as "1" means, and also which name
// defaultParameters picks for the mirror and lighting defaults.
const char* const kDirectionNames[2] = {"forward", "reverse"};
const char* const kLightingNames[3] = {"none", "triangle", "pixel"};
const char* const kBackgroundNames[2] = {"colour", "texture"};
const char* const kTilingNames[3] = {"tile", "centre", "stretch"};
const char* const kSmoothingNames[4] = {"off", "4", "8", "16"};

namespace {

struct SceneLine {
    int op;
    int scene;
    const char* text;
};

// Generated from data/scenes/*.vsc: {operator, scene (from 1), description}.
constexpr SceneLine kSceneLines[] = {
#include "frei0r/scene_names.inc"
};

// Numbers the names from 0 and separates them with commas: the mirror list becomes "0 none, 1 x, 2
// y, 3 both". The caller's count must not exceed the length of the array.
std::string joined(const char* const* names, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += std::to_string(i) + " " + names[i];
    }
    return text;
}

// Lists the scenes by their number from 1, with a description where there is one. With two scenes
// of which only the first is described as "Cube", the text is "Scene, 1..2: 1 Cube; 2."
std::string sceneExplanation(const OperatorVariant& variant, const char* what) {
    std::string text = std::string(what) + ", 1.." + std::to_string(variant.sceneCount) + ":";
    // The scene files' operator: VYN2 plays the scenes of VYN1.
    const std::string files = variant.sceneText;
    // The last "/vyn" in the path is taken, so a directory of that name further up does not
    // matter, and the one character after it is read as the operator's digit. For operator 2 with
    // a path holding "/vyn1", '1' - '0' gives owner 1. Without a match, or with nothing after it,
    // the variant's own number is used.
    const auto at = files.rfind("/vyn");
    const int owner = at == std::string::npos || at + 4 >= files.size() ? variant.number : files[at + 4] - '0';
    const std::vector<std::string> descriptions = sceneDescriptions(owner);
    for (int n = 0; n < variant.sceneCount; ++n) {
        text += " " + std::to_string(n + 1);
        // The list ends at the highest described scene, so it can be shorter than sceneCount; the
        // bound check comes before the element is read.
        if (n < static_cast<int>(descriptions.size()) && !descriptions[n].empty()) text += " " + descriptions[n];
        text += n + 1 < variant.sceneCount ? ";" : ".";
    }
    return text;
}

// The order of the push_backs fixes the frei0r indices. A setting the operator lacks adds no entry
// and moves the later ones down, so the same parameter can have different indices in different
// operators. A new entry in the middle shifts the indices behind it.
std::vector<ParameterInfo> buildTable(const OperatorVariant& v) {
    auto has = [&](Setting s) { return v.settings.offsets[static_cast<int>(s)] != kAbsent; };
    std::vector<ParameterInfo> table;
    table.push_back({Parameter::progress, "progress", F0R_PARAM_DOUBLE,
                     "Position in the transition, 0 (all A) to 1 (all B); animate it from 0 to 1"});
    if (has(Setting::sceneNumber))
        table.push_back({Parameter::scene, "scene", F0R_PARAM_STRING, sceneExplanation(v, "Scene")});
    if (has(Setting::mirrorMode))
        table.push_back(
            {Parameter::mirror, "mirror", F0R_PARAM_STRING, "Mirroring of the scene: " + joined(kMirrorNames, 4)});
    // An operator may have the reverse setting and still play in one direction; its pipeline rule
    // then hides the parameter.
    if (has(Setting::reverse) && v.pipeline.reverse != ReverseRule::never)
        table.push_back({Parameter::direction, "direction", F0R_PARAM_STRING,
                         "Direction the scene plays in: " + joined(kDirectionNames, 2)});
    if (has(Setting::secondSceneNumber))
        table.push_back({Parameter::secondScene, "second_scene", F0R_PARAM_STRING,
                         sceneExplanation(v, "Second scene, played backward with B")});
    if (has(Setting::secondMirrorMode))
        table.push_back({Parameter::secondMirror, "second_mirror", F0R_PARAM_STRING,
                         "Mirroring of the second scene: " + joined(kMirrorNames, 4)});
    if (has(Setting::lightingMode))
        table.push_back({Parameter::lighting, "lighting", F0R_PARAM_STRING, "Lighting: " + joined(kLightingNames, 3)});
    if (has(Setting::lightPosition))
        table.push_back({Parameter::lightPosition, "light_position", F0R_PARAM_STRING,
                         "Light position: 0 centre, 1..8 around the frame"});
    if (has(Setting::lightIntensity))
        table.push_back(
            {Parameter::lightIntensity, "light_intensity", F0R_PARAM_DOUBLE, "Light intensity, 0 to 1 (0 to 100 %)"});
    if (has(Setting::lightColour))
        table.push_back({Parameter::lightColour, "light_colour", F0R_PARAM_COLOR, "Colour of the light"});
    if (has(Setting::surfaceColour))
        table.push_back(
            {Parameter::surfaceColour, "surface_colour", F0R_PARAM_COLOR, "Colour of the faces that carry no picture"});
    if (has(Setting::backgroundMode))
        table.push_back({Parameter::background, "background", F0R_PARAM_STRING,
                         "Background behind the scene: " + joined(kBackgroundNames, 2)});
    if (has(Setting::backgroundColour))
        table.push_back(
            {Parameter::backgroundColour, "background_colour", F0R_PARAM_COLOR, "Colour of the background"});
    // Texture and tiling both depend on the texture preferences, so they appear together or not at
    // all.
    if (has(Setting::texturePrefs)) {
        table.push_back({Parameter::texture, "texture", F0R_PARAM_STRING,
                         "PNG picture of the texture background (background texture)"});
        table.push_back({Parameter::tiling, "tiling", F0R_PARAM_STRING,
                         "How the texture fills the frame: " + joined(kTilingNames, 3)});
    }
    // Smoothing needs no setting of its own and is offered by every operator. The highest choice
    // is a position, hence the + 1 for the count: a highest choice of 2 lists "0 off, 1 4, 2 8".
    // It must not exceed 3, the last position in the list.
    table.push_back({Parameter::smoothing, "smoothing", F0R_PARAM_STRING,
                     "Edge smoothing, samples per side: " +
                         joined(kSmoothingNames, static_cast<size_t>(v.highestSmoothingChoice) + 1)});
    return table;
}

// Looks the default up by the setting's offset in the settings block. The fallback is returned
// when the operator lacks the setting or its table of defaults has no entry for that offset.
uint32_t defaultWord(const OperatorVariant& v, Setting setting, uint32_t otherwise) {
    const int16_t offset = v.settings.offsets[static_cast<int>(setting)];
    for (const SettingDefault& d : v.settings.defaults)
        if (offset != kAbsent && d.offset == offset) return d.value;
    return otherwise;
}

// Cuts a text that is too long to size - 1 bytes, so the field is zero-terminated in any case.
void setText(char* field, size_t size, const std::string& text) { std::snprintf(field, size, "%s", text.c_str()); }

// A value beyond the list is kept as its number instead of being lost: for the mirror, 3 gives
// "both" and 7 gives "7".
std::string choiceText(const char* const* names, size_t count, uint32_t value) {
    return value < count ? names[value] : std::to_string(value);
}

// Division by 255 brings the 8-bit channels to the 0..1 range of Colour.
Colour colourOf(uint32_t word) {
    const Bgr c = ycbcrToBgr(word);
    return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

} // namespace

// The result is indexed by scene - 1. Lines may come in any order: the list grows to the highest
// scene seen, gaps stay empty, and a later line for the same scene replaces the earlier one. An
// operator without lines gives an empty list.
std::vector<std::string> sceneDescriptions(int number) {
    std::vector<std::string> out;
    for (const SceneLine& line : kSceneLines) {
        if (line.op != number || line.scene < 1) continue;
        if (static_cast<size_t>(line.scene) > out.size()) out.resize(static_cast<size_t>(line.scene));
        out[static_cast<size_t>(line.scene) - 1] = line.text;
    }
    return out;
}

// Tables are built on first use, under the lock because instances may call from several threads.
// The reference outlives the lock: a std::map does not move its elements on insertion, and no
// entry is changed or removed afterwards. The plug-in hands out pointers into these explanations
// and relies on that.
const std::vector<ParameterInfo>& parametersOf(const OperatorVariant& variant) {
    static std::mutex mutex;
    static std::map<int, std::vector<ParameterInfo>> tables;
    const std::lock_guard lock(mutex);
    auto found = tables.find(variant.number);
    if (found == tables.end()) found = tables.emplace(variant.number, buildTable(variant)).first;
    return found->second;
}

RawParameters defaultParameters(const OperatorVariant& v) {
    // The zero-initialisation leaves the texture path empty; no line below sets it.
    RawParameters p{};
    p.progress = 0.0;
    // The setting counts in percent and the parameter from 0 to 1, so the fallback of 100 becomes
    // 1.0.
    p.lightIntensity = defaultWord(v, Setting::lightIntensity, 100) / 100.0;
    p.lightColour = colourOf(defaultWord(v, Setting::lightColour, 0xEB8080FFu));
    p.surfaceColour = colourOf(defaultWord(v, Setting::surfaceColour, 0x7E8080FFu));
    p.backgroundColour = colourOf(defaultWord(v, Setting::backgroundColour, 0x108080FFu));
    // The setting counts scenes from 0, the text from 1: a default of 0 is shown as "1".
    setText(p.scene, kTextSize, std::to_string(defaultWord(v, Setting::sceneNumber, 0) + 1));
    setText(p.secondScene, kTextSize, std::to_string(defaultWord(v, Setting::secondSceneNumber, 0) + 1));
    setText(p.mirror, kTextSize, choiceText(kMirrorNames, 4, defaultWord(v, Setting::mirrorMode, 0)));
    setText(p.secondMirror, kTextSize, choiceText(kMirrorNames, 4, defaultWord(v, Setting::secondMirrorMode, 0)));
    setText(p.direction, kTextSize, defaultWord(v, Setting::reverse, 0) == 0 ? "forward" : "reverse");
    setText(p.lighting, kTextSize, choiceText(kLightingNames, 3, defaultWord(v, Setting::lightingMode, 0)));
    setText(p.lightPosition, kTextSize, std::to_string(defaultWord(v, Setting::lightPosition, 0)));
    setText(p.background, kTextSize, defaultWord(v, Setting::backgroundMode, 0) == 0 ? "colour" : "texture");
    setText(p.tiling, kTextSize, "tile");
    setText(p.smoothing, kTextSize, "4");
    return p;
}

char* textField(RawParameters& p, Parameter parameter) {
    switch (parameter) {
    case Parameter::scene: return p.scene;
    case Parameter::mirror: return p.mirror;
    case Parameter::direction: return p.direction;
    case Parameter::secondScene: return p.secondScene;
    case Parameter::secondMirror: return p.secondMirror;
    case Parameter::lighting: return p.lighting;
    case Parameter::lightPosition: return p.lightPosition;
    case Parameter::background: return p.background;
    case Parameter::texture: return p.texture;
    case Parameter::tiling: return p.tiling;
    case Parameter::smoothing: return p.smoothing;
    default: return nullptr;
    }
}

const char* textField(const RawParameters& p, Parameter parameter) {
    // The cast lets both overloads share one switch; nothing is written through it.
    return textField(const_cast<RawParameters&>(p), parameter);
}

// Gives the whole field size with its terminator. A parameter without a text field also gets
// kTextSize, so the result means something only where textField is not null.
size_t textFieldSize(Parameter parameter) { return parameter == Parameter::texture ? kPathSize : kTextSize; }

Colour* colourField(RawParameters& p, Parameter parameter) {
    switch (parameter) {
    case Parameter::lightColour: return &p.lightColour;
    case Parameter::surfaceColour: return &p.surfaceColour;
    case Parameter::backgroundColour: return &p.backgroundColour;
    default: return nullptr;
    }
}

double* doubleField(RawParameters& p, Parameter parameter) {
    switch (parameter) {
    case Parameter::progress: return &p.progress;
    case Parameter::lightIntensity: return &p.lightIntensity;
    default: return nullptr;
    }
}

} // namespace vyn::frei0r
