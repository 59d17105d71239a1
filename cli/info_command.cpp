// info_command.cpp - `vyn info OP`: what an operator tells its host.
//
// Prints the tag list as the operator returns it, decoded (version text,
// settings block, panel and archive actions, smoothing choices), the settings
// with the values GetOperatorInfo wrote, and the operator's scenes and
// directories resolved under HOSTHOME.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/arguments.h"
#include "cli/commands.h"
#include "app/operator_library.h"
#include "host/hosttex.h"

namespace vyn::cli {

// The command is built on the host application.
using namespace vyn::app;

namespace {

const char* actionPurpose(int n) {
    switch (n) {
    case 4: return "scene panel";
    case 5: return "lighting and background panel";
    case 7: return "settings archive";
    default: return "action";
    }
}

std::string describeTag(const OperatorLibrary& library, const OperatorVariant& variant, const InfoTag& tag) {
    const int n = static_cast<int>(tag.tag & 0xFFu);
    char text[256];
    switch (n) {
    case 3:
        return tag.value == library.actionAddress() ? "OperatorAction" : "an address that is not OperatorAction";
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
        std::snprintf(text, sizeof text, "%s: command %u, sub-command %d, title string %u, value %u",
                      actionPurpose(n), entry->command, n - 4, entry->titleString, entry->value);
        return text;
    }
    case 6: {
        const auto* entry = reinterpret_cast<const ChoiceEntry*>(tag.value);
        if (!entry) return "no choice";
        std::string choices;
        for (int i = 0; entry->choices && entry->choices[i] != 0 && i < 16; ++i)
            choices += (i ? " " : "") + std::to_string(entry->choices[i]);
        std::snprintf(text, sizeof text, "smoothing choice: title string %u, choices %s, current %u",
                      entry->titleString, choices.c_str(), entry->current);
        return text;
    }
    default:
        (void)variant;
        return std::to_string(tag.value);
    }
}

void printSettings(const OperatorVariant& variant, std::span<const unsigned char> block) {
    std::printf("settings (%zu bytes, as GetOperatorInfo left them):\n", block.size());
    for (int s = 0; s < kSettingCount; ++s) {
        const auto setting = static_cast<Setting>(s);
        const int offset = variant.settings.offsets[s];
        if (offset == kAbsent) continue;
        if (setting == Setting::texturePrefs) {
            TexturePrefs prefs{};
            if (static_cast<size_t>(offset) + sizeof prefs <= block.size())
                std::memcpy(&prefs, block.data() + offset, sizeof prefs);
            prefs.path[TEXTURE_PATH_SIZE - 1] = '\0';
            std::printf("  %4d  %-18s path \"%s\", tiling %u (not reset)\n", offset, settingName(setting), prefs.path,
                        prefs.tiling);
            continue;
        }
        const uint32_t value = readWord(block, offset);
        uint32_t fallback = 0;
        const bool hasDefault = settingDefault(variant, setting, fallback);
        const bool colour = setting == Setting::lightColour || setting == Setting::surfaceColour ||
                            setting == Setting::backgroundColour;
        char shown[32];
        std::snprintf(shown, sizeof shown, colour ? "0x%08X" : "%u", value);
        std::printf("  %4d  %-18s %s%s\n", offset, settingName(setting), shown, hasDefault ? "" : " (not reset)");
    }
}

} // namespace

int infoCommand(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf("usage: vyn info OP\n\nPrints what operator OP (vyn1..vyn5) tells its host: the tag list,\n"
                    "the settings with their defaults, the scene count and the paths under HOSTHOME.\n");
        return 0;
    }
    if (argc != 2) throw UsageError("info needs exactly one operator, vyn1..vyn5");
    const OperatorVariant* variant = findVariant(argv[1]);
    if (!variant) throw UsageError("unknown operator '" + std::string(argv[1]) + "' (vyn1..vyn5)");
    exportHostHome();
    OperatorLibrary library(*variant);
    const InfoTag* tags = library.info();

    std::printf("%s  %s\n", variant->name, library.path().c_str());
    std::printf("tag list:\n");
    for (int i = 0; i < 64; ++i) {
        const InfoTag& tag = tags[i];
        if (tag.tag == 0) {
            std::printf("  end     0x00000000\n");
            break;
        }
        const bool ours = (tag.tag & 0xFFFFFF00u) == INFO_TAG(0);
        std::printf("  %-7s 0x%08X  %s\n", ours ? ("OPE " + std::to_string(tag.tag & 0xFFu)).c_str() : "?", tag.tag,
                    describeTag(library, *variant, tag).c_str());
    }
    printSettings(*variant, library.settingsBlock());
    std::printf("scenes: %d (--scene 0..%d or a name)\n", variant->sceneCount, variant->sceneCount - 1);
    const std::vector<std::string> names = sceneNames(*variant);
    for (size_t k = 0; k < names.size(); ++k) std::printf("  %2zu  %s\n", k, names[k].c_str());
    int present = 0;
    for (int n = 0; n < variant->sceneCount; ++n) present += ::access(sceneFile(*variant, n).c_str(), R_OK) == 0;
    std::printf("scene files: %s .. %s (%d of %d present)\n", sceneFile(*variant, 0).c_str(),
                sceneFile(*variant, variant->sceneCount - 1).c_str(), present, variant->sceneCount);
    std::printf("objects directory: %s/programs/vyn/objects\n", hostHome().c_str());
    std::printf("data directory: %s%s\n", hostHome().c_str(), variant->dataDirectory);
    return 0;
}

} // namespace vyn::cli
