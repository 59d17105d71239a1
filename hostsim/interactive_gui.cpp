// interactive_gui.cpp - the GUI driver that waits for a person.
#include "hostsim/interactive_gui.h"

#include "host/hostgui.h"

namespace hostsim {

// Carries a person's input from one thread to an operator that blocks in receive() or
// awaitAnswer() on another. The operator side publishes its window, elements and pending requester
// in view_; the person's side reads copies of that and posts actions, which are refused with a
// reason unless the operator is waiting for that sort of input. mutex_ guards the view, the flags
// and queued_, the count of actions posted but not yet taken up. A command runs between
// beginCommand() and endCommand(), and abandon() turns its remaining waits into cancels.
std::string shortcutKey(uint32_t code) {
    if (code == kPreviewShortcut) return "v";
    // Only printable ASCII above the space becomes a key: 0x41 gives "A", while 0x20 and 0x7F give
    // the empty string.
    if (code > 0x20 && code < 0x7F) return std::string(1, static_cast<char>(code));
    return "";
}

// Returns a copy taken under the lock, so the caller can read it at leisure while the operator
// goes on changing view_.
PanelView InteractiveGuiDriver::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

// Call with mutex_ held, after the state has been altered. The new serial lets a reader tell two
// copies of the view apart, and the notify makes waitSettled() test its condition again.
void InteractiveGuiDriver::changed() {
    ++view_.serial;
    settled_.notify_all();
}

// Call with mutex_ held. The pointer reaches into view_.elements, so it is good only until that
// vector grows or is cleared. The confirm and cancel buttons are not found here, because
// elementAdded() keeps them apart.
ViewElement* InteractiveGuiDriver::find(uint32_t handle) {
    for (ViewElement& element : view_.elements)
        if (element.info.handle == handle) return &element;
    return nullptr;
}

// Call with mutex_ held, and keep it until the action is posted, or the answer may be out of date.
// An empty result means a message may be sent.
std::string InteractiveGuiDriver::readyForMessage() const {
    if (!view_.windowOpen) return "no settings window is open";
    if (view_.requester.kind != RequesterKind::none) return "the panel waits for its requester first";
    // waitingForMessage stays true until receive() has taken the action, so queued_ is what stops
    // a second message sent right behind the first.
    if (!view_.waitingForMessage || queued_ != 0) return "busy: the panel is still working on the last change";
    return "";
}

std::string InteractiveGuiDriver::readyForAnswer(RequesterKind kind) const {
    // The requester stays in the view until awaitAnswer() takes an answer, so queued_ == 0 limits
    // it to one answer.
    if (view_.requester.kind != kind || queued_ != 0) return "no such requester is waiting";
    return "";
}

// Call with mutex_ held. Counting before the push means the operator, which lowers queued_ under
// the same mutex, cannot bring it below zero. The empty string returned is the senders' sign of
// success.
std::string InteractiveGuiDriver::post(Action action) {
    ++queued_;
    actions_.push(std::move(action));
    return "";
}

// Checks the value against the element, shows it in the view at once and then queues the message.
// A refusal returns its reason and leaves both view and queue untouched.
std::string InteractiveGuiDriver::sendEvent(uint32_t handle, uint32_t value) {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForMessage(); !why.empty()) return why;
    ViewElement* element = find(handle);
    if (!element) return "the window has no element " + std::to_string(handle);
    if (!element->info.enabled) return "the element '" + element->info.caption + "' is disabled";
    ElementInfo& info = element->info;
    switch (info.kind) {
    case ElementKind::Popup:
        // Entries count from zero: with 3 entries, 0 to 2 are accepted and 3 is refused.
        if (value >= info.entries.size()) return "entry " + std::to_string(value) + " is not in the popup";
        info.current = value;
        break;
    case ElementKind::Slider:
        // Both sides are compared as long long, so a large unsigned value stays large: 4294967295
        // against a maximum of 100 is refused instead of being read as -1.
        if (static_cast<long long>(value) < info.minimum || static_cast<long long>(value) > info.maximum)
            return "value " + std::to_string(value) + " is outside the slider's range";
        info.value = static_cast<int>(value);
        break;
    // Other kinds carry no value, so whatever the caller passed is sent as 0.
    default: value = 0; break;
    }
    changed();
    Action action;
    action.message = makePanelMessage(PANEL_MESSAGE_ELEMENT, handle, value);
    return post(action);
}

std::string InteractiveGuiDriver::sendConfirm() {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForMessage(); !why.empty()) return why;
    Action action;
    action.message = makePanelMessage(PANEL_MESSAGE_ELEMENT, view_.confirm, 0);
    return post(action);
}

std::string InteractiveGuiDriver::sendCancel() {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForMessage(); !why.empty()) return why;
    Action action;
    action.message = makePanelMessage(PANEL_MESSAGE_ELEMENT, view_.cancel, 0);
    return post(action);
}

std::string InteractiveGuiDriver::sendKind(uint16_t kind) {
    // Depends on the argument alone, so it can be checked before taking the lock.
    if (kind != PANEL_MESSAGE_CANCEL && kind != PANEL_MESSAGE_CONFIRM) return "only kinds 6 and 7 are sent bare";
    std::lock_guard lock(mutex_);
    if (std::string why = readyForMessage(); !why.empty()) return why;
    Action action;
    action.message = makePanelMessage(kind);
    return post(action);
}

