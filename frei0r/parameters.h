// parameters.h - the parameters a VYN frei0r plug-in offers an editor.
//
// Each operator offers the parameters of the settings it has, in one fixed
// order: progress, scene, mirror, direction, second scene and second mirror
// (VYN2), lighting, light position, light intensity, light colour, surface
// colour, background, background colour, texture file and tiling (where the
// operator has a texture), edge smoothing. The names and explanations are
// what an editor shows. Choices are frei0r strings that take a name or a
// number ("both" or "3"); scenes count from 1, as the scene files do.
#pragma once

#include <string>
#include <vector>

#include "frei0r/channel.h"
#include "ops/variant.h"

namespace vyn::frei0r {

enum class Parameter {
    progress,
    scene,
    mirror,
    direction,
    secondScene,
    secondMirror,
    lighting,
    lightPosition,
    lightIntensity,
    lightColour,
    surfaceColour,
    background,
    backgroundColour,
    texture,
    tiling,
    smoothing,
};

struct ParameterInfo {
    Parameter parameter;
    const char* name; // the frei0r name: "progress", "scene", ...
    int type;         // F0R_PARAM_DOUBLE, _COLOR or _STRING
    std::string explanation;
};

// The parameters of `variant`, in the order of their frei0r indices.
const std::vector<ParameterInfo>& parametersOf(const OperatorVariant& variant);

// The value every parameter has in a new instance: the operator's own
// defaults, 4 x 4 edge smoothing, progress 0.
RawParameters defaultParameters(const OperatorVariant& variant);

// The text field of a choice parameter in `values`, or null for a double or
// a colour.
char* textField(RawParameters& values, Parameter parameter);
const char* textField(const RawParameters& values, Parameter parameter);
size_t textFieldSize(Parameter parameter);
// The colour field of a colour parameter, or null.
Colour* colourField(RawParameters& values, Parameter parameter);
// The double field of a double parameter, or null.
double* doubleField(RawParameters& values, Parameter parameter);

// The names a choice accepts besides its number (0-based position in the
// list), and the choice's name for an operator value.
extern const char* const kMirrorNames[4];
extern const char* const kDirectionNames[2];
extern const char* const kLightingNames[3];
extern const char* const kBackgroundNames[2];
extern const char* const kTilingNames[3];
extern const char* const kSmoothingNames[4];

// One-line descriptions of the scenes of operator `number` (1..5), built
// from the scene sources; empty texts where a source has none.
std::vector<std::string> sceneDescriptions(int number);

} // namespace vyn::frei0r
