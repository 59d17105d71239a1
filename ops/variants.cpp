// variants.cpp - how the five operators differ, side by side: one row per
// property, one column per operator (VYN1 .. VYN5). The operators share every
// line of code; these rows are all that sets one apart from another.
#include <cctype>
#include <string>
#include <vector>

#include "ops/layouts.h"
#include "ops/panel_rows.h"

namespace vyn {
namespace {

using namespace layouts;

// Defaults of each settings block (offset, word). VYN1: offset 24 is reserved
// and not reset, offset 36 is reserved with 50. VYN2: offset 8 is reserved and
// not reset.
constexpr SettingDefault kVyn1Defaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0}, {28, kYWhite}, {32, kYGrey}, {36, 50},
};
constexpr SettingDefault kVyn2Defaults[] = {
    {0, 0},       {4, 0},  {12, 2}, {16, 90}, {20, 0},       {24, kYWhite},
    {28, kYGrey}, {32, 0}, {36, 1}, {40, 0},  {44, kYBlack}, {160, 0},
};
constexpr SettingDefault kVyn3Defaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0}, {24, kYWhite}, {28, kYGrey}, {40, 0}, {44, kYBlack}, {160, 0},
};
constexpr SettingDefault kVyn4Defaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 2}, {16, 90}, {20, 0}, {24, kYWhite}, {28, kYGrey}, {40, 0}, {44, kYBlack}, {160, 0},
};
constexpr SettingDefault kVyn5Defaults[] = {
    {0, 0}, {4, 0}, {8, 0}, {12, 1}, {16, 90}, {20, 0}, {24, kYWhite}, {28, kYGrey}, {40, 0}, {44, kYBlack},
};

template <typename T>
using Row = T[5];

// VYN1: the incoming picture rides on the scene's objects over the outgoing
// picture; the scene plays backward unless reversed; no background modes, no
// texture pictures, a 40-byte settings block.
// VYN2: two scenes of VYN1's scene files per field, the outgoing picture on
// scene 0 playing forward, the incoming one on scene 1 playing backward.
// VYN3: one scene drawn with back faces and two-sided light; the pictures keep
// their slots and the scene always plays forward.
// VYN4: one scene over a colour, texture or storyboard background, planar
// texture coordinates on the picture surfaces.
// VYN5: one scene over a colour or texture background (no storyboard scenes),
// per-triangle light by default, reversed only by a reverse of exactly 1.

// Each row lists VYN1, VYN2, VYN3, VYN4, VYN5 in that order.
constexpr Row<const char*> kName = {"VYN1", "VYN2", "VYN3", "VYN4", "VYN5"};
constexpr Row<const char*> kSourceName = {"src\\VYN1", "src\\VYN2", "src\\VYN3", "src\\VYN4", "src\\VYN5"};
constexpr Row<uint32_t> kOperatorId = {2920u << 16, 2921u << 16, 2922u << 16, 2923u << 16, 2924u << 16};
constexpr Row<const char*> kVersionText = {"$Id: VYN1 1.0 2015/10/01 00:00:00 $", "$Id: VYN2 1.0 2015/10/01 00:00:00 $",
                                           "$Id: VYN3 1.0 2015/10/02 00:00:00 $", "$Id: VYN4 1.0 2015/10/02 00:00:00 $",
                                           "$Id: VYN5 1.0 2015/10/02 00:00:00 $"};
constexpr Row<const char*> kSummary = {
    "picture B rides on the scene's objects over picture A, which stays behind them",
    "picture A leaves on the objects of one scene while picture B arrives on those of another",
    "one scene drawn from both sides, A and B on their own surfaces, always played forward",
    "A and B ride on one scene's objects over a colour, texture or clip background",
    "A and B ride on one scene's objects over a colour or texture background, lit per triangle"};
constexpr Row<SettingsLayout> kSettings = {
    shortLayout(40, kVyn1Defaults), fullLayout({.secondScene = true, .backgroundScene = true}, 164, kVyn2Defaults),
    fullLayout({}, 164, kVyn3Defaults), fullLayout({}, 164, kVyn4Defaults),
    fullLayout({.secondScene = false, .backgroundScene = false}, 160, kVyn5Defaults)};
