// gui.cpp - the GUI toolkit (hostgui), request windows and requesters
// (hostreq), message queues (hostmsgq) and the scene requester (hostmain).
//
// The host keeps every handle itself: a request window, a group area and a
// queue are host objects known by address, an element is a 32-bit number
// counted up from kFirstElement. What a user would decide comes from the
// attached GuiDriver; every call is reported to it first (GuiCall).
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "host/hostgui.h"
#include "host/hostmain.h"
#include "host/hostmsgq.h"
#include "host/hostreq.h"
#include "hostsim/internal.h"

namespace hostsim {
namespace {

// Font height reported while no driver is attached; an attached driver's own fontHeight answer
// takes precedence.
constexpr uint16_t kFontHeight = 13;
constexpr uint16_t kAddHeight = 6;
// 65537 in decimal, so the first three elements get 65537, 65538 and 65539, and 0 is not among the
// early handles.
constexpr uint32_t kFirstElement = 0x00010001u;
// Result of hreqCreateRequest for a null record or a missing driver. Callers test for 0, so any
// non-zero value means that no window exists.
constexpr int kNoWindow = 1;
// Returned when a requester could not ask anybody. The caller's record is then unchanged, so its
// output fields hold whatever the operator put there.
constexpr int kRequesterDidNotRun = -1;
// Upper bound for walking a popup list. A list whose links form a ring still ends after 256
// entries; longer lists are cut there.
constexpr size_t kMaxListedEntries = 256;

// The address of this object is the window handle. It stays fixed on the heap while the owning
// pointer moves into the map.
struct Window {
    uint32_t confirm = 0;
    uint32_t cancel = 0;
};
// Carries no state: only its address counts, as the handle that hgCreatePanel returns and
// hgRemovePanel takes back.
struct Panel {
    int unused = 0;
};
// Keeps just the requested dimensions. No messages are stored here, because hgMsgQReceive takes
// them straight from the driver.
struct Queue {
    int count = 0;
    int size = 0;
};
struct Monitor {
    int unused = 0;
};

// The owning maps are keyed by the address of the object they own. A handle from an operator is
// therefore only looked up and never dereferenced, so a stale or foreign one can be detected.
struct GuiState {
    GuiDriver* driver = nullptr;
    // Readable names for handles in call reports. This map owns nothing, so an entry must be
    // removed when its object goes.
    std::unordered_map<const void*, std::string> names;
    std::map<std::string, int> nameCounters;
    std::map<const void*, std::unique_ptr<Window>> windows;
    std::map<const void*, std::unique_ptr<Panel>> panels;
    // Queues have no delete call, so they live until resetGui.
    std::map<const void*, std::unique_ptr<Queue>> queues;
    uint32_t nextElement = kFirstElement;
};

// Built on first use, so it is ready even for a call made during static initialisation. resetGui
// assigns to this same object, which keeps the reference valid.
GuiState& state() {
    // Never destroyed: an operator may call the host while the process ends.
    static GuiState& gui = *new GuiState;
    return gui;
}

Monitor& monitor() {
    static Monitor theMonitor;
    return theMonitor;
}

// Numbers are not handed out again when a window closes; the count starts over only with resetGui.
uint32_t newElement() { return state().nextElement++; }

// Turns null into an empty text, since a std::string must not be built from a null pointer. Use
// textArg where the two must stay distinct.
std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

// The entries of a popup list, each as GuiCall shows it.
std::vector<std::string> entriesOf(const EntryList* list) {
    std::vector<std::string> entries;
    if (!list) return entries;
    const EntryNode* node = list->head;
    // The number of collected entries doubles as the step counter, because each node adds exactly
    // one.
    while (node && entries.size() < kMaxListedEntries) {
        entries.push_back(detail::entryArg(node));
        node = node->next;
    }
    return entries;
}

// A missing list gives null and an empty one gives []. The text starts with one character, so a
// size above 1 means an entry is already there and a comma is due: two entries give [text "A",
// text "B"].
std::string listArg(const EntryList* list) {
    if (!list) return "null";
    std::string text = "[";
    for (const std::string& entry : entriesOf(list)) text += (text.size() > 1 ? ", " : "") + entry;
    return text + "]";
}

// Takes a new number but does not tell the driver yet. The caller can first add entries, a colour
// or a range, then pass the complete record to announce.
ElementInfo element(ElementKind kind, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const char* caption) {
    ElementInfo info;
    info.handle = newElement();
    info.kind = kind;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    info.caption = textOf(caption);
    return info;
}

// The handle is returned with or without a driver, so operators get valid element numbers either
// way.
uint32_t announce(const ElementInfo& info) {
    if (state().driver) state().driver->elementAdded(info);
    return info.handle;
}

std::vector<std::string> geometryArgs(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return {detail::pointerArg(window), detail::numberArg(x), detail::numberArg(y), detail::numberArg(w),
            detail::numberArg(h)};
}

// Shared removal for windows and panels. Null is ignored, while an unknown or already removed
// handle is recorded as a fault and changes nothing else. Callers report the call beforehand,
// because afterwards the handle's name is gone and would show as unknown.
template <typename T>
void release(std::map<const void*, std::unique_ptr<T>>& owned, const void* handle, const char* what) {
    if (!handle) return;
    // Erasing destroys the object, so from here on the handle serves only as a map key.
    if (owned.erase(handle) == 0) {
        detail::addFault(std::string(what) + " of a handle the host did not give (or removed already)");
        return;
    }
    detail::forgetHandle(handle);
}

} // namespace

// Gives hreqDeleteRequest(window1) for one argument and hgGetAddHeight() for none.
std::string GuiCall::text() const {
    std::string line = name + "(";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i];
    return line + ")";
}

