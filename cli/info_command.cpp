// info_command.cpp - `vyn info [OP] [--raw]`: what an operator is and does.
//
// Without an operator: the five, one line each. With one: its name, version
// text and what it does, its scenes, each setting as the operator set it in
// the spelling of `vyn render` with the values it accepts, and where its
// files are. With --raw: the tag list as the operator returns it, decoded
// (version text, settings block, panel and archive actions, smoothing
// choices), and the settings block's layout with the values GetOperatorInfo
// wrote.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/arguments.h"
#include "app/operator_library.h"
#include "cli/commands.h"
#include "cli/setting_flags.h"
#include "host/hosttex.h"

namespace vyn::cli {

// The command is built on the host application.
using namespace vyn::app;

namespace {

// Reports on operators along one of three paths chosen by infoCommand. Without an operator name,
// printFamily lists the variant table and no OperatorLibrary is built. With one, infoCommand
// builds the library and hands it to printPerson or printRaw, which both read its tag list and its
// settings block: the first turns the words into flag spellings, the second decodes tags through
// describeTag and dumps the block through printSettings. Scenes count from 1 in the readable page
// and from 0 in the raw one.
const char* actionPurpose(int n) {
    switch (n) {
    case 4: return "scene panel";
    case 5: return "lighting and background panel";
    case 7: return "settings archive";
    default: return "action";
    }
}

// The tag's low byte decides how its value is read: as an address to compare, a C string, a
// pointer to an entry struct or a plain number. The cases that follow a pointer test it for null
// first and return a text saying that the item is absent.
std::string describeTag(const OperatorLibrary& library, const OperatorVariant& variant, const InfoTag& tag) {
    const int n = static_cast<int>(tag.tag & 0xFFu);
    char text[256];
    switch (n) {
    case 3: return tag.value == library.actionAddress() ? "OperatorAction" : "an address that is not OperatorAction";
    case 16:
        return tag.value ? "version \"" + std::string(reinterpret_cast<const char*>(tag.value)) + "\"" : "no version";
    case 9: {
        const auto* entry = reinterpret_cast<const SettingsEntry*>(tag.value);
        if (!entry) return "no settings block";
        std::snprintf(text, sizeof text, "settings block of %u bytes, %u", entry->size, entry->zero);
        return text;
    }
    case 4:
    case 5:
    case 7: {
        const auto* entry = reinterpret_cast<const ActionEntry*>(tag.value);
        if (!entry) return "no action";
        // The sub-command is worked out from the tag number, not read from the entry: tags 4, 5
        // and 7 give 0, 1 and 3.
        std::snprintf(text, sizeof text, "%s: command %u, sub-command %d, title string %u, value %u", actionPurpose(n),
                      entry->command, n - 4, entry->titleString, entry->value);
        return text;
    }
    case 6: {
        const auto* entry = reinterpret_cast<const ChoiceEntry*>(tag.value);
        if (!entry) return "no choice";
        std::string choices;
        // A zero ends the choices, and a null list leaves the text empty. Choices 1, 2, 4 become
        // "1 2 4".
        for (int i = 0; entry->choices && entry->choices[i] != 0 && i < 16; ++i)
            choices += (i ? " " : "") + std::to_string(entry->choices[i]);
        std::snprintf(text, sizeof text, "smoothing choice: title string %u, choices %s, current %u",
                      entry->titleString, choices.c_str(), entry->current);
        return text;
    }
    default: (void)variant; return std::to_string(tag.value);
    }
}

// Goes through the settings in the order of the Setting enumeration, so the printed offsets need
// not rise. Settings marked kAbsent in this variant have no place in the block and are skipped
// before the offset is used.
void printSettings(const OperatorVariant& variant, std::span<const unsigned char> block) {
    std::printf("settings (%zu bytes, as GetOperatorInfo left them):\n", block.size());
    for (int s = 0; s < kSettingCount; ++s) {
        const auto setting = static_cast<Setting>(s);
        const int offset = variant.settings.offsets[s];
        if (offset == kAbsent) continue;
        // This setting is a struct rather than a single word. It is copied out with memcpy because
        // the block is plain bytes with no promise of the struct's alignment.
        if (setting == Setting::texturePrefs) {
            TexturePrefs prefs{};
            // Copied only when the whole struct lies inside the block; otherwise `prefs` stays
            // zeroed and prints as an empty path with tiling 0.
            if (static_cast<size_t>(offset) + sizeof prefs <= block.size())
                std::memcpy(&prefs, block.data() + offset, sizeof prefs);
            // The path may fill its array without a terminator, and %s below would then read past
            // it.
            prefs.path[TEXTURE_PATH_SIZE - 1] = '\0';
            std::printf("  %4d  %-18s path \"%s\", tiling %u (not reset)\n", offset, settingName(setting), prefs.path,
                        prefs.tiling);
            continue;
        }
        const uint32_t value = readWord(block, offset);
        uint32_t fallback = 0;
        // Only the returned flag is used here: a setting without a default is marked "(not
        // reset)". The value shown is the one in the block.
        const bool hasDefault = settingDefault(variant, setting, fallback);
        // Colours are shown in hexadecimal, two digits to a byte: a word of 255 prints as
        // 0x000000FF for a colour and as 255 for other settings.
        const bool colour = setting == Setting::lightColour || setting == Setting::surfaceColour ||
                            setting == Setting::backgroundColour;
        char shown[32];
        std::snprintf(shown, sizeof shown, colour ? "0x%08X" : "%u", value);
        std::printf("  %4d  %-18s %s%s\n", offset, settingName(setting), shown, hasDefault ? "" : " (not reset)");
    }
}

} // namespace

namespace {

void printRaw(const OperatorVariant& variant, OperatorLibrary& library) {
    const InfoTag* tags = library.info();
    std::printf("%s  %s\n", variant.name, library.path().c_str());
    std::printf("tag list:\n");
    // The list ends at a zero tag; the bound of 64 stops the walk if none turns up.
    for (int i = 0; i < 64; ++i) {
        const InfoTag& tag = tags[i];
        if (tag.tag == 0) {
            std::printf("  end     0x00000000\n");
            break;
        }
        // The upper 24 bits mark the operator's own tags, which are listed by the number in their
        // low byte. Others get "?" in that column.
        const bool ours = (tag.tag & 0xFFFFFF00u) == INFO_TAG(0);
        std::printf("  %-7s 0x%08X  %s\n", ours ? ("OPE " + std::to_string(tag.tag & 0xFFu)).c_str() : "?", tag.tag,
                    describeTag(library, variant, tag).c_str());
    }
    printSettings(variant, library.settingsBlock());
    std::printf("scene files: %d, numbers 0..%d in the settings block\n", variant.sceneCount, variant.sceneCount - 1);
}

int presentScenes(const OperatorVariant& variant) {
    int present = 0;
    // Each comparison adds 0 or 1. The test is for read permission, so a file that exists but
    // cannot be read is not counted.
    for (int n = 0; n < variant.sceneCount; ++n) present += ::access(sceneFile(variant, n).c_str(), R_OK) == 0;
    return present;
}

// Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void printPerson(const OperatorVariant& variant, OperatorLibrary& library) {
    const InfoTag* tags = library.info();
    bool found = false;
    // `found` tells that the tag is in the list; its value can still be null, so both are tested
    // before it is printed as a string.
    const auto version = OperatorLibrary::tagValue(tags, 16, &found);
    std::printf("%s (%s)  %s\n", variant.name, commandName(variant).c_str(),
                found && version ? reinterpret_cast<const char*>(version) : "no version text");
    std::printf("%s\n\n", variant.summary);

