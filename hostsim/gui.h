// gui.h - the GUI drivers of the stand-in host.
//
// The GUI services (host/hostgui.h, hostreq.h, hostres.h, hostmsgq.h,
// hostlist.h, the texture requester of hosttex.h and the scene requester of
// hostmain.h) keep the handles themselves: windows, group areas, element
// handles, text tables and picture groups. What a user would decide (whether
// a window opens, the messages of the open window, the answers of the
// requesters) they ask the attached GuiDriver. Every service call is also
// reported to the driver as a GuiCall, in call order, so that a driver can
// show or record it. The operators never know which driver runs.
//
// Without a driver: hreqCreateRequest answers "no window" (non-zero), every
// requester answers "did not run" (non-zero, or null, or scene 0), and
// hgMsgQReceive delivers a kind-6 message, so that a message loop ends.
//
// What a driver sees of one settings panel, in this order (an interactive
// driver builds its window from it; the scripted driver records it):
//   fontHeight(), addHeight()  asked for every size the panel computes; the
//                              answers must stay the same while it builds
//   openRequest(request)       the window: width, height, title; 0 opens it,
//                              and the host then reports the window's own
//                              confirm and cancel buttons with elementAdded
//   panelAvailable()           twice: the upper and the lower group area
//   elementAdded(element)      each row from the top, then the preview button;
//                              a popup carries its entries (texts, or pictures
//                              whose files pictureFile() in host.h names)
//   elementEnabled(e, false)   rows the panel's current settings make unusable
//   elementChanged(e, 57, c)   each element's keyboard shortcut, in row order
//   receive(timeout)           the user's next action, again and again, until
//                              a kind-6 or kind-7 message or an event of the
//                              window's confirm or cancel button; between them
//                              the panel may call elementEnabled (a switch of
//                              the lighting mode), elementChanged (tag 5, the
//                              colour a palette button shows), beep (a failed
//                              preview), and the requesters: paletteRequest,
//                              textureRequestAvailable and textureRequest,
//                              selectScene
//   closeRequest()             the window is gone
// The settings archive asks archivesRequest (load, save or delete), then
// fileRequest with the operator's data directory and the mode. Every
// requester blocks the operator until it returns, so an interactive driver
// answers each call only once the user has.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/hostgui.h"
#include "host/hostreq.h"
#include "host/hosttex.h"

namespace hostsim {

// One service call with its arguments as text. The arguments are those of
// the call; for the records of hostreq they are the record's fields that the
// operator fills, in record order:
//   hreqCreateRequest(zero4, width, height, queue, flags, title, zero24,
//                     zero28, zero32)
//   hreqPaletteRequest(zero0, zero4, colour)
//   hreqArchivesRequest(title)
//   hreqFileRequest(zero0, directory, zero8, mode, pathSize, secondSize,
//                   status)
// Values are written in the host's own notation:
//   integers      decimal ("178", "-1")
//   texts         in double quotes ("Scene"), a null text as null
//   windows, group areas, queues, tables, groups, lists and requests: their
//                 host names ("window1", "panel2", "queue1", "strings1",
//                 "images1", "list3", "texture1"), an unknown one as
//                 "unknown", null as null
//   pictures      group and number ("gui:33", "vyn_ops:600")
//   entry lists   their entries ("[text \"Scene 1\", picture gui:33]")
//   colours       eight hex digits ("0xeb8080ff")
//   texture prefs path and tiling ("{\"wood.png\", 1}")
struct GuiCall {
    std::string name;
    std::vector<std::string> args;
    std::string text() const; // "name(arg, arg)"
};

enum class ElementKind { ConfirmButton, CancelButton, Popup, TextButton, PaletteButton, Slider };

// An element of the open request window, as the host created it.
struct ElementInfo {
    uint32_t handle = 0;
    ElementKind kind = ElementKind::TextButton;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::string caption;                     // empty for a null caption
    std::vector<std::string> entries;        // popup: the entries as in GuiCall
    uint32_t current = 0;                    // popup: current index
    int minimum = 0, maximum = 0, value = 0; // slider
    uint32_t colour = 0;                     // palette button
    bool enabled = true;
};

struct RequestInfo {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t flags = 0;
    std::string title;
};

struct PaletteAnswer {
    int result = 0;      // 0: the requester ran
    uint32_t status = 1; // 1: a colour was chosen
    uint32_t colour = 0;
};

struct ArchiveAnswer {
    int result = 0; // 0: an action was chosen
    uint32_t action = ARCHIVE_ACTION_LOAD;
};

struct FileAnswer {
    int result = 0;      // 0: the requester ran
    uint32_t status = 1; // 1: a file was chosen
    std::string path;    // copied into the record's buffer, cut to fit
};

struct TextureAnswer {
    int result = 0;       // txRequest's result: 0 when the requester ran
    int status = 1;       // txGetStatus: 1 when the user accepted
    TexturePrefs prefs{}; // the accepted preferences
};

class GuiDriver {
public:
    virtual ~GuiDriver() = default;

    // Every service call, before the service acts on it.
    virtual void called(const GuiCall& call) { (void)call; }

    // The default monitor's font height (hgGetFontHeightMonitor) and the
    // height a control adds to it (hgGetAddHeight). A panel asks for them
    // for every size it computes, so they must not change while it builds.
    virtual uint16_t fontHeight() { return 13; }
    virtual uint16_t addHeight() { return 6; }

