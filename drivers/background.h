// background.h - what lies behind the scene: a colour, a tiled texture
// picture, a storyboard scene's field, or the outgoing picture itself.
#pragma once

#include <cstdint>

#include "drivers/field_pictures.h"
#include "frame/module_state.h"
#include "host/operator.h"

namespace vyn::drivers {

// The background colour as blue, green, red (bytes 0..2); the default black
// for an operator without a background colour setting.
uint32_t backgroundColourBgr();

// The Y'CbCr fill for parts of a picture the host did not supply.
uint32_t missingPixelColour();

// Lays the background into frameBuffer and backgroundBuffer (W x H) by the
// operator's background rule; converts the two pictures to blue, green, red.
// For the outgoing-picture rule the outgoing picture becomes backgroundBuffer
// for this field.
void layBackground(frame::ModuleState& state, const ActionMessage& message, FieldPictures& pictures,
                   bool reversed);

// Undoes what layBackground lent for the field (backgroundBuffer).
void endBackground(frame::ModuleState& state);

// The storyboard field of a scene of `length` fields shown at `fieldIndex`:
// the scene repeats every 2 x length fields (unsigned 32-bit arithmetic).
uint32_t storyboardFieldIndex(uint32_t fieldIndex, int32_t length);

} // namespace vyn::drivers
