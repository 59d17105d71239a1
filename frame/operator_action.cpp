// OperatorAction: the host's one command entry, dispatched to one small
// function per command.
#include "frame/entry_points.h"
#include "frame/lifecycle.h"
#include "frame/render_command.h"

namespace vyn::frame {
namespace {

// Scene panel, lighting and background panel, settings archive: none of them
// is part of this library yet, so every sub-command does nothing.
int runAction(const ActionMessage&) { return 0; }

} // namespace
} // namespace vyn::frame

extern "C" int OperatorAction(const ActionMessage* message) {
    using namespace vyn::frame;
    if (message == nullptr) return -1;
    switch (message->command) {
    case COMMAND_INITIALISE: return initialiseOperator(*message);
    case COMMAND_RELEASE: return releaseOperator();
    case COMMAND_RENDER: return renderCommand(*message);
    case COMMAND_ACTION: return runAction(*message);
    case COMMAND_CREATE_DIRECTORY: return createDataDirectory();
    default: return 0;
    }
}