constexpr Row<int> kSceneCount = {14, 14, 10, 13, 13};
constexpr Row<const char*> kSceneText = {"/programs/vyn/scenes/vyn1_01.sce", "/programs/vyn/scenes/vyn1_01.sce",
                                         "/programs/vyn/scenes/vyn3_01.sce", "/programs/vyn/scenes/vyn4_01.sce",
                                         "/programs/vyn/scenes/vyn5_01.sce"};
constexpr Row<const char*> kDataDirectory = {"/programs/vyn/vyn1", "/programs/vyn/vyn2", "/programs/vyn/vyn3",
                                             "/programs/vyn/vyn4", "/programs/vyn/vyn5"};
constexpr Row<const char*> kArchiveDirectory = {"/programs/vyn/vyn1/", "/programs/vyn/vyn2/", "/programs/vyn/vyn3/",
                                                "/programs/vyn/vyn4/", "/programs/vyn/vyn5/"};
constexpr Row<uint32_t> kArchiveActionValue = {0, 0, 2, 0, 0};
constexpr Row<std::span<const uint32_t>> kSmoothingChoices = {kThreeSmoothingChoices, kFourSmoothingChoices,
                                                              kFourSmoothingChoices, kFourSmoothingChoices,
                                                              kThreeSmoothingChoices};
constexpr Row<int> kHighestSmoothingChoice = {2, 3, 3, 3, 2};
// Initialise failure codes: frame, background, edge mask, sample tile, depth,
// screen points, world points, texture slots, scene, second scene, path.
constexpr Row<BufferCodes> kBufferCodes = {
    BufferCodes{651, 0, 658, 665, 672, 678, 684, 702, 717, 0, kInstallationPathCode},
    BufferCodes{907, 914, 921, 928, 935, 941, 947, 965, 982, 992, kInstallationPathCode},
    BufferCodes{824, 831, 838, 845, 852, 858, 864, 882, 896, 0, kInstallationPathCode},
    BufferCodes{849, 856, 863, 870, 877, 883, 889, 907, 921, 0, kInstallationPathCode},
    BufferCodes{775, 782, 789, 796, 803, 809, 815, 833, 847, 0, kInstallationPathCode}};
// Render failure codes: field A, field B, picture A, picture B, too large.
constexpr Row<FieldCodes> kFieldCodes = {
    FieldCodes{187, 193, 199, 205, kFieldTooLargeCode}, FieldCodes{201, 207, 213, 219, kFieldTooLargeCode},
    FieldCodes{206, 212, 218, 224, kFieldTooLargeCode}, FieldCodes{200, 206, 212, 218, kFieldTooLargeCode},
    FieldCodes{201, 207, 213, 219, kFieldTooLargeCode}};

// The pipeline steps in which the operators differ.
constexpr Row<PassRule> kPasses = {PassRule::incomingOverOutgoing, PassRule::twoScenes, PassRule::oneScene,
                                   PassRule::oneScene, PassRule::oneScene};
constexpr Row<BackgroundRule> kBackground = {BackgroundRule::outgoingPicture, BackgroundRule::colourTextureOrScene,
                                             BackgroundRule::colourTextureOrScene, BackgroundRule::colourTextureOrScene,
                                             BackgroundRule::colourOrTexture};
constexpr Row<ReverseRule> kReverse = {ReverseRule::exactlyOne, ReverseRule::never, ReverseRule::never,
                                       ReverseRule::nonZero, ReverseRule::exactlyOne};
constexpr Row<bool> kBackwardByDefault = {true, false, false, false, false};
constexpr Row<bool> kDrawBackFaces = {false, false, true, false, false};
constexpr Row<bool> kLightBothSides = {false, false, true, false, false};
constexpr Row<bool> kFixedSlots = {false, false, true, false, false};
constexpr Row<bool> kNearestInPreview = {true, false, false, false, false};
constexpr Row<bool> kPlanarCoordinates = {false, false, false, true, false};
constexpr Row<bool> kPreparesTextures = {false, true, true, true, true};