    std::printf("scenes (--scene N or NAME%s):\n",
                variant.pipeline.passes == PassRule::twoScenes ? ", --second-scene N or NAME" : "");
    const std::vector<std::string> names = sceneNames(variant);
    // The longest name sets the column width, so that the file names line up below each other.
    size_t width = 0;
    for (const std::string& name : names) width = std::max(width, name.size());
    for (int n = 0; n < variant.sceneCount; ++n) {
        const std::string file = sceneFile(variant, n);
        // --scene counts from 1 while sceneFile and the settings block count from 0: the line for
        // scene 1 shows file number 0.
        std::printf("  %3d  %-*s  %s%s\n", n + 1, static_cast<int>(width), names[static_cast<size_t>(n)].c_str(),
                    fileName(file).c_str(), ::access(file.c_str(), R_OK) == 0 ? "" : "  (missing)");
    }

    const std::span<const unsigned char> block = library.settingsBlock();
    std::printf("\nsettings (as vyn render flags; the value the operator starts with):\n");
    // Pads flag and value to 40 columns; a longer pair is not cut but pushes the accepted values
    // to the right.
    const auto line = [](const std::string& flag, const std::string& value, const std::string& values) {
        std::printf("  %-40s %s\n", (flag + " " + value).c_str(), values.c_str());
    };
    for (const SettingFlag& entry : settingFlags()) {
        if (!hasSetting(variant, entry.setting)) continue;
        const uint32_t word = readWord(block, variant.settings.offsets[static_cast<int>(entry.setting)]);
        line(entry.flag, flagValue(variant, entry.setting, word), flagValues(variant, entry.setting));
    }
    // The value here is a file rather than a word of the block, so a placeholder is printed in
    // place of a current value.
    if (hasSetting(variant, Setting::texturePrefs))
        line("--texture", "FILE", "a PNG picture (--texture-tiling tile|centre|stretch)");
    if (hasSetting(variant, Setting::backgroundScene)) line("--background-clip", "CLIP", "a PNG or Y4M clip");
    const ChoiceEntry* choice = library.choiceEntry();
    const auto offered = smoothingNames(variant);
    // An operator without a choice entry is treated as if its current choice were 0.
    const uint32_t current = choice ? choice->current : 0;
    // The current choice is an index into the offered names; one past their end is printed as a
    // number. With three names, 2 shows the third name and 3 shows "3". The lambda is called on
    // the spot to join the names with "|".
    line("--smoothing", current < offered.size() ? offered[current] : std::to_string(current), [&] {
        std::string text;
        for (size_t i = 0; i < offered.size(); ++i) text += (i ? "|" : "") + std::string(offered[i]);
        return text + " (vyn render uses 4 unless told)";
    }());

