// VYN4: one scene over a colour, texture or storyboard background, planar
// texture coordinates on the picture surfaces.
#include "ops/layouts.h"
#include "ops/panel_rows.h"

namespace vyn {
namespace {

// The offsets and values are the same as in VYN3, but offset 8 matters more here, since this
// pipeline does act on the reverse setting. Its default of 0 plays the scene forward.
constexpr SettingDefault kDefaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0},
    {24, layouts::kYWhite}, {28, layouts::kYGrey},
    {40, 0}, {44, layouts::kYBlack}, {160, 0},
};

// The runner allocates these lists before it opens the window, and if one allocation fails, the
// panel does not appear.
constexpr EntryListSpec kSceneLists[] = {
    {EntryListId::scenes, panel_rows::kThirteenScenes},
    {EntryListId::mirror, panel_rows::kMirrorEntriesByVersion},
    {EntryListId::direction, panel_rows::kDirectionEntries},
};
constexpr PanelRow kSceneRows[] = {panel_rows::kSceneRow, panel_rows::kMirrorRow, panel_rows::kDirectionRow};
constexpr EntryListSpec kLightingLists[] = {
    {EntryListId::lighting, panel_rows::kLightingEntries},
    {EntryListId::position, panel_rows::kPositionEntries},
    {EntryListId::background, panel_rows::kBackgroundEntries},
};
// Seven rows stay below the runner's limit of 16; a panel with more rows than that is not shown.
// Both colour buttons use the same width rule, so they are narrow or wide together on a given
// host.
constexpr PanelRow kLightingRows[] = {
    panel_rows::kLightingRow,
    panel_rows::kPositionRow,
    panel_rows::lightColourRow(ColourWidth::narrowOnNewHost),
    panel_rows::surfaceColourRow(ColourWidth::narrowOnNewHost),
    panel_rows::kIntensityRow,
    panel_rows::kBackgroundRow,
    panel_rows::kSourceRow,
};
// The enabling rule is tied to the lighting mode, so a change of that popup enables or disables
// the dependent rows at once, while the window is open.
constexpr PanelVariant kPanels{
    .scenePanel = {panel_rows::kScenePanelTitle, true, kSceneLists, kSceneRows},
    .lightingPanel = {panel_rows::kLightingPanelTitle, false, kLightingLists, kLightingRows, true,
                      Setting::lightingMode},
    .newHostVersion = panel_rows::kNewHostVersion,
    .source = SourceRule::colourTextureOrScene,
};

// With nonZero, a stored reverse of 1 or 2 plays the scene backward and 0 plays it forward; under
// VYN1's and VYN5's exactlyOne rule a 2 would have no effect. The id is the number shifted into
// the upper half, 2923 << 16 = 0x0B6B0000, which leaves the low 16 bits zero.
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
    .panels = &kPanels,
};

} // namespace

// The reference also gives access to kPanels through a pointer, so both tables must keep static
// storage.
const OperatorVariant& vyn4Variant() { return kVariant; }

} // namespace vyn