// The settings panels. Each operator's entry lists and rows (row 0 at the
// top); the rows, lists and codes themselves are in ops/panel_rows.h.
namespace panel_data {
using namespace panel_rows;

// Scene panel: scene list, mirror list and, where a direction row exists,
// the direction list; rows scene, mirror (VYN2: and the second pair;
// VYN1, VYN4, VYN5: and the direction).
constexpr EntryListSpec kScenesMirrorDirection14[] = {{EntryListId::scenes, kFourteenScenes},
                                                      {EntryListId::mirror, kMirrorEntries},
                                                      {EntryListId::direction, kDirectionEntries}};
constexpr EntryListSpec kScenesMirror14[] = {{EntryListId::scenes, kFourteenScenes},
                                             {EntryListId::mirror, kMirrorEntries}};
constexpr EntryListSpec kScenesMirrorByVersion10[] = {{EntryListId::scenes, kTenScenes},
                                                      {EntryListId::mirror, kMirrorEntriesByVersion}};
constexpr EntryListSpec kScenesMirrorByVersionDirection13[] = {{EntryListId::scenes, kThirteenScenes},
                                                               {EntryListId::mirror, kMirrorEntriesByVersion},
                                                               {EntryListId::direction, kDirectionEntries}};
constexpr EntryListSpec kScenesMirrorDirection13[] = {{EntryListId::scenes, kThirteenScenes},
                                                      {EntryListId::mirror, kMirrorEntries},
                                                      {EntryListId::direction, kDirectionEntries}};
constexpr PanelRow kSceneMirrorDirection[] = {kSceneRow, kMirrorRow, kDirectionRow};
constexpr PanelRow kSceneMirrorTwice[] = {kSceneRow, kMirrorRow, kSecondSceneRow, kSecondMirrorRow};
constexpr PanelRow kSceneMirror[] = {kSceneRow, kMirrorRow};

// Lighting and background panel: lighting list, position list and, where
// the background rows exist, the background list.
constexpr EntryListSpec kLightingLists[] = {{EntryListId::lighting, kLightingEntries},
                                            {EntryListId::position, kPositionEntries}};
constexpr EntryListSpec kLightingBackgroundLists[] = {{EntryListId::lighting, kLightingEntries},
                                                      {EntryListId::position, kPositionEntries},
                                                      {EntryListId::background, kBackgroundEntries}};
constexpr EntryListSpec kLightingTwoBackgroundLists[] = {{EntryListId::lighting, kLightingEntries},
                                                         {EntryListId::position, kPositionEntries},
                                                         {EntryListId::background, kTwoBackgroundEntries}};
constexpr PanelRow kLightRows[] = {kLightingRow, kPositionRow, lightColourRow(ColourWidth::narrow),
                                   surfaceColourRow(ColourWidth::narrow), kIntensityRow};
constexpr PanelRow kLightAndBackgroundRows[] = {kLightingRow,
                                                kPositionRow,
                                                lightColourRow(ColourWidth::narrow),
                                                surfaceColourRow(ColourWidth::narrow),
                                                kIntensityRow,
                                                kBackgroundRow,
                                                kSourceRow};
constexpr PanelRow kLightAndBackgroundRowsByVersion[] = {kLightingRow,
                                                         kPositionRow,
                                                         lightColourRow(ColourWidth::narrowOnNewHost),
                                                         surfaceColourRow(ColourWidth::narrowOnNewHost),
                                                         kIntensityRow,
                                                         kBackgroundRow,
                                                         kSourceRow};
constexpr PanelRow kLightWithoutSurfaceRowsByVersion[] = {
    kLightingRow,  kPositionRow,   lightColourRow(ColourWidth::narrowOnNewHost),
    kIntensityRow, kBackgroundRow, kSourceRow};

constexpr PanelSpec scenePanel(std::span<const EntryListSpec> lists, std::span<const PanelRow> rows) {
    return {kScenePanelTitle, true, lists, rows};
}
constexpr PanelSpec lightingPanel(std::span<const EntryListSpec> lists, std::span<const PanelRow> rows) {
    return {kLightingPanelTitle, false, lists, rows, true, Setting::lightingMode};
}

constexpr PanelVariant kVyn1{scenePanel(kScenesMirrorDirection14, kSceneMirrorDirection),
                             lightingPanel(kLightingLists, kLightRows), 0, SourceRule::colourTextureOrScene};
constexpr PanelVariant kVyn2{scenePanel(kScenesMirror14, kSceneMirrorTwice),
                             lightingPanel(kLightingBackgroundLists, kLightAndBackgroundRows), 0,
                             SourceRule::colourTextureOrScene};
constexpr PanelVariant kVyn3{scenePanel(kScenesMirrorByVersion10, kSceneMirror),
                             lightingPanel(kLightingBackgroundLists, kLightWithoutSurfaceRowsByVersion),
                             kNewHostVersion, SourceRule::colourTextureOrScene};
constexpr PanelVariant kVyn4{scenePanel(kScenesMirrorByVersionDirection13, kSceneMirrorDirection),
                             lightingPanel(kLightingBackgroundLists, kLightAndBackgroundRowsByVersion), kNewHostVersion,
                             SourceRule::colourTextureOrScene};
constexpr PanelVariant kVyn5{scenePanel(kScenesMirrorDirection13, kSceneMirrorDirection),
                             lightingPanel(kLightingTwoBackgroundLists, kLightAndBackgroundRows), 0,
                             SourceRule::colourOrTexture};

} // namespace panel_data

