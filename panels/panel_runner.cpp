/*
 * Shows a settings window described by a table of rows and entry lists, and edits the caller's
 * settings block in place while the window is open. A run loads its resources, allocates the
 * lists, opens the window, builds the elements and then handles messages until the user confirms
 * or cancels. Element events write straight into the block through the operator's offset table, so
 * cancelling copies back a backup taken before the loop. The block and the backup are file-level
 * state shared by the whole run, which means one panel at a time.
 */
#include "panels/panel_runner.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "host/hostgui.h"
#include "host/hostlist.h"
#include "host/hostmain.h"
#include "host/hostmsgq.h"
#include "host/hostop.h"
#include "host/hostreq.h"
#include "host/hostres.h"
#include "host/hosttex.h"
#include "ops/variant.h"

namespace vyn::panels {
namespace {

// The settings block the panel edits in place, as the shell hands it over.
std::span<unsigned char> editedBlock;

// The result can be kAbsent when the operator's layout lacks the setting, so callers must test it
// before adding it to a pointer.
int offsetOf(Setting field) { return thisOperator().settings.offsets[static_cast<int>(field)]; }

// An absent setting reads as 0. The copy by memcpy works for a byte block of any alignment, which
// a cast to uint32_t* would not.
uint32_t readSetting(Setting field) {
    const int offset = offsetOf(field);
    uint32_t value = 0;
    if (offset != kAbsent) std::memcpy(&value, editedBlock.data() + offset, sizeof value);
    return value;
}

// Writing an absent setting does nothing. A present offset must leave 4 bytes inside the block, as
// no range is checked here.
void writeSetting(Setting field, uint32_t value) {
    const int offset = offsetOf(field);
    if (offset != kAbsent) std::memcpy(editedBlock.data() + offset, &value, sizeof value);
}

void* texturePrefs() {
    const int offset = offsetOf(Setting::texturePrefs);
    return offset != kAbsent ? editedBlock.data() + offset : nullptr;
}

constexpr const char* kResourceGroup = "vyn_ops";
// Both columns end at the same x: 178 + 236 = 414 and 8 + 406 = 414, which leaves a margin of 8 in
// the 422-wide window.
constexpr uint16_t kWindowWidth = 422;
constexpr uint16_t kControlX = 178;
constexpr uint16_t kControlWidth = 236;
constexpr uint16_t kWideX = 8;
constexpr uint16_t kWideWidth = 406;
constexpr uint16_t kNarrowWidth = 66;
constexpr uint32_t kRequestFlags = 0x0010001Eu;
constexpr int kGroupAreaStyle = 64;
constexpr uint32_t kSliderStyle = 0x00120000u;
constexpr int16_t kPreviewCaption = 189;
constexpr uint32_t kPreviewShortcut = 0xE010u;
constexpr int kQueueLength = 10;
constexpr int kTextureTypes = 15;
constexpr std::size_t kMaxRows = 16;
constexpr std::size_t kMaxEntries = 32;

// A replacement must return memory that std::free accepts, and zeroed like calloc's, since just
// the content and kind of a node are filled in here.
EntryAllocator entryAllocator = std::calloc;

// A copy of the settings block taken just before the message loop.
alignas(4) unsigned char settingsBackup[kMaxSettingsBlock];

// The font height plus what a control adds, asked of the host each time.
uint16_t lineHeight() {
    const uint16_t font = hgGetFontHeightMonitor(hgGetDefaultMonitor());
    return static_cast<uint16_t>(font + hgGetAddHeight());
}

// A row is 4 taller than its element, which makes the gap between rows. With a line height of 20
// the step is 28 and an element is 24 high.
uint16_t rowStep() { return static_cast<uint16_t>(lineHeight() + 8); }
uint16_t elementHeight() { return static_cast<uint16_t>(lineHeight() + 4); }
uint16_t rowTop(std::size_t k) { return static_cast<uint16_t>(8 + k * rowStep()); }
// For 3 rows and a line height of 20 the window is 146 high. The upper area takes 96, the lower
// one starts at 106 and is 40 high, so it ends exactly at 146. The preview button runs from 114 to
// 138 inside it. A change to one of these formulas needs the others checked.
uint16_t windowHeight(std::size_t n) { return static_cast<uint16_t>((n + 1) * lineHeight() + 8 * n + 42); }
uint16_t upperHeight(std::size_t n) { return static_cast<uint16_t>(n * rowStep() + 12); }
uint16_t lowerTop(std::size_t n) { return static_cast<uint16_t>(n * rowStep() + 22); }
uint16_t lowerHeight() { return static_cast<uint16_t>(lineHeight() + 20); }
uint16_t previewTop(std::size_t n) { return static_cast<uint16_t>(n * rowStep() + 30); }

bool enabledFor(EnableWhen rule, uint32_t value) {
    switch (rule) {
    case EnableWhen::notZero: return value != 0;
    case EnableWhen::notZeroNorOne: return value != 0 && value != 1;
    case EnableWhen::always: break;
    }
    return true;
}

// One panel run: what it obtained from the host and what it built.
class PanelRun {
public:
    // Both members are references, so the spec and the operator's panel table must outlive the
    // run.
    explicit PanelRun(const PanelSpec& spec) : spec_(spec), panels_(*thisOperator().panels) {}

