// Whole panel runs as the host sees them: every call with its arguments, for
// both panels at two font sizes and on both sides of the host-version rule,
// against golden/vynN_panels.txt (VYN_REGENERATE_GOLDEN=1 rewrites it); and
// the geometry's 16-bit arithmetic.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/panels/panel_fixture.h"

namespace vyn::testing {
namespace {

struct PanelRunCase {
    const char* title;
    uint16_t fontHeight, addHeight;
    int version;
    bool lighting;
};

// The runs cover both panels with line heights of 19 (13 + 6) and 33 (24 + 9), the first on host
// version 697 and the second on 696. The titles are written into the golden record, so changing
// one means rewriting the files.
constexpr PanelRunCase kRuns[] = {
    {"scene panel, font 13 + 6, host 697", 13, 6, 697, false},
    {"lighting panel, font 13 + 6, host 697", 13, 6, 697, true},
    {"scene panel, font 24 + 9, host 696", 24, 9, 696, false},
    {"lighting panel, font 24 + 9, host 696", 24, 9, 696, true},
};

std::string goldenPath(int number) {
    return std::string(VYN_PANEL_GOLDEN_DIR) + "/vyn" + std::to_string(number) + "_panels.txt";
}

using PanelSequence = PanelTest;

TEST_F(PanelSequence, EveryCallOfBothPanelsMatchesTheGoldenRecord) {
    std::ostringstream record;
    for (const PanelRunCase& run : kRuns) {
        // A new driver for each run keeps the calls of one run out of the record of the next.
        hostsim::ScriptedGuiDriver driver;
        driver.setMetrics(run.fontHeight, run.addHeight);
        hostsim::setVersion(run.version);
        hostsim::setGuiDriver(&driver);
        // The answer has to be waiting before the command starts, because the panel's message loop
        // runs inside that call and ends with it.
        driver.queueConfirm();
        EXPECT_EQ(command(COMMAND_ACTION, run.lighting ? 1 : 0), 0);
        record << "# " << run.title << "\n";
        for (const std::string& line : driver.callTexts()) record << line << "\n";
        record << "\n";
        // The local driver is destroyed at the end of this pass, so the fixture's driver has to be
        // attached again first.
        hostsim::setGuiDriver(&gui);
    }
    const std::string path = goldenPath(op().number);
    // The pointer is tested before a string is made from it, and a value other than "1" leaves the
    // files alone. The skip keeps a rewriting run from being counted as a passed comparison.
    if (const char* flag = std::getenv("VYN_REGENERATE_GOLDEN"); flag && std::string(flag) == "1") {
        std::ofstream(path) << record.str();
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream file(path);
    ASSERT_TRUE(file) << "no golden record " << path;
    std::stringstream golden;
    golden << file.rdbuf();
    std::istringstream expected(golden.str()), actual(record.str());
    std::string want, got;
    // The first difference ends the test, because after a missing or added call the later lines
    // would be out of step. The count starts at 1 to match the line numbers of the file.
    for (int line = 1; std::getline(expected, want); ++line) {
        ASSERT_TRUE(std::getline(actual, got)) << path << ":" << line << ": the run ended before " << want;
        ASSERT_EQ(got, want) << path << ":" << line;
    }
    // The loop above ends with the golden lines, so surplus calls at the end of the run are caught
    // here.
    EXPECT_FALSE(std::getline(actual, got)) << "calls after the golden record ends: " << got;
}

// The geometry arguments of a run: window height, group areas, elements.
std::vector<std::string> geometry(const hostsim::ScriptedGuiDriver& driver) {
    std::vector<std::string> values;
    for (const hostsim::GuiCall& call : driver.calls()) {
        if (call.name == "hreqCreateRequest") values.push_back("height " + call.args.at(2));
        // rfind with position 0 tests whether the name begins with "hgAdd", which takes in all
        // kinds of element. Arguments 1 to 4 hold the position and size.
        if (call.name == "hgCreatePanel" || call.name.rfind("hgAdd", 0) == 0)
            values.push_back(call.name + " " + call.args.at(1) + " " + call.args.at(2) + " " + call.args.at(3) + " " +
                             call.args.at(4));
    }
    return values;
}

// Runs one panel to its confirmation and returns the numbers it laid out. No driver is attached
// afterwards, so a test that goes on to use the fixture's driver must attach it again.
std::vector<std::string> geometryFor(uint16_t font, uint16_t add, bool lighting) {
    hostsim::ScriptedGuiDriver driver;
    driver.setMetrics(font, add);
    hostsim::setGuiDriver(&driver);
    driver.queueConfirm();
    ActionMessage message{};
    message.command = COMMAND_ACTION;
    message.subCommand = lighting ? 1 : 0;
    OperatorAction(&message);
    // Detached here because the local driver goes out of scope on return.
    hostsim::setGuiDriver(nullptr);
    return geometry(driver);
}

TEST_F(PanelSequence, GeometryIsSixteenBitArithmeticOnTheLineHeight) {
    for (const bool lighting : {false, true}) {
        SCOPED_TRACE(lighting ? "lighting panel" : "scene panel");
        // Only the sum counts, and it wraps at 65536.
        const auto small = geometryFor(13, 6, lighting);
        // 10 + 9 gives the same line of 19 as 13 + 6, so the whole layout must be the same.
        EXPECT_EQ(geometryFor(10, 9, lighting), small);
        EXPECT_EQ(geometryFor(65000, 555, lighting), small); // 65555 wraps to 19
        EXPECT_NE(geometryFor(14, 6, lighting), small);
        // Products wrap too: with a line of 16384 every row step (16392) and
        // window height wrap, and the values stay within 16 bits.
        for (const std::string& value : geometryFor(16000, 384, lighting)) {
            // The name before the first space is dropped, so that just the numbers are read.
            std::istringstream numbers(value.substr(value.find(' ') + 1));
            for (long n; numbers >> n;) EXPECT_LE(n, 65535) << value;
        }
    }
    hostsim::setGuiDriver(&gui);
}

TEST_F(PanelSequence, RowsSitOnTheRowGridWithThePreviewBelow) {
    // Font 20 + 4: a line of 24, rows 28 apart, elements 28 high.
    const std::vector<std::string> values = geometryFor(20, 4, false);
    const std::size_t n = op().panels->scenePanel.rows.size();
    // One window height, two panels, n rows and one button. The check stops the test because the
    // lines below index into the list.
    ASSERT_EQ(values.size(), 3 + n + 1);
    // With 10 rows this is 11 * 24 + 80 + 42 = 386.
    EXPECT_EQ(values[0], "height " + std::to_string((n + 1) * 24 + 8 * n + 42));
    EXPECT_EQ(values[1], "hgCreatePanel 0 0 422 " + std::to_string(n * 32 + 12));
    // With 10 rows the first panel is 332 high and the second starts at 342, which leaves a gap of
    // 10.
    EXPECT_EQ(values[2], "hgCreatePanel 0 " + std::to_string(n * 32 + 22) + " 422 44");
    // Each row starts 32 below the one before, an element of 28 and a gap of 4, so the first rows
    // sit at 8, 40 and 72.
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_EQ(values[3 + k], "hgAddPopup 178 " + std::to_string(8 + k * 32) + " 236 28");
    // The button starts 8 below the top of its panel, and with its 28 and another 8 below it fills
    // the panel's height of 44.
    EXPECT_EQ(values.back(), "hgAddTextButton 8 " + std::to_string(n * 32 + 30) + " 406 28");
}

// The message loop as the host sees it: a switch of the lighting mode, a
// colour chosen, a failed preview, an ignored message, then cancel.
TEST_F(PanelSequence, MessageLoopCallsInOrder) {
    const std::vector<unsigned char> before = block();
    // The whole session is queued before the panel opens, since lightingPanel() returns only after
    // the cancel.
    gui.queueEvent("Lighting", 0);
    gui.queuePalette({0, 1, 0x51F05AFFu});
    gui.queueEvent("Light colour");
    gui.queueEvent("Preview");
    gui.queueKind(5);
    gui.queueCancel();
    EXPECT_EQ(lightingPanel(), 0);
    // Elements get their handles when the panel is built, so the expected lines can be put
    // together only after the run.
    const auto handle = [&](const char* caption) { return std::to_string(gui.findElement(caption)->handle); };
    const std::string p = handle("Light position"), c = handle("Light colour"), i = handle("Light intensity");
    // Choosing entry 0 disables the three light elements. The palette opens with the current
    // colour, and the chosen one goes to its element. The failed preview causes the beep, and the
    // ignored message shows as two receives in a row.
    std::vector<std::string> expected = {
        "hgMsgQReceive(-1)",
        "hgDisableElement(window1, " + p + ")",
        "hgDisableElement(window1, " + c + ")",
        "hgDisableElement(window1, " + i + ")",
        "hgMsgQReceive(-1)",
        "hreqPaletteRequest(0, 0, 0xeb8080ff)",
        "hgChangeElement(window1, " + c + ", 5, 0x51f05aff, 1)",
        "hgMsgQReceive(-1)",
        "opPreview(0)",
        "hgPointerBeep()",
        "hgMsgQReceive(-1)",
        "hgMsgQReceive(-1)",
    };
    // The lists are released in the order of their numbers, from 1, and before the panels, the
    // window and the strings.
    const std::size_t lists = op().panels->lightingPanel.lists.size();
    for (std::size_t k = 1; k <= lists; ++k) expected.push_back("hostListRelease(list" + std::to_string(k) + ")");
    for (const char* line :
         {"hgRemovePanel(panel1)", "hgRemovePanel(panel2)", "hreqDeleteRequest(window1)", "resFreeStrings(strings1)"})
        expected.push_back(line);
    const std::vector<std::string> calls = gui.callTexts();
    // The comparison starts at the first receive, because the calls that build the panel belong to
    // the golden record. If there were no receive, the range would be empty and the comparison
    // would fail.
    const auto first = std::find(calls.begin(), calls.end(), "hgMsgQReceive(-1)");
    EXPECT_EQ(std::vector<std::string>(first, calls.end()), expected);
    // The lighting mode and the colour were both changed during the run, and the cancel must bring
    // back every byte.
    EXPECT_EQ(block(), before) << "cancelled";
}

} // namespace
} // namespace vyn::testing
