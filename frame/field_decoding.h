// field_decoding.h - the one place a field's settings are read: the
// operator's variant, its settings block and the render command become one
// FieldSettings value, and what the field decided is written back.
#pragma once

#include "drivers/background.h"
#include "drivers/field_settings.h"
#include "host/operator.h"

namespace vyn::frame {

drivers::FieldSettings decodeFieldSettings(const ActionMessage& message);

// The one write a field makes into the settings block: a storyboard scene
// that no longer exists turns backgroundMode to 0 for good.
void applyBackgroundOutcome(const drivers::BackgroundOutcome& outcome);

} // namespace vyn::frame