    // The strings and pictures are freed last, after the window is closed, because elements and
    // list entries were built from pointers into them.
    void run() {
        strings_ = resLoadStrings(kResourceGroup);
        if (spec_.loadsOwnPictures) pictures_ = resLoadImages(kResourceGroup);
        if (spec_.rows.size() <= kMaxRows && allocateLists()) {
            if (openWindow()) {
                buildAndLoop();
                closeWindow();
            } else {
                // Without a window no list has reached the host, so the run must free them itself.
                freeUnusedLists();
            }
        }
        if (pictures_) resFreeImages(pictures_);
        resFreeStrings(strings_);
    }

private:
    // One slot per list id. The count covers the nodes allocated so far, not the number the spec
    // asks for.
    struct BuiltList {
        EntryList* header = nullptr;
        std::array<EntryNode*, kMaxEntries> nodes{};
        std::size_t count = 0;
        bool handedOver = false; // initialised by the host: its release frees it
    };

    const char* text(int number) { return resGetString(strings_, number); }

    // All the memory of the entry lists, before anything is shown: without
    // it the run shows nothing at all.
    bool allocateLists() {
        for (const EntryListSpec& spec : spec_.lists) {
            BuiltList& list = lists_[static_cast<std::size_t>(spec.id)];
            // A header already present means the same id came twice; going on would overwrite it
            // and lose its memory.
            if (spec.entries.size() > kMaxEntries || list.header) return failAllocation();
            list.header = static_cast<EntryList*>(entryAllocator(1, sizeof(EntryList)));
            if (!list.header) return failAllocation();
            for (std::size_t i = 0; i < spec.entries.size(); ++i) {
                list.nodes[i] = static_cast<EntryNode*>(entryAllocator(1, sizeof(EntryNode)));
                if (!list.nodes[i]) return failAllocation();
                // Counting after each success lets a failure free exactly what exists: if the
                // third node fails, count is 2 and nodes 0 and 1 are freed.
                list.count = i + 1;
            }
        }
        return true;
    }

    // Drops the lists finished earlier as well as the one in progress, so a failed run leaves no
    // list memory behind.
    bool failAllocation() {
        freeUnusedLists();
        return false;
    }

    // Frees what the host was never given.
    void freeUnusedLists() {
        for (BuiltList& list : lists_) {
            if (list.handedOver) continue;
            for (std::size_t i = 0; i < list.count; ++i) std::free(list.nodes[i]);
            std::free(list.header);
            // Clearing the slot makes a second call harmless, as freeing null pointers does
            // nothing.
            list = BuiltList{};
        }
    }

