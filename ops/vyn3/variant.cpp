// VYN3: one scene drawn with back faces and two-sided light; the pictures keep
// their slots and the scene always plays forward.
#include "ops/layouts.h"
#include "ops/panel_rows.h"

namespace vyn {
namespace {

// Offsets 32 and 36 have no entry here, unlike in VYN2, whose layout has a second scene. The entry
// at 160 fills the last 4 bytes of the 164-byte block.
constexpr SettingDefault kDefaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0},
    {24, layouts::kYWhite}, {28, layouts::kYGrey},
    {40, 0}, {44, layouts::kYBlack}, {160, 0},
};

// Entries marked version-dependent switch to their older text or picture when the host reports a
// version below the panels' newHostVersion.
constexpr EntryListSpec kSceneLists[] = {
    {EntryListId::scenes, panel_rows::kTenScenes},
    {EntryListId::mirror, panel_rows::kMirrorEntriesByVersion},
};
// There is no direction row because the pipeline's reverse rule is never.
constexpr PanelRow kSceneRows[] = {panel_rows::kSceneRow, panel_rows::kMirrorRow};
constexpr EntryListSpec kLightingLists[] = {
    {EntryListId::lighting, panel_rows::kLightingEntries},
    {EntryListId::position, panel_rows::kPositionEntries},
    {EntryListId::background, panel_rows::kBackgroundEntries},
};
// On a host older than newHostVersion the light colour button takes the full row, 406 wide instead
// of 66.
constexpr PanelRow kLightingRows[] = {
    panel_rows::kLightingRow,
    panel_rows::kPositionRow,
    panel_rows::lightColourRow(ColourWidth::narrowOnNewHost),
    panel_rows::kIntensityRow,
    panel_rows::kBackgroundRow,
    panel_rows::kSourceRow,
};
// A newHostVersion other than 0 is what makes the runner ask for the host's version; at 0 the
// older forms would not be used.
constexpr PanelVariant kPanels{
    .scenePanel = {panel_rows::kScenePanelTitle, true, kSceneLists, kSceneRows},
    .lightingPanel = {panel_rows::kLightingPanelTitle, false, kLightingLists, kLightingRows, true,
                      Setting::lightingMode},
    .newHostVersion = panel_rows::kNewHostVersion,
    .source = SourceRule::colourTextureOrScene,
};

// The empty braces leave the layout flags at their own defaults. Back faces and two-sided light
// belong together: with one-sided light a face seen from behind would still be lit by its front
// normal. The scene count of 10 is written apart from the panel's scene list, so adding a scene
// means changing both.
constexpr OperatorVariant kVariant{
    .number = 3,
    .name = "VYN3",
    .sourceName = "src\\VYN3",
    .operatorId = 2922u << 16,
    .versionText = "$Id: VYN3 1.0 2015/10/02 00:00:00 $",
    .settings = layouts::fullLayout({}, 164, kDefaults),
    .sceneCount = 10,
    .sceneText = "/programs/vyn/scenes/vyn3_01.sce",
    .dataDirectory = "/programs/vyn/vyn3",
    .archiveDirectory = "/programs/vyn/vyn3/",
    .archiveActionValue = 2,
    .smoothingChoices = layouts::kFourSmoothingChoices,
    .highestSmoothingChoice = 3,
    .bufferCodes = {824, 831, 838, 845, 852, 858, 864, 882, 896, 0, layouts::kInstallationPathCode},
    .fieldCodes = {206, 212, 218, 224, layouts::kFieldTooLargeCode},
    .pipeline = {.passes = PassRule::oneScene,
                 .background = BackgroundRule::colourTextureOrScene,
                 .reverse = ReverseRule::never,
                 .backwardByDefault = false,
                 .drawBackFaces = true,
                 .lightBothSides = true,
                 .fixedSlots = true,
                 .nearestInPreview = false,
                 .planarCoordinates = false,
                 .preparesTextures = true},
    .panels = &kPanels,
};

} // namespace

const OperatorVariant& vyn3Variant() { return kVariant; }

} // namespace vyn
