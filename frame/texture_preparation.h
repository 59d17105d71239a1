// texture_preparation.h - turning the picture named by the texture
// preferences into the two field-sized images of a texture background.
#pragma once

#include <cstdint>

#include "frame/module_state.h"
#include "host/operator.h"

namespace vyn::frame {

// Whether this operator's background mode asks for texture images.
bool backgroundNeedsTextures();

// Fetches the picture, reduces it to the preview scale when the message asks
// for a preview, and tiles it into firstTexture (mode 4) and secondTexture
// (mode 12). Images that are not needed are left null. 0 or -1; no log entry.
int prepareTextures(ModuleState& state, const ActionMessage& message);

// The preview size of a picture: scale × size / denominator in signed 32-bit
// arithmetic (quotient truncated toward zero). False when the message has
// no usable scale (denominator 0 or less).
bool previewSize(const ActionMessage& message, int width, int height, int& reducedWidth, int& reducedHeight);

} // namespace vyn::frame
