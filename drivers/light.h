// light.h - the light of a field: where it sits, its strength and colour, the
// lighting mode, and the surface colour texture.
#pragma once

#include <cstdint>

#include "engine/render/render_state.h"
#include "frame/module_state.h"
#include "host/operator.h"

namespace vyn::drivers {

inline constexpr double kLightZ = 8.37;

// Light x and y of a lightPosition (0..8, compared unsigned); false for any
// other value, which leaves the light where the previous field put it.
bool lightPositionFor(uint32_t position, double& x, double& y);

// Updates the state's light x and y from the setting.
void updateLightPosition(frame::ModuleState& state);

// The light's colour as blue, green, red percentages (each B * 100 / 255).
void lightLevelsFor(uint32_t colour, double (&levels)[3]);

// Strength, colour, lighting mode, sampling and face rules for this field.
void setLightAndSurfaceRules(frame::ModuleState& state, const ActionMessage& message);

// Refills the 32 x 32 colour texture from surfaceColour, byte 3 = 0.
void fillColourTexture(frame::ModuleState& state);

} // namespace vyn::drivers
