/*
 * Saves, loads, deletes and lists an operator's presets, which are files holding a plain copy of
 * its settings block. The first three let the operator do the file work: they check the name, then
 * run its archive action with a scripted GUI driver that supplies the action and the path. The
 * action's return value is not used; success is judged afterwards by comparing file and block, or
 * by the file being gone. Listing reads the directory without the operator.
 */
#include "app/presets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/arguments.h"
#include "app/operator_library.h"
#include "hostsim/gui.h"
#include "hostsim/host.h"

namespace vyn::app {
namespace {

namespace fs = std::filesystem;

// The operator's buffer for the chosen path, with its terminator.
constexpr std::size_t kPathBuffer = 256;

// No separator is added, so the variant's archive directory has to end in '/'.
std::string presetPath(const OperatorVariant& variant, const std::string& name) {
    return presetDirectory(variant) + name;
}

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// settings block.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A regular file of exactly the block's size, or RunError.
void checkPresetFile(const OperatorVariant& variant, const std::string& name) {
    const std::string path = presetPath(variant, name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw RunError("no preset '" + name + "' of " + commandName(variant) + " (" + path + ")");
    // On failure file_size reports through ec and does not throw, so both cases end in the
    // RunError below.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size != variant.settings.blockSize)
        throw RunError("preset '" + name + "' (" + path + ") is " + std::to_string(size) + " bytes, not a " +
                       commandName(variant) + " preset of " + std::to_string(variant.settings.blockSize) + " bytes");
}

// One archive dialogue of the operator: `action`, then `path` chosen.
void runArchive(Session& session, uint32_t action, const std::string& path) {
    hostsim::ScriptedGuiDriver driver;
    driver.queueArchive({0, action});
    driver.queueFile({0, 1, path});
    // The driver lives on this stack frame, so the previous one must be put back before returning,
    // or the global pointer would dangle.
    hostsim::GuiDriver* previous = hostsim::guiDriver();
    hostsim::setGuiDriver(&driver);
    ActionMessage message{};
    message.command = COMMAND_ACTION;
    message.subCommand = 3;
    session.library().action(message);
    hostsim::setGuiDriver(previous);
}

} // namespace

std::string presetDirectory(const OperatorVariant& variant) { return hostHome() + variant.archiveDirectory; }

void checkPresetName(const OperatorVariant& variant, std::string_view name) {
    const std::string quoted = "preset name '" + std::string(name) + "'";
    // Must come before the front() test below, which is undefined on an empty name.
    if (name.empty()) throw UsageError("a preset needs a name");
    if (name.find('/') != std::string_view::npos) throw UsageError(quoted + " must not hold '/'");
    if (name.find("..") != std::string_view::npos) throw UsageError(quoted + " must not hold '..'");
    if (name.front() == '.') throw UsageError(quoted + " must not start with '.'");
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw UsageError("preset name must be printable characters only");
    // One byte goes to the terminator: a directory of 40 characters leaves 255 - 40 = 215 for the
    // name. The inner min keeps the unsigned subtraction from wrapping; a directory of 300 leaves
    // 0, and all names are refused.
    const std::size_t room = kPathBuffer - 1 - std::min(kPathBuffer - 1, presetDirectory(variant).size());
    if (name.size() > room)
        throw UsageError(quoted + " is longer than the " + std::to_string(room) + " characters the operator's " +
                         "file buffer has room for below " + presetDirectory(variant));
}

std::vector<PresetFile> listPresets(const OperatorVariant& variant) {
    std::vector<PresetFile> presets;
    std::error_code ec;
    // With ec, a directory that does not exist yet gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(presetDirectory(variant), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.' || !entry.is_regular_file(ec)) continue;
        // Braced initialisers run left to right, so ec already holds the outcome of file_size when
        // the next line reads it. A file of the wrong size is still listed, with fits false.
        PresetFile file{name, entry.file_size(ec), false};
        file.fits = !ec && file.size == variant.settings.blockSize;
        presets.push_back(file);
    }
    std::sort(presets.begin(), presets.end(), [](const PresetFile& a, const PresetFile& b) { return a.name < b.name; });
    return presets;
}

void savePreset(Session& session, const std::string& name) {
    const OperatorVariant& variant = session.variant();
    checkPresetName(variant, name);
    // The operator's create-directory command makes its data directory.
    ActionMessage create{};
    create.command = COMMAND_CREATE_DIRECTORY;
    session.library().action(create);
    // A view of the live block, so the check below compares the file with what the operator holds
    // after saving.
    const std::span<const unsigned char> block = session.library().settingsBlock();
    runArchive(session, ARCHIVE_ACTION_SAVE, presetPath(variant, name));
    const std::vector<unsigned char> written = readFile(presetPath(variant, name));
    if (!std::equal(written.begin(), written.end(), block.begin(), block.end()))
        throw RunError(commandName(variant) + " could not save preset '" + name + "' in " + presetDirectory(variant));
}

void loadPreset(Session& session, const std::string& name) {
    const OperatorVariant& variant = session.variant();
    checkPresetName(variant, name);
    checkPresetFile(variant, name);
    // Read before the operator runs, so the block is compared with the contents the file had
    // before the load. The four-iterator std::equal also fails on different lengths.
    const std::vector<unsigned char> bytes = readFile(presetPath(variant, name));
    runArchive(session, ARCHIVE_ACTION_LOAD, presetPath(variant, name));
    const std::span<const unsigned char> block = session.library().settingsBlock();
    if (!std::equal(bytes.begin(), bytes.end(), block.begin(), block.end()))
        throw RunError(commandName(variant) + " did not load preset '" + name + "'");
}

void deletePreset(Session& session, const std::string& name) {
    const OperatorVariant& variant = session.variant();
    checkPresetName(variant, name);
    const std::string path = presetPath(variant, name);
    std::error_code ec;
    // The size is not checked, unlike in loadPreset(), so a file that does not fit the operator
    // can still be deleted.
    if (!fs::is_regular_file(path, ec))
        throw RunError("no preset '" + name + "' of " + commandName(variant) + " (" + path + ")");
    runArchive(session, ARCHIVE_ACTION_DELETE, path);
    if (fs::exists(path, ec)) throw RunError(commandName(variant) + " could not delete preset '" + name + "'");
}

} // namespace vyn::app
