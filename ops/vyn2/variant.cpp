// VYN2: two scenes of VYN1's scene files per field, the outgoing picture on
// scene 0 playing forward, the incoming one on scene 1 playing backward.
#include "ops/layouts.h"
#include "ops/panel_rows.h"

namespace vyn {
namespace {

// Offset 8 is reserved here and not reset.
constexpr SettingDefault kDefaults[] = {
    {0, 0}, {4, 0}, {12, 2}, {16, 90}, {20, 0},
    {24, layouts::kYWhite}, {28, layouts::kYGrey},
    {32, 0}, {36, 1},
    {40, 0}, {44, layouts::kYBlack}, {160, 0},
};

// A popup finds its list by id, so the second scene and mirror rows need no lists of their own. A
// row naming an id that is missing here would be given a null list.
constexpr EntryListSpec kSceneLists[] = {
    {EntryListId::scenes, panel_rows::kFourteenScenes},
    {EntryListId::mirror, panel_rows::kMirrorEntries},
};
// With a line height of 20, four rows give a window height of 5 * 20 + 4 * 8 + 42 = 174.
constexpr PanelRow kSceneRows[] = {panel_rows::kSceneRow, panel_rows::kMirrorRow, panel_rows::kSecondSceneRow, panel_rows::kSecondMirrorRow};
constexpr EntryListSpec kLightingLists[] = {
    {EntryListId::lighting, panel_rows::kLightingEntries},
    {EntryListId::position, panel_rows::kPositionEntries},
    {EntryListId::background, panel_rows::kBackgroundEntries},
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
// Under this source rule the source button asks for a colour in background mode 0, a texture in
// mode 1 and a storyboard scene in other modes. Keep it in step with the pipeline's background
// rule, or the panel would edit a source that is not the one drawn.
constexpr PanelVariant kPanels{
    .scenePanel = {panel_rows::kScenePanelTitle, true, kSceneLists, kSceneRows},
    .lightingPanel = {panel_rows::kLightingPanelTitle, false, kLightingLists, kLightingRows, true,
                      Setting::lightingMode},
    .newHostVersion = 0,
    .source = SourceRule::colourTextureOrScene,
};

// The scene count and the scene text path equal those of VYN1, so a change to the shared scene
// files touches both operators. The reverse rule is never, which is why there is no direction row
// and no default for offset 8. The block size of 164 covers the last default, 4 bytes at offset
// 160.
constexpr OperatorVariant kVariant{
    .number = 2,
    .name = "VYN2",
    .sourceName = "src\\VYN2",
    .operatorId = 2921u << 16,
    .versionText = "$Id: VYN2 1.0 2015/10/01 00:00:00 $",
    .settings = layouts::fullLayout({.secondScene = true, .backgroundScene = true}, 164, kDefaults),
    .sceneCount = 14,
    .sceneText = "/programs/vyn/scenes/vyn1_01.sce",
    .dataDirectory = "/programs/vyn/vyn2",
    .archiveDirectory = "/programs/vyn/vyn2/",
    .archiveActionValue = 0,
    .smoothingChoices = layouts::kFourSmoothingChoices,
    .highestSmoothingChoice = 3,
    .bufferCodes = {907, 914, 921, 928, 935, 941, 947, 965, 982, 992, layouts::kInstallationPathCode},
    .fieldCodes = {201, 207, 213, 219, layouts::kFieldTooLargeCode},
    .pipeline = {.passes = PassRule::twoScenes,
                 .background = BackgroundRule::colourTextureOrScene,
                 .reverse = ReverseRule::never,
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

// The table has static storage, so callers may keep the reference for the life of the library.
const OperatorVariant& vyn2Variant() { return kVariant; }

} // namespace vyn
