// render_command.cpp - `vyn render OP`: a whole transition from two clips.
//
// The command plays host: it registers clips A and B (and a storyboard clip
// for a clip background), loads the operator library, calls GetOperatorInfo
// once, writes the flags into the settings block through tag 9's
// SettingsEntry (offsets from the operator's variant description) and the
// smoothing choice into tag 6's ChoiceEntry, initialises the operator,
// renders fields 0 .. N-1, releases it and writes the fields it got back.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <csignal>

#include <unistd.h>

#include "app/arguments.h"
#include "app/default_pictures.h"
#include "app/field_renderer.h"
#include "app/installation_check.h"
#include "app/media/atomic_file.h"
#include "app/media/png_io.h"
#include "app/media/sequence.h"
#include "app/operator_library.h"
#include "app/presets.h"
#include "app/session.h"
#include "app/video/clip.h"
#include "app/video/output.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/setting_flags.h"
#include "host/hosttex.h"
#include "hostsim/host.h"
#include "hostsim/text.h"

namespace vyn::cli {

// The command is built on the host application.
using namespace vyn::app;

namespace {

// The size used when neither --size nor a clip given with --a or --b settles it. openInputs takes
// --size first, then A's size, then B's, and falls back to these two numbers when both pictures
// are generated.
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 576;
constexpr int kDefaultFrames = 25;
// Upper bound of --frames. A field count within it fits an int, and the casts to uint32_t in
// render lose nothing.
constexpr int kMaxFrames = 100000;

// The host's choice of edge smoothing when no flag says otherwise: 4 x 4, the
// operators' first choice (the operators themselves load with it off).
constexpr uint32_t kDefaultSmoothing = 1;

// What the command line asked for, before a session exists. "Not given" has to stay
// distinguishable from a given value, because a preset or the operator's default may fill the gap
// later: hence the optionals, the empty strings for a and b (a generated picture is used) and the
// separate sizeGiven. The variant must be set before a flag is applied, since the flag handlers
// dereference it.
struct RenderOptions {
    const OperatorVariant* variant = nullptr;
    std::string a;
    std::string b;
    std::string output;
    int frames = kDefaultFrames;
    bool sizeGiven = false;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    // Settings words named by flags or implied by them. A missing key means that no flag spoke,
    // which sceneNumberOf and checkFlagCombinations rely on, so do not fill in defaults here.
    std::map<Setting, uint32_t> settings;
    std::optional<std::string> texture;
    std::optional<uint32_t> tiling;
    std::optional<std::string> backgroundClip;
    std::optional<uint32_t> smoothing;
    bool alternateTexture = false;
    bool quiet = false;
    // Collected while parsing and printed by renderCommand once the whole command line has been
    // accepted, so a usage error appears without them.
    std::vector<std::string> warnings;
    bool preview = false;
    int previewNumerator = 1;
    int previewDenominator = 1;
    std::optional<std::string> preset;
    // Stands for "no --crf". The flag accepts 0..63, so -1 cannot be typed.
    int crf = -1;
    std::string encoderPreset;
    std::string format;
    bool alpha = false;
    bool allowDamaged = false;
};

using Apply = std::function<void(RenderOptions&, std::string_view flag, std::string_view value)>;
using DefaultText = std::function<std::string(const OperatorVariant&)>;

// One row of the flag table, which drives parsing, the help texts and operatorFlagArity alike. The
// default is a function rather than a string because it depends on the operator: one setting may
// have different defaults in two operators and be absent from a third.
struct Flag {
    const char* name;
    const char* metavar; // null: the flag takes no value
    const char* help;
    DefaultText defaultText;
    Apply apply;
};

// Pads to eight digits, so 0xFF comes out as 0x000000FF. The ten characters and the terminator fit
// the 16-byte buffer.
std::string hexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The closure keeps the pointer and not a copy of the text, so pass a string literal or something
// else that lives as long as the flag table.
DefaultText fixed(const char* text) {
    return [text](const OperatorVariant&) { return std::string(text); };
}

// Builds the default column of the help. The tests run from special to general: setting absent, no
// known default, colour as hex, named choice, plain number. With the mirror names none, x, y,
// both, a default of 2 reads "y"; a value past the end of the names is printed as a number. The
// span is captured, not the names, so they must be static arrays.
DefaultText settingDefaultText(Setting setting, std::span<const char* const> names = {}, bool colour = false) {
    return [=](const OperatorVariant& variant) -> std::string {
        // The help printers recognise this "not in " prefix and then leave out the word "default:
        // ". Change the wording in all three places together, and in sceneDefaultText.
        if (!hasSetting(variant, setting)) return "not in " + commandName(variant);
        uint32_t value = 0;
        if (!settingDefault(variant, setting, value)) return "unchanged";
        if (colour) return hexWord(value);
        if (value < names.size()) return names[value];
        return std::to_string(value);
    };
}

// A file named by a flag: an empty name is a mistake, never "no file".
std::string fileName(std::string_view flag, std::string_view value) {
    // RenderOptions uses an empty a or b for "use a generated picture". Without this test,
    // --a="$CLIP" with an unset shell variable would quietly render the wrong picture.
    if (value.empty()) throw UsageError(std::string(flag) + " needs a file name, got ''");
    return std::string(value);
}

// The setting handlers call this before they parse the value, so a flag the operator lacks is
// reported as such and not as a bad value.
void requireSetting(const OperatorVariant& variant, Setting setting, std::string_view flag) {
    if (!hasSetting(variant, setting))
        throw UsageError(commandName(variant) + " has no " + settingName(setting) + " setting (" + std::string(flag) +
                         ")");
}

// Makes the handler of a numeric flag. The limits are captured by value because the handler
// outlives this call inside the flag table. Assigning to the map means that a repeated flag
// replaces its earlier value.
Apply setRanged(Setting setting, long long lowest, long long highest) {
    return [=](RenderOptions& o, std::string_view flag, std::string_view value) {
        requireSetting(*o.variant, setting, flag);
        o.settings[setting] = parseRanged(flag, value, lowest, highest);
    };
}

// What parseChoice returns for the name goes into the settings block unchanged, so the order of
// the names is part of the operator's data format: by the flag's help, --mirror both is word 3. Do
// not sort or regroup the arrays.
Apply setChoice(Setting setting, std::span<const char* const> names) {
    return [=](RenderOptions& o, std::string_view flag, std::string_view value) {
        requireSetting(*o.variant, setting, flag);
        o.settings[setting] = parseChoice(flag, value, names);
    };
}

Apply setColour(Setting setting) {
    return [=](RenderOptions& o, std::string_view flag, std::string_view value) {
        requireSetting(*o.variant, setting, flag);
        o.settings[setting] = parseColour(flag, value);
    };
}

// The operator is passed on to parseScene because scene names and scene counts differ between
// operators. The stored word counts from 0, although the user counts from 1.
Apply setScene(Setting setting) {
    return [=](RenderOptions& o, std::string_view flag, std::string_view value) {
        requireSetting(*o.variant, setting, flag);
        o.settings[setting] = parseScene(*o.variant, flag, value);
    };
}

// A scene's default as a person counts it, from 1.
DefaultText sceneDefaultText(Setting setting) {
    return [=](const OperatorVariant& variant) -> std::string {
        if (!hasSetting(variant, setting)) return "not in " + commandName(variant);
        uint32_t value = 0;
        if (!settingDefault(variant, setting, value)) return "unchanged";
        // A stored default of 0 is shown as "1". scenesText adds the same 1, so the help and the
        // summary line number scenes alike.
        return std::to_string(value + 1);
    };
}

// The reverse word `--direction reverse` writes: 1 reverses both kinds of
// operator that have a direction, those reversed by any word but 0 and
// those reversed by exactly 1 (ops/variants.cpp says which is which).
constexpr uint32_t kReverseWord = 1;

// Writes the same settings word as --reverse, so when both are given the later one on the command
// line wins.
void setDirection(RenderOptions& o, std::string_view flag, std::string_view value) {
    requireSetting(*o.variant, Setting::reverse, flag);
    const uint32_t direction = parseChoice(flag, value, kDirectionNames);
    // An operator that cannot reverse still accepts "forward", which is what it does anyway.
    // Asking it for "reverse" is an error here, where the raw --reverse merely warns.
    if (direction == 1 && o.variant->pipeline.reverse == ReverseRule::never)
        throw UsageError(commandName(*o.variant) + " always plays forward (" + std::string(flag) + " reverse)");
    o.settings[Setting::reverse] = direction == 1 ? kReverseWord : 0;
}

// The raw word is stored as typed, even when it has no effect. For an operator reversed by exactly
// 1, --reverse 2 stores 2 and adds a warning that it plays forward; for one reversed by a non-zero
// word, 2 is accepted silently. The upper limit is the largest signed 32-bit number.
void setRawReverse(RenderOptions& o, std::string_view flag, std::string_view value) {
    requireSetting(*o.variant, Setting::reverse, flag);
    const uint32_t word = parseRanged(flag, value, 0, 2147483647);
    if (word != 0 && !reverses(*o.variant, word))
        o.warnings.push_back(
            std::string(flag) + " " + std::string(value) + " plays " + commandName(*o.variant) + " forward" +
            (o.variant->pipeline.reverse == ReverseRule::never ? " (it always does)" : " (only 1 reverses it)") +
            "; --direction says which way");
    o.settings[Setting::reverse] = word;
}

// The per-operator facts of the help, from the operators' variant table.
const char* reverseHelp() {
    // Static so that the text is built once and outlives the call: the flag table keeps the bare
    // pointer that c_str() returns.
    static const std::string text =
        "the operator's raw reverse word: 0 plays forward; other values reverse (" +
        operatorNames([](const OperatorVariant& v) { return v.pipeline.reverse == ReverseRule::exactlyOne; }) +
        ": only 1; " + operatorNames([](const OperatorVariant& v) {
            // Two conditions, because an operator may lack the reverse word altogether. Such an
            // operator refuses the flag through requireSetting, so listing it among those that
            // ignore the word would mislead.
            return v.pipeline.reverse == ReverseRule::never && v.settings.offsets[int(Setting::reverse)] != kAbsent;
        }) +
        ": never); warns when the value plays forward";
    return text.c_str();
}

const char* directionHelp() {
    static const std::string text =
        "forward|reverse: play A to B as the scene is made, or the other way round (reverse swaps the pictures "
        "and runs the scene backwards; " +
        operatorNames([](const OperatorVariant& v) {
            return v.pipeline.reverse == ReverseRule::never && v.settings.offsets[int(Setting::reverse)] != kAbsent;
        }) +
        " always plays forward)";
    return text.c_str();
}

const char* smoothingHelp() {
    // Smoothing choices are positions in the list off, 4, 8, 16, so a highest choice of 3 or more
    // means that the operator offers 16 samples.
    static const std::string text =
        "edge smoothing: off|4|8|16 samples per side (16 in " +
        operatorNames([](const OperatorVariant& v) { return v.highestSmoothingChoice >= 3; }) +
        "); --preview renders without it";
    return text.c_str();
}

// The table is built on first use and stays for the life of the process, so the pointers and
// references that findFlag and flagOf return remain valid. Its order is the order of the help. A
// handler may assume that o.variant is set, but not that another flag has been seen already; rules
// between flags belong in checkFlagCombinations.
const std::vector<Flag>& flags() {
    static const std::vector<Flag> table = {
        {"--a", "FILE",
         "clip A, the outgoing clip: a PNG or JPEG (held for every field), any video FFmpeg reads, "
         "an image sequence (a_%04d.png), or - for standard input",
         fixed("a generated picture"), [](RenderOptions& o, auto f, auto v) { o.a = fileName(f, v); }},
        {"--b", "FILE", "clip B, the incoming clip: as --a", fixed("a generated picture"),
         [](RenderOptions& o, auto f, auto v) { o.b = fileName(f, v); }},
        {"--frames", "N",
         "number of fields of the transition, 1..100000 (the output is progressive: each field is a frame)",
         fixed("25"),
         [](RenderOptions& o, auto f, auto v) { o.frames = static_cast<int>(parseRanged(f, v, 1, kMaxFrames)); }},
        {"-o", "OUT",
         "output (also --output): NAME.mp4 (H.264), NAME.mov (ProRes), NAME.mkv (FFV1, lossless), "
         "NAME.webm (VP9), NAME.y4m (4:4:4, full range), - (standard output: Y4M 4:2:0, or as --format says), "
         "NAME_%04d.png (one PNG per field) or NAME.png (one field)",
         [](const OperatorVariant& v) { return "out/" + commandName(v) + ".y4m"; },
         [](RenderOptions& o, auto, auto v) { o.output = v; }},
        {"--format", "NAME",
         "what -o - writes: mp4 (H.264, fragmented, for players and browsers reading a stream), mov (ProRes, "
         "fragmented), mkv (FFV1), webm (VP9) or y4m",
         fixed("y4m"), [](RenderOptions& o, auto, auto v) { o.format = std::string(v); }},
        {"--crf", "N", "quality of H.264 (0..51) and VP9 (0..63) output; lower is better", fixed("18 (VP9: 31)"),
         [](RenderOptions& o, auto f, auto v) { o.crf = static_cast<int>(parseRanged(f, v, 0, 63)); }},
        {"--encoder-preset", "NAME",
         "encoder speed: ultrafast .. veryslow (x264's presets; VP9 maps them to its speeds)", fixed("medium"),
         [](RenderOptions& o, auto f, auto v) { o.encoderPreset = parseEncoderPreset(f, v); }},
        {"--size", "WxH", "size of the generated pictures; clips given with --a/--b must have this size",
         fixed("720x576, or A's size"),
         [](RenderOptions& o, auto f, auto v) {
             parseSize(f, v, o.width, o.height);
             // Needed because the numbers alone cannot tell: --size 720x576 equals the defaults,
             // yet it must be enforced against the clips, whereas without the flag the size of a
             // clip takes over.
             o.sizeGiven = true;
         }},
        {"--scene", "SCENE",
         "scene by number, 1..scene count as the scene files count, or by name, any unique start of it (see vyn info)",
         sceneDefaultText(Setting::sceneNumber), setScene(Setting::sceneNumber)},
        {"--mirror", "MODE", "mirroring: none|x|y|both (0..3)", settingDefaultText(Setting::mirrorMode, kMirrorNames),
         setChoice(Setting::mirrorMode, kMirrorNames)},
        {"--direction", "WAY", directionHelp(), fixed("forward"), setDirection},
        {"--reverse", "N", reverseHelp(), settingDefaultText(Setting::reverse), setRawReverse},
        {"--lighting", "MODE", "lighting: none|triangle|pixel (0..2)",
         settingDefaultText(Setting::lightingMode, kLightingNames), setChoice(Setting::lightingMode, kLightingNames)},
        {"--light-position", "N", "light position, 0 centre, 1..8 around the frame",
         settingDefaultText(Setting::lightPosition), setRanged(Setting::lightPosition, 0, 8)},
        {"--light-colour", "COLOUR", "light colour, #RRGGBB or 0xYYCBCRFF",
         settingDefaultText(Setting::lightColour, {}, true), setColour(Setting::lightColour)},
        {"--surface-colour", "COLOUR", "colour of faces without a picture",
         settingDefaultText(Setting::surfaceColour, {}, true), setColour(Setting::surfaceColour)},
        {"--background-colour", "COLOUR", "background colour", settingDefaultText(Setting::backgroundColour, {}, true),
         setColour(Setting::backgroundColour)},
        {"--intensity", "N", "light intensity in percent, 0..100", settingDefaultText(Setting::lightIntensity),
         setRanged(Setting::lightIntensity, 0, 100)},
        {"--background", "MODE", "background: colour|texture|clip (0..2; vyn5: colour|texture)",
         settingDefaultText(Setting::backgroundMode, kBackgroundNames),
         [](RenderOptions& o, std::string_view f, std::string_view v) {
             requireSetting(*o.variant, Setting::backgroundMode, f);
             // The accepted names are those of this operator, since vyn5 has no clip background.
             // The resulting word (0 colour, 1 texture, 2 clip) is what checkFlagCombinations
             // tests later.
             o.settings[Setting::backgroundMode] = parseChoice(f, v, backgroundNames(*o.variant));
         }},
        {"--texture", "FILE", "PNG picture of the texture background (implies --background texture)", fixed("none"),
         [](RenderOptions& o, std::string_view f, std::string_view v) {
             requireSetting(*o.variant, Setting::texturePrefs, f);
             // The path ends up in a fixed buffer of TEXTURE_PATH_SIZE bytes with its terminator,
             // so the longest accepted path is one byte shorter. Testing here gives an error in
             // place of a cut-off name.
             if (v.empty() || v.size() >= TEXTURE_PATH_SIZE)
                 throw UsageError(std::string(f) + " needs a path of 1.." + std::to_string(TEXTURE_PATH_SIZE - 1) +
                                  " characters");
             o.texture = std::string(v);
         }},
        {"--texture-tiling", "MODE", "how the texture fills the field: tile|centre|stretch (0..2)", fixed("tile"),
         [](RenderOptions& o, std::string_view f, std::string_view v) {
             requireSetting(*o.variant, Setting::texturePrefs, f);
             // Whether --texture was given too is tested after the whole line is parsed, so the
             // two flags may come in either order.
             o.tiling = parseChoice(f, v, kTilingNames);
         }},
        {"--background-clip", "CLIP",
         "PNG or Y4M clip shown as a storyboard scene behind the objects (implies --background clip)", fixed("none"),
         [](RenderOptions& o, std::string_view f, std::string_view v) {
             requireSetting(*o.variant, Setting::backgroundScene, f);
             o.backgroundClip = fileName(f, v);
         }},
        {"--second-scene", "SCENE", "vyn2: the second scene, by number (1..scene count) or name",
         sceneDefaultText(Setting::secondSceneNumber), setScene(Setting::secondSceneNumber)},
        {"--second-mirror", "MODE", "vyn2: mirroring of the second scene, none|x|y|both",
         settingDefaultText(Setting::secondMirrorMode, kMirrorNames),
         setChoice(Setting::secondMirrorMode, kMirrorNames)},
        {"--smoothing", "N", smoothingHelp(), fixed("4"),
         [](RenderOptions& o, std::string_view f, std::string_view v) {
             const std::span<const char* const> offered = smoothingNames(*o.variant);
             // Names past the end of the offered list exist for other operators. If this one
             // offers off, 4 and 8, then "16" is found here and gets a message of its own instead
             // of the general one below. This depends on the offered names being the leading part
             // of kSmoothingNames.
             for (size_t i = offered.size(); i < std::size(kSmoothingNames); ++i)
                 if (v == kSmoothingNames[i])
                     throw UsageError(std::string(f) + " " + std::string(v) + " is not offered by " +
                                      commandName(*o.variant) + " (off, 4, 8)");
             // The choices are named by their sample counts, so a bare number
             // is a count ("8"), never a position in the list ("2").
             if (v == "0") v = "off";
             // The position is stored, not the sample count: "8" becomes 2 and "off" becomes 0.
             // The other spellings of "off" are accepted at position 0 alone.
             for (size_t i = 0; i < offered.size(); ++i)
                 if (v == offered[i] || (i == 0 && (v == "OFF" || v == "Off"))) {
                     o.smoothing = static_cast<uint32_t>(i);
                     return;
                 }
             std::string accepted;
             // Joins the offered names for the message, for example "off|4|8".
             for (size_t i = 0; i < offered.size(); ++i) accepted += (i ? "|" : "") + std::string(offered[i]);
             throw UsageError(std::string(f) + " must be " + accepted + ", got '" + std::string(v) + "'");
         }},
        {"--alpha", nullptr,
         "transparent background: each field over black and over white, straight alpha solved from the two "
         "(PNG, .mov ProRes 4444, .webm VP9, .mkv FFV1)",
         fixed("off"), [](RenderOptions& o, auto, auto) { o.alpha = true; }},
        {"--alternate-texture", nullptr, "use the alternate texture layout", fixed("off"),
         [](RenderOptions& o, auto, auto) { o.alternateTexture = true; }},
        {"--quiet", nullptr, "print nothing on success (no progress, no summary line); warnings and errors remain",
         fixed("off"), [](RenderOptions& o, auto, auto) { o.quiet = true; }},
        {"--preview", "NUM/DEN",
         "render as the host's quick previews: the operator skips edge smoothing, reduces the texture picture by "
         "NUM/DEN (vyn1 also samples its pictures without filtering); the output keeps the field size",
         fixed("off"),
         [](RenderOptions& o, std::string_view f, std::string_view v) {
             parseScale(f, v, o.previewNumerator, o.previewDenominator);
             o.preview = true;
         }},
        {"--preset", "NAME", "start from the settings saved as NAME (vyn preset save); the other flags change them",
         fixed("none"),
         [](RenderOptions& o, std::string_view, std::string_view v) {
             // Tests the name only. The preset is read in render, once there is a session to load
             // it into.
             checkPresetName(*o.variant, v);
             o.preset = std::string(v);
         }},
        {"--allow-damaged", nullptr,
         "render even when a scene or object file of the installation does not read (each is warned about)",
         fixed("off: such a file is an error"), [](RenderOptions& o, auto, auto) { o.allowDamaged = true; }},
    };
    return table;
}

// Maps the long spelling of -o to the table's name, so messages and comparisons with flag.name see
// "-o" whichever was typed. Returns null for an unknown name, which flagOf turns into a usage
// error and operatorFlagArity into -1.
const Flag* findFlag(std::string_view name) {
    if (name == "--output") name = "-o";
    for (const Flag& flag : flags())
        if (name == flag.name) return &flag;
    return nullptr;
}

bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Splits "--flag=value" and finds the flag; throws on an unknown one.
const Flag& flagOf(std::string_view arg, std::optional<std::string_view>& inlineValue) {
    inlineValue.reset();
    const auto equals = arg.find('=');
    std::string_view name = arg;
    // Only the double-dash form takes an inline value, so "-o=x.mp4" is looked up whole and not
    // found. The split is at the first '=', which lets a value contain more of them: "--a=x=1.png"
    // gives the flag "--a" and the value "x=1.png".
    if (equals != std::string_view::npos && arg.substr(0, 2) == "--") {
        name = arg.substr(0, equals);
        inlineValue = arg.substr(equals + 1);
    }
    const Flag* flag = findFlag(name);
    if (!flag) throw UsageError("unknown flag " + std::string(name) + " (see vyn render --help)");
    // An inline value counts even when it is empty, so "--quiet=" is refused as well.
    if (!flag->metavar && inlineValue) throw UsageError(std::string(name) + " takes no value");
    return *flag;
}

// A lone "-" is not a flag: it names standard input or output.
bool looksLikeFlag(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Applies the flags of argv[start..argc); with `only`, a flag it does not
// list is a usage error naming `context`.
struct FlagSubset {
    // The list is consulted only when context is set. The empty subset that parseRenderArguments
    // passes therefore allows the whole table.
    std::span<const char* const> names;
    const char* context = nullptr;
};

// Applies flags from left to right, so a repeated flag keeps its last value. Both callers set
// options.variant first, and both call checkFlagCombinations afterwards to settle what depends on
// several flags.
void applyFlags(RenderOptions& options, int argc, char** argv, int start, FlagSubset only) {
    for (int i = start; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // For vyn render, the one word that is neither a flag nor a flag's value is the operator,
        // which parseRenderArguments has already read. A preset command has consumed its operator
        // and name before this point, so there a stray word is an error.
        if (!looksLikeFlag(arg)) {
            if (only.context) throw UsageError("unexpected argument '" + std::string(arg) + "'");
            continue;
        }
        std::optional<std::string_view> inlineValue;
        const Flag& flag = flagOf(arg, inlineValue);
        // Compares the texts and not the pointers, because the two tables hold separate literals.
        if (only.context && std::find_if(only.names.begin(), only.names.end(), [&](const char* name) {
                                return std::string_view(name) == flag.name;
                            }) == only.names.end())
            throw UsageError(std::string(flag.name) + " is not a setting " + only.context + " keeps");
        std::string_view value;
        if (flag.metavar) {
            if (inlineValue) {
                value = *inlineValue;
            } else {
                if (i + 1 >= argc) throw UsageError(std::string(flag.name) + " needs a value (" + flag.metavar + ")");
                // The next argument is taken as it stands, even with a leading dash, which is what
                // makes "-o -" work. The first pass in parseRenderArguments skips values by the
                // same rule, and the two must stay in step.
                value = argv[++i];
            }
        }
        flag.apply(options, flag.name, value);
    }
}

void checkFlagCombinations(RenderOptions& options);

// Reads the arguments twice, so that the operator may stand anywhere on the line: the first pass
// finds it and the second applies the flags with its variant known. In "--scene 3 vyn4" the
// handler of --scene could not run in a single pass. On return, help tells whether to print the
// help; the options then hold little more than the variant.
RenderOptions parseRenderArguments(int argc, char** argv, bool& help) {
    // First the operator, which decides what the settings flags accept.
    std::string_view operatorName;
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (isHelp(arg)) {
            help = true;
            continue;
        }
        if (looksLikeFlag(arg)) {
            std::optional<std::string_view> inlineValue;
            const Flag& flag = flagOf(arg, inlineValue);
            // Steps over the value, so that in "--frames 50 vyn4" the 50 is not mistaken for the
            // operator. A value that reads "-h" is not taken as a request for help either.
            if (flag.metavar && !inlineValue) ++i;
            continue;
        }
        if (!operatorName.empty()) throw UsageError("unexpected argument '" + std::string(arg) + "'");
        operatorName = arg;
    }
    RenderOptions options;
    if (operatorName.empty()) {
        if (help) {
            // Defaults can only be shown for some operator, so a bare --help shows those of vyn4.
            options.variant = &vyn4Variant();
            return options;
        }
        throw UsageError("render needs an operator, vyn1..vyn5 (see vyn render --help)");
    }
    options.variant = findVariant(operatorName);
    if (!options.variant) throw UsageError("unknown operator '" + std::string(operatorName) + "' (vyn1..vyn5)");
    // Leaves before values are parsed, so a bad value does not stand in the way of the help. An
    // unknown flag has already been refused by the first pass.
    if (help) return options;
    // Set before the flags are applied, so that -o replaces it.
    options.output = "out/" + commandName(*options.variant) + ".y4m";

    applyFlags(options, argc, argv, 1, {});
    checkFlagCombinations(options);
    std::string why;
    // Comes after all the flags because it needs three of them together: the name, the number of
    // fields (a plain NAME.png holds one field) and the format.
    if (!video::checkOutputName(options.output, options.frames, why, options.format)) throw UsageError("-o: " + why);
    return options;
}

// Settles the rules that span several flags, first filling in implied modes and then refusing what
// does not fit. The order matters: "--alpha --texture t.png" is refused because the texture has
// already set the background mode to 1 when --alpha is tested.
void checkFlagCombinations(RenderOptions& options) {
    // An explicit --background wins over the implied mode. With both a texture and a background
    // clip and no --background, the texture sets mode 1 first and the clip then leaves it alone.
    if (options.texture && !options.settings.count(Setting::backgroundMode))
        options.settings[Setting::backgroundMode] = 1;
    if (options.backgroundClip && !options.settings.count(Setting::backgroundMode))
        options.settings[Setting::backgroundMode] = 2;
    if (options.tiling && !options.texture) throw UsageError("--texture-tiling needs --texture");
    // A preset may hold the texture and the background scene.
    const auto mode = options.settings.find(Setting::backgroundMode);
    // With a preset the missing file is no error yet, because the settings block it loads may name
    // one.
    if (mode != options.settings.end() && mode->second == 1 && !options.texture && !options.preset)
        throw UsageError("--background texture needs --texture FILE");
    if (mode != options.settings.end() && mode->second == 2 && !options.backgroundClip && !options.preset)
        throw UsageError("--background clip needs --background-clip CLIP");
    if (options.alternateTexture && !hasSetting(*options.variant, Setting::texturePrefs))
        throw UsageError(commandName(*options.variant) + " has no texture (--alternate-texture)");
    // --alpha compares the same field over black and over white. An operator that draws over the
    // outgoing picture shows no background colour to vary, so there would be nothing to solve
    // from.
    if (options.alpha && options.variant->pipeline.background == BackgroundRule::outgoingPicture)
        throw UsageError(commandName(*options.variant) +
                         " draws over the outgoing picture, which cannot be made transparent (--alpha)");
    // Mode 0 is the colour background, the one whose colour render can switch between its two
    // passes. The index into the names is capped at 2, the last of them.
    if (options.alpha && mode != options.settings.end() && mode->second != 0)
        throw UsageError("--alpha makes the colour background transparent; it cannot be used with --background " +
                         std::string(kBackgroundNames[std::min<uint32_t>(mode->second, 2)]));
}

// ---- running ----

struct Inputs {
    // The three clips are owned here only until render moves them into the session. The size,
    // rate, aspect and failure functions stay behind and are used until the end of the render. A
    // null background means that no background clip was given.
    std::unique_ptr<hostsim::ClipSource> a;
    std::unique_ptr<hostsim::ClipSource> b;
    std::unique_ptr<hostsim::ClipSource> background;
    int width = 0;
    int height = 0;
    // Kept when both A and B are stills or generated: 25 frames per second and square pixels.
    AVRational rate{25, 1};
    AVRational aspect{1, 1};
    std::vector<std::function<std::string()>> failures; // of the decoded clips
};

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Turns the media layer's exception into the RunError that the rest of this command uses for
// failures at run time.
video::InputClip openInput(const std::string& path, bool whole = false) {
    try {
        return video::openInputClip(path, whole);
    } catch (const video::MediaError& error) {
        throw RunError(error.what());
    }
}

// Opens A and B, fixes one size for everything, then chooses the timing and fills the gaps with
// generated pictures. The size has to be known before the pictures are made, and the clips'
// properties must be read before they are moved out at the end. Throws RunError on the first thing
// that does not fit.
Inputs openInputs(const RenderOptions& o) {
    Inputs inputs;
    std::optional<video::InputClip> a;
    std::optional<video::InputClip> b;
    if (!o.a.empty()) a = openInput(o.a);
    if (!o.b.empty()) b = openInput(o.b);
    inputs.width = o.width;
    inputs.height = o.height;
    if (!o.sizeGiven && (a || b)) {
        inputs.width = a ? a->clip->width() : b->clip->width();
        inputs.height = a ? a->clip->height() : b->clip->height();
    }
    // Nothing is scaled: a clip of another size is refused. The message names where the expected
    // size came from, either --size or A.
    const auto checkSize = [&](const hostsim::ClipSource& clip, const std::string& path, const char* role) {
        if (clip.width() == inputs.width && clip.height() == inputs.height) return;
        const std::string expected = sizeText(inputs.width, inputs.height);
        const std::string other = o.sizeGiven ? "--size " + expected : "A is " + expected;
        throw RunError(std::string(role) + " '" + path + "' is " + sizeText(clip.width(), clip.height()) + " but " +
                       other);
    };
    if (a) checkSize(*a->clip, o.a, "A");
    if (b) checkSize(*b->clip, o.b, "B");
    // The output takes the frame rate and pixel aspect of the clips; a still
    // picture has neither. Clips of different rates would be mixed frame by
    // frame at the wrong speed, so they are refused.
    const video::InputClip* timed = nullptr;
    // A comes first, so when both clips are timed its rate and aspect are the ones used. With A a
    // still and B at 30 fps, the output runs at 30. av_cmp_q compares the values of the fractions,
    // so 25/1 and 50/2 count as equal.
    for (const auto* clip : {&a, &b})
        if (*clip && !(*clip)->still) {
            if (timed && av_cmp_q(timed->rate, (*clip)->rate) != 0)
                throw RunError("A is " + video::rateText(timed->rate) + " fps but B is " +
                               video::rateText((*clip)->rate) +
                               " fps; vyn render does not convert frame rates (vyn join does)");
            if (!timed) timed = &**clip;
        }
    // Collected apart from the clips, because the clips are about to change owner while render
    // goes on asking these functions after each field.
    for (const auto* clip : {&a, &b})
        if (*clip && (*clip)->failure) inputs.failures.push_back((*clip)->failure);
    if (timed) {
        inputs.rate = timed->rate;
        inputs.aspect = timed->aspect;
    }
    // A generated picture is made at the size settled above, so it cannot fail the size check and
    // does not need one.
    inputs.a = a ? std::move(a->clip)
                 : std::make_unique<vyn::app::media::PictureClip>(defaultPictureA(inputs.width, inputs.height));
    inputs.b = b ? std::move(b->clip)
                 : std::make_unique<vyn::app::media::PictureClip>(defaultPictureB(inputs.width, inputs.height));
    if (o.backgroundClip) {
        auto background = openInput(*o.backgroundClip, true);
        checkSize(*background.clip, *o.backgroundClip, "the background clip");
        inputs.background = std::move(background.clip);
    }
    if (o.texture) {
        // The picture is read and then dropped: the session receives the path, not the pixels.
        // Reading it here turns an unreadable file into a clear message before the operator is
        // started.
        hostsim::Picture texture;
        std::string why;
        if (!vyn::app::media::readPng(*o.texture, texture, why)) throw RunError("texture: " + why);
    }
    return inputs;
}

// What the failure code of an initialise says in the user's terms.
// The scene number a setting of the render names: the flag's, else the default.
int sceneNumberOf(const RenderOptions& o, Setting setting, Session* session = nullptr) {
    // The session's word comes first because it includes what a preset chose, which the flags do
    // not show. The result counts from 0. A word above the signed range turns negative in the
    // cast, which initialiseFailure treats as a scene that does not exist.
    if (session) return static_cast<int>(session->settingWord(setting));
    const auto found = o.settings.find(setting);
    uint32_t number = 0;
    if (found != o.settings.end()) number = found->second;
    else settingDefault(*o.variant, setting, number);
    return static_cast<int>(number);
}

// The scene files the operator will load: its scene, and VYN2's second one.
std::vector<std::string> namedSceneFiles(const RenderOptions& o, Session* session) {
    std::vector<std::string> files = {
        sceneFilePath(hostHome(), *o.variant, sceneNumberOf(o, Setting::sceneNumber, session))};
    if (hasSetting(*o.variant, Setting::secondSceneNumber))
        files.push_back(sceneFilePath(hostHome(), *o.variant, sceneNumberOf(o, Setting::secondSceneNumber, session)));
    return files;
}

// Before anything renders: the scene files the operator will load, and every
// object they name, read with the operators' own readers. The operator would
// draw what does not read as nothing at all; a person is told, and without
// --allow-damaged nothing is rendered. The scene numbers are the session's
// (a preset may name them), else those of the flags and the defaults.
void checkNamedScenes(const RenderOptions& o, Session* session = nullptr) {
    // Problems from all the named files are gathered before anything is decided, so that one run
    // reports them together. With --allow-damaged the same lines are printed as warnings and the
    // render goes on.
    std::vector<InstallationProblem> problems;
    for (const std::string& file : namedSceneFiles(o, session)) {
        const auto found = checkSceneFile(file, objectsDirectory(hostHome()));
        problems.insert(problems.end(), found.begin(), found.end());
    }
    if (problems.empty()) return;
    const std::string prefix = o.allowDamaged ? "vyn: warning: " : "vyn: ";
    for (const InstallationProblem& problem : problems)
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), hostsim::printableText(problem.text()).c_str());
    if (!o.allowDamaged)
        throw RunError(commandName(*o.variant) + " would render damaged installation data (" +
                       std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
                       "; vyn check lists them all, --allow-damaged renders anyway)");
}