// Both settings panels; the host version from which the new forms show
// (0: never asked); what the source button opens.
constexpr Row<const PanelVariant*> kPanels = {&panel_data::kVyn1, &panel_data::kVyn2, &panel_data::kVyn3,
                                              &panel_data::kVyn4, &panel_data::kVyn5};

constexpr OperatorVariant column(int i) {
    return OperatorVariant{
        .number = i + 1,
        .name = kName[i],
        .sourceName = kSourceName[i],
        .operatorId = kOperatorId[i],
        .versionText = kVersionText[i],
        .summary = kSummary[i],
        .settings = kSettings[i],
        .sceneCount = kSceneCount[i],
        .sceneText = kSceneText[i],
        .dataDirectory = kDataDirectory[i],
        .archiveDirectory = kArchiveDirectory[i],
        .archiveActionValue = kArchiveActionValue[i],
        .smoothingChoices = kSmoothingChoices[i],
        .highestSmoothingChoice = kHighestSmoothingChoice[i],
        .bufferCodes = kBufferCodes[i],
        .fieldCodes = kFieldCodes[i],
        .pipeline = {.passes = kPasses[i],
                     .background = kBackground[i],
                     .reverse = kReverse[i],
                     .backwardByDefault = kBackwardByDefault[i],
                     .drawBackFaces = kDrawBackFaces[i],
                     .lightBothSides = kLightBothSides[i],
                     .fixedSlots = kFixedSlots[i],
                     .nearestInPreview = kNearestInPreview[i],
                     .planarCoordinates = kPlanarCoordinates[i],
                     .preparesTextures = kPreparesTextures[i]},
        .panels = kPanels[i],
    };
}

constexpr OperatorVariant kVariants[] = {column(0), column(1), column(2), column(3), column(4)};

} // namespace

const OperatorVariant& vyn1Variant() { return kVariants[0]; }
const OperatorVariant& vyn2Variant() { return kVariants[1]; }
const OperatorVariant& vyn3Variant() { return kVariants[2]; }
const OperatorVariant& vyn4Variant() { return kVariants[3]; }
const OperatorVariant& vyn5Variant() { return kVariants[4]; }

std::span<const OperatorVariant> allVariants() { return kVariants; }

std::string operatorNames(bool (*has)(const OperatorVariant&)) {
    std::vector<std::string> names;
    for (const OperatorVariant& v : kVariants) {
        if (!has(v)) continue;
        std::string name = v.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() == 2 ? " and " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace vyn
