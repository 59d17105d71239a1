/*
 * Reads the light and surface settings and stores them in the shared ModuleState for rendering.
 * The light's place, the light and face rules, and the colour texture are set by separate
 * functions, and none of them needs another to have run first. Place and lighting mode carry over
 * from the previous field when their setting is out of range.
 */
#include "drivers/light.h"

#include <algorithm>

#include "colour/ycbcr.h"
#include "frame/settings.h"

namespace vyn::drivers {
namespace {

struct LightSpot {
    double x, y;
};

// Centre, then clockwise from below: the eight spots around the frame.
constexpr LightSpot kLightSpots[] = {
    {0.0, 0.0}, {0.0, -2.88}, {3.6, -2.88}, {3.6, 0.0}, {3.6, 2.88},
    {0.0, 2.88}, {-3.6, 2.88}, {-3.6, 0.0}, {-3.6, -2.88},
};

constexpr uint32_t kHighestLightingMode = 2;

} // namespace

bool lightPositionFor(uint32_t position, double& x, double& y) {
    if (position >= std::size(kLightSpots)) return false;
    x = kLightSpots[position].x;
    y = kLightSpots[position].y;
    return true;
}

void updateLightPosition(frame::ModuleState& state) {
    // A false result needs no handling: lightX and lightY then keep the values they had.
    lightPositionFor(frame::readSetting(Setting::lightPosition), state.lightX, state.lightY);
}

// For 0xFF808000 both chroma offsets are 0, so the three channels are 255 and each level is 100.0.
void lightLevelsFor(uint32_t colour, double (&levels)[3]) {
    const Bgr c = ycbcrToBgr(colour);
    levels[0] = c.blue * 100.0 / 255.0;
    levels[1] = c.green * 100.0 / 255.0;
    levels[2] = c.red * 100.0 / 255.0;
}

void setLightAndSurfaceRules(frame::ModuleState& state, const ActionMessage& message) {
    RenderState& r = state.render;
    const PipelineVariant& p = thisOperator().pipeline;
    const bool preview = (message.flags & ACTION_FLAG_PREVIEW) != 0;
    r.lightStrength = static_cast<double>(frame::readSignedSetting(Setting::lightIntensity)) / 100.0 + 1.0;
    // Bilinear sampling goes off only when the variant asks for nearest in previews and this field
    // is a preview.
    r.bilinear = !(p.nearestInPreview && preview);
    r.drawBackFaces = p.drawBackFaces;
    r.lightBothSides = p.lightBothSides;
    const uint32_t mode = frame::readSetting(Setting::lightingMode);
    // The mode is unsigned, so a setting of -1 reads as 4294967295 and is refused just as 3 is.
    if (mode <= kHighestLightingMode) r.lightingMode = static_cast<int>(mode);
    lightLevelsFor(frame::readSetting(Setting::lightColour), r.lightLevels);
}

void fillColourTexture(frame::ModuleState& state) {
    const uint32_t pixel = ycbcrToBgrWord(frame::readSetting(Setting::surfaceColour), 0);
    std::fill(std::begin(state.colourTexture), std::end(state.colourTexture), pixel);
}

} // namespace vyn::drivers
