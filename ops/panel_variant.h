// panel_variant.h - what one operator's two settings panels show, as data.
//
// The panel runner (panels/panel_runner.h) builds every panel from one
// PanelSpec: the entry lists of its popups, its rows from top to bottom and
// the host-version rules. Each operator's PanelVariant is a row of the
// variant table (ops/variants.cpp) beside the rest of its description; the
// runner reads it and never asks which operator it runs in.
#pragma once

#include <cstdint>
#include <span>

namespace vyn {

enum class Setting : int; // ops/variant.h

// Where a popup entry comes from.
enum class EntrySource : uint8_t {
    text,           // a text of the "vyn_ops" table: a text entry
    toolkitPicture, // a picture of the toolkit's own group: a picture entry
    ownPicture,     // a picture of the "vyn_ops" picture group: a picture entry
};

struct EntrySpec {
    EntrySource source;
    int16_t number;
    // What the entry is with a host older than PanelVariant::newHostVersion
    // (only asked for when versionDependent is set).
    bool versionDependent = false;
    EntrySource olderSource = EntrySource::text;
    int16_t olderNumber = 0;
};

// The entry lists a panel can build; a row names the one it shows, and two
// rows may share one.
enum class EntryListId : uint8_t { scenes, mirror, direction, lighting, position, background, count };
inline constexpr int kEntryListCount = static_cast<int>(EntryListId::count);

struct EntryListSpec {
    EntryListId id;
    std::span<const EntrySpec> entries; // in index order
};

enum class RowKind : uint8_t {
    popup,        // an entry list in the control column; edits the index
    slider,       // in the control column; edits the value
    colourButton, // a palette button; runs the colour requester on its setting
    sourceButton, // a wide text button; runs the background's own requester
};

// Where a colour button sits.
enum class ColourWidth : uint8_t {
    narrow,          // x 178, width 66
    wide,            // x 8, width 406
    narrowOnNewHost, // narrow from PanelVariant::newHostVersion on, wide before
};

// When a row is usable, by the value v of the panel's enabling setting.
enum class EnableWhen : uint8_t {
    always,
    notZero,       // v != 0
    notZeroNorOne, // v != 0 and v != 1
};

struct PanelRow {
    RowKind kind;
    Setting setting;                         // what the row edits (not read for a source button)
    int16_t caption;                         // text number
    uint32_t shortcut;                       // keyboard shortcut code
    EntryListId list = EntryListId::count;   // popup
    ColourWidth width = ColourWidth::narrow; // colour button
    EnableWhen enable = EnableWhen::always;
    int sliderMinimum = 0; // slider
    int sliderMaximum = 0;
    int16_t valueText = 0; // slider: text number of its value text
};

// What the source button opens, by the value b of the background mode.
enum class SourceRule : uint8_t {
    colourTextureOrScene, // 0 colour requester, 1 texture requester, other scene requester
    colourOrTexture,      // 0 colour requester, other texture requester
};

struct PanelSpec {
    int16_t title;                        // text number of the window title
    bool loadsOwnPictures;                // loads the "vyn_ops" picture group
    std::span<const EntryListSpec> lists; // built in this order
    std::span<const PanelRow> rows;       // row 0 at the top
    bool hasEnablingRule = false;
    Setting enablingSetting{}; // with hasEnablingRule: whose value decides
};

struct PanelVariant {
    PanelSpec scenePanel;    // sub-command 0
    PanelSpec lightingPanel; // sub-command 1
    // From this host version on, version-dependent entries and colour
    // buttons take their new form; 0: this operator has none and never asks
    // the host's version.
    int newHostVersion;
    SourceRule source;
};

} // namespace vyn
