// VYN1: the incoming picture rides on the scene's objects over the outgoing
// picture; the scene plays backward unless reversed; no background modes, no
// texture pictures, a 40-byte settings block.
#include "ops/layouts.h"
#include "ops/panel_rows.h"

namespace vyn {
namespace {

// Offset 24 is reserved and not reset; offset 36 is reserved with 50.
constexpr SettingDefault kDefaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0},
    {28, layouts::kYWhite}, {32, layouts::kYGrey}, {36, 50},
};

// An id may appear once in this array: the panel runner keeps one list per id and opens no window
// at all when an id comes twice.
constexpr EntryListSpec kSceneLists[] = {
    {EntryListId::scenes, panel_rows::kFourteenScenes},
    {EntryListId::mirror, panel_rows::kMirrorEntries},
    {EntryListId::direction, panel_rows::kDirectionEntries},
};
// The array order is the order on screen from the top. With a line height of 20, three rows give a
// window height of 4 * 20 + 3 * 8 + 42 = 146.
constexpr PanelRow kSceneRows[] = {panel_rows::kSceneRow, panel_rows::kMirrorRow, panel_rows::kDirectionRow};
constexpr EntryListSpec kLightingLists[] = {
    {EntryListId::lighting, panel_rows::kLightingEntries},
    {EntryListId::position, panel_rows::kPositionEntries},
};
// There is no background or source row, because the pipeline below takes the outgoing picture as
// its background.
constexpr PanelRow kLightingRows[] = {
    panel_rows::kLightingRow,
    panel_rows::kPositionRow,
    panel_rows::lightColourRow(ColourWidth::narrow),
    panel_rows::surfaceColourRow(ColourWidth::narrow),
    panel_rows::kIntensityRow,
};
// With newHostVersion at 0 the panels take the new form of version-dependent parts without asking
// the host for its version.
constexpr PanelVariant kPanels{
    .scenePanel = {panel_rows::kScenePanelTitle, true, kSceneLists, kSceneRows},
    .lightingPanel = {panel_rows::kLightingPanelTitle, false, kLightingLists, kLightingRows, true,
                      Setting::lightingMode},
    .newHostVersion = 0,
    .source = SourceRule::colourTextureOrScene,
};

// The scene runs backward by default and exactlyOne flips it, so a stored reverse of 0 plays
// backward, 1 plays forward and 2 still plays backward. The highest smoothing choice is the number
// of choices less one, 3 - 1 = 2. The 40-byte block ends right after its last default, at 36 + 4.
constexpr OperatorVariant kVariant{
    .number = 1,
    .name = "VYN1",
    .sourceName = "src\\VYN1",
    .operatorId = 2920u << 16,
    .versionText = "$Id: VYN1 1.0 2015/10/01 00:00:00 $",
    .settings = layouts::shortLayout(40, kDefaults),
    .sceneCount = 14,
    .sceneText = "/programs/vyn/scenes/vyn1_01.sce",
    .dataDirectory = "/programs/vyn/vyn1",
    .archiveDirectory = "/programs/vyn/vyn1/",
    .archiveActionValue = 0,
    .smoothingChoices = layouts::kThreeSmoothingChoices,
    .highestSmoothingChoice = 2,
    .bufferCodes = {651, 0, 658, 665, 672, 678, 684, 702, 717, 0, layouts::kInstallationPathCode},
    .fieldCodes = {187, 193, 199, 205, layouts::kFieldTooLargeCode},
    .pipeline = {.passes = PassRule::incomingOverOutgoing,
                 .background = BackgroundRule::outgoingPicture,
                 .reverse = ReverseRule::exactlyOne,
                 .backwardByDefault = true,
                 .drawBackFaces = false,
                 .lightBothSides = false,
                 .fixedSlots = false,
                 .nearestInPreview = true,
                 .planarCoordinates = false,
                 .preparesTextures = false},
    .panels = &kPanels,
};

} // namespace

const OperatorVariant& vyn1Variant() { return kVariant; }

} // namespace vyn