// Why an initialise failed, in a sentence, followed by the host's log line
// that carries the operator's code.
std::string initialiseFailure(const RenderOptions& o) {
    const std::string name = commandName(*o.variant);
    const auto& lines = hostsim::log();
    // The reason is taken from the newest log line, so this function must be called straight after
    // the failed initialise, before something else is logged. An empty log counts as code 0.
    const int code = lines.empty() ? 0 : lines.back().code;
    const BufferCodes& codes = o.variant->bufferCodes;
    const auto sceneSentence = [&](Setting setting) {
        const std::string file = sceneFilePath(hostHome(), *o.variant, sceneNumberOf(o, setting));
        const int number = sceneNumberOf(o, setting);
        // Scenes are numbered from 0 here, as in the settings block: with 10 scenes, 0..9 exist.
        // The range is tested first because a number outside it has no file worth examining.
        if (number < 0 || number >= o.variant->sceneCount)
            return name + " has no scene " + std::to_string(number) + " (its scenes are 0.." +
                   std::to_string(o.variant->sceneCount - 1) + ")";
        std::string why = sceneLoadFailure(file);
        if (why.empty()) why = "it does not load";
        return name + " could not load its scene file " + file + ": " + why;
    };
    std::string sentence;
    // The code != 0 tests keep a zero entry in the operator's code table from matching a failure
    // that carried no code. Code 0 has its own branch, the texture pictures, and a code that
    // matches no entry is put down to the working buffers.
    if (code != 0 && code == codes.sceneLoad) sentence = sceneSentence(Setting::sceneNumber);
    else if (code != 0 && code == codes.secondSceneLoad) sentence = sceneSentence(Setting::secondSceneNumber);
    else if (code != 0 && code == codes.installationPath)
        sentence = name + " could not build its file paths: HOSTHOME " + hostHome() + " is not set or too long";
    else if (code == 0)
        sentence =
            name + " could not prepare its texture pictures" + (o.texture ? " from " + *o.texture : std::string());
    else sentence = name + " could not allocate its working buffers (HOSTHOME " + hostHome() + ")";
    return sentence + " (" + Session::lastLogLine() + ")";
}

