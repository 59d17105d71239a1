// The operator this library is built as: VYN3.
#include "ops/variant.h"

namespace vyn {

const OperatorVariant& thisOperator() { return vyn3Variant(); }

} // namespace vyn
