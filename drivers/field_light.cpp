/*
 * Turns a field's light and surface settings into the values rendering uses. setLight puts the
 * light's place into FieldMemory, which outlasts the field, and its strength, colour, sampling and
 * face rules into the render state. fillColourTexture works apart from it and writes only the
 * texture in memory.
 */
#include "drivers/field_light.h"

#include <algorithm>
#include <iterator>

#include "colour/ycbcr.h"

namespace vyn::drivers {
namespace {

struct LightSpot {
    double x, y;
};

// Centre, then clockwise from below: the eight spots around the frame.
constexpr LightSpot kLightSpots[] = {
    {0.0, 0.0},  {0.0, -2.88}, {3.6, -2.88}, {3.6, 0.0},    {3.6, 2.88},
    {0.0, 2.88}, {-3.6, 2.88}, {-3.6, 0.0},  {-3.6, -2.88},
};

constexpr uint32_t kHighestLightingMode = 2;

} // namespace

// Positions 0..8 index the table; from 9 up, x and y stay unwritten, which is how setLight,
// ignoring the result, keeps the previous field's light.
bool lightPositionFor(uint32_t position, double& x, double& y) {
    if (position >= std::size(kLightSpots)) return false;
    x = kLightSpots[position].x;
    y = kLightSpots[position].y;
    return true;
}

// ycbcrToBgr has already clamped the channels to 0..255, so a level lies within 0..100: 51 becomes
// 20.0.
void lightLevelsFor(uint32_t colour, double (&levels)[3]) {
    const Bgr c = ycbcrToBgr(colour);
    levels[0] = c.blue * 100.0 / 255.0;
    levels[1] = c.green * 100.0 / 255.0;
    levels[2] = c.red * 100.0 / 255.0;
}

void setLight(const FieldSettings& field, FieldMemory& memory, RenderState& r) {
    lightPositionFor(field.lightPosition, memory.lightX, memory.lightY);
    // Intensity adds to full strength: 50 gives 1.5, 0 gives 1.0, -100 gives 0.0.
    r.lightStrength = static_cast<double>(field.lightIntensity) / 100.0 + 1.0;
    r.bilinear = !(field.rules.nearestInPreview && field.preview);
    r.drawBackFaces = field.rules.drawBackFaces;
    r.lightBothSides = field.rules.lightBothSides;
    // Kept: a mode outside 0..2 means no change, so the previous field's mode stays.
    if (field.lightingMode <= kHighestLightingMode) r.lightingMode = static_cast<int>(field.lightingMode);
    lightLevelsFor(field.lightColour, r.lightLevels);
}

void fillColourTexture(const FieldSettings& field, FieldMemory& memory) {
    const uint32_t pixel = ycbcrToBgrWord(field.surfaceColour, 0);
    std::fill(std::begin(memory.colourTexture), std::end(memory.colourTexture), pixel);
}

} // namespace vyn::drivers
