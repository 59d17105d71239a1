// panel_rows.h - the entry lists and rows the family's panels are made of.
// The operators' PanelVariants in ops/variants.cpp are made of these.
#pragma once

#include <array>

#include "ops/variant.h"

namespace vyn::panel_rows {

// Text numbers and shortcut codes shared by every operator.
inline constexpr int16_t kScenePanelTitle = 110;
inline constexpr int16_t kLightingPanelTitle = 180;
inline constexpr int16_t kFirstSceneName = 111;
inline constexpr int kNewHostVersion = 697;

// The scene list: the operator's scene names, texts 111, 112, ...
template <int Count>
constexpr std::array<EntrySpec, Count> sceneEntries() {
    std::array<EntrySpec, Count> entries{};
    for (int i = 0; i < Count; ++i) entries[i] = {EntrySource::text, static_cast<int16_t>(kFirstSceneName + i)};
    return entries;
}
inline constexpr auto kTenScenes = sceneEntries<10>();
inline constexpr auto kThirteenScenes = sceneEntries<13>();
inline constexpr auto kFourteenScenes = sceneEntries<14>();

// The mirror list: none, mirror x, mirror y, both. The last picture is the
// toolkit's 551; a variant whose host may be older shows its own 600 there.
inline constexpr EntrySpec kMirrorEntries[] = {{EntrySource::toolkitPicture, 33},
                                               {EntrySource::toolkitPicture, 30},
                                               {EntrySource::toolkitPicture, 29},
                                               {EntrySource::toolkitPicture, 551}};
inline constexpr EntrySpec kMirrorEntriesByVersion[] = {
    {EntrySource::toolkitPicture, 33},
    {EntrySource::toolkitPicture, 30},
    {EntrySource::toolkitPicture, 29},
    {EntrySource::toolkitPicture, 551, true, EntrySource::ownPicture, 600}};
inline constexpr EntrySpec kDirectionEntries[] = {{EntrySource::text, 171}, {EntrySource::text, 172}};

inline constexpr EntrySpec kLightingEntries[] = {
    {EntrySource::text, 182}, {EntrySource::text, 183}, {EntrySource::text, 184}};
// Centre, then the eight positions around the frame.
inline constexpr EntrySpec kPositionEntries[] = {
    {EntrySource::toolkitPicture, 33}, {EntrySource::toolkitPicture, 21}, {EntrySource::toolkitPicture, 22},
    {EntrySource::toolkitPicture, 23}, {EntrySource::toolkitPicture, 24}, {EntrySource::toolkitPicture, 25},
    {EntrySource::toolkitPicture, 26}, {EntrySource::toolkitPicture, 27}, {EntrySource::toolkitPicture, 28}};
inline constexpr EntrySpec kBackgroundEntries[] = {
    {EntrySource::text, 194}, {EntrySource::text, 195}, {EntrySource::text, 196}};
inline constexpr EntrySpec kTwoBackgroundEntries[] = {{EntrySource::text, 194}, {EntrySource::text, 195}};

// Scene panel rows.
inline constexpr PanelRow kSceneRow{RowKind::popup, Setting::sceneNumber, 150, 0x61, EntryListId::scenes};
inline constexpr PanelRow kMirrorRow{RowKind::popup, Setting::mirrorMode, 160, 0x6D, EntryListId::mirror};
inline constexpr PanelRow kDirectionRow{RowKind::popup, Setting::reverse, 170, 0x64, EntryListId::direction};
inline constexpr PanelRow kSecondSceneRow{RowKind::popup, Setting::secondSceneNumber, 150, 0x73, EntryListId::scenes};
inline constexpr PanelRow kSecondMirrorRow{RowKind::popup, Setting::secondMirrorMode, 160, 0x6E, EntryListId::mirror};

// Lighting and background panel rows.
inline constexpr PanelRow kLightingRow{RowKind::popup, Setting::lightingMode, 181, 0x73, EntryListId::lighting};
inline constexpr PanelRow kPositionRow{RowKind::popup,      Setting::lightPosition, 185, 0x70, EntryListId::position,
                                       ColourWidth::narrow, EnableWhen::notZero};
constexpr PanelRow lightColourRow(ColourWidth width) {
    return {RowKind::colourButton, Setting::lightColour, 186, 0x6C, EntryListId::count, width, EnableWhen::notZero};
}
constexpr PanelRow surfaceColourRow(ColourWidth width) {
    return {RowKind::colourButton, Setting::surfaceColour, 188, 0x6F, EntryListId::count, width};
}
inline constexpr PanelRow kIntensityRow{RowKind::slider,     Setting::lightIntensity,   187, 0x6D, EntryListId::count,
                                        ColourWidth::narrow, EnableWhen::notZeroNorOne, 0,   100,  997};
inline constexpr PanelRow kBackgroundRow{RowKind::popup, Setting::backgroundMode, 193, 0x62, EntryListId::background};
inline constexpr PanelRow kSourceRow{RowKind::sourceButton, Setting::backgroundMode, 197, 0x63};

} // namespace vyn::panel_rows
