// operator_library.cpp - dlopen of the operators and their descriptions.
#include "app/operator_library.h"

#include "hostsim/host.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/arguments.h"

#ifndef VYN_OPERATOR_DIR
#define VYN_OPERATOR_DIR ""
#endif
#ifndef VYN_BUILT_HOSTHOME
#define VYN_BUILT_HOSTHOME ""
#endif

namespace vyn::app {

namespace {

// Finds the running program through /proc/self/exe, so the answer does not depend on the working
// directory or on how the program was called. readlink writes no terminator, hence the string is
// built from the returned length. An empty result means the directory is unknown, and callers then
// skip the places relative to it.
std::string executableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, static_cast<size_t>(length));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// `path` without "..", links resolved, when it exists; else as given.
std::string resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The order is the priority: the constructor takes the first candidate that loads, so
// VYN_OPERATORS overrides an installed library. Nothing is tested for existence here.
std::vector<std::string> candidateDirectories() {
    std::vector<std::string> directories;
    if (const char* dir = std::getenv("VYN_OPERATORS"); dir && *dir) directories.emplace_back(dir);
    const std::string here = executableDirectory();
    if (!here.empty()) {
        directories.push_back(here);
        directories.push_back(resolvedPath(here + "/../lib/vyn"));
        directories.push_back(resolvedPath(here + "/../lib"));
    }
    // Tests the first character of the literal. An empty entry would otherwise make the
    // constructor look for the library in the root directory.
    if (*VYN_OPERATOR_DIR) directories.emplace_back(VYN_OPERATOR_DIR);
    return directories;
}

} // namespace

const OperatorVariant* findVariant(std::string_view name) {
    if (name.size() != 4) return nullptr;
    std::string lower;
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (const char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "vyn1") return &vyn1Variant();
    if (lower == "vyn2") return &vyn2Variant();
    if (lower == "vyn3") return &vyn3Variant();
    if (lower == "vyn4") return &vyn4Variant();
    if (lower == "vyn5") return &vyn5Variant();
    return nullptr;
}

// Puts the 1-based scene number over the "01" of the variant's path: number 0 gives "01", number 9
// gives "10", number 98 gives "99". Outside 0..98 two digits would not do, and the path keeps its
// "01".
std::string sceneFile(const OperatorVariant& variant, int number) {
    std::string text = variant.sceneText;
    const auto digits = text.find("01.sce");
    if (digits != std::string::npos && number >= 0 && number < 99) {
        text[digits] = static_cast<char>('0' + (number + 1) / 10);
        text[digits + 1] = static_cast<char>('0' + (number + 1) % 10);
    }
    return hostHome() + text;
}

std::string commandName(const OperatorVariant& variant) { return "vyn" + std::to_string(variant.number); }

std::string textsFile(const OperatorVariant& variant) {
    return hostHome() + "/programs/vyn/texts/" + commandName(variant) + ".txt";
}

// Scene k has text number 111 + k. The result holds sceneCount names in scene order, whatever
// could be read, so parseScene() can use an index into it as the scene number.
std::vector<std::string> sceneNames(const OperatorVariant& variant) {
    constexpr int kFirstSceneText = 111;
    std::map<int, std::string> texts;
    std::string why;
    // A failed read may have filled part of the map; clearing it gives all scenes the "Scene N"
    // form instead of a mixture.
    if (!hostsim::readResourceTexts(textsFile(variant), texts, why)) texts.clear();
    std::vector<std::string> names;
    for (int k = 0; k < variant.sceneCount; ++k) {
        const auto text = texts.find(kFirstSceneText + k);
        names.push_back(text != texts.end() ? text->second : "Scene " + std::to_string(k + 1));
    }
    return names;
}

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (size_t k = 0; k < names.size(); ++k) list += "  " + std::to_string(k + 1) + "  " + names[k] + "\n";
    return list;
}

} // namespace