// The flags as the session writes them into the operator's settings.
SessionSettings sessionSettings(const RenderOptions& o) {
    // Fills in the two choices that have a default on the host's side, tiling and smoothing. The
    // background clip is passed as a mere yes or no, since the clip itself reaches the session by
    // another route: SessionInputs in render, the setup structure in parseOperatorFlags.
    SessionSettings settings;
    settings.words = o.settings;
    settings.texture = o.texture;
    settings.tiling = o.tiling.value_or(TEXTURE_TILE);
    settings.backgroundClip = o.backgroundClip.has_value();
    settings.smoothing = o.smoothing.value_or(kDefaultSmoothing);
    return settings;
}

// render passes the result both to the initialise and to each field, so that the operator sees the
// same preview and texture choices throughout.
CommandOptions commandOptions(const RenderOptions& o) {
    CommandOptions options;
    options.preview = o.preview;
    options.alternateTexture = o.alternateTexture;
    options.previewNumerator = static_cast<int16_t>(o.previewNumerator);
    options.previewDenominator = static_cast<int16_t>(o.previewDenominator);
    return options;
}

// Removes the directories the output needed when the output is not kept.
class CreatedDirectories {
public:
    // Runs on the way out of render, also when an exception leaves it, so an error or an interrupt
    // leaves no new directories behind unless keep() was called.
    ~CreatedDirectories() {
        if (!keep_) vyn::app::media::removeCreatedDirectories(list_);
    }
    std::vector<std::string>& list() { return list_; }
    void keep() { keep_ = true; }

private:
    std::vector<std::string> list_;
    bool keep_ = false;
};

