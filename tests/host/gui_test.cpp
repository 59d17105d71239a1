// GUI services: behaviour without a driver, request windows and elements,
// scripted messages and requester answers, and the record of every call.
#include <cstring>
#include <set>

#include "host/hostgui.h"
#include "host/hostmain.h"
#include "host/hostmsgq.h"
#include "host/hostop.h"
#include "host/hostreq.h"
#include "hostsim/gui.h"
#include "tests/host/host_fixture.h"

namespace vyn::testing {
namespace {

// Calls the host's GUI services as a plug-in's panel would and checks return codes, out-fields,
// live counts and the call record. The first tests run with no driver attached, where requests are
// declined; the ScriptedTest ones attach a driver that plays the user. Such a test queues answers
// or messages first, and each call then takes the next one in order, falling back to a decline or
// an end message when the queue is empty. Elements get their handles when they are added, so
// messages queued by label are matched to a handle only on receipt.
RequestRecord requestRecord(void* queue, const char* title) {
    RequestRecord request{};
    request.width = 422;
    request.height = 100;
    request.queue = queue;
    request.flags = 0x0010001E;
    request.title = title;
    return request;
}

using NoDriverTest = HostTest;

// A non-zero result means declined, and the records must come back as they went in, so that a
// caller keeps its old settings.
TEST_F(NoDriverTest, NothingOpensAndEveryRequesterDeclines) {
    RequestRecord request = requestRecord(msgQCreate(10, 44, 0), "Scene");
    EXPECT_NE(hreqCreateRequest(&request), 0);
    EXPECT_EQ(request.window, nullptr);
    EXPECT_EQ(request.confirmButton, 0u);

    PanelMessage message{};
    // Starts as kind 4, the kind of an element message, so the cancel below must have been written
    // by the call.
    message.kind = 4;
    EXPECT_EQ(hgMsgQReceive(&message, -1), 0);
    EXPECT_EQ(message.kind, PANEL_MESSAGE_CANCEL); // a message loop ends

    PaletteRecord palette{0, 0, 0xEB8080FF, 0, 0};
    EXPECT_NE(hreqPaletteRequest(&palette), 0);
    EXPECT_EQ(palette.colour, 0xEB8080FFu);
    ArchiveRecord archive{"Settings archive", 0};
    EXPECT_NE(hreqArchivesRequest(&archive), 0);
    EXPECT_EQ(archive.action, 0u);
    FileRecord file{};
    EXPECT_NE(hreqFileRequest(&file), 0);
    EXPECT_EQ(file.status, 0u);
    // Here the result is the scene itself, so 0 stands for no choice and not for success.
    EXPECT_EQ(mainSelectSceneRequester(0), 0u);
    hgPointerBeep();
}

TEST_F(NoDriverTest, MetricsAreStableAndHandlesDistinct) {
    void* monitor = hgGetDefaultMonitor();
    ASSERT_NE(monitor, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hgGetDefaultMonitor(), monitor);
        EXPECT_EQ(hgGetFontHeightMonitor(monitor), 13);
        EXPECT_EQ(hgGetAddHeight(), 6);
    }
    // A null window is accepted for panels and elements alike, which lets these checks run without
    // opening one.
    void* a = hgCreatePanel(nullptr, 0, 0, 422, 50, 64, 0, 0);
    void* b = hgCreatePanel(nullptr, 0, 60, 422, 30, 64, 0, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(livePanels(), 2);
    hgRemovePanel(a);
    hgRemovePanel(b);
    // Removes b a second time on purpose: the live count must stay at 0 and exactly one fault be
    // counted.
    hgRemovePanel(b);
    EXPECT_EQ(livePanels(), 0);
    EXPECT_EQ(faults(), 1);

    std::set<uint32_t> handles;
    for (int i = 0; i < 5; ++i) {
        handles.insert(hgAddTextButton(nullptr, 8, 8, 406, 23, "Preview", 0, 0));
        handles.insert(hgAddSlider(nullptr, 178, 8, 236, 23, 0, 100, 90, "Light intensity", "%", 0x00120000, 0));
    }
    // Five rounds of two elements give ten handles; a repeated one would leave the set smaller.
    // Zero must stay unused, as it marks a handle not yet given.
    EXPECT_EQ(handles.size(), 10u);
    EXPECT_EQ(handles.count(0), 0u);
}

class ScriptedTest : public HostTest {
protected:
    // Attaches the driver after the base set-up, so the calls of the test body reach it.
    void SetUp() override {
        HostTest::SetUp();
        setGuiDriver(&driver);
    }
    // Opens a window and adds a popup, a slider, a palette button and a
    // text button; returns the record.
    RequestRecord openPanel() {
        RequestRecord request = requestRecord(msgQCreate(10, 44, 0), "Scene");
        EXPECT_EQ(hreqCreateRequest(&request), 0);
        // The order of these four calls matters: it sets the index that queueEventAt() counts from
        // 0, so the slider is 1, and the order in the call record.
        popup = hgAddPopup(request.window, 178, 8, 236, 23, nullptr, 2, "Mirror", 0, 0);
        slider = hgAddSlider(request.window, 178, 35, 236, 23, 0, 100, 90, "Light intensity", "%", 0x00120000, 0);
        palette = hgAddPaletteButton(request.window, 178, 62, 66, 23, "Light colour", 0xEB8080FF, 0, 0);
        button = hgAddTextButton(request.window, 8, 89, 406, 23, "Preview", 0, 0);
        return request;
    }
    // Takes the next message without checking the result; the record starts zeroed, so a field
    // that is not written reads as 0.
    PanelMessage receive() {
        PanelMessage message{};
        hgMsgQReceive(&message, -1);
        return message;
    }

