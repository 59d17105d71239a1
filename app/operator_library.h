// operator_library.h - finding, loading and describing an operator library.
//
// An operator is named vyn1 .. vyn5 on the command line. Its library
// libvynN.so is looked for, in this order, in $VYN_OPERATORS, next to the
// running program, in ../lib/vyn and ../lib beside it (an installation:
// bin/vyn, lib/vyn/libvynN.so), and in the build's own output directory;
// it is opened with RTLD_NOW | RTLD_LOCAL so that five operators never see
// each other. The operator's description (settings layout, defaults, scene
// count, paths) comes from the family's variant descriptions linked into vyn.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/operator.h"
#include "ops/variant.h"

namespace vyn::app {

// The variant of "vyn1" .. "vyn5" (any letter case), or null.
const OperatorVariant* findVariant(std::string_view name);

class OperatorLibrary {
public:
    // Loads libvynN.so; throws RunError when no candidate loads.
    explicit OperatorLibrary(const OperatorVariant& variant);
    ~OperatorLibrary();
    OperatorLibrary(const OperatorLibrary&) = delete;
    OperatorLibrary& operator=(const OperatorLibrary&) = delete;

    const std::string& path() const { return path_; }

    // Calls GetOperatorInfo (once) and returns its tag list.
    const InfoTag* info();
    int action(const ActionMessage& message) const { return action_(&message); }
    uintptr_t actionAddress() const { return reinterpret_cast<uintptr_t>(action_); }

    // The value of tag n, or 0 with `found` false.
    static uintptr_t tagValue(const InfoTag* tags, int n, bool* found = nullptr);

    // The settings block of tag 9, checked against the variant's size.
    std::span<unsigned char> settingsBlock();
    ChoiceEntry* choiceEntry(); // tag 6, or null

private:
    const OperatorVariant& variant_;
    void* handle_ = nullptr;
    std::string path_;
    GetOperatorInfoFunction getInfo_ = nullptr;
    OperatorActionFunction action_ = nullptr;
    const InfoTag* tags_ = nullptr;
};

// $HOSTHOME when set and not empty, else the installed tree of the prefix
// the running program belongs to (<prefix>/share/vyn, found from bin/ and
// from lib/vyn/), else the installation tree the build generated. exportHostHome() puts the answer into the
// environment, where the operators look for it.
std::string hostHome();
void exportHostHome();

// The names of the settings, as the block's fields are called.
const char* settingName(Setting setting);

// The default the operator writes for `setting`, if it has one.
bool settingDefault(const OperatorVariant& variant, Setting setting, uint32_t& value);

bool hasSetting(const OperatorVariant& variant, Setting setting);

void writeWord(std::span<unsigned char> block, int offset, uint32_t value);
uint32_t readWord(std::span<const unsigned char> block, int offset);

// The scene file of scene `number` (0-based) under HOSTHOME.
std::string sceneFile(const OperatorVariant& variant, int number);

// "vyn4" for VYN4.
std::string commandName(const OperatorVariant& variant);

// The operator's installed texts of "vyn_ops":
// HOSTHOME/programs/vyn/texts/vynN.txt.
std::string textsFile(const OperatorVariant& variant);

// The name of every scene (0-based), from the installed texts; a scene the
// texts do not name (or without installed texts) is "Scene N" with N from 1.
std::vector<std::string> sceneNames(const OperatorVariant& variant);

// A scene given by its number as people count it (1 .. count, like the
// scene files) or by its name: a whole name or the start of exactly one, in
// any letter case. Returns the operator's 0-based number. Throws UsageError
// naming `flag` and listing the names with their numbers when it names no
// scene or more than one.
uint32_t parseScene(const OperatorVariant& variant, std::string_view flag, std::string_view text);

} // namespace vyn::app
