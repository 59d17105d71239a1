// background.h - what lies behind the scene: a colour, a tiled texture
// picture, a storyboard scene's field, or the outgoing picture itself.
#pragma once

#include <cstdint>

#include "drivers/field_pictures.h"
#include "drivers/field_settings.h"
#include "engine/render/render_state.h"
#include "host/hostimage.h"

namespace vyn::drivers {

// The two tiled texture pictures the initialise command prepared (either may
// be null).
struct BackgroundTextures {
    const OpImage* first = nullptr;
    const OpImage* second = nullptr;
};

// What laying the background decided beyond the field itself.
struct BackgroundOutcome {
    // The storyboard scene no longer exists: the background is a colour from
    // now on, and the shell sets backgroundMode to 0 in the settings block.
    bool becomesColour = false;
};

// How the pictures of a field are input-converted for the background rule:
// byte 3 keeps the Y byte, except where the outgoing picture is the
// background (byte 3 is 0 there).
Spare pictureSpare(BackgroundRule rule);

// Lays the background into frameBuffer and backgroundBuffer (W x H) by the
// operator's background rule, over pictures already converted to blue,
// green, red (pictureSpare). For the outgoing-picture rule the outgoing
// picture becomes backgroundBuffer for this field. A background buffer that
// already holds the colour being laid (memory.laidColour) is left as it is;
// a frame that does (memory.laidFrame) is filled again only in the rows
// drawn into since (the render state's record, taken into memory here).
BackgroundOutcome layBackground(const FieldSettings& field, const BackgroundTextures& textures, FieldPictures& pictures,
                                RenderState& render, FieldMemory& memory);

// Undoes what layBackground lent for the field (backgroundBuffer).
void endBackground(const FieldSettings& field, RenderState& render);

// The storyboard field of a scene of `length` fields shown at `fieldIndex`:
// the scene repeats every 2 x length fields (unsigned 32-bit arithmetic).
uint32_t storyboardFieldIndex(uint32_t fieldIndex, int32_t length);

} // namespace vyn::drivers