std::string outputText(const std::string& path) { return path == "-" ? "standard output" : path; }

// "vyn4 scene 3 (Page turn)", "vyn2 scene 1+2 (A + B)": the scenes the
// operator was given, read back from its settings block (a preset may have
// chosen them).
std::string scenesText(Session& session) {
    const OperatorVariant& variant = session.variant();
    const std::span<const unsigned char> block = session.library().settingsBlock();
    const std::vector<std::string> names = sceneNames(variant);
    // Reads the word at the offset that the operator's variant description gives, as the layout of
    // the block differs between operators.
    const auto sceneOf = [&](Setting setting) { return readWord(block, variant.settings.offsets[int(setting)]); };
    // The block may hold a number beyond the known names; "?" then stands in for the name, and
    // nothing is read past the end of the list.
    const auto nameOf = [&](uint32_t scene) { return scene < names.size() ? names[scene] : std::string("?"); };
    const uint32_t first = sceneOf(Setting::sceneNumber);
    // Widened before the 1 is added: the word 0xFFFFFFFF is shown as 4294967296, where 32-bit
    // arithmetic would wrap round to 0.
    std::string number = std::to_string(static_cast<uint64_t>(first) + 1);
    std::string name = nameOf(first);
    if (variant.pipeline.passes == PassRule::twoScenes) {
        const uint32_t second = sceneOf(Setting::secondSceneNumber);
        number += "+" + std::to_string(static_cast<uint64_t>(second) + 1);
        name += " + " + nameOf(second);
    }
    return commandName(variant) + " scene " + number + " (" + name + ")";
}