// The braces value-initialise the message, so fields not set below hold no leftover memory
// contents.
PanelMessage makePanelMessage(uint16_t kind, uint32_t element, uint32_t value) {
    PanelMessage message{};
    message.kind = kind;
    message.element = element;
    message.value = value;
    return message;
}

// The driver is borrowed, not owned: it must outlive its attachment. Null detaches it, after which
// the calls fall back to their fixed answers.
void setGuiDriver(GuiDriver* driver) { state().driver = driver; }
GuiDriver* guiDriver() { return state().driver; }
int openWindows() { return detail::openWindowCount(); }
int livePanels() { return detail::livePanelCount(); }
int liveResourceTables() { return detail::liveTableCount(); }
int liveTextureRequests() { return detail::liveTextureRequestCount(); }

namespace detail {

bool guiCallsWanted() { return state().driver != nullptr; }

// Runs the driver's callback at once, before the calling function goes on. The arguments have
// already been built by then, even when nobody is attached.
void reportCall(const char* name, std::vector<std::string> args) {
    if (state().driver) state().driver->called(GuiCall{name, std::move(args)});
}

// The quotes keep a text that reads null apart from a null pointer, which is shown bare.
std::string textArg(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// The wide parameter holds both int and uint32_t values unchanged: -1 stays -1, and 0xFFFFFFFF
// becomes 4294967295.
std::string numberArg(long long value) { return std::to_string(value); }

std::string colourArg(uint32_t colour) {
    // The longest result is 0x, eight digits and the terminator, 11 bytes. The word 0xEB8080FF
    // gives 0xeb8080ff.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", colour);
    return text;
}

std::string pointerArg(const void* handle) {
    if (!handle) return "null";
    // Uses find because indexing the map would insert an empty name for every unknown handle.
    auto found = state().names.find(handle);
    return found == state().names.end() ? "unknown" : found->second;
}

// The kind decides how content is read: as characters for a text, as a handle for a picture. For
// any other kind content is not touched and only the number is shown.
std::string entryArg(const EntryNode* node) {
    if (!node) return "null";
    if (node->kind == ENTRY_KIND_TEXT) return "text " + textArg(static_cast<const char*>(node->content));
    if (node->kind == ENTRY_KIND_PICTURE) return "picture " + pointerArg(node->content);
    return "kind " + numberArg(node->kind);
}

// Assignment replaces an existing name. This matters when a new object lands at the address of an
// earlier one.
void nameHandle(const void* handle, std::string name) { state().names[handle] = std::move(name); }
void forgetHandle(const void* handle) { state().names.erase(handle); }

// A new prefix starts at 0 and is incremented before use, so the first window is window1 and the
// first panel panel1. Numbers of removed objects are not reused.
std::string newHandleName(const char* prefix) { return prefix + std::to_string(++state().nameCounters[prefix]); }

// Destroys all windows, panels and queues, so every handle given out before becomes invalid. It
// also detaches the driver and restarts element numbers and name counters.
void resetGui() { state() = GuiState{}; }

int openWindowCount() { return static_cast<int>(state().windows.size()); }
int livePanelCount() { return static_cast<int>(state().panels.size()); }

} // namespace detail
} // namespace hostsim

