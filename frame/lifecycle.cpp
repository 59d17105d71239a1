/*
 * Sets up and tears down what the render command needs: textures, smoothing factor, working
 * buffers and scenes, all kept in the one ModuleState. Initialise first releases everything, then
 * obtains each part in turn, and sets initialised only at the end; renderCommand refuses to run
 * without that flag. A step that fails returns -1 at once, and what was obtained before it stays
 * in the state until the next release.
 */
#include "frame/lifecycle.h"

#include <cstring>
#include <sys/stat.h>

#include "frame/failure_log.h"
#include "frame/installation_paths.h"
#include "frame/module_state.h"
#include "frame/scene_slots.h"
#include "frame/settings.h"
#include "frame/texture_preparation.h"
#include "frame/working_buffers.h"
#include "host/hostopcommon.h"

namespace vyn::frame {
namespace {

constexpr int32_t kLastSceneNumber = 98; // file number 99

// Takes the pointer by reference and nulls it, so a second release finds nothing to free.
void freeImage(OpImage*& image) {
    if (image != nullptr) opFreeImage(image);
    image = nullptr;
}

// Builds scenePath for scene `number` and loads it into `slot`; logs `code`
// when the scene cannot be had.
int loadNumberedScene(ModuleState& state, int slot, int32_t number, int code) {
    char text[64];
    // The order matters: the file text feeds the path, and loadSceneSlot reads state.scenePath.
    // Any of the three failing gives the same code.
    if (!sceneFileText(thisOperator().sceneText, number, text) ||
        !joinInstallationPath(state.scenePath, sizeof state.scenePath, text) || loadSceneSlot(state, slot) != 0) {
        logFailure(code);
        return -1;
    }
    return 0;
}

// Both paths fit exactly when the scene path fits (the objects text is shorter
// and its buffer larger); checked before anything is opened.
bool installationPathsFit(ModuleState& state) {
    // The scene text goes in with its digits unreplaced; replacing two digits keeps the length, so
    // the result holds for every scene number.
    char scene[64];
    std::strncpy(scene, thisOperator().sceneText, sizeof scene - 1);
    scene[sizeof scene - 1] = '\0';
    return joinInstallationPath(state.scenePath, sizeof state.scenePath, scene) &&
           joinInstallationPath(state.objectsPath, sizeof state.objectsPath, kObjectsText);
}

} // namespace

int smoothingFactorFor(uint32_t choice, int current) {
    // The variant's highest choice must not exceed 3, the last index of kFactors. With a highest
    // of 2, choice 3 returns current.
    if (choice > static_cast<uint32_t>(thisOperator().highestSmoothingChoice)) return current;
    static constexpr int kFactors[] = {0, 4, 8, 16};
    return kFactors[choice];
}

bool sceneFileText(const char* text, int32_t number, char (&out)[64]) {
    if (number < 0 || number > kLastSceneNumber) return false;
    const std::size_t length = std::strlen(text);
    // At most 63 characters fit with the terminator, and fewer than 6 would put the digit
    // positions before the start of the buffer.
    if (length + 1 > sizeof out || length < 6) return false;
    std::memcpy(out, text, length + 1);
    // The two digits stand just before ".sce".
    const int file = number + 1;
    // Number 0 gives file 1 and "01"; number 11 gives "12"; number 98 gives "99".
    out[length - 6] = static_cast<char>('0' + file / 10);
    out[length - 5] = static_cast<char>('0' + file % 10);
    return true;
}

int initialiseOperator(const ActionMessage& message) {
    ModuleState& state = moduleState();
    // A second initialise starts from nothing: what the first obtained goes.
    releaseOperator();

    if (prepareTextures(state, message) != 0) return -1;
    state.render.smoothingFactor = smoothingFactorFor(state.choice.current, state.render.smoothingFactor);
    if (allocateWorkingBuffers(state) != 0) return -1;

    const OperatorVariant& op = thisOperator();
    // Besides checking, this fills state.objectsPath, which both scene loads below read.
    if (!installationPathsFit(state)) {
        logFailure(op.bufferCodes.installationPath);
        return -1;
    }
    if (loadNumberedScene(state, 0, readSignedSetting(Setting::sceneNumber), op.bufferCodes.sceneLoad) != 0) return -1;
    // Only a two-scene operator fills slot 1; scenePath is rebuilt for it and then holds the
    // second scene's path.
    if (op.pipeline.passes == PassRule::twoScenes &&
        loadNumberedScene(state, 1, readSignedSetting(Setting::secondSceneNumber), op.bufferCodes.secondSceneLoad) != 0)
        return -1;
    state.initialised = true;
    return 0;
}

int releaseOperator() {
    ModuleState& state = moduleState();
    state.initialised = false;
    releaseSceneSlots(state);
    freeWorkingBuffers(state);
    freeImage(state.firstTexture);
    freeImage(state.secondTexture);
    return 0;
}

int createDataDirectory() {
    ModuleState& state = moduleState();
    // Borrows scenePath as scratch space; each scene load rebuilds it. The result of mkdir is not
    // looked at, so an existing directory is no failure.
    if (joinInstallationPath(state.scenePath, sizeof state.scenePath, thisOperator().dataDirectory))
        mkdir(state.scenePath, 0777);
    return 0;
}

} // namespace vyn::frame