    ScriptedGuiDriver driver;
    // Handles from openPanel(), 0 until it has run.
    uint32_t popup = 0, slider = 0, palette = 0, button = 0;
};

TEST_F(ScriptedTest, OpenWindowFillsTheOutFieldsWithDistinctButtons) {
    RequestRecord request = openPanel();
    EXPECT_NE(request.window, nullptr);
    EXPECT_NE(request.confirmButton, 0u);
    EXPECT_NE(request.cancelButton, 0u);
    EXPECT_NE(request.confirmButton, request.cancelButton);
    // The driver must know the same two handles as the record, since queueConfirm() and
    // queueCancel() rely on them.
    EXPECT_EQ(driver.confirmButton(), request.confirmButton);
    EXPECT_EQ(driver.cancelButton(), request.cancelButton);
    EXPECT_EQ(openWindows(), 1);
    hreqDeleteRequest(&request);
    EXPECT_EQ(openWindows(), 0);
    // The window is already gone, so this second delete must be counted as a fault.
    hreqDeleteRequest(&request);
    EXPECT_EQ(faults(), 1);
}

TEST_F(ScriptedTest, QueuedOpenResultKeepsTheWindowShut) {
    // The queued 3 becomes the result of the next open only; the one after it succeeds.
    driver.queueOpenResult(3);
    RequestRecord request = requestRecord(nullptr, "Scene");
    EXPECT_EQ(hreqCreateRequest(&request), 3);
    EXPECT_EQ(request.window, nullptr);
    EXPECT_EQ(openWindows(), 0);
    EXPECT_EQ(hreqCreateRequest(&request), 0); // the queue is empty: it opens
    hreqDeleteRequest(&request);
}

TEST_F(ScriptedTest, QueuedPanelResultGivesNoGroupArea) {
    // Refuses one panel. The refused one must not be counted as live, so the count after the
    // second call is 1.
    driver.queuePanelResult(false);
    EXPECT_EQ(hgCreatePanel(nullptr, 0, 0, 422, 50, 64, 0, 0), nullptr);
    void* panel = hgCreatePanel(nullptr, 0, 60, 422, 30, 64, 0, 0);
    EXPECT_NE(panel, nullptr);
    EXPECT_EQ(livePanels(), 1);
    hgRemovePanel(panel);
}

TEST_F(ScriptedTest, MessagesNameTheElementsOfTheOpenWindowWhenTheyAreReceived) {
    // Queued before the window exists.
    driver.queueEvent("Mirror", 3);
    // Picks by index, not label: 1 is the slider, the second element added.
    driver.queueEventAt(1, 55);
    driver.queueEvent("Light colour");
    // The last argument is the occurrence, counted from 0, so 1 asks for a second "Preview". With
    // no match the message still arrives, with element 0xFFFFFFFF.
    driver.queueEvent("Preview", 0, 1); // there is only one
    driver.queueConfirm();
    driver.queueCancel();
    driver.queueKind(7);
    // Delivered as given, with no look-up of its element 123.
    driver.queueMessage(makePanelMessage(9, 123, 4));
    RequestRecord request = openPanel();

    // Eight messages were queued but ten are received: the last two rows show that an empty queue
    // keeps giving kind 6, so a message loop can end.
    const struct {
        uint16_t kind;
        uint32_t element, value;
    } expected[] = {
        {4, popup, 3},
        {4, slider, 55},
        {4, palette, 0},
        {4, 0xFFFFFFFFu, 0},
        {4, request.confirmButton, 0},
        {4, request.cancelButton, 0},
        {7, 0, 0},
        {9, 123, 4},
        {6, 0, 0},
        {6, 0, 0},
    };
    for (const auto& e : expected) {
        const PanelMessage message = receive();
        EXPECT_EQ(message.kind, e.kind);
        EXPECT_EQ(message.element, e.element);
        EXPECT_EQ(message.value, e.value);
    }
    EXPECT_EQ(driver.pendingMessages(), 0u);
    hreqDeleteRequest(&request);
}

TEST_F(ScriptedTest, ElementsKeepTheirArgumentsAndChanges) {
    RequestRecord request = openPanel();
    // The colour tag replaces the colour given when the button was added, while its position and
    // size must stay as they were.
    hgChangeElement(request.window, palette, HG_TAG_COLOUR, 0x10808000u, 1);
    hgDisableElement(request.window, button);
    const ElementInfo* colour = driver.findHandle(palette);
    // Stops here when the handle is unknown, before the pointer is used.
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->kind, ElementKind::PaletteButton);
    EXPECT_EQ(colour->colour, 0x10808000u);
    EXPECT_EQ(colour->x, 178u);
    EXPECT_EQ(colour->width, 66u);
    const ElementInfo* intensity = driver.findElement("Light intensity");
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->value, 90);
    EXPECT_EQ(intensity->maximum, 100);
    EXPECT_FALSE(driver.findHandle(button)->enabled);
    hgEnableElement(request.window, button);
    EXPECT_TRUE(driver.findHandle(button)->enabled);
    hreqDeleteRequest(&request);
}