uint32_t parseScene(const OperatorVariant& variant, std::string_view flag, std::string_view text) {
    long long number = 0;
    // Text that parses as an integer is settled here, so a scene whose name is just a number
    // cannot be picked by that name.
    if (parseInteger(text, number)) return parseSceneNumber(flag, text, variant.sceneCount);
    const std::vector<std::string> names = sceneNames(variant);
    const std::string wanted = lowered(text);
    std::vector<uint32_t> matches;
    // A whole name wins at once, even over prefixes collected before it: with "Archway" and
    // "Arch", the text "arch" picks the second. Empty text skips the loop, because it would be a
    // prefix of all names.
    for (size_t k = 0; k < names.size() && !wanted.empty(); ++k) {
        const std::string name = lowered(names[k]);
        if (name == wanted) return static_cast<uint32_t>(k);
        if (name.compare(0, wanted.size(), wanted) == 0) matches.push_back(static_cast<uint32_t>(k));
    }
    if (matches.size() == 1) return matches[0];
    const std::string why = matches.empty() ? " names no scene of " : " is the start of more than one scene of ";
    throw UsageError(std::string(flag) + " '" + std::string(text) + "'" + why + commandName(variant) +
                         "; give a number or a name:",
                     nameList(names));
}

OperatorLibrary::OperatorLibrary(const OperatorVariant& variant) : variant_(variant) {
    const std::string file = "lib" + commandName(variant) + ".so";
    std::string failures;
    for (const std::string& directory : candidateDirectories()) {
        const std::string candidate = directory + "/" + file;
        // Skipping absent files quietly keeps "not found" apart from "cannot load": failures stays
        // empty unless a library was there and dlopen refused it.
        if (::access(candidate.c_str(), F_OK) != 0) continue;
        // RTLD_NOW makes an unresolved symbol fail here, where the next candidate can still be
        // tried, and not in the middle of a later call.
        handle_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            path_ = candidate;
            break;
        }
        const char* error = ::dlerror();
        failures = error ? error : "cannot load";
    }
    if (!handle_)
        throw RunError("cannot load operator " + commandName(variant) + ": " +
                       (failures.empty() ? file + " not found (set VYN_OPERATORS to its directory)" : failures));
    getInfo_ = reinterpret_cast<GetOperatorInfoFunction>(::dlsym(handle_, "GetOperatorInfo"));
    action_ = reinterpret_cast<OperatorActionFunction>(::dlsym(handle_, "OperatorAction"));
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here.
    if (!getInfo_ || !action_) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw RunError(path_ + " does not export GetOperatorInfo and OperatorAction");
    }
}

OperatorLibrary::~OperatorLibrary() {
    if (handle_) ::dlclose(handle_);
}

const InfoTag* OperatorLibrary::info() {
    // Asks the operator until it returns a list, then keeps that pointer for settingsBlock() and
    // choiceEntry().
    if (!tags_) tags_ = getInfo_();
    if (!tags_) throw RunError(commandName(variant_) + ": GetOperatorInfo returned no tag list");
    return tags_;
}

// Takes the first entry with the tag. `found` tells a stored value of 0 from a missing entry; a
// null list counts as having none.
uintptr_t OperatorLibrary::tagValue(const InfoTag* tags, int n, bool* found) {
    // The list ends with a tag word of 0; entry n's tag is 0x4F504500 + n,
    // never 0. A list without its end is cut off after 64 entries.
    for (int i = 0; tags && tags[i].tag != 0 && i < 64; ++i)
        if (tags[i].tag == INFO_TAG(n)) {
            if (found) *found = true;
            return tags[i].value;
        }
    if (found) *found = false;
    return 0;
}

