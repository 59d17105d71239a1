// scripted_gui.cpp - the GUI driver of the tests: answers from queues,
// every call recorded.
#include <utility>

#include "hostsim/gui.h"

namespace hostsim {
namespace {

// Handle sent when a lookup finds nothing, so the scripted message is still delivered.
constexpr uint32_t kNoSuchElement = 0xFFFFFFFFu;
constexpr int kRequesterDidNotRun = -1;

// Leaves `out` untouched when the queue is empty; callers put their default answer there first.
template <typename T>
bool takeFront(std::deque<T>& queue, T& out) {
    if (queue.empty()) return false;
    out = std::move(queue.front());
    queue.pop_front();
    return true;
}

bool isWindowButton(const ElementInfo& element) {
    return element.kind == ElementKind::ConfirmButton || element.kind == ElementKind::CancelButton;
}

uint32_t handleOf(const ElementInfo* element) { return element ? element->handle : kNoSuchElement; }

} // namespace

void ScriptedGuiDriver::queueMessage(const PanelMessage& message) {
    // Wrapped as a maker so that fixed messages and those resolved later share one queue and keep
    // their order.
    queueMaker([message](const ScriptedGuiDriver&) { return message; });
}

void ScriptedGuiDriver::queueKind(uint16_t kind) { queueMessage(makePanelMessage(kind)); }

void ScriptedGuiDriver::queueConfirm() {
    // The button's handle is looked up when receive() runs the maker, not here, so a test can
    // queue its whole script before the operator has built the window.
    queueMaker([](const ScriptedGuiDriver& driver) {
        return makePanelMessage(PANEL_MESSAGE_ELEMENT, driver.confirmButton());
    });
}

void ScriptedGuiDriver::queueCancel() {
    queueMaker(
        [](const ScriptedGuiDriver& driver) { return makePanelMessage(PANEL_MESSAGE_ELEMENT, driver.cancelButton()); });
}

void ScriptedGuiDriver::queueEvent(const std::string& caption, uint32_t value, int occurrence) {
    // Captures copies, since the caller's caption may be gone by the time receive() runs the
    // maker.
    queueMaker([caption, value, occurrence](const ScriptedGuiDriver& driver) {
        return makePanelMessage(PANEL_MESSAGE_ELEMENT, handleOf(driver.findElement(caption, occurrence)), value);
    });
}

void ScriptedGuiDriver::queueEventAt(size_t index, uint32_t value) {
    queueMaker([index, value](const ScriptedGuiDriver& driver) {
        size_t seen = 0;
        for (const ElementInfo& element : driver.elements()) {
            // Window buttons do not use up an index: with confirm, A, cancel, B added in that
            // order, index 1 means B.
            if (isWindowButton(element)) continue;
            if (seen++ == index) return makePanelMessage(PANEL_MESSAGE_ELEMENT, element.handle, value);
        }
        return makePanelMessage(PANEL_MESSAGE_ELEMENT, kNoSuchElement, value);
    });
}

void ScriptedGuiDriver::queueMaker(MessageMaker maker) { messages_.push_back(std::move(maker)); }
void ScriptedGuiDriver::queueOpenResult(int result) { openResults_.push_back(result); }
void ScriptedGuiDriver::queuePanelResult(bool created) { panelResults_.push_back(created); }
void ScriptedGuiDriver::queuePalette(PaletteAnswer answer) { palettes_.push_back(answer); }
void ScriptedGuiDriver::queueArchive(ArchiveAnswer answer) { archives_.push_back(answer); }
void ScriptedGuiDriver::queueFile(FileAnswer answer) { files_.push_back(std::move(answer)); }
void ScriptedGuiDriver::queueTexture(TextureAnswer answer) { textures_.push_back(answer); }
void ScriptedGuiDriver::queueScene(uint32_t id) { scenes_.push_back(id); }

std::vector<std::string> ScriptedGuiDriver::callTexts() const {
    std::vector<std::string> texts;
    for (const GuiCall& call : calls_) texts.push_back(call.text());
    return texts;
}

std::vector<GuiCall> ScriptedGuiDriver::callsNamed(const std::string& name) const {
    std::vector<GuiCall> named;
    for (const GuiCall& call : calls_)
        if (call.name == name) named.push_back(call);
    return named;
}

std::vector<std::string> ScriptedGuiDriver::callNames() const {
    std::vector<std::string> names;
    for (const GuiCall& call : calls_) names.push_back(call.name);
    return names;
}

const ElementInfo* ScriptedGuiDriver::findElement(const std::string& caption, int occurrence) const {
    // The count drops only on a caption match, because && stops at the first false test.
    // Occurrence 0 is the first match and 1 the second; a negative one finds nothing.
    for (const ElementInfo& element : elements_)
        if (!isWindowButton(element) && element.caption == caption && occurrence-- == 0) return &element;
    return nullptr;
}

const ElementInfo* ScriptedGuiDriver::findHandle(uint32_t handle) const {
    for (const ElementInfo& element : elements_)
        if (element.handle == handle) return &element;
    return nullptr;
}

// The cast is sound because this method is not const, so the elements themselves may be modified.
// The pointer must not be kept across openRequest(), which clears the elements.
ElementInfo* ScriptedGuiDriver::findMutable(uint32_t handle) { return const_cast<ElementInfo*>(findHandle(handle)); }

uint32_t ScriptedGuiDriver::confirmButton() const {
    for (const ElementInfo& element : elements_)
        if (element.kind == ElementKind::ConfirmButton) return element.handle;
    return kNoSuchElement;
}

uint32_t ScriptedGuiDriver::cancelButton() const {
    for (const ElementInfo& element : elements_)
        if (element.kind == ElementKind::CancelButton) return element.handle;
    return kNoSuchElement;
}

void ScriptedGuiDriver::called(const GuiCall& call) { calls_.push_back(call); }

// Without a queued result the open succeeds. Only a result of 0 starts a new set of elements;
// after a refused open the earlier ones can still be found.
int ScriptedGuiDriver::openRequest(const RequestInfo&) {
    int result = 0;
    takeFront(openResults_, result);
    if (result == 0) elements_.clear();
    return result;
}

// The elements stay, so a test can still look at them after the window has closed.
void ScriptedGuiDriver::closeRequest() {}

// Each call uses up one queued result; with none left the panel is available.
bool ScriptedGuiDriver::panelAvailable() {
    bool created = true;
    takeFront(panelResults_, created);
    return created;
}

void ScriptedGuiDriver::elementAdded(const ElementInfo& element) { elements_.push_back(element); }

void ScriptedGuiDriver::elementChanged(uint32_t element, int tag, uintptr_t value) {
    ElementInfo* info = findMutable(element);
    // The colour is the one change recorded here; other tags leave the element as it was added,
    // and an unknown handle is ignored.
    if (info && tag == HG_TAG_COLOUR) info->colour = static_cast<uint32_t>(value);
}

void ScriptedGuiDriver::elementEnabled(uint32_t element, bool enabled) {
    if (ElementInfo* info = findMutable(element)) info->enabled = enabled;
}

// Never blocks, whatever the timeout: once the script runs out, every call gives a cancel message,
// so an operator looping on messages is told to stop instead of hanging.
PanelMessage ScriptedGuiDriver::receive(int) {
    MessageMaker maker;
    if (!takeFront(messages_, maker)) return makePanelMessage(PANEL_MESSAGE_CANCEL);
    // The maker has already left the queue and now sees the elements as they stand at this moment.
    // An event for an element added after it was queued therefore still finds its handle.
    return maker(*this);
}

PaletteAnswer ScriptedGuiDriver::paletteRequest(uint32_t colour) {
    // With nothing queued the requester reports that it did not run and hands back the colour it
    // was given. The other requesters below follow the same pattern, textureRequest() returning
    // the current preferences.
    PaletteAnswer answer{kRequesterDidNotRun, 0, colour};
    takeFront(palettes_, answer);
    return answer;
}

ArchiveAnswer ScriptedGuiDriver::archivesRequest(const std::string&) {
    ArchiveAnswer answer{kRequesterDidNotRun, 0};
    takeFront(archives_, answer);
    return answer;
}

FileAnswer ScriptedGuiDriver::fileRequest(const std::string&, uint32_t) {
    FileAnswer answer{kRequesterDidNotRun, 0, {}};
    takeFront(files_, answer);
    return answer;
}

TextureAnswer ScriptedGuiDriver::textureRequest(const TexturePrefs& current, int) {
    TextureAnswer answer{kRequesterDidNotRun, 0, current};
    takeFront(textures_, answer);
    return answer;
}

uint32_t ScriptedGuiDriver::selectScene() {
    // 0 means no scene, which is also the answer when nothing is queued.
    uint32_t id = 0;
    takeFront(scenes_, id);
    return id;
}

} // namespace hostsim
