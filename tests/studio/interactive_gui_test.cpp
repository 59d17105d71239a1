// Tests of the interactive GUI driver: a panel built on one thread, the
// person's actions checked and handed across from another.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "host/hostgui.h"
#include "host/hostreq.h"
#include "hostsim/interactive_gui.h"

namespace {

using namespace std::chrono_literals;
using hostsim::ElementInfo;
using hostsim::ElementKind;
using hostsim::InteractiveGuiDriver;
using hostsim::RequesterKind;

// Handles are picked by the test, as the operator would pick them. 99 is left unused, so that it
// can stand for an unknown element.
constexpr uint32_t kConfirm = 1, kCancel = 2, kPopup = 10, kSlider = 11, kDisabled = 12, kButton = 13;

// Sets only what the elements have in common; entries and slider ranges are filled in by the
// caller before the element is added.
ElementInfo element(uint32_t handle, ElementKind kind, const char* caption) {
    ElementInfo info;
    info.handle = handle;
    info.kind = kind;
    info.caption = caption;
    return info;
}

// The driver with a window as an operator builds it, on the calling thread.
void buildWindow(InteractiveGuiDriver& driver) {
    // Starts the command that each test using this window closes with endCommand().
    driver.beginCommand();
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(driver.openRequest({422, 142, 0, "Scene"}), 0);
    // The confirm and cancel buttons are kept apart from the other elements, so the view's list
    // starts with the popup: 0 popup, 1 slider, 2 palette button, 3 text button.
    driver.elementAdded(element(kConfirm, ElementKind::ConfirmButton, ""));
    driver.elementAdded(element(kCancel, ElementKind::CancelButton, ""));
    ElementInfo popup = element(kPopup, ElementKind::Popup, "Scene");
    // Three entries make 0, 1 and 2 the values that can be chosen; 3 is the first one refused.
    popup.entries = {"text \"One\"", "text \"Two\"", "picture gui:33"};
    driver.elementAdded(popup);
    ElementInfo slider = element(kSlider, ElementKind::Slider, "Intensity");
    slider.minimum = 0, slider.maximum = 100, slider.value = 90;
    driver.elementAdded(slider);
    driver.elementAdded(element(kDisabled, ElementKind::PaletteButton, "Light colour"));
    driver.elementAdded(element(kButton, ElementKind::TextButton, "Preview"));
    // Enabling and shortcuts are set by handle, so these calls have to follow the adding of their
    // elements.
    driver.elementEnabled(kDisabled, false);
    driver.elementChanged(kPopup, HG_TAG_SHORTCUT, 0x61);
    driver.elementChanged(kButton, HG_TAG_SHORTCUT, hostsim::kPreviewShortcut);
}

// Waits until the operator's thread waits in receive().
void waitForReceive(const InteractiveGuiDriver& driver) {
    // Polls up to 500 times with 2 ms between, at least a second in all, so a driver that never
    // waits fails the test instead of hanging it here.
    for (int i = 0; i < 500 && !driver.view().waitingForMessage; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(driver.view().waitingForMessage);
}

TEST(InteractiveGui, ViewHoldsWhatTheOperatorBuilt) {
    InteractiveGuiDriver driver;
    buildWindow(driver);
    const hostsim::PanelView view = driver.view();
    EXPECT_TRUE(view.windowOpen);
    EXPECT_EQ(view.request.title, "Scene");
    EXPECT_EQ(view.confirm, kConfirm);
    EXPECT_EQ(view.cancel, kCancel);
    // Four, not six: the window's two buttons appear only as view.confirm and view.cancel.
    ASSERT_EQ(view.elements.size(), 4u);
    EXPECT_EQ(view.elements[0].shortcut, 0x61u);
    EXPECT_EQ(view.elements[0].info.entries.size(), 3u);
    EXPECT_FALSE(view.elements[2].info.enabled);
    EXPECT_EQ(hostsim::shortcutKey(view.elements[3].shortcut), "v");
    driver.endCommand();
}

TEST(InteractiveGui, ShortcutKeys) {
    EXPECT_EQ(hostsim::shortcutKey(0x61), "a");
    EXPECT_EQ(hostsim::shortcutKey(0x6D), "m");
    EXPECT_EQ(hostsim::shortcutKey(hostsim::kPreviewShortcut), "v");
    // No shortcut, a space and a code outside the letters all give an empty key.
    EXPECT_EQ(hostsim::shortcutKey(0), "");
    EXPECT_EQ(hostsim::shortcutKey(0x20), "");
    EXPECT_EQ(hostsim::shortcutKey(0xE011), "");
}

// The send and answer calls return an empty string when the action was taken and a message when it
// was refused. Refused actions must not use up the operator's wait: the same receive() gets the
// valid one at the end.
TEST(InteractiveGui, ActionsAreCheckedBeforeTheyReachTheOperator) {
    InteractiveGuiDriver driver;
    buildWindow(driver);
    // Before the operator waits, nothing is handed over.
    EXPECT_NE(driver.sendEvent(kPopup, 1), "");
    // The async policy matters: a deferred call would start only at get(), and waitForReceive()
    // would never see the operator waiting.
    auto received = std::async(std::launch::async, [&] { return driver.receive(-1); });
    waitForReceive(driver);
    struct Case {
        uint32_t element, value;
        const char* why;
    };
    // Each value is just outside what buildWindow() set up: popup entries end at 2, the slider at
    // 100.
    for (const Case& c : {Case{99, 0, "no such element"}, Case{kDisabled, 0, "disabled element"},
                          Case{kPopup, 3, "past the popup's entries"}, Case{kSlider, 101, "past the slider's maximum"}})
        EXPECT_NE(driver.sendEvent(c.element, c.value), "") << c.why;
    EXPECT_NE(driver.sendKind(4), "") << "only 6 and 7 go bare";
    EXPECT_NE(driver.answerPalette({0, 1, 0x808080FF}), "") << "no palette requester waits";
    ASSERT_EQ(driver.sendEvent(kPopup, 2), "");
    const PanelMessage message = received.get();
    EXPECT_EQ(message.kind, PANEL_MESSAGE_ELEMENT);
    EXPECT_EQ(message.element, kPopup);
    EXPECT_EQ(message.value, 2u);
    // An accepted action also changes the view, so the page shows the new choice without the
    // operator reporting it back.
    EXPECT_EQ(driver.view().elements[0].info.current, 2u);
    // A second action before the operator waits again is busy.
    EXPECT_NE(driver.sendConfirm(), "");
    driver.endCommand();
}

TEST(InteractiveGui, ConfirmAndCancelAreTheWindowsButtons) {
    InteractiveGuiDriver driver;
    buildWindow(driver);
    // Each round needs its own receive(), because one wait takes one action.
    for (const bool confirm : {true, false}) {
        auto received = std::async(std::launch::async, [&] { return driver.receive(-1); });
        waitForReceive(driver);
        ASSERT_EQ(confirm ? driver.sendConfirm() : driver.sendCancel(), "");
        const PanelMessage message = received.get();
        // Both buttons arrive as element messages with their own handle. Cancel pressed by the
        // person is thus different from PANEL_MESSAGE_CANCEL, which an abandoned wait returns.
        EXPECT_EQ(message.kind, PANEL_MESSAGE_ELEMENT);
        EXPECT_EQ(message.element, confirm ? kConfirm : kCancel);
    }
    driver.endCommand();
}

TEST(InteractiveGui, RequesterWaitsForItsOwnAnswer) {
    InteractiveGuiDriver driver;
    buildWindow(driver);
    // Blocks the operator's thread until the matching answer arrives, so it has to run beside the
    // test's own thread.
    auto answer = std::async(std::launch::async, [&] { return driver.paletteRequest(0x108080FF); });
    for (int i = 0; i < 500 && driver.view().requester.kind != RequesterKind::palette; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(driver.view().requester.kind, RequesterKind::palette);
    EXPECT_EQ(driver.view().requester.colour, 0x108080FFu);
    // Both refusals must leave the requester open; the palette answer after them is still
    // accepted.
    EXPECT_NE(driver.sendEvent(kPopup, 0), "") << "the panel waits in its requester";
    EXPECT_NE(driver.answerScene(3), "") << "another requester's answer";
    ASSERT_EQ(driver.answerPalette({0, 1, 0xEB8080FF}), "");
    const hostsim::PaletteAnswer got = answer.get();
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.status, 1u);
    EXPECT_EQ(got.colour, 0xEB8080FFu);
    // The answer closes the requester, so the view no longer offers it.
    EXPECT_EQ(driver.view().requester.kind, RequesterKind::none);
    driver.endCommand();
}

TEST(InteractiveGui, SceneAnswerGoesThroughTheChooserOnTheOperatorsThread) {
    InteractiveGuiDriver driver;
    std::thread::id chooserThread;
    // Turns 7 into 70, so the result shows that the chooser's return value reaches the operator
    // and not the id that was sent.
    driver.setSceneChooser([&](uint32_t id) {
        chooserThread = std::this_thread::get_id();
        return id == 7 ? 70u : 0u;
    });
    // No window is opened: choosing a scene needs only a running command.
    driver.beginCommand();
    std::thread::id operatorThread;
    auto answer = std::async(std::launch::async, [&] {
        operatorThread = std::this_thread::get_id();
        return driver.selectScene();
    });
    for (int i = 0; i < 500 && driver.view().requester.kind != RequesterKind::scene; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(driver.answerScene(7), "");
    // get() comes before the thread ids are compared. It waits for the other thread to finish, so
    // both ids are written by the time they are read.
    EXPECT_EQ(answer.get(), 70u);
    EXPECT_EQ(chooserThread, operatorThread);
    driver.endCommand();
}

TEST(InteractiveGui, AbandonEndsEveryWaitAsCancel) {
    InteractiveGuiDriver driver;
    buildWindow(driver);
    auto received = std::async(std::launch::async, [&] { return driver.receive(-1); });
    waitForReceive(driver);
    // Called while the other thread is blocked in receive(), which then returns a cancel message
    // although nobody pressed a button.
    driver.abandon();
    EXPECT_EQ(received.get().kind, PANEL_MESSAGE_CANCEL);
    // Until the command ends, every later wait ends at once.
    EXPECT_EQ(driver.receive(-1).kind, PANEL_MESSAGE_CANCEL);
    // Each kind of request has its own form of cancel: a result other than 0 for the requesters
    // and for opening a window, and scene 0 for the scene choice.
    EXPECT_NE(driver.paletteRequest(0x108080FF).result, 0);
    EXPECT_NE(driver.fileRequest("/tmp", FILE_MODE_SAVE).result, 0);
    EXPECT_NE(driver.textureRequest(TexturePrefs{}, 15).result, 0);
    EXPECT_EQ(driver.selectScene(), 0u);
    EXPECT_NE(driver.openRequest({422, 100, 0, "again"}), 0);
    driver.endCommand();
    EXPECT_TRUE(driver.waitSettled(10ms));
    // The next command starts afresh.
    driver.beginCommand();
    // The same request was refused above, so abandoning lasts only until the next command begins.
    EXPECT_EQ(driver.openRequest({422, 100, 0, "again"}), 0);
    driver.endCommand();
}

} // namespace
