// interactive_gui.h - a GUI driver for a person at another thread.
//
// The operator runs a panel on its own thread and blocks in the GUI services
// until the person acts. This driver keeps what the operator built as a
// PanelView (the request window, its elements with their positions, sizes,
// captions, entries, ranges, values, colours, enabled state and keyboard
// shortcuts, and the requester the operator waits on), and hands the
// person's actions to the operator through a blocking queue:
//   - element events become kind-4 messages with the element's handle and
//     value; confirm and cancel are the events of the window's own buttons,
//     kinds 6 and 7 are sent as they are;
//   - requester answers end the requester the operator waits in.
// Every action is checked against the view first: an element that does not
// exist or is disabled, a value outside its popup or slider, an answer to a
// requester that is not waiting, or an action while the operator is still
// busy with the last one, is refused with a message and reaches nobody.
//
// The view and the actions may be used from any thread; the GuiDriver
// methods run on the operator's thread. abandon() ends the person's part:
// the message loop gets a kind-6 message (end, restore) and every requester
// answers "did not run", until the command ends (endCommand).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/gui.h"

namespace hostsim {

// A queue that one thread waits on and others fill.
template <typename T>
class BlockingQueue {
public:
    void push(T value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
    }
    T pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

// The shortcut code that stands for the preview button's key.
inline constexpr uint32_t kPreviewShortcut = 0xE010;

// The key a shortcut code (tag 57) is typed with: a printable character as
// itself ("a"), the preview code as "v"; "" for a code no key types.
std::string shortcutKey(uint32_t code);

enum class RequesterKind { none, palette, archives, file, texture, scene };

// The requester the operator waits in, with what it was given.
struct PendingRequester {
    RequesterKind kind = RequesterKind::none;
    uint32_t colour = 0;   // palette: the current colour
    std::string title;     // archives: the window title
    std::string directory; // file: the directory to choose in
    uint32_t mode = 0;     // file: FILE_MODE_LOAD or FILE_MODE_SAVE
    TexturePrefs prefs{};  // texture: the current preferences
    int types = 0;         // texture: the picture types asked for
};

struct ViewElement {
    ElementInfo info;
    uint32_t shortcut = 0; // tag 57's code, 0 without
};

struct PanelView {
    uint64_t serial = 0; // grows with every change of the view
    bool windowOpen = false;
    RequestInfo request;
    uint32_t confirm = 0; // the window's own buttons
    uint32_t cancel = 0;
    std::vector<ViewElement> elements; // the hgAdd elements in creation order
    PendingRequester requester;
    bool waitingForMessage = false; // the operator waits in hgMsgQReceive
    int beeps = 0;
};

class InteractiveGuiDriver : public GuiDriver {
public:
    // A snapshot of the view.
    PanelView view() const;

    // The person's actions. Each returns "" when handed to the operator, else
    // why it was refused.
    std::string sendEvent(uint32_t element, uint32_t value);
    std::string sendConfirm();
    std::string sendCancel();
    std::string sendKind(uint16_t kind); // a bare message, 6 or 7
    std::string answerPalette(PaletteAnswer answer);
    std::string answerArchive(ArchiveAnswer answer);
    std::string answerFile(FileAnswer answer);
    std::string answerTexture(TextureAnswer answer);
    // The scene requester's answer: the storyboard identifier (0: none).
    std::string answerScene(uint32_t id);
    // Called on the operator's thread with a scene answer that is not 0,
    // before the requester returns; its result is the requester's (0: no
    // scene). The host registers the chosen storyboard clip here.
    void setSceneChooser(std::function<uint32_t(uint32_t id)> chooser);

    // The person left: the operator's waits end as cancel / "did not run".
    void abandon();

    // The owner of the operator's thread brackets each command with these.
    void beginCommand();
    void endCommand();
    bool commandRunning() const;

    // Waits until the operator waits for the person again (a message or a
    // requester, with nothing queued) or the command has ended. False on
    // timeout.
    bool waitSettled(std::chrono::milliseconds timeout) const;

    // GuiDriver, on the operator's thread.
    int openRequest(const RequestInfo& request) override;
    void closeRequest() override;
    void elementAdded(const ElementInfo& element) override;
    void elementChanged(uint32_t element, int tag, uintptr_t value) override;
    void elementEnabled(uint32_t element, bool enabled) override;
    PanelMessage receive(int timeout) override;
    void beep() override;
    PaletteAnswer paletteRequest(uint32_t colour) override;
    ArchiveAnswer archivesRequest(const std::string& title) override;
    FileAnswer fileRequest(const std::string& directory, uint32_t mode) override;
    bool textureRequestAvailable() override { return true; }
    TextureAnswer textureRequest(const TexturePrefs& current, int types) override;
    uint32_t selectScene() override;

private:
    struct Action {
        RequesterKind requester = RequesterKind::none; // none: a panel message
        PanelMessage message{};
        PaletteAnswer palette;
        ArchiveAnswer archive;
        FileAnswer file;
        TextureAnswer texture;
        uint32_t scene = 0;
    };

    // Under mutex_.
    ViewElement* find(uint32_t handle);
    std::string readyForMessage() const;
    std::string readyForAnswer(RequesterKind kind) const;
    void changed();

    std::string post(Action action);
    // Waits for the answer to `pending` (the operator's thread); nullopt when
    // the person left.
    std::optional<Action> awaitAnswer(const PendingRequester& pending);

    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    PanelView view_;
    bool abandoned_ = false;
    bool running_ = false;
    bool operatorWaiting_ = false;
    size_t queued_ = 0;
    BlockingQueue<Action> actions_;
    std::function<uint32_t(uint32_t)> sceneChooser_; // set before commands run
};

} // namespace hostsim