std::string InteractiveGuiDriver::answerPalette(PaletteAnswer answer) {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForAnswer(RequesterKind::palette); !why.empty()) return why;
    Action action;
    action.requester = RequesterKind::palette;
    action.palette = answer;
    return post(action);
}

std::string InteractiveGuiDriver::answerArchive(ArchiveAnswer answer) {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForAnswer(RequesterKind::archives); !why.empty()) return why;
    // The action matters only when result is 0; an answer with another result passes whatever its
    // action holds.
    if (answer.result == 0 && answer.action != ARCHIVE_ACTION_LOAD && answer.action != ARCHIVE_ACTION_SAVE &&
        answer.action != ARCHIVE_ACTION_DELETE)
        return "unknown archive action " + std::to_string(answer.action);
    Action action;
    action.requester = RequesterKind::archives;
    action.archive = answer;
    return post(action);
}

std::string InteractiveGuiDriver::answerFile(FileAnswer answer) {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForAnswer(RequesterKind::file); !why.empty()) return why;
    Action action;
    action.requester = RequesterKind::file;
    action.file = std::move(answer);
    return post(action);
}

std::string InteractiveGuiDriver::answerTexture(TextureAnswer answer) {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForAnswer(RequesterKind::texture); !why.empty()) return why;
    if (answer.prefs.tiling > TEXTURE_STRETCH) return "unknown tiling " + std::to_string(answer.prefs.tiling);
    Action action;
    action.requester = RequesterKind::texture;
    action.texture = answer;
    return post(action);
}

std::string InteractiveGuiDriver::answerScene(uint32_t id) {
    std::lock_guard lock(mutex_);
    if (std::string why = readyForAnswer(RequesterKind::scene); !why.empty()) return why;
    Action action;
    action.requester = RequesterKind::scene;
    action.scene = id;
    return post(action);
}

// Does nothing outside a running command or on a second call. It skips the ready checks, since it
// must work while the operator is busy too; in that case the next receive(), openRequest() or
// awaitAnswer() sees the flag and returns at once.
void InteractiveGuiDriver::abandon() {
    std::lock_guard lock(mutex_);
    if (!running_ || abandoned_) return;
    abandoned_ = true;
    // Wakes the operator wherever it waits; it then sees abandoned_.
    ++queued_;
    actions_.push(Action{});
    changed();
}

// Drops leftovers of the previous command, including its abandoned_ flag, which endCommand()
// leaves set. The view's serial carries on counting.
void InteractiveGuiDriver::beginCommand() {
    std::lock_guard lock(mutex_);
    actions_.clear();
    queued_ = 0;
    abandoned_ = false;
    running_ = true;
    view_.beeps = 0;
    changed();
}

void InteractiveGuiDriver::endCommand() {
    std::lock_guard lock(mutex_);
    // Clearing running_ releases whoever is in waitSettled(), even though no operator is waiting
    // any more.
    running_ = false;
    operatorWaiting_ = false;
    view_.windowOpen = false;
    view_.waitingForMessage = false;
    view_.requester = PendingRequester{};
    view_.elements.clear();
    actions_.clear();
    queued_ = 0;
    changed();
}

bool InteractiveGuiDriver::commandRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// True once the command has ended or the operator waits with nothing queued; false on timeout.
// Right after a send, operatorWaiting_ is still true but queued_ is 1, so the wait holds.
// receive() then sets them to false and 0 under one lock, and the condition is met when the
// operator comes back to wait.
bool InteractiveGuiDriver::waitSettled(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, timeout, [&] { return !running_ || (operatorWaiting_ && queued_ == 0); });
}

int InteractiveGuiDriver::openRequest(const RequestInfo& request) {
    std::lock_guard lock(mutex_);
    // A nonzero return tells the caller that no window was opened.
    if (abandoned_) return 1;
    view_.windowOpen = true;
    view_.request = request;
    view_.elements.clear();
    // Handles of an earlier window must not be sent to this one; elementAdded() fills them in
    // again.
    view_.confirm = view_.cancel = 0;
    changed();
    return 0;
}

void InteractiveGuiDriver::closeRequest() {
    std::lock_guard lock(mutex_);
    view_.windowOpen = false;
    view_.waitingForMessage = false;
    view_.elements.clear();
    changed();
}

void InteractiveGuiDriver::elementAdded(const ElementInfo& element) {
    std::lock_guard lock(mutex_);
    // These two go out through sendConfirm() and sendCancel(), so they are left out of the element
    // list and sendEvent() cannot address them.
    if (element.kind == ElementKind::ConfirmButton) view_.confirm = element.handle;
    else if (element.kind == ElementKind::CancelButton) view_.cancel = element.handle;
    else view_.elements.push_back(ViewElement{element, 0});
    changed();
}