// The line that ends a successful render: what was written, by which
// operator and scene, how many frames of which size, and how long it took.
std::string summaryLine(const RenderOptions& o, const std::string& scenes, int width, int height, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return "wrote " + outputText(o.output) + ": " + scenes + ", " + std::to_string(o.frames) +
           (o.frames == 1 ? " frame" : " frames") + " of " + sizeText(width, height) + " in " + time;
}

// Runs one transition from start to end: open the clips, prepare the session, initialise the
// operator, open the output, render the fields in order, finish the file. Failures leave by
// exception, and the destructors of the locals do the tidying up. That makes the order of the
// declarations and the place of directories.keep() part of the logic.
void render(const RenderOptions& o) {
    const auto started = std::chrono::steady_clock::now();
    const std::string name = commandName(*o.variant);
    // Interrupts are caught before anything is written, so that any output
    // begun is removed when one comes.
    catchInterrupts();
    Inputs inputs = openInputs(o);

    SessionInputs sessionInputs{std::move(inputs.a), std::move(inputs.b), std::move(inputs.background), inputs.width,
                                inputs.height};
    Session session(*o.variant, std::move(sessionInputs));
    // The preset goes in first and the flags over it, so a flag changes just its own setting of
    // the preset. In the other order the preset would undo the flags.
    if (o.preset) loadPreset(session, *o.preset);
    session.apply(sessionSettings(o));
    // Placed after the preset, which may have chosen the scenes, and before the initialise, which
    // loads them.
    checkNamedScenes(o, &session);
    // The operator is initialised before the output is touched, so a scene that does not load
    // leaves neither a file nor a directory behind.
    if (session.sendInitialise(static_cast<uint32_t>(o.frames), commandOptions(o)) != 0)
        throw RunError(initialiseFailure(o));

    // Declared before the writer and hence destroyed after it. On a failure the writer is gone
    // first, and the directories made for its output are removed last.
    CreatedDirectories directories;
    std::string why;
    if (!vyn::app::media::makeParentDirectories(o.output, directories.list(), why)) throw RunError(why);
    video::OutputRequest request{o.output,      inputs.width, inputs.height,   o.frames, inputs.rate,
                                 inputs.aspect, o.crf,        o.encoderPreset, o.alpha,  {}};
    request.format = o.format;
    auto writer = video::openOutput(request, why);
    if (!writer) throw RunError(why);

    // Without alpha each field goes straight to the output; with alpha the
    // field over black is kept until the one over white is there.
    std::string sinkFailure;
    hostsim::Picture overBlack;
    std::vector<uint8_t> rgba;
    bool overWhite = false;
    // Receives the rendered fields from session.render and passes them to the writer. A return of
    // -1 reports failure, and the reason travels in sinkFailure, which the loop reads after the
    // call. The function holds references to locals of render, overWhite among them, so it is of
    // use only while render runs.
    session.setFieldSink([&](const hostsim::Picture& field) {
        // Keeps the first reason: once a write has failed, later fields are turned away and cannot
        // overwrite the message.
        if (!sinkFailure.empty()) return -1;
        if (!o.alpha) return writer->writePicture(field, sinkFailure) ? 0 : -1;
        if (!overWhite) {
            // A copy, because this picture is needed again when the second pass delivers the same
            // field over white.
            overBlack = field;
            return 0;
        }
        solveAlpha(overBlack, field, rgba);
        return writer->writeRgba(rgba.data(), sinkFailure) ? 0 : -1;
    });
    // Rewrites just the colour word, between the two passes of a field. The other settings are not
    // named and no new initialise is sent.
    const auto setBackground = [&](uint32_t colour) {
        SessionSettings background;
        background.words[Setting::backgroundColour] = colour;
        session.apply(background);
    };
    // The progress line is rewritten in place and ended before anything else
    // is said on stderr.
    const bool progress = !o.quiet && ::isatty(STDERR_FILENO) != 0;
    for (int i = 0; i < o.frames; ++i) {
        int result = 0;
        // One pass normally, two with --alpha. The second is skipped when the first failed, since
        // there would be nothing to pair it with.
        for (int pass = 0; pass < (o.alpha ? 2 : 1) && result == 0 && sinkFailure.empty(); ++pass) {
            // Must be set before the render call, because the sink reads it to know which of the
            // two pictures it is being given.
            overWhite = pass == 1;
            // The colours are laid out as 0xYYCBCRFF. With both colour-difference bytes at the
            // neutral 80, luma FF is white and luma 00 is black.
            if (o.alpha) setBackground(overWhite ? 0xFF8080FFu : 0x008080FFu);
            result = session.render(static_cast<uint32_t>(o.frames), static_cast<uint32_t>(i), commandOptions(o));
        }
        const bool failed = result != 0 || !sinkFailure.empty() || interruptRequested();
        if (progress) {
            if (!failed) std::fprintf(stderr, "\r%s: field %d/%d", name.c_str(), i + 1, o.frames);
            // Ends the open line before a message follows it. A failure on the very first field
            // has no line to end, and a success ends it after the last field only: with 25 fields,
            // at i = 24.
            if ((failed && i > 0) || (!failed && i + 1 == o.frames)) std::fprintf(stderr, "\n");
        }
        // Tested before the result, because a sink that returns -1 may also make the render call
        // fail. The writer's reason, such as a write error, says more than the operator's log
        // line.
        if (!sinkFailure.empty()) throw RunError(sinkFailure);
        if (interruptRequested())
            throw Interrupted(interruptSignal(), "interrupted after field " + std::to_string(i + 1) + " of " +
                                                     std::to_string(o.frames) + "; nothing written");
        // Asked even when the render call returned 0, so that a decoding error stops the command
        // in place of being written into the output. It comes before the result test so that the
        // clip is named as the cause.
        for (const auto& failure : inputs.failures)
            if (!failure().empty()) throw RunError(failure());
        if (result != 0)
            throw RunError(name + " could not render field " + std::to_string(i) + ": " + Session::lastLogLine());
    }
    // Catches an interrupt that came after the last field's test, while the output can still be
    // dropped.
    if (interruptRequested()) throw Interrupted(interruptSignal(), "interrupted; nothing written");
    // The directories are kept only after the writer has finished. If finishing fails, the
    // exception leaves them to be removed.
    if (!writer->finish(why)) throw RunError(why);
    directories.keep();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (!o.quiet)
        std::fprintf(stderr, "%s\n",
                     summaryLine(o, scenesText(session), inputs.width, inputs.height, elapsed.count()).c_str());
}

} // namespace

