// VYN4: one scene over a colour, texture or storyboard background, planar
// texture coordinates on the picture surfaces.
#include "ops/layouts.h"

namespace vyn {
namespace {

constexpr SettingDefault kDefaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0},
    {24, layouts::kYWhite}, {28, layouts::kYGrey},
    {40, 0}, {44, layouts::kYBlack}, {160, 0},
};

constexpr OperatorVariant kVariant{
    .number = 4,
    .name = "VYN4",
    .sourceName = "src\\VYN4",
    .operatorId = 2923u << 16,
    .versionText = "$Id: VYN4 1.0 2015/10/02 00:00:00 $",
    .settings = layouts::fullLayout({}, 164, kDefaults),
    .sceneCount = 13,
    .sceneText = "/programs/vyn/scenes/vyn4_01.sce",
    .dataDirectory = "/programs/vyn/vyn4",
    .archiveDirectory = "/programs/vyn/vyn4/",
    .archiveActionValue = 0,
    .smoothingChoices = layouts::kFourSmoothingChoices,
    .highestSmoothingChoice = 3,
    .bufferCodes = {849, 856, 863, 870, 877, 883, 889, 907, 921, 0, layouts::kInstallationPathCode},
    .fieldCodes = {200, 206, 212, 218, layouts::kFieldTooLargeCode},
    .pipeline = {.passes = PassRule::oneScene,
                 .background = BackgroundRule::colourTextureOrScene,
                 .reverse = ReverseRule::nonZero,
                 .backwardByDefault = false,
                 .drawBackFaces = false,
                 .lightBothSides = false,
                 .fixedSlots = false,
                 .nearestInPreview = false,
                 .planarCoordinates = true,
                 .preparesTextures = true},
};

} // namespace

const OperatorVariant& vyn4Variant() { return kVariant; }

} // namespace vyn
