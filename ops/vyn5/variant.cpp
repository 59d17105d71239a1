// VYN5: one scene over a colour or texture background (no storyboard scenes),
// per-triangle light by default, reversed only by a reverse of exactly 1.
#include "ops/layouts.h"
#include "ops/panel_rows.h"

namespace vyn {
namespace {

// The block is 160 bytes long, so an entry at offset 160, as VYN4 has, would lie just past its
// end. The 1 at offset 12 selects the per-triangle light, where VYN1 to VYN4 start with 2.
constexpr SettingDefault kDefaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 1}, {16, 90}, {20, 0},
    {24, layouts::kYWhite}, {28, layouts::kYGrey},
    {40, 0}, {44, layouts::kYBlack},
};

constexpr EntryListSpec kSceneLists[] = {
    {EntryListId::scenes, panel_rows::kThirteenScenes},
    {EntryListId::mirror, panel_rows::kMirrorEntries},
    {EntryListId::direction, panel_rows::kDirectionEntries},
};
constexpr PanelRow kSceneRows[] = {panel_rows::kSceneRow, panel_rows::kMirrorRow, panel_rows::kDirectionRow};
// The shorter background list leaves out storyboard scenes and must agree with the source and
// background rules below.
constexpr EntryListSpec kLightingLists[] = {
    {EntryListId::lighting, panel_rows::kLightingEntries},
    {EntryListId::position, panel_rows::kPositionEntries},
    {EntryListId::background, panel_rows::kTwoBackgroundEntries},
};
constexpr PanelRow kLightingRows[] = {
    panel_rows::kLightingRow,
    panel_rows::kPositionRow,
    panel_rows::lightColourRow(ColourWidth::narrow),
    panel_rows::surfaceColourRow(ColourWidth::narrow),
    panel_rows::kIntensityRow,
    panel_rows::kBackgroundRow,
    panel_rows::kSourceRow,
};
// With colourOrTexture the source button opens the texture requester for each background mode
// other than 0, so even a stored mode of 2 does not lead to the scene requester.
constexpr PanelVariant kPanels{
    .scenePanel = {panel_rows::kScenePanelTitle, true, kSceneLists, kSceneRows},
    .lightingPanel = {panel_rows::kLightingPanelTitle, false, kLightingLists, kLightingRows, true,
                      Setting::lightingMode},
    .newHostVersion = 0,
    .source = SourceRule::colourOrTexture,
};

// Both layout flags are off, so the layout has neither a second scene nor a background scene. The
// panel runner reads a setting that a layout marks absent as 0 and drops writes to it. The
// smoothing choices run from 0 to 2, one fewer than in VYN2 to VYN4. A reverse of exactly 1 plays
// the scene backward, and 2 still plays it forward.
constexpr OperatorVariant kVariant{
    .number = 5,
    .name = "VYN5",
    .sourceName = "src\\VYN5",
    .operatorId = 2924u << 16,
    .versionText = "$Id: VYN5 1.0 2015/10/02 00:00:00 $",
    .settings = layouts::fullLayout({.secondScene = false, .backgroundScene = false}, 160, kDefaults),
    .sceneCount = 13,
    .sceneText = "/programs/vyn/scenes/vyn5_01.sce",
    .dataDirectory = "/programs/vyn/vyn5",
    .archiveDirectory = "/programs/vyn/vyn5/",
    .archiveActionValue = 0,
    .smoothingChoices = layouts::kThreeSmoothingChoices,
    .highestSmoothingChoice = 2,
    .bufferCodes = {775, 782, 789, 796, 803, 809, 815, 833, 847, 0, layouts::kInstallationPathCode},
    .fieldCodes = {201, 207, 213, 219, layouts::kFieldTooLargeCode},
    .pipeline = {.passes = PassRule::oneScene,
                 .background = BackgroundRule::colourOrTexture,
                 .reverse = ReverseRule::exactlyOne,
                 .backwardByDefault = false,
                 .drawBackFaces = false,
                 .lightBothSides = false,
                 .fixedSlots = false,
                 .nearestInPreview = false,
                 .planarCoordinates = false,
                 .preparesTextures = true},
    .panels = &kPanels,
};

} // namespace

// The table is a compile-time constant, so it can be used before any dynamic initialisation has
// run.
const OperatorVariant& vyn5Variant() { return kVariant; }

} // namespace vyn