    bool openWindow() {
        request_.zero4 = 0;
        request_.width = kWindowWidth;
        request_.height = windowHeight(spec_.rows.size());
        request_.title = text(spec_.title);
        request_.queue = msgQCreate(kQueueLength, sizeof(PanelMessage), 0);
        request_.flags = kRequestFlags;
        request_.zero24 = 0;
        request_.zero28 = 0;
        request_.zero32 = 0;
        // A result of 0 means the host has filled in the request; its window and its confirm and
        // cancel buttons are read from it later.
        if (hreqCreateRequest(&request_) != 0) return false;
        window_ = request_.window;
        return true;
    }

    void buildAndLoop() {
        const std::size_t n = spec_.rows.size();
        const uint16_t upper = upperHeight(n);
        upperArea_ = hgCreatePanel(window_, 0, 0, kWindowWidth, upper, kGroupAreaStyle, 0, 0);
        const uint16_t lowerY = lowerTop(n);
        const uint16_t lower = lowerHeight();
        lowerArea_ = hgCreatePanel(window_, 0, lowerY, kWindowWidth, lower, kGroupAreaStyle, 0, 0);
        // The lists must be built before the rows, because a popup is created with its list
        // header.
        buildLists();
        for (std::size_t k = 0; k < n; ++k) elements_[k] = addRow(spec_.rows[k], k);
        const uint16_t previewY = previewTop(n);
        const uint16_t previewHeight = elementHeight();
        preview_ = hgAddTextButton(window_, kWideX, previewY, kWideWidth, previewHeight, text(kPreviewCaption), 0, 0);
        // This needs the element ids stored by the loop above.
        if (spec_.hasEnablingRule) applyEnablingRule(false);
        for (std::size_t k = 0; k < n; ++k)
            hgChangeElement(window_, elements_[k], HG_TAG_SHORTCUT, spec_.rows[k].shortcut, 0);
        hgChangeElement(window_, preview_, HG_TAG_SHORTCUT, kPreviewShortcut, 0);

        const std::size_t blockSize = editedBlock.size();
        // The whole block is saved, so a cancel also undoes changes made by the colour, texture
        // and scene requesters. The size fits because runPanel refuses larger blocks.
        std::memcpy(settingsBackup, editedBlock.data(), blockSize);
        if (!messageLoop()) std::memcpy(editedBlock.data(), settingsBackup, blockSize);
    }

    void closeWindow() {
        for (const EntryListSpec& spec : spec_.lists) {
            BuiltList& list = lists_[static_cast<std::size_t>(spec.id)];
            // The release frees the header and its nodes; the slot is cleared next so that
            // freeUnusedLists does not free them again.
            if (list.handedOver) hostListRelease(list.header);
            list = BuiltList{};
        }
        freeUnusedLists();
        if (upperArea_) hgRemovePanel(upperArea_);
        if (lowerArea_) hgRemovePanel(lowerArea_);
        hreqDeleteRequest(&request_);
    }

    // Whether version-dependent elements take their new form; the host is
    // asked once per run, when the first such element is built.
    bool newHost() {
        if (!versionAsked_) {
            versionAsked_ = true;
            newHost_ = mainVersion(-1) >= panels_.newHostVersion;
        }
        return newHost_;
    }

    // Sets the kind along with the content, as the two must agree. Pictures come from the host's
    // own resource or from the one loaded for this run, which is null unless the spec asks for it.
    const void* entryContent(EntrySource source, int number, uint32_t& kind) {
        switch (source) {
        case EntrySource::text: kind = ENTRY_KIND_TEXT; return text(number);
        case EntrySource::toolkitPicture: kind = ENTRY_KIND_PICTURE; return resGetImage(hgGetGuiResource(), number);
        case EntrySource::ownPicture: kind = ENTRY_KIND_PICTURE; return resGetImage(pictures_, number);
        }
        kind = 0;
        return nullptr;
    }

