// failure_log.h - the one log entry of a failed command: level 4, the code,
// the operator's source name and identifier, and the text " ".
#pragma once

namespace vyn::frame {

void logFailure(int code);

} // namespace vyn::frame