// Lets another command accept the operator flags of vyn render. It builds a render command line
// around the given arguments and runs the ordinary parser on it, so that values, combinations and
// messages stay the same in both, and then copies the result into RenderFlags. The first word
// fills the place of argv[0], which the parser skips.
RenderFlags parseOperatorFlags(std::string_view op, const std::vector<std::string>& args) {
    static constexpr const char* kNotHere[] = {"--a", "--b", "--frames", "-o", "--output", "--size", "--preview"};
    // The command writes its own output: the one named here only stands in
    // for it, so that --format is checked as a format of standard output.
    std::vector<std::string> storage = {"render", std::string(op), "-o", "-"};
    for (const std::string& arg : args) {
        // Cut at the '=' so that "--size=720x576" is refused just as "--size" is. Both spellings
        // of the output flag are listed because the text is compared before findFlag has merged
        // them.
        const std::string name = arg.substr(0, arg.find('='));
        for (const char* other : kNotHere)
            if (name == other) throw UsageError(name + " is a flag of vyn render, not of this command");
        storage.push_back(arg);
    }
    // The pointers are taken only when storage is complete. Adding another string could move the
    // earlier ones and leave argv pointing at freed memory.
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    bool help = false;
    const RenderOptions o = parseRenderArguments(static_cast<int>(argv.size()), argv.data(), help);
    // With a preset the workers' sessions know the scene numbers; each reports
    // a scene file that does not load when it initialises.
    if (!o.preset) checkNamedScenes(o);
    RenderFlags flags;
    flags.setup.variant = o.variant;
    flags.setup.settings = sessionSettings(o);
    flags.setup.command = commandOptions(o);
    flags.setup.backgroundClip = o.backgroundClip;
    flags.setup.alpha = o.alpha;
    flags.crf = o.crf;
    flags.encoderPreset = o.encoderPreset;
    flags.format = o.format;
    flags.setup.preset = o.preset;
    flags.texture = o.texture;
    return flags;
}

