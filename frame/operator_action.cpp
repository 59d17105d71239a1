// OperatorAction: the host's one command entry, dispatched to one small
// function per command.
#include "drivers/frame_pipeline.h"
#include "frame/entry_points.h"
#include "frame/lifecycle.h"

namespace vyn::frame {
namespace {

// The action sub-commands (scene panel, lighting and background panel,
// settings archive) are accepted and do nothing.
int runAction(const ActionMessage&) { return 0; }

} // namespace
} // namespace vyn::frame

extern "C" int OperatorAction(const ActionMessage* message) {
    using namespace vyn::frame;
    if (message == nullptr) return -1;
    switch (message->command) {
    case COMMAND_INITIALISE: return initialiseOperator(*message);
    case COMMAND_RELEASE: return releaseOperator();
    case COMMAND_RENDER: return vyn::drivers::renderOneField(*message);
    case COMMAND_ACTION: return runAction(*message);
    case COMMAND_CREATE_DIRECTORY: return createDataDirectory();
    default: return 0;
    }
}
