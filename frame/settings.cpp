/*
 * Maps each Setting to a byte offset from the variant and copies words in and out of the block in
 * ModuleState.
 */
#include "frame/settings.h"

#include <cstring>

#include "frame/module_state.h"

namespace vyn::frame {
namespace {

int offsetOf(Setting field) { return thisOperator().settings.offsets[static_cast<int>(field)]; }

// Does not check the offset; callers rule out kAbsent first.
uint32_t wordAt(int offset) {
    uint32_t v;
    std::memcpy(&v, moduleState().settings + offset, sizeof v);
    return v;
}

void putWordAt(int offset, uint32_t v) { std::memcpy(moduleState().settings + offset, &v, sizeof v); }

} // namespace

bool hasSetting(Setting field) { return offsetOf(field) != kAbsent; }

uint32_t readSetting(Setting field, uint32_t fallback) {
    return hasSetting(field) ? wordAt(offsetOf(field)) : fallback;
}

// The fallback survives the round trip: -1 becomes 0xFFFFFFFF and returns as -1.
int32_t readSignedSetting(Setting field, int32_t fallback) {
    return static_cast<int32_t>(readSetting(field, static_cast<uint32_t>(fallback)));
}

void writeSetting(Setting field, uint32_t value) {
    if (hasSetting(field)) putWordAt(offsetOf(field), value);
}

void writeDefaultSettings() {
    // Defaults carry byte offsets, not Setting names.
    for (const SettingDefault& d : thisOperator().settings.defaults) putWordAt(d.offset, d.value);
}

void* texturePrefs() {
    return hasSetting(Setting::texturePrefs) ? moduleState().settings + offsetOf(Setting::texturePrefs) : nullptr;
}

} // namespace vyn::frame
