/*
 * Takes the source name and number from thisOperator(), so callers pass only the code.
 */
#include "frame/failure_log.h"

#include "host/hostlog.h"
#include "ops/variant.h"

namespace vyn::frame {

void logFailure(int code) {
    const OperatorVariant& op = thisOperator();
    hostlogMessage(4, code, op.sourceName, static_cast<int>(op.operatorId), " ");
}

} // namespace vyn::frame
