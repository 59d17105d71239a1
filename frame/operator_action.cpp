// OperatorAction: the host's one command entry, dispatched to one small
// function per command.
#include "frame/entry_points.h"
#include "frame/lifecycle.h"
#include "frame/render_command.h"

namespace vyn::frame {
namespace {

// The action command's sub-commands (scene panel, lighting and background
// panel, settings archive) answer 0 and change nothing.
int actionCommand(const ActionMessage&) { return 0; }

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
