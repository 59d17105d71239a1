// render_command.h - the render command: one field from the pictures of clips
// A and B to the finished field handed back to the host.
#pragma once

#include "host/operator.h"

namespace vyn::frame {

// The result of opPutField, or -1 (logged) when the field cannot be made;
// -1 without a log entry when no initialise succeeded.
int renderCommand(const ActionMessage& message);

} // namespace vyn::frame