    // A request window: 0 opens it (the host then fills the record's out
    // fields and reports the confirm and cancel buttons as elements).
    virtual int openRequest(const RequestInfo& request) = 0;
    virtual void closeRequest() {}
    // Whether hgCreatePanel gives a group area (false: 0).
    virtual bool panelAvailable() { return true; }
    virtual void elementAdded(const ElementInfo& element) { (void)element; }
    virtual void elementChanged(uint32_t element, int tag, uintptr_t value) { (void)element, (void)tag, (void)value; }
    virtual void elementEnabled(uint32_t element, bool enabled) { (void)element, (void)enabled; }
    // The next message of the open window.
    virtual PanelMessage receive(int timeout) = 0;
    virtual void beep() {}

    virtual PaletteAnswer paletteRequest(uint32_t colour) = 0;
    virtual ArchiveAnswer archivesRequest(const std::string& title) = 0;
    virtual FileAnswer fileRequest(const std::string& directory, uint32_t mode) = 0;
    // Whether txAllocRequest gives a request (false: null).
    virtual bool textureRequestAvailable() = 0;
    virtual TextureAnswer textureRequest(const TexturePrefs& current, int types) = 0;
    // mainSelectSceneRequester: the chosen storyboard identifier, 0 for none.
    virtual uint32_t selectScene() = 0;
};

// A driver for tests: answers from queues and records every call.
//
// Queued messages are resolved when hgMsgQReceive takes them, so that they
// can name elements that did not exist when the test queued them. An empty
// message queue gives a kind-6 message (end, restore); an empty answer queue
// gives: window opens (0), group area created, palette/archive/file/texture requester did not
// run (-1), scene 0 (no choice). Texture requests are available unless
// setTextureRequestAvailable(false).
class ScriptedGuiDriver : public GuiDriver {
public:
    using MessageMaker = std::function<PanelMessage(const ScriptedGuiDriver& driver)>;

    // Messages.
    void queueMessage(const PanelMessage& message);
    void queueKind(uint16_t kind); // a bare message of that kind
    void queueConfirm();           // event of the confirm button
    void queueCancel();            // event of the cancel button
    // Event of the `occurrence`-th element (from 0, in creation order) of the
    // open window whose caption is `caption`, with `value`; an element that
    // does not exist gives the handle 0xFFFFFFFF.
    void queueEvent(const std::string& caption, uint32_t value = 0, int occurrence = 0);
    // Event of the element created `index`-th (from 0) by an hgAdd call.
    void queueEventAt(size_t index, uint32_t value = 0);
    void queueMaker(MessageMaker maker);

    // Answers.
    void queueOpenResult(int result);
    void queuePanelResult(bool created); // the next hgCreatePanel gives 0 when false
    void queuePalette(PaletteAnswer answer);
    void queueArchive(ArchiveAnswer answer);
    void queueFile(FileAnswer answer);
    void queueTexture(TextureAnswer answer);
    void queueScene(uint32_t id);
    void setTextureRequestAvailable(bool available) { textureAvailable_ = available; }
    void setMetrics(uint16_t fontHeight, uint16_t addHeight) { fontHeight_ = fontHeight, addHeight_ = addHeight; }

    // What happened.
    const std::vector<GuiCall>& calls() const { return calls_; }
    std::vector<std::string> callTexts() const; // text() of every call
    std::vector<GuiCall> callsNamed(const std::string& name) const;
    std::vector<std::string> callNames() const;
    // Elements of the window opened last (the window's buttons first, then
    // every hgAdd element in creation order), kept after it closes.
    const std::vector<ElementInfo>& elements() const { return elements_; }
    const ElementInfo* findElement(const std::string& caption, int occurrence = 0) const;
    const ElementInfo* findHandle(uint32_t handle) const;
    uint32_t confirmButton() const;
    uint32_t cancelButton() const;
    int beeps() const { return beeps_; }
    size_t pendingMessages() const { return messages_.size(); }

    // GuiDriver
    void called(const GuiCall& call) override;
    uint16_t fontHeight() override { return fontHeight_; }
    uint16_t addHeight() override { return addHeight_; }
    int openRequest(const RequestInfo& request) override;
    void closeRequest() override;
    bool panelAvailable() override;
    void elementAdded(const ElementInfo& element) override;
    void elementChanged(uint32_t element, int tag, uintptr_t value) override;
    void elementEnabled(uint32_t element, bool enabled) override;
    PanelMessage receive(int timeout) override;
    void beep() override { ++beeps_; }
    PaletteAnswer paletteRequest(uint32_t colour) override;
    ArchiveAnswer archivesRequest(const std::string& title) override;
    FileAnswer fileRequest(const std::string& directory, uint32_t mode) override;
    bool textureRequestAvailable() override { return textureAvailable_; }
    TextureAnswer textureRequest(const TexturePrefs& current, int types) override;
    uint32_t selectScene() override;

private:
    ElementInfo* findMutable(uint32_t handle);

    std::deque<MessageMaker> messages_;
    std::deque<int> openResults_;
    std::deque<bool> panelResults_;
    std::deque<PaletteAnswer> palettes_;
    std::deque<ArchiveAnswer> archives_;
    std::deque<FileAnswer> files_;
    std::deque<TextureAnswer> textures_;
    std::deque<uint32_t> scenes_;
    bool textureAvailable_ = true;
    uint16_t fontHeight_ = 13;
    uint16_t addHeight_ = 6;
    std::vector<GuiCall> calls_;
    std::vector<ElementInfo> elements_;
    int beeps_ = 0;
};

// A PanelMessage of `kind` for `element` with `value`, reserved bytes zero.
PanelMessage makePanelMessage(uint16_t kind, uint32_t element = 0, uint32_t value = 0);

} // namespace hostsim
