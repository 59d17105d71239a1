// presets.h - named settings of an operator on the command line: the
// operator's own settings archive, run through its archive command with the
// stand-in host's requesters answering for the user.
//
// A preset is an archive file in the operator's data directory
// (HOSTHOME/programs/vyn/vynN/NAME): the whole settings block, nothing else.
// Its name is one plain file name: not empty, no "/", no "..", no leading
// ".", printable characters only, and short enough that the whole path fits
// the operator's 256-byte file buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "ops/variant.h"

namespace vyn::app {

// HOSTHOME + the operator's archive directory (with its closing "/").
std::string presetDirectory(const OperatorVariant& variant);

// Throws UsageError saying what is wrong with `name`.
void checkPresetName(const OperatorVariant& variant, std::string_view name);

struct PresetFile {
    std::string name;
    std::uintmax_t size = 0;
    bool fits = false; // exactly the operator's block size
};
// The files of the data directory that could be presets (no hidden ones),
// sorted by name; none when the directory does not exist.
std::vector<PresetFile> listPresets(const OperatorVariant& variant);

// Through the operator's archive command in `session` (after its
// GetOperatorInfo): saves the current settings as `name` (replacing an old
// one whole), loads `name` into them, or deletes it. Throw RunError when the
// preset is missing, has the wrong size, or the operator did not do it.
void savePreset(Session& session, const std::string& name);
void loadPreset(Session& session, const std::string& name);
void deletePreset(Session& session, const std::string& name);

} // namespace vyn::app