    std::printf("\nfiles:\n");
    std::printf("  library  %s\n", library.path().c_str());
    // Only the first file is given with its full path; the last, number sceneCount - 1, is cut to
    // its name.
    std::printf("  scenes   %s .. %s (%d of %d present)\n", sceneFile(variant, 0).c_str(),
                fileName(sceneFile(variant, variant.sceneCount - 1)).c_str(), presentScenes(variant),
                variant.sceneCount);
    std::printf("  objects  %s/programs/vyn/objects\n", hostHome().c_str());
    std::printf("  data     %s%s (settings archives)\n", hostHome().c_str(), variant.dataDirectory);
}

void printFamily() {
    for (const OperatorVariant& variant : allVariants())
        std::printf("%s  %2d scenes  %s\n", commandName(variant).c_str(), variant.sceneCount, variant.summary);
    std::printf("(vyn info OP for one operator's scenes, settings and files)\n");
}

} // namespace

// Arguments are taken in order, so --raw may stand before or after the operator, and --help
// returns at once unless an earlier argument was already refused.
int infoCommand(int argc, char** argv) {
    bool raw = false;
    const char* name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: vyn info [OP] [--raw]\n\n"
                        "Without OP, the five operators with one line each. With OP (vyn1..vyn5):\n"
                        "its version, what it does, its scenes (numbered from 1 as --scene takes\n"
                        "them), each setting as a vyn render flag with the value the operator starts\n"
                        "with and the values it accepts, and where its files are under HOSTHOME.\n"
                        "  --raw   the tag list as the operator returns it and the settings block's\n"
                        "          layout (offsets, 0-based words)\n");
            return 0;
        }
        if (arg == "--raw") {
            raw = true;
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageError("unknown flag " + std::string(arg) + " (see vyn info --help)");
        } else if (name) {
            throw UsageError("unexpected argument '" + std::string(arg) + "' (vyn info takes one operator)");
        } else {
            // Null means that no operator was given. An empty argument does count as a name, and
            // is refused below if findVariant does not know it.
            name = argv[i];
        }
    }
    if (!name) {
        // The raw form decodes the tag list of one library, so there is nothing to show for the
        // whole family.
        if (raw) throw UsageError("--raw needs an operator, vyn1..vyn5");
        printFamily();
        return 0;
    }
    const OperatorVariant* variant = findVariant(name);
    if (!variant) throw UsageError("unknown operator '" + std::string(name) + "' (vyn1..vyn5)");
    // Comes before the library is built, so that the operator starts with the host home already
    // exported.
    exportHostHome();
    OperatorLibrary library(*variant);
    if (raw) printRaw(*variant, library);
    else printPerson(*variant, library);
    return 0;
}

} // namespace vyn::cli
