// render_field.h - drawing a planned field: every pass in turn, then the edge
// smoothing pass outside previews.
#pragma once

#include "drivers/render_passes.h"

namespace vyn::drivers {

void renderField(frame::ModuleState& state, const FieldPlan& plan);

} // namespace vyn::drivers
