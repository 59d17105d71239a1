// The operator this library is built as: VYN2.
#include "ops/variant.h"

namespace vyn {

const OperatorVariant& thisOperator() { return vyn2Variant(); }

} // namespace vyn
