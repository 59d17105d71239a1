// frame_pipeline.h - the render command: one field from the pictures of clips
// A and B to the finished field handed back to the host.
//
// Fetch and copy the fields, convert them to blue-green-red, set the light and
// the colour texture, lay the background, clear depth and outlines, assign the
// texture slots and the scene time of each render pass, render, convert the
// frame into field A and hand it back. The operator's variant chooses the few
// steps that differ (background, slots, time course, passes).
#pragma once

#include "host/operator.h"

namespace vyn::drivers {

// The result of opPutField, or -1 (logged) when the field cannot be made;
// -1 without a log entry when no initialise succeeded.
int renderOneField(const ActionMessage& message);

} // namespace vyn::drivers