TEST_F(ScriptedTest, EveryCallIsRecordedInOrderWithItsArguments) {
    RequestRecord request = openPanel();
    void* upper = hgCreatePanel(request.window, 0, 0, 422, 120, 64, 0, 0);
    hgChangeElement(request.window, popup, HG_TAG_SHORTCUT, 0x6D, 0);
    hgChangeElement(request.window, palette, HG_TAG_COLOUR, 0xEB8080FF, 1);
    // Nothing is queued, yet the call must still appear in the record.
    receive();
    hgPointerBeep();
    hgRemovePanel(upper);
    hreqDeleteRequest(&request);
    // Pointers are written as numbered names such as window1, so the texts do not vary from run to
    // run; element handles are spliced in as numbers. The value of a colour tag is written in hex,
    // that of the shortcut tag in decimal: 0x6D becomes 109.
    const std::vector<std::string> expected = {
        "msgQCreate(10, 44, 0)",
        "hreqCreateRequest(0, 422, 100, queue1, 0x0010001e, \"Scene\", 0, 0, 0)",
        "hgAddPopup(window1, 178, 8, 236, 23, null, 2, \"Mirror\", 0, 0)",
        "hgAddSlider(window1, 178, 35, 236, 23, 0, 100, 90, \"Light intensity\", \"%\", 0x00120000, 0)",
        "hgAddPaletteButton(window1, 178, 62, 66, 23, \"Light colour\", 0xeb8080ff, 0, 0)",
        "hgAddTextButton(window1, 8, 89, 406, 23, \"Preview\", 0, 0)",
        "hgCreatePanel(window1, 0, 0, 422, 120, 64, 0, 0)",
        "hgChangeElement(window1, " + std::to_string(popup) + ", 57, 109, 0)",
        "hgChangeElement(window1, " + std::to_string(palette) + ", 5, 0xeb8080ff, 1)",
        "hgMsgQReceive(-1)",
        "hgPointerBeep()",
        "hgRemovePanel(panel1)",
        "hreqDeleteRequest(window1)",
    };
    EXPECT_EQ(driver.callTexts(), expected);
    EXPECT_EQ(driver.beeps(), 1);
    EXPECT_EQ(driver.callsNamed("hgChangeElement").size(), 2u);
}

TEST_F(ScriptedTest, PanelsOwnHostCallsAreRecordedTooAndResetDetachesTheDriver) {
    EXPECT_EQ(mainVersion(-1), 700);
    EXPECT_EQ(opPreview(0), -1); // no preview target
    hgPointerBeep();
    EXPECT_EQ(driver.callTexts(), (std::vector<std::string>{"mainVersion(-1)", "opPreview(0)", "hgPointerBeep()"}));
    // Detaches the driver but leaves its record alone: the beep after it is not added, so the
    // count stays at 3.
    reset();
    EXPECT_EQ(guiDriver(), nullptr);
    hgPointerBeep();
    EXPECT_EQ(driver.calls().size(), 3u);
}

