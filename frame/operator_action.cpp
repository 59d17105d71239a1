// OperatorAction: the host's one command entry, dispatched to one small
// function per command.
#include "frame/entry_points.h"
#include "frame/lifecycle.h"
#include "frame/module_state.h"
#include "frame/render_command.h"
#include "frame/settings_archive.h"
#include "panels/panel_runner.h"

namespace vyn::frame {
namespace {

// The settings block the panels edit in place.
std::span<unsigned char> settingsBlock() { return {moduleState().settings, thisOperator().settings.blockSize}; }

// Scene panel, lighting and background panel, settings archive; each
// returns 0 whatever the user did, as does any other sub-command.
int actionCommand(const ActionMessage& message) {
    switch (message.subCommand) {
    case 0: vyn::panels::runScenePanel(settingsBlock()); break;
    case 1: vyn::panels::runLightingPanel(settingsBlock()); break;
    case 3: runArchiveCommand(); break;
    default: break;
    }
    return 0;
}

} // namespace
} // namespace vyn::frame

extern "C" int OperatorAction(const ActionMessage* message) {
    using namespace vyn::frame;
    if (message == nullptr) return -1;
    switch (message->command) {
    case COMMAND_INITIALISE: return initialiseOperator(*message);
    case COMMAND_RELEASE: return releaseOperator();
    case COMMAND_RENDER: return renderCommand(*message);
    case COMMAND_ACTION: return actionCommand(*message);
    case COMMAND_CREATE_DIRECTORY: return createDataDirectory();
    default: return 0;
    }
}