// Tells a caller how many further arguments the flag takes: 1 when a value follows, 0 for a
// switch, -1 for an unknown flag. "--scene=3" carries its value and gives 0. That test comes
// before the lookup, so an unknown flag with an inline value also gives 0 and is left for the
// parser to refuse.
int operatorFlagArity(std::string_view arg) {
    if (arg.substr(0, 2) == "--" && arg.find('=') != std::string_view::npos) return 0;
    const Flag* flag = findFlag(arg);
    if (!flag) return -1;
    return flag->metavar ? 1 : 0;
}

void printOperatorFlags(const OperatorVariant& variant) {
    for (const Flag& flag : flags()) {
        const std::string name = flag.name;
        // Flags that the calling command has its own version of or does not take. --output needs
        // no mention, as the table knows that flag as -o.
        if (name == "--a" || name == "--b" || name == "--frames" || name == "-o" || name == "--size" ||
            name == "--preview")
            continue;
        std::string left = name + (flag.metavar ? std::string(" ") + flag.metavar : "");
        const std::string fallback = flag.defaultText(variant);
        // True when the text starts with "not in ": rfind from position 0 looks at the start
        // alone.
        const bool absent = fallback.rfind("not in ", 0) == 0;
        // Two lines for a flag: name and help, then the default under the help. The empty string
        // padded to 26 columns makes the indent. A longer name is not cut, it pushes its help to
        // the right.
        std::printf("  %-26s %s\n  %-26s (%s%s)\n", left.c_str(), flag.help, "",
                    absent ? "" : "default: ", fallback.c_str());
    }
}