void InteractiveGuiDriver::elementChanged(uint32_t handle, int tag, uintptr_t value) {
    std::lock_guard lock(mutex_);
    ViewElement* element = find(handle);
    if (!element) return;
    // The tag decides which field the value goes to; a colour is taken only for a palette button.
    // Other tags leave the element as it is but still raise the serial.
    if (tag == HG_TAG_SHORTCUT) element->shortcut = static_cast<uint32_t>(value);
    else if (tag == HG_TAG_COLOUR && element->info.kind == ElementKind::PaletteButton)
        element->info.colour = static_cast<uint32_t>(value);
    changed();
}

void InteractiveGuiDriver::elementEnabled(uint32_t handle, bool enabled) {
    std::lock_guard lock(mutex_);
    if (ViewElement* element = find(handle)) element->info.enabled = enabled;
    changed();
}

// Blocks the operator until a message arrives or the command is abandoned. The waiting state is
// published first, since readyForMessage() refuses input until it is set.
PanelMessage InteractiveGuiDriver::receive(int) {
    {
        std::lock_guard lock(mutex_);
        if (abandoned_) return makePanelMessage(PANEL_MESSAGE_CANCEL);
        operatorWaiting_ = true;
        view_.waitingForMessage = true;
        changed();
    }
    for (;;) {
        // Popped without mutex_, because a sender needs that mutex to post. An abandon() arriving
        // after the check above has pushed an action, so this pop still wakes.
        Action action = actions_.pop();
        std::lock_guard lock(mutex_);
        --queued_;
        // abandoned_ outranks a real message that was queued earlier: the caller gets a cancel
        // instead.
        if (abandoned_ || action.requester == RequesterKind::none) {
            operatorWaiting_ = false;
            view_.waitingForMessage = false;
            changed();
            return abandoned_ ? makePanelMessage(PANEL_MESSAGE_CANCEL) : action.message;
        }
        // An answer to no requester: nobody asked, so it is dropped.
    }
}

void InteractiveGuiDriver::beep() {
    std::lock_guard lock(mutex_);
    ++view_.beeps;
    changed();
}

// Shows the requester and blocks until an answer of its kind is taken; actions of another kind are
// dropped. An empty optional means the command was abandoned, which the callers below turn into
// their own refusal value.
std::optional<InteractiveGuiDriver::Action> InteractiveGuiDriver::awaitAnswer(const PendingRequester& pending) {
    {
        std::lock_guard lock(mutex_);
        if (abandoned_) return std::nullopt;
        // waitingForMessage is not set here, and readyForMessage() refuses panel input while a
        // requester is shown.
        view_.requester = pending;
        operatorWaiting_ = true;
        changed();
    }
    for (;;) {
        Action action = actions_.pop();
        std::lock_guard lock(mutex_);
        --queued_;
        if (abandoned_ || action.requester == pending.kind) {
            view_.requester = PendingRequester{};
            operatorWaiting_ = false;
            changed();
            if (abandoned_) return std::nullopt;
            return action;
        }
    }
}

PaletteAnswer InteractiveGuiDriver::paletteRequest(uint32_t colour) {
    PendingRequester pending;
    pending.kind = RequesterKind::palette;
    pending.colour = colour;
    const auto answer = awaitAnswer(pending);
    // When abandoned, the result is -1 and the colour passed in is handed back unchanged.
    return answer ? answer->palette : PaletteAnswer{-1, 0, colour};
}

ArchiveAnswer InteractiveGuiDriver::archivesRequest(const std::string& title) {
    PendingRequester pending;
    pending.kind = RequesterKind::archives;
    pending.title = title;
    const auto answer = awaitAnswer(pending);
    return answer ? answer->archive : ArchiveAnswer{-1, 0};
}

FileAnswer InteractiveGuiDriver::fileRequest(const std::string& directory, uint32_t mode) {
    PendingRequester pending;
    pending.kind = RequesterKind::file;
    pending.directory = directory;
    pending.mode = mode;
    const auto answer = awaitAnswer(pending);
    return answer ? answer->file : FileAnswer{-1, 0, {}};
}

TextureAnswer InteractiveGuiDriver::textureRequest(const TexturePrefs& current, int types) {
    PendingRequester pending;
    pending.kind = RequesterKind::texture;
    pending.prefs = current;
    pending.types = types;
    const auto answer = awaitAnswer(pending);
    return answer ? answer->texture : TextureAnswer{-1, 0, current};
}

// Returns 0 when abandoned or when the answer itself is 0, and the chooser is not called then.
uint32_t InteractiveGuiDriver::selectScene() {
    PendingRequester pending;
    pending.kind = RequesterKind::scene;
    const auto answer = awaitAnswer(pending);
    if (!answer || answer->scene == 0) return 0;
    // awaitAnswer() has released mutex_ by now, so the chooser may call view() without deadlock.
    // Its return value replaces the id.
    return sceneChooser_ ? sceneChooser_(answer->scene) : answer->scene;
}

// Takes no lock, and selectScene() reads the function without one, so set it while no scene
// request can be running. An empty function makes selectScene() return the id as answered.
void InteractiveGuiDriver::setSceneChooser(std::function<uint32_t(uint32_t id)> chooser) {
    sceneChooser_ = std::move(chooser);
}

} // namespace hostsim