    void buildLists() {
        for (const EntryListSpec& spec : spec_.lists) {
            BuiltList& list = lists_[static_cast<std::size_t>(spec.id)];
            for (std::size_t i = 0; i < spec.entries.size(); ++i) {
                const EntrySpec& entry = spec.entries[i];
                // The version is asked for last, so panels with a newHostVersion of 0 never
                // trigger the query here.
                const bool older = entry.versionDependent && panels_.newHostVersion != 0 && !newHost();
                EntryNode& node = *list.nodes[i];
                node.content = older ? entryContent(entry.olderSource, entry.olderNumber, node.kind)
                                     : entryContent(entry.source, entry.number, node.kind);
            }
            hostListInit(list.header);
            // Set before the nodes are appended: from here on the host's release owns them, and
            // freeing them here too would be a double free.
            list.handedOver = true;
            for (std::size_t i = 0; i < list.count; ++i) hostListAppend(list.header, list.nodes[i]);
        }
    }

    uint32_t addRow(const PanelRow& row, std::size_t k) {
        const uint16_t y = rowTop(k);
        const uint16_t h = elementHeight();
        switch (row.kind) {
        case RowKind::popup: {
            EntryList* list =
                row.list < EntryListId::count ? lists_[static_cast<std::size_t>(row.list)].header : nullptr;
            // The popup gets the low 16 bits of the setting, so a stored 0x00010002 selects 2.
            const uint32_t current = readSetting(row.setting) & 0xFFFFu;
            return hgAddPopup(window_, kControlX, y, kControlWidth, h, list, current, text(row.caption), 0, 0);
        }
        case RowKind::slider: {
            const char* caption = text(row.caption);
            const char* valueText = text(row.valueText);
            return hgAddSlider(window_, kControlX, y, kControlWidth, h, row.sliderMinimum, row.sliderMaximum,
                               static_cast<int>(readSetting(row.setting)), caption, valueText, kSliderStyle, 0);
        }
        case RowKind::colourButton: {
            // A row marked narrowOnNewHost is also narrow when newHostVersion is 0, again without
            // asking the host.
            const bool narrow = row.width == ColourWidth::narrow || (row.width == ColourWidth::narrowOnNewHost &&
                                                                     (panels_.newHostVersion == 0 || newHost()));
            return hgAddPaletteButton(window_, narrow ? kControlX : kWideX, y, narrow ? kNarrowWidth : kWideWidth, h,
                                      text(row.caption), readSetting(row.setting), 0, 0);
        }
        case RowKind::sourceButton: return hgAddTextButton(window_, kWideX, y, kWideWidth, h, text(row.caption), 0, 0);
        }
        return 0;
    }

    // On opening only disables (every element starts enabled); after a
    // change of the enabling setting enables and disables in full.
    void applyEnablingRule(bool full) {
        const uint32_t value = readSetting(spec_.enablingSetting);
        for (std::size_t k = 0; k < spec_.rows.size(); ++k) {
            const EnableWhen rule = spec_.rows[k].enable;
            if (rule == EnableWhen::always) continue;
            // With a value of 1, a notZero row stays enabled while a notZeroNorOne row is
            // disabled.
            if (!enabledFor(rule, value)) hgDisableElement(window_, elements_[k]);
            else if (full) hgEnableElement(window_, elements_[k]);
        }
    }

    // True to keep the edits, false to restore.
    bool messageLoop() {
        for (;;) {
            PanelMessage message{};
            hgMsgQReceive(&message, -1);
            switch (message.kind) {
            case PANEL_MESSAGE_CANCEL: return false;
            case PANEL_MESSAGE_CONFIRM: return true;
            case PANEL_MESSAGE_ELEMENT:
                // The confirm and cancel buttons belong to the request, not to the rows, so they
                // are tested before the event is matched to a row.
                if (message.element == request_.confirmButton) return true;
                if (message.element == request_.cancelButton) return false;
                elementEvent(message.element, message.value);
                break;
            default: break;
            }
        }
    }