// Lists the whole table with the defaults of the given operator. The same flag can show a value
// for one operator and "not in ..." for another, which is why the heading names the operator.
void printRenderHelp(const OperatorVariant& variant) {
    std::printf("usage: vyn render OP [flags]\n\n"
                "Renders a transition of operator OP (vyn1..vyn5) from clip A to clip B and\n"
                "writes its fields. Without --a and --b two generated pictures are used.\n"
                "Defaults shown are %s's (vyn render OP --help shows another's).\n\n",
                commandName(variant).c_str());
    for (const Flag& flag : flags()) {
        std::string left = std::string(flag.name) + (flag.metavar ? std::string(" ") + flag.metavar : "");
        const std::string fallback = flag.defaultText(variant);
        const bool absent = fallback.rfind("not in ", 0) == 0;
        std::printf("  %-26s %s\n  %-26s (%s%s)\n", left.c_str(), flag.help, "",
                    absent ? "" : "default: ", fallback.c_str());
    }
    std::printf("\nHOSTHOME (the installation tree) is $HOSTHOME, else %s.\n"
                "Operator libraries are looked for in $VYN_OPERATORS, beside vyn, then in the build.\n",
                hostHome().c_str());
}

namespace {

// The flags a preset keeps: those that write the settings block.
constexpr const char* kPresetFlags[] = {
    "--scene",        "--mirror",         "--reverse",           "--lighting",      "--light-position",
    "--light-colour", "--surface-colour", "--background-colour", "--intensity",     "--background",
    "--texture",      "--texture-tiling", "--second-scene",      "--second-mirror",
};

void printPresetHelp() {
    std::printf("usage: vyn preset save OP NAME [setting flags]\n"
                "       vyn preset list OP\n"
                "       vyn preset delete OP NAME\n\n"
                "Named settings of operator OP (vyn1..vyn5), kept by the operator itself as\n"
                "archive files in its data directory, HOSTHOME/programs/vyn/vynN/NAME: the\n"
                "settings block byte for byte. save starts from the operator's defaults and\n"
                "takes the setting flags of vyn render:");
    // Printed from the list that applyFlags enforces, so the help cannot drift from what save
    // accepts.
    for (const char* flag : kPresetFlags) std::printf(" %s", flag);
    std::printf("\n(saving over a name replaces it whole). vyn render OP --preset NAME renders\n"
                "with them; its other flags change them for that render. NAME is one plain\n"
                "file name: no '/', no '..', no leading '.'.\n");
}

void savePresetCommand(const OperatorVariant& variant, const std::string& name, int argc, char** argv) {
    checkPresetName(variant, name);
    RenderOptions options;
    options.variant = &variant;
    // Starts at 0 because the caller has already stepped argv past the action, the operator and
    // the name. render starts at 1 to skip its own command word.
    applyFlags(options, argc, argv, 0, {kPresetFlags, "a preset"});
    // Also fills in implied settings, so saving with --texture stores background mode 1 along with
    // the path.
    checkFlagCombinations(options);
    // The session renders nothing: the smallest generated pictures will do.
    Session session(variant, generatedInputs(16, 16));
    session.apply(sessionSettings(options));
    savePreset(session, name);
    std::printf("saved %s preset '%s' (%s%s)\n", commandName(variant).c_str(), name.c_str(),
                presetDirectory(variant).c_str(), name.c_str());
}

} // namespace

// Handles save, list and delete. argv[0] is the command word, so the action is argv[1], the
// operator argv[2] and the name argv[3]. Mistakes in usage are thrown as UsageError; the return
// value is 0 on the paths that end normally.
int presetCommand(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        printPresetHelp();
        return 0;
    }
    if (argc < 3) throw UsageError("preset needs save|list|delete and an operator (see vyn preset --help)");
    const std::string_view action = argv[1];
    const OperatorVariant* variant = findVariant(argv[2]);
    if (!variant) throw UsageError("unknown operator '" + std::string(argv[2]) + "' (vyn1..vyn5)");
    // Done ahead of the three actions, because the preset files live under HOSTHOME and both the
    // listing and the sessions below depend on it.
    exportHostHome();
    if (action == "list") {
        if (argc != 3) throw UsageError("preset list takes only the operator");
        for (const PresetFile& preset : listPresets(*variant)) {
            // A file that does not fit the operator's settings block is listed with its size and
            // not hidden, so that the user can see why it would not serve as a preset.
            if (preset.fits) std::printf("%s\n", preset.name.c_str());
            else
                std::printf("%s  (%ju bytes: not a %s preset)\n", preset.name.c_str(), preset.size,
                            commandName(*variant).c_str());
        }
        return 0;
    }
    // Tested before the number of arguments, so that "preset sve vyn4" is told about the unknown
    // action and not about a missing name.
    if (action != "save" && action != "delete")
        throw UsageError("unknown preset action '" + std::string(action) + "' (save, list, delete)");
    if (argc < 4) throw UsageError("preset " + std::string(action) + " needs a NAME");
    const std::string name = argv[3];
    if (action == "save") {
        savePresetCommand(*variant, name, argc - 4, argv + 4);
        return 0;
    }
    // Unlike save, delete takes no flags, so a further argument is an error and nothing is
    // deleted.
    if (argc != 4) throw UsageError("preset delete takes only the operator and the NAME");
    checkPresetName(*variant, name);
    // A session is started for the deletion too, because the operator keeps its preset files
    // itself. Nothing is rendered, so tiny generated pictures are enough.
    Session session(*variant, generatedInputs(16, 16));
    deletePreset(session, name);
    std::printf("deleted %s preset '%s'\n", commandName(*variant).c_str(), name.c_str());
    return 0;
}

int renderCommand(int argc, char** argv) {
    bool help = false;
    const RenderOptions options = parseRenderArguments(argc, argv, help);
    if (help) {
        printRenderHelp(*options.variant);
        return 0;
    }
    // Goes to standard error, so it does not mix with a video written to standard output, and is
    // printed even with --quiet, as that flag's help promises.
    for (const std::string& warning : options.warnings) std::fprintf(stderr, "vyn: warning: %s\n", warning.c_str());
    render(options);
    return 0;
}

} // namespace vyn::cli
