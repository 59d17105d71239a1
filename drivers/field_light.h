// field_light.h - the light of a field: where it sits, its strength and
// colour, the lighting mode, and the surface colour texture.
#pragma once

#include <cstdint>

#include "drivers/field_settings.h"
#include "engine/render/render_state.h"

namespace vyn::drivers {

inline constexpr double kLightZ = 8.37;

// Light x and y of a lightPosition (0..8, compared unsigned); false for any
// other value, which leaves the light where the previous field put it.
bool lightPositionFor(uint32_t position, double& x, double& y);

// The light's colour as blue, green, red percentages (each B * 100 / 255).
void lightLevelsFor(uint32_t colour, double (&levels)[3]);

// The light's place in `memory`; strength, colour, lighting mode, sampling
// and face rules in the render state.
void setLight(const FieldSettings& field, FieldMemory& memory, RenderState& render);

// Refills the 32 x 32 colour texture from the surface colour, byte 3 = 0.
void fillColourTexture(const FieldSettings& field, FieldMemory& memory);

} // namespace vyn::drivers