    void elementEvent(uint32_t element, uint32_t value) {
        for (std::size_t k = 0; k < spec_.rows.size(); ++k) {
            if (element != elements_[k]) continue;
            const PanelRow& row = spec_.rows[k];
            switch (row.kind) {
            case RowKind::popup:
            case RowKind::slider:
                writeSetting(row.setting, value);
                // Runs after the write, since the rule reads the new value back from the block.
                if (spec_.hasEnablingRule && row.setting == spec_.enablingSetting) applyEnablingRule(true);
                break;
            case RowKind::colourButton: colourRequester(row.setting, element); break;
            case RowKind::sourceButton: sourceRequester(); break;
            }
            return;
        }
        // Reached when no row matched. A preview result of -1 is answered with a beep and the
        // window stays open.
        if (element == preview_ && opPreview(0) == -1) hgPointerBeep();
    }

    void colourRequester(Setting setting, uint32_t button) {
        PaletteRecord palette{};
        palette.colour = readSetting(setting);
        // Two conditions guard the setting: the requester must return 0 and its status must be 1;
        // otherwise the old colour stays.
        if (hreqPaletteRequest(&palette) != 0 || palette.status != 1) return;
        writeSetting(setting, palette.colour);
        // A button of 0 means the call came from the source button, which has no colour field to
        // refresh.
        if (button != 0) hgChangeElement(window_, button, HG_TAG_COLOUR, palette.colour, 1);
    }

    void sourceRequester() {
        // An operator without a background mode reads 0 here and gets the colour requester.
        const uint32_t mode = readSetting(Setting::backgroundMode);
        if (mode == 0) return colourRequester(Setting::backgroundColour, 0);
        if (mode == 1 || panels_.source == SourceRule::colourOrTexture) return textureRequester();
        const uint32_t scene = mainSelectSceneRequester(0);
        // A scene of 0 leaves the stored one as it was.
        if (scene != 0) writeSetting(Setting::backgroundScene, scene);
    }

    void textureRequester() {
        void* prefs = texturePrefs();
        if (!prefs) return;
        void* request = txAllocRequest(0);
        if (!request) return;
        txSetPrefs(request, prefs);
        txSetTypes(request, kTextureTypes);
        // The choice is copied into the settings block itself, and only after a status of 1. The
        // request is freed on either outcome.
        if (txRequest(request, 0) == 0 && txGetStatus(request) == 1) txGetPrefs(request, prefs, TEXTURE_PREFS_SIZE);
        txFreeRequest(request);
    }

    const PanelSpec& spec_;
    const PanelVariant& panels_;
    void* strings_ = nullptr;
    void* pictures_ = nullptr;
    RequestRecord request_{};
    void* window_ = nullptr;
    void* upperArea_ = nullptr;
    void* lowerArea_ = nullptr;
    std::array<BuiltList, kEntryListCount> lists_{};
    std::array<uint32_t, kMaxRows> elements_{};
    uint32_t preview_ = 0;
    bool versionAsked_ = false;
    bool newHost_ = true;
};

} // namespace

void runPanel(const PanelSpec& spec, std::span<unsigned char> settings) {
    // The backup buffer holds kMaxSettingsBlock bytes, so a larger block is refused before
    // anything is shown.
    if (settings.size() > kMaxSettingsBlock) return;
    editedBlock = settings;
    PanelRun(spec).run();
    // Cleared so that no pointer to the caller's memory remains after the run.
    editedBlock = {};
}

void runScenePanel(std::span<unsigned char> settings) { runPanel(thisOperator().panels->scenePanel, settings); }
void runLightingPanel(std::span<unsigned char> settings) { runPanel(thisOperator().panels->lightingPanel, settings); }

// Passing null brings back std::calloc.
void setEntryAllocator(EntryAllocator allocator) { entryAllocator = allocator ? allocator : std::calloc; }

} // namespace vyn::panels