// Status is written only when the result is 0, and the colour only when the status is also set.
// The 9 and 0xEB8080FF put in beforehand show what was left alone: answer {2, 1, 0x22222222}
// returns 2 and changes neither. The fourth call finds the queue empty and returns -1.
TEST_F(ScriptedTest, PaletteAnswerIsTakenOnlyWhenTheRequesterRanAndAColourWasChosen) {
    driver.queuePalette(PaletteAnswer{0, 1, 0x51F05AFF});
    driver.queuePalette(PaletteAnswer{0, 0, 0x11111111});
    driver.queuePalette(PaletteAnswer{2, 1, 0x22222222});
    const struct {
        int result;
        uint32_t status, colour;
    } expected[] = {{0, 1, 0x51F05AFF}, {0, 0, 0xEB8080FF}, {2, 9, 0xEB8080FF}, {-1, 9, 0xEB8080FF}};
    for (const auto& e : expected) {
        PaletteRecord record{0, 0, 0xEB8080FF, 0, 9};
        EXPECT_EQ(hreqPaletteRequest(&record), e.result);
        EXPECT_EQ(record.status, e.status);
        EXPECT_EQ(record.colour, e.colour);
    }
    EXPECT_EQ(driver.callTexts().front(), "hreqPaletteRequest(0, 0, 0xeb8080ff)");
}

TEST_F(ScriptedTest, ArchiveAndSceneAnswers) {
    driver.queueArchive(ArchiveAnswer{0, ARCHIVE_ACTION_DELETE});
    driver.queueScene(42);
    ArchiveRecord archive{"Settings archive", 0};
    EXPECT_EQ(hreqArchivesRequest(&archive), 0);
    EXPECT_EQ(archive.action, static_cast<uint32_t>(ARCHIVE_ACTION_DELETE));
    // Cleared so that the declined second call can be seen to leave the action alone.
    archive.action = 0;
    EXPECT_NE(hreqArchivesRequest(&archive), 0);
    EXPECT_EQ(archive.action, 0u);
    EXPECT_EQ(mainSelectSceneRequester(0), 42u);
    // The queued 42 is used up, so the requester declines again.
    EXPECT_EQ(mainSelectSceneRequester(0), 0u);
    EXPECT_EQ(driver.callTexts(),
              (std::vector<std::string>{"hreqArchivesRequest(\"Settings archive\")",
                                        "hreqArchivesRequest(\"Settings archive\")", "mainSelectSceneRequester(0)",
                                        "mainSelectSceneRequester(0)"}));
}

// The size counts the terminating zero: 300 characters into 256 leave 255, and "abcdef" into 4
// leaves "abc". With status 0 the path stays empty, and with a non-zero result the status keeps
// its preset 7 as well.
TEST_F(ScriptedTest, FilePathIsCutToTheBufferAndAlwaysTerminated) {
    const std::string longPath(300, 'p');
    const struct {
        FileAnswer answer;
        uint16_t size;
        std::string path;
        uint32_t status;
    } cases[] = {
        {{0, 1, "/a/b.vyn"}, 256, "/a/b.vyn", 1}, {{0, 1, longPath}, 256, std::string(255, 'p'), 1},
        {{0, 1, "abcdef"}, 4, "abc", 1},          {{0, 0, "ignored"}, 256, "", 0},
        {{1, 1, "ignored"}, 256, "", 7},
    };
    for (const auto& c : cases) {
        driver.queueFile(c.answer);
        // As large as the biggest size in the table; the smaller size of 4 is known to the call
        // only through the record.
        char path[256] = {};
        char second[1024] = {};
        FileRecord file{0, "/home/vyn4", 0, FILE_MODE_LOAD, path, c.size, {}, second, 1024, {}, 7};
        EXPECT_EQ(hreqFileRequest(&file), c.answer.result);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(std::string(path), c.path);
    }
    // The first case's call: the two buffers appear only by their sizes, 256 and 1024, and the
    // status as it was on entry, 7.
    EXPECT_EQ(driver.callTexts().front(), "hreqFileRequest(0, \"/home/vyn4\", 0, 1, 256, 1024, 7)");
}

} // namespace
} // namespace vyn::testing