using namespace hostsim;
using detail::numberArg;
using detail::pointerArg;
using detail::reportCall;
using detail::textArg;

extern "C" {

void* msgQCreate(int count, int size, int flags) {
    auto queue = std::make_unique<Queue>(Queue{count, size});
    // Taken before the owning pointer is moved away; the move does not change the object's
    // address.
    void* handle = queue.get();
    detail::nameHandle(handle, detail::newHandleName("queue"));
    state().queues.emplace(handle, std::move(queue));
    reportCall("msgQCreate", {numberArg(count), numberArg(size), numberArg(flags)});
    return handle;
}

// The driver decides whether the window opens. Only after its 0 are the window and its two buttons
// created, the output fields filled and the buttons announced, in that order.
int hreqCreateRequest(RequestRecord* request) {
    // Must come before the report, which reads the record's fields. A null call is therefore not
    // reported.
    if (!request) return kNoWindow;
    reportCall("hreqCreateRequest",
               {numberArg(request->zero4), numberArg(request->width), numberArg(request->height),
                pointerArg(request->queue), detail::colourArg(request->flags), textArg(request->title),
                numberArg(request->zero24), numberArg(request->zero28), numberArg(request->zero32)});
    GuiDriver* driver = state().driver;
    if (!driver) return kNoWindow;
    const int result =
        driver->openRequest(RequestInfo{request->width, request->height, request->flags, textOf(request->title)});
    // The driver's refusal goes back unchanged. No element numbers have been used and the record's
    // output fields are untouched.
    if (result != 0) return result;
    auto window = std::make_unique<Window>();
    // Both buttons take their numbers here, confirm first, but the driver hears of them only at
    // the end. Their geometry is 0 because the operator gives no position for them.
    const ElementInfo confirm = element(ElementKind::ConfirmButton, 0, 0, 0, 0, nullptr);
    const ElementInfo cancel = element(ElementKind::CancelButton, 0, 0, 0, 0, nullptr);
    window->confirm = confirm.handle;
    window->cancel = cancel.handle;
    request->window = window.get();
    request->confirmButton = confirm.handle;
    request->cancelButton = cancel.handle;
    detail::nameHandle(window.get(), detail::newHandleName("window"));
    // Reading the address and moving the pointer in one call is sound in either order: std::move
    // is only a cast, and the transfer happens inside emplace, after both arguments are evaluated.
    state().windows.emplace(window.get(), std::move(window));
    // Announced last, so a driver that looks at the host from this callback finds the window
    // registered and the record complete.
    announce(confirm);
    announce(cancel);
    return 0;
}

void hreqDeleteRequest(RequestRecord* request) {
    if (!request) return;
    reportCall("hreqDeleteRequest", {pointerArg(request->window)});
    // Must be read before release, which erases the entry. It keeps closeRequest from reaching the
    // driver for a null or unknown window.
    const bool known = state().windows.count(request->window) != 0;
    release(state().windows, request->window, "hreqDeleteRequest");
    if (known && state().driver) state().driver->closeRequest();
}

int hreqPaletteRequest(PaletteRecord* palette) {
    if (!palette) return kRequesterDidNotRun;
    reportCall("hreqPaletteRequest",
               {numberArg(palette->zero0), numberArg(palette->zero4), detail::colourArg(palette->colour)});
    if (!state().driver) return kRequesterDidNotRun;
    const PaletteAnswer answer = state().driver->paletteRequest(palette->colour);
    // On a non-zero result the record stays as the operator filled it.
    if (answer.result == 0) {
        palette->status = answer.status;
        // The colour is both input and output, so without a choice the operator's own colour
        // survives.
        if (answer.status == 1) palette->colour = answer.colour;
    }
    return answer.result;
}

int hreqArchivesRequest(ArchiveRecord* archive) {
    if (!archive) return kRequesterDidNotRun;
    reportCall("hreqArchivesRequest", {textArg(archive->title)});
    if (!state().driver) return kRequesterDidNotRun;
    const ArchiveAnswer answer = state().driver->archivesRequest(textOf(archive->title));
    // The action is written only when the requester ran; otherwise the field keeps its earlier
    // value.
    if (answer.result == 0) archive->action = answer.action;
    return answer.result;
}

int hreqFileRequest(FileRecord* file) {
    if (!file) return kRequesterDidNotRun;
    // The contents of the two buffers are left out of the report, since they need not hold a
    // terminated text at this point.
    reportCall("hreqFileRequest",
               {numberArg(file->zero0), textArg(file->directory), numberArg(file->zero8), numberArg(file->mode),
                numberArg(file->pathSize), numberArg(file->secondSize), numberArg(file->status)});
    if (!state().driver) return kRequesterDidNotRun;
    const FileAnswer answer = state().driver->fileRequest(textOf(file->directory), file->mode);
    if (answer.result != 0) return answer.result;
    file->status = answer.status;
    // The size check also protects the subtraction below, which would wrap around for a size of 0.
    if (answer.status == 1 && file->path && file->pathSize > 0) {
        // Leaves one byte for the terminator. With a size of 256, a path of 300 bytes is cut to
        // its first 255 and the NUL goes to index 255.
        const size_t length = std::min(answer.path.size(), static_cast<size_t>(file->pathSize) - 1);
        std::memcpy(file->path, answer.path.data(), length);
        file->path[length] = '\0';
    }
    return 0;
}

void* hgGetDefaultMonitor(void) {
    reportCall("hgGetDefaultMonitor", {});
    // Named on every call, because resetGui drops all names while the monitor object itself lives
    // on.
    detail::nameHandle(&monitor(), "monitor");
    return &monitor();
}

// The handle is used only for the report; the height does not depend on it.
uint16_t hgGetFontHeightMonitor(void* monitorHandle) {
    reportCall("hgGetFontHeightMonitor", {pointerArg(monitorHandle)});
    return state().driver ? state().driver->fontHeight() : kFontHeight;
}

uint16_t hgGetAddHeight(void) {
    reportCall("hgGetAddHeight", {});
    return state().driver ? state().driver->addHeight() : kAddHeight;
}

void* hgCreatePanel(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int style, int a, int b) {
    auto args = geometryArgs(window, x, y, w, h);
    args.insert(args.end(), {numberArg(style), numberArg(a), numberArg(b)});
    reportCall("hgCreatePanel", std::move(args));
    // A driver can refuse the panel, which gives the operator null. Without a driver the panel is
    // created.
    if (state().driver && !state().driver->panelAvailable()) return nullptr;
    auto panel = std::make_unique<Panel>();
    void* handle = panel.get();
    detail::nameHandle(handle, detail::newHandleName("panel"));
    state().panels.emplace(handle, std::move(panel));
    return handle;
}

void hgRemovePanel(void* panel) {
    reportCall("hgRemovePanel", {pointerArg(panel)});
    release(state().panels, panel, "hgRemovePanel");
}

// The entries are copied as text for the driver, so its record does not depend on the operator's
// nodes, which may be released later. The current position is passed on without a check against
// the list.
uint32_t hgAddPopup(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, EntryList* list, uint32_t current,
                    const char* caption, int a, int b) {
    auto args = geometryArgs(window, x, y, w, h);
    args.insert(args.end(), {listArg(list), numberArg(current), textArg(caption), numberArg(a), numberArg(b)});
    reportCall("hgAddPopup", std::move(args));
    ElementInfo info = element(ElementKind::Popup, x, y, w, h, caption);
    info.entries = entriesOf(list);
    info.current = current;
    return announce(info);
}

uint32_t hgAddTextButton(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const char* caption, int a,
                         int b) {
    auto args = geometryArgs(window, x, y, w, h);
    args.insert(args.end(), {textArg(caption), numberArg(a), numberArg(b)});
    reportCall("hgAddTextButton", std::move(args));
    return announce(element(ElementKind::TextButton, x, y, w, h, caption));
}

uint32_t hgAddPaletteButton(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const char* caption,
                            uint32_t colour, int a, int b) {
    auto args = geometryArgs(window, x, y, w, h);
    args.insert(args.end(), {textArg(caption), detail::colourArg(colour), numberArg(a), numberArg(b)});
    reportCall("hgAddPaletteButton", std::move(args));
    ElementInfo info = element(ElementKind::PaletteButton, x, y, w, h, caption);
    info.colour = colour;
    return announce(info);
}

// The value is not clamped to the range. The value text and the style appear in the call report
// only, not in the element's record.
uint32_t hgAddSlider(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int minimum, int maximum, int value,
                     const char* caption, const char* valueText, uint32_t style, int a) {
    auto args = geometryArgs(window, x, y, w, h);
    args.insert(args.end(), {numberArg(minimum), numberArg(maximum), numberArg(value), textArg(caption),
                             textArg(valueText), detail::colourArg(style), numberArg(a)});
    reportCall("hgAddSlider", std::move(args));
    ElementInfo info = element(ElementKind::Slider, x, y, w, h, caption);
    info.minimum = minimum;
    info.maximum = maximum;
    info.value = value;
    return announce(info);
}

// The tag chooses how the value is reported: a colour as eight hex digits, anything else in
// decimal. The driver receives the raw value in both cases, and the element number is passed on
// without a lookup.
void hgChangeElement(void* window, uint32_t element, int tag, uintptr_t value, int last) {
    const std::string valueText = tag == HG_TAG_COLOUR ? detail::colourArg(static_cast<uint32_t>(value))
                                                       : numberArg(static_cast<long long>(value));
    reportCall("hgChangeElement", {pointerArg(window), numberArg(element), numberArg(tag), valueText, numberArg(last)});
    if (state().driver) state().driver->elementChanged(element, tag, value);
}

void hgEnableElement(void* window, uint32_t element) {
    reportCall("hgEnableElement", {pointerArg(window), numberArg(element)});
    if (state().driver) state().driver->elementEnabled(element, true);
}

// Shares one driver callback with hgEnableElement, told apart by the final flag.
void hgDisableElement(void* window, uint32_t element) {
    reportCall("hgDisableElement", {pointerArg(window), numberArg(element)});
    if (state().driver) state().driver->elementEnabled(element, false);
}

// Without a driver each receive delivers a cancel message, so a message loop that leaves on cancel
// ends instead of waiting for input that cannot come. Only a null message gives -1.
int hgMsgQReceive(PanelMessage* message, int timeout) {
    reportCall("hgMsgQReceive", {numberArg(timeout)});
    if (!message) return -1;
    *message = state().driver ? state().driver->receive(timeout) : makePanelMessage(PANEL_MESSAGE_CANCEL);
    return 0;
}

void hgPointerBeep(void) {
    reportCall("hgPointerBeep", {});
    if (state().driver) state().driver->beep();
}

uint32_t mainSelectSceneRequester(int flags) {
    reportCall("mainSelectSceneRequester", {numberArg(flags)});
    // With no driver the answer is 0, the same as a user who picks nothing.
    return state().driver ? state().driver->selectScene() : 0;
}

} // extern "C"
