// The operator this library is built as: VYN5.
#include "ops/variant.h"

namespace vyn {

const OperatorVariant& thisOperator() { return vyn5Variant(); }

} // namespace vyn
