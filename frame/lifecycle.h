// lifecycle.h - the initialise, release and create-directory commands.
#pragma once

#include "host/operator.h"

namespace vyn::frame {

int initialiseOperator(const ActionMessage& message);
int releaseOperator();
int createDataDirectory();

// smoothingFactor for a smoothing choice: 0, 4, 8 or 16; a choice this
// operator does not offer leaves `current` as it was.
int smoothingFactorFor(uint32_t choice, int current);

// `text` with its digits "01" replaced by the two digits of number + 1, or
// false when number lies outside 0..98 (no such scene file).
bool sceneFileText(const char* text, int32_t number, char (&out)[64]);

} // namespace vyn::frame
