// module_state.h - everything an operator keeps between the host's calls, in
// one place: the settings block, the records of the tag list, the renderer's
// state with its working buffers, the texture images, the scene slots and the
// paths. One instance per loaded library; zero at load except where said.
#pragma once

#include <cstdint>

#include "drivers/field_settings.h"
#include "engine/render/render_state.h"
#include "engine/scene/scene.h"
#include "host/hostimage.h"
#include "host/operator.h"
#include "ops/variant.h"

namespace vyn::frame {

inline constexpr int kScenePathSize = 256;
inline constexpr int kObjectsPathSize = 768;
inline constexpr const char* kObjectsText = "/programs/vyn/objects";

struct ModuleState {
    // The settings block registered through the SettingsEntry; 4-aligned so
    // that its 32-bit words can be read in place.
    alignas(4) unsigned char settings[kMaxSettingsBlock] = {};

    // Records of the tag list. choice.current is the smoothing choice: the
    // host writes the user's choice straight into it.
    SettingsEntry settingsEntry{};
    ActionEntry actionEntries[3]{};
    ChoiceEntry choice{};
    InfoTag tags[11]{};

    RenderState render{};
    Scene scenes[kSceneSlots]{};
    OpImage* firstTexture = nullptr;
    OpImage* secondTexture = nullptr;
    bool initialised = false; // the last initialise succeeded and no release followed

    // Kept by the render command from one field to the next.
    drivers::FieldMemory fieldMemory{};

    char scenePath[kScenePathSize] = {};
    char objectsPath[kObjectsPathSize] = {};
};

ModuleState& moduleState();

// Whether the render state polls through the shell's poll, which counts the
// faces given to the rasteriser in fieldMemory.facesGiven.
bool pollCountsFaces(const RenderState& render);

} // namespace vyn::frame
