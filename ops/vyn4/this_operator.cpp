// The operator this library is built as: VYN4.
#include "ops/variant.h"

namespace vyn {

const OperatorVariant& thisOperator() { return vyn4Variant(); }

} // namespace vyn
