// The operator this library is built as: VYN1.
#include "ops/variant.h"

namespace vyn {

const OperatorVariant& thisOperator() { return vyn1Variant(); }

} // namespace vyn