// Returns a view of the operator's own block, not a copy, so writes through it reach the operator.
// The size must match because field offsets come from the variant description, and with another
// layout they would hit the wrong fields.
std::span<unsigned char> OperatorLibrary::settingsBlock() {
    const auto* entry = reinterpret_cast<const SettingsEntry*>(tagValue(info(), 9));
    if (!entry || !entry->block) throw RunError(commandName(variant_) + ": the tag list has no settings block");
    if (entry->size != variant_.settings.blockSize)
        throw RunError(commandName(variant_) + ": settings block of " + std::to_string(entry->size) +
                       " bytes, expected " + std::to_string(variant_.settings.blockSize));
    return {static_cast<unsigned char*>(entry->block), entry->size};
}

ChoiceEntry* OperatorLibrary::choiceEntry() { return reinterpret_cast<ChoiceEntry*>(tagValue(info(), 6)); }

// From <prefix>/bin the first relative path fits, from <prefix>/lib/vyn the second. A tree counts
// when it holds the directory programs/vyn, so a stray share/vyn without it is passed over.
std::string installedHostHome() {
    const std::string here = executableDirectory();
    if (here.empty()) return {};
    // bin/vyn and lib/vyn/vyn-frei0r-worker both find <prefix>/share/vyn.
    for (const char* relative : {"/../share/vyn", "/../../share/vyn"}) {
        const std::string tree = here + relative;
        struct stat state {};
        if (::stat((tree + "/programs/vyn").c_str(), &state) != 0 || !S_ISDIR(state.st_mode)) continue;
        return resolvedPath(tree);
    }
    return {};
}

// Worked out afresh on each call, so a change of HOSTHOME takes effect at once.
std::string hostHome() {
    if (const char* home = std::getenv("HOSTHOME"); home && *home) return home;
    if (std::string installed = installedHostHome(); !installed.empty()) return installed;
    return VYN_BUILT_HOSTHOME;
}

// The overwrite flag matters when HOSTHOME is set but empty: hostHome() ignores such a value, and
// this replaces it. setenv can race with getenv in other threads, so call it before they start.
void exportHostHome() { ::setenv("HOSTHOME", hostHome().c_str(), 1); }

const char* settingName(Setting setting) {
    // Indexed by the value of Setting, so the order here must follow that enumeration.
    static constexpr const char* kNames[kSettingCount] = {
        "sceneNumber",    "mirrorMode",       "reverse",       "lightingMode",     "lightIntensity",
        "lightPosition",  "lightColour",      "surfaceColour", "secondMirrorMode", "secondSceneNumber",
        "backgroundMode", "backgroundColour", "texturePrefs",  "backgroundScene",
    };
    const int index = static_cast<int>(setting);
    return index >= 0 && index < kSettingCount ? kNames[index] : "?";
}

bool hasSetting(const OperatorVariant& variant, Setting setting) {
    return variant.settings.offsets[static_cast<int>(setting)] != kAbsent;
}

// Defaults are listed by byte offset, not by setting, so the setting is turned into its offset
// first. `value` is left untouched when the result is false.
bool settingDefault(const OperatorVariant& variant, Setting setting, uint32_t& value) {
    const int16_t offset = variant.settings.offsets[static_cast<int>(setting)];
    if (offset == kAbsent) return false;
    for (const SettingDefault& d : variant.settings.defaults)
        if (d.offset == offset) {
            value = d.value;
            return true;
        }
    return false;
}

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// offset need not be aligned, and the last valid one is the block's size minus 4.
void writeWord(std::span<unsigned char> block, int offset, uint32_t value) {
    if (offset < 0 || static_cast<size_t>(offset) + 4 > block.size()) throw RunError("setting outside the block");
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::memcpy(block.data() + offset, bytes, 4);
}

// Reverses writeWord(), but an offset outside the block reads as 0 instead of throwing, so a
// caller cannot tell that from a stored 0.
uint32_t readWord(std::span<const unsigned char> block, int offset) {
    if (offset < 0 || static_cast<size_t>(offset) + 4 > block.size()) return 0;
    const unsigned char* b = block.data() + offset;
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

} // namespace vyn::app
