// The two settings panels of each operator through the scripted driver:
// backup and restore, keep, popup indices, the enabling rule, the source
// button, the host-version rules, previews, ignored messages, and the runs
// that cannot show a window.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostop.h"
#include "host/hosttex.h"
#include "panels/panel_runner.h"
#include "tests/panels/panel_fixture.h"

namespace vyn::testing {
namespace {

using hostsim::ElementInfo;
using hostsim::ElementKind;

// The surface and background choices add 0x100 and 0x200 to this, giving 0x51F05BFF and
// 0x51F05CFF, so a choice stored under the wrong setting shows up as a wrong value.
constexpr uint32_t kChosenColour = 0x51F05AFFu;

// Result 0 together with status 1 stands for a requester that ran and was left with a choice.
// Tests of the other outcomes take this answer and overwrite one of the two fields.
hostsim::TextureAnswer textureAnswer(const char* path, uint32_t tiling) {
    hostsim::TextureAnswer answer{};
    answer.result = 0;
    answer.status = 1;
    // Copies at most one byte less than the array holds. The value-initialised answer keeps its
    // last byte zero, so a path that is too long is cut but stays terminated.
    std::strncpy(answer.prefs.path, path, sizeof answer.prefs.path - 1);
    answer.prefs.tiling = tiling;
    return answer;
}

// Rows of both panels as the user sees them: caption and occurrence.
struct RowName {
    const char* caption;
    int occurrence;
};

// Whether one of this operator's panels has a row editing `setting`.
bool panelEdits(const PanelSpec& panel, Setting setting) {
    // The source button is passed over whatever its setting field holds, so a panel that has only
    // that button for a setting does not count as editing it.
    for (const PanelRow& row : panel.rows)
        if (row.kind != RowKind::sourceButton && row.setting == setting) return true;
    return false;
}

// Asks the panel tables which rows exist and builds the same list of edits for the cancelling and
// the confirming test, so both endings are tried on identical input. A row added to a panel should
// get an event here, or neither test will cover it.
class PanelRuns : public PanelTest {
protected:
    // These three look for a row, while has() looks for the setting. The two can differ: an
    // operator may hold a setting that its panel gives no row, and the confirming test relies on
    // telling these apart.
    bool hasBackgroundRows() const { return panelEdits(op().panels->lightingPanel, Setting::backgroundMode); }
    bool hasSurfaceRow() const { return panelEdits(op().panels->lightingPanel, Setting::surfaceColour); }
    bool hasDirectionRow() const { return panelEdits(op().panels->scenePanel, Setting::reverse); }

    // Queues an event for every row of the lighting panel that this operator
    // shows, through every requester, each answered with a choice.
    void queueLightingEdits(hostsim::ScriptedGuiDriver& d) const {
        d.queueEvent("Lighting", 1);
        d.queueEvent("Light position", 7);
        // Lighting has just been set to 1, which disables this row, but the scripted event is
        // delivered all the same and the confirming test expects 33 to be stored.
        d.queueEvent("Light intensity", 33);
        // The first field is the requester's result, the second says whether a choice was made,
        // the third is the colour. A result of -1 or a second field of 0 means no choice.
        d.queuePalette({0, 1, kChosenColour});
        d.queueEvent("Light colour");
        if (hasSurfaceRow()) {
            d.queuePalette({0, 1, kChosenColour + 0x100});
            d.queueEvent("Surface colour");
        }
        // The mode has to be switched before each press, because the button opens the requester of
        // the mode in force at that moment. The last switch decides what remains stored: mode 2
        // where there is a background scene, otherwise mode 1.
        if (hasBackgroundRows()) {
            // Colour, then texture, then (where there is one) scene.
            d.queueEvent("Background", 0);
            d.queuePalette({0, 1, kChosenColour + 0x200});
            d.queueEvent("Choose background...");
            d.queueEvent("Background", 1);
            d.queueTexture(textureAnswer("chosen.png", TEXTURE_STRETCH));
            d.queueEvent("Choose background...");
            if (has(Setting::backgroundScene)) {
                d.queueEvent("Background", 2);
                d.queueScene(42);
                d.queueEvent("Choose background...");
            }
        }
        d.queueEvent("Preview");
    }

    void queueSceneEdits(hostsim::ScriptedGuiDriver& d) const {
        d.queueEvent("Scene", 4);
        d.queueEvent("Mirror", 3);
        if (hasDirectionRow()) d.queueEvent("Direction", 1);
        if (has(Setting::secondSceneNumber)) {
            // The trailing 1 picks the second row with this caption. Without it the event would go
            // to the first scene's row and overwrite the 4 queued above.
            d.queueEvent("Scene", 9, 1);
            d.queueEvent("Mirror", 2, 1);
        }
    }
};

bool calledAnyOf(const hostsim::ScriptedGuiDriver& driver, const char* name) {
    return !driver.callsNamed(name).empty();
}

// How a run ends: by the window's buttons or by the message kinds.
enum class Ending { cancelButton, kind6, confirmButton, kind7 };

// The two cancelling and the two confirming endings are queued as the last message of a run, after
// the edits, so that the edits are handled before the panel closes.
void queueEnding(hostsim::ScriptedGuiDriver& gui, Ending ending) {
    switch (ending) {
    case Ending::cancelButton: gui.queueCancel(); break;
    case Ending::kind6: gui.queueKind(PANEL_MESSAGE_CANCEL); break;
    case Ending::confirmButton: gui.queueConfirm(); break;
    case Ending::kind7: gui.queueKind(PANEL_MESSAGE_CONFIRM); break;
    }
}

// Runs both panels with both cancelling endings, four runs in all, and compares the whole settings
// block with a copy taken just before the panel opened.
TEST_F(PanelRuns, CancelRestoresTheBlockByteForByteAfterEveryKindOfEdit) {
    for (const Ending ending : {Ending::cancelButton, Ending::kind6}) {
        for (const bool lighting : {false, true}) {
            SCOPED_TRACE(std::string(lighting ? "lighting" : "scene") + " panel, ending " +
                         std::to_string(static_cast<int>(ending)));
            setBlock(patternBlock(lighting ? 1 : 2));
            // Written before the copy is taken, so it is part of the expected bytes. It also
            // differs from the 1 that the script selects, so there is a real change of mode for
            // the cancel to undo.
            frame::writeSetting(Setting::lightingMode, 2);
            const std::vector<unsigned char> before = block();
            hostsim::ScriptedGuiDriver driver;
            hostsim::setGuiDriver(&driver);
            if (lighting) queueLightingEdits(driver);
            else queueSceneEdits(driver);
            queueEnding(driver, ending);
            EXPECT_EQ(lighting ? lightingPanel() : scenePanel(), 0);
            // An unchanged block alone proves little, since a panel that closed at once would
            // leave it unchanged too. An empty queue shows that the edits were delivered.
            EXPECT_EQ(driver.pendingMessages(), 0u) << "the run ended early";
            // The shortest script is a scene panel with neither a direction nor a second scene:
            // Scene, Mirror and the ending make three messages.
            EXPECT_GE(driver.callsNamed("hgMsgQReceive").size(), 3u);
            EXPECT_EQ(block(), before);
            // The driver is a local of this iteration, so the fixture's own driver must be
            // installed again before it is destroyed.
            hostsim::setGuiDriver(&gui);
        }
    }
}

// Runs the scene panel and then the lighting panel for each confirming ending, and checks both the
// stored settings and the colour shown on the light button.
TEST_F(PanelRuns, ConfirmKeepsEveryEditIncludingTheRequesters) {
    for (const Ending ending : {Ending::confirmButton, Ending::kind7}) {
        SCOPED_TRACE(static_cast<int>(ending));
        GetOperatorInfo();
        // Clears the texture choice left by the previous ending. Otherwise the second round would
        // find chosen.png in place even if its own confirm had kept nothing. Operators without
        // texture preferences give a null pointer here.
        if (void* prefs = frame::texturePrefs()) std::memset(prefs, 0, TEXTURE_PREFS_SIZE);
        queueSceneEdits(gui);
        queueEnding(gui, ending);
        scenePanel();
        EXPECT_EQ(setting(Setting::sceneNumber), 4u);
        EXPECT_EQ(setting(Setting::mirrorMode), 3u);
        // Where the setting exists but the panel has no Direction row, no event was queued for it
        // and it must still be 0 after confirming.
        if (has(Setting::reverse)) {
            EXPECT_EQ(setting(Setting::reverse), hasDirectionRow() ? 1u : 0u);
        }
        if (has(Setting::secondSceneNumber)) {
            EXPECT_EQ(setting(Setting::secondSceneNumber), 9u);
            EXPECT_EQ(setting(Setting::secondMirrorMode), 2u);
        }

        queueLightingEdits(gui);
        queueEnding(gui, ending);
        lightingPanel();
        EXPECT_EQ(setting(Setting::lightingMode), 1u);
        EXPECT_EQ(setting(Setting::lightPosition), 7u);
        EXPECT_EQ(setting(Setting::lightIntensity), 33u);
        EXPECT_EQ(setting(Setting::lightColour), kChosenColour);
        const ElementInfo* lightButton = gui.findElement("Light colour");
        ASSERT_NE(lightButton, nullptr);
        EXPECT_EQ(lightButton->colour, kChosenColour) << "the button shows the chosen colour";
        if (hasSurfaceRow()) {
            EXPECT_EQ(setting(Setting::surfaceColour), kChosenColour + 0x100);
        }
        if (hasBackgroundRows()) {
            EXPECT_EQ(setting(Setting::backgroundColour), kChosenColour + 0x200);
            const auto* prefs = static_cast<const TexturePrefs*>(frame::texturePrefs());
            EXPECT_STREQ(prefs->path, "chosen.png");
            EXPECT_EQ(prefs->tiling, uint32_t(TEXTURE_STRETCH));
            // The script visits the background modes in turn, so this is the last one selected.
            // The colour and texture chosen under the earlier modes must have been kept as well.
            if (has(Setting::backgroundScene)) {
                EXPECT_EQ(setting(Setting::backgroundScene), 42u);
                EXPECT_EQ(setting(Setting::backgroundMode), 2u);
            } else {
                EXPECT_EQ(setting(Setting::backgroundMode), 1u);
            }
        }
    }
}

// Scene is edited and Mirror is left alone. 0x00070003 opens on entry 3 and 0xFFFF0002 on entry 2.
// The event value 0x00012345 must be stored whole, not as 0x2345, and the untouched mirror word
// must keep its upper half.
TEST_F(PanelRuns, PopupOpensOnTheLowSixteenBitsAndStoresTheWholeWord) {
    setSetting(Setting::sceneNumber, 0x00070003u);
    setSetting(Setting::mirrorMode, 0xFFFF0002u);
    gui.queueEvent("Scene", 0x00012345u);
    gui.queueConfirm();
    scenePanel();
    // Guards the dereference that follows, as findElement gives null for a caption that is not on
    // the panel.
    ASSERT_NE(gui.findElement("Scene"), nullptr);
    EXPECT_EQ(gui.findElement("Scene")->current, 3u);
    EXPECT_EQ(gui.findElement("Mirror")->current, 2u);
    EXPECT_EQ(setting(Setting::sceneNumber), 0x00012345u);
    EXPECT_EQ(setting(Setting::mirrorMode), 0xFFFF0002u);
}

// Both pairs of rows carry the same captions, so the edits address occurrence 1. The first pair
// staying at 0 shows that the handles of the two pairs are not mixed up.
OPERATOR_TEST_F(PanelRuns, SecondSceneRowsEditOnlyTheSecondPair, feature::secondScene) {
    gui.queueEvent("Scene", 6, 1);
    gui.queueEvent("Mirror", 1, 1);
    gui.queueConfirm();
    scenePanel();
    EXPECT_EQ(setting(Setting::sceneNumber), 0u);
    EXPECT_EQ(setting(Setting::mirrorMode), 0u);
    EXPECT_EQ(setting(Setting::secondSceneNumber), 6u);
    EXPECT_EQ(setting(Setting::secondMirrorMode), 1u);
    // Both scene rows show the one scene list, both mirror rows the mirror list.
    EXPECT_EQ(gui.findElement("Scene")->entries, gui.findElement("Scene", 1)->entries);
    // The matching entries would also pass with four separate lists, so the count of list
    // initialisations below is what shows that the lists are shared.
    EXPECT_EQ(gui.findElement("Mirror")->entries, gui.findElement("Mirror", 1)->entries);
    EXPECT_EQ(gui.callsNamed("hostListInit").size(), 2u) << "one list serves two popups";
}

// Checks the row against the operator numbers that should have it, then checks its entries. Where
// the setting exists without a row, confirming must leave its value alone.
TEST_F(PanelRuns, DirectionRowOnlyWhereThePanelHasOne) {
    // This is neither of the two entry indices, so a panel that wrote back an index for the hidden
    // setting would be noticed.
    const uint32_t reverse = 0x5A5A5A5Au;
    if (has(Setting::reverse)) setSetting(Setting::reverse, reverse);
    gui.queueConfirm();
    scenePanel();
    const bool shown = gui.findElement("Direction") != nullptr;
    EXPECT_EQ(shown, op().number == 1 || op().number == 4 || op().number == 5);
    if (shown) {
        EXPECT_EQ(gui.findElement("Direction")->entries,
                  (std::vector<std::string>{"text \"Forward\"", "text \"Reverse\""}));
    } else if (has(Setting::reverse)) {
        EXPECT_EQ(setting(Setting::reverse), reverse);
    }
}

// One lighting mode and the enabled state it calls for in the three dependent rows. The members
// stand in the order position, colour, intensity, which differs from the order of the rows on the
// panel.
struct EnablingCase {
    uint32_t lighting;
    bool position, colour, intensity;
};
// Modes above 2 behave as 2. The last case has zero in its low sixteen bits, so a rule that looked
// only at those bits would take it for mode 0 and disable three rows instead of none.
constexpr EnablingCase kEnabling[] = {{0, false, false, false},
                                      {1, true, true, false},
                                      {2, true, true, true},
                                      {7, true, true, true},
                                      {0x10000, true, true, true}};

// Suits only the lighting panel, because the three rows are looked up without a null check.
void expectEnabled(const hostsim::ScriptedGuiDriver& gui, const EnablingCase& c) {
    SCOPED_TRACE("lighting mode " + std::to_string(c.lighting));
    EXPECT_EQ(gui.findElement("Light position")->enabled, c.position);
    EXPECT_EQ(gui.findElement("Light colour")->enabled, c.colour);
    EXPECT_EQ(gui.findElement("Light intensity")->enabled, c.intensity);
    // The remaining elements, buttons included, must be enabled in every mode, which catches a
    // disable call sent to the wrong handle.
    for (const ElementInfo& element : gui.elements()) {
        const std::string& caption = element.caption;
        if (caption == "Light position" || caption == "Light colour" || caption == "Light intensity") continue;
        EXPECT_TRUE(element.enabled) << caption << " is never disabled";
    }
}

// On opening, the panel may only issue disable calls for the rows that the mode rules out. It must
// not enable rows explicitly, unlike after a switch of the mode, where the calls for all three
// rows are expected.
TEST_F(PanelRuns, EnablingRuleOnOpeningOnlyDisables) {
    for (const EnablingCase& c : kEnabling) {
        setSetting(Setting::lightingMode, c.lighting);
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        driver.queueConfirm();
        lightingPanel();
        expectEnabled(driver, c);
        EXPECT_TRUE(driver.callsNamed("hgEnableElement").empty()) << "opening never enables";
        // Each negated flag counts as 0 or 1. Mode 0 gives 3, mode 1 gives 1 for the intensity
        // row, and the other cases give 0.
        const std::size_t disabled = !c.position + !c.colour + !c.intensity;
        EXPECT_EQ(driver.callsNamed("hgDisableElement").size(), disabled);
        hostsim::setGuiDriver(&gui);
    }
}

// Reads the order of calls from the driver's log instead of looking at the final state, which
// would show only the result of the last switch.
TEST_F(PanelRuns, EnablingRuleAfterEverySwitchOfTheLightingMode) {
    setSetting(Setting::lightingMode, 2);
    // Covers steps up, steps down and a value above 2, which has to act like 2. The sequence ends
    // on 1, so the closing check sees a mixed state in place of all on or all off.
    const uint32_t switches[] = {0, 1, 2, 0, 7, 1};
    for (const uint32_t v : switches) gui.queueEvent("Lighting", v);
    gui.queueConfirm();
    // After each switch, before the next message: the state the user sees.
    hostsim::ScriptedGuiDriver& driver = gui;
    lightingPanel();
    // Replay the recorded enable and disable calls per switch.
    const ElementInfo* position = driver.findElement("Light position");
    const ElementInfo* colour = driver.findElement("Light colour");
    const ElementInfo* intensity = driver.findElement("Light intensity");
    ASSERT_TRUE(position && colour && intensity);
    std::vector<std::string> afterSwitch;
    std::string current;
    bool started = false;
    // Each wait for a message closes the group of calls made since the wait before it. Calls ahead
    // of the first wait belong to opening and are skipped. Six switches and the confirm make seven
    // waits and so six groups; what follows the last wait is closing and is not pushed.
    for (const hostsim::GuiCall& call : driver.calls()) {
        if (call.name == "hgMsgQReceive") {
            if (started) afterSwitch.push_back(current);
            started = true;
            current.clear();
            continue;
        }
        if (!started || (call.name != "hgEnableElement" && call.name != "hgDisableElement")) continue;
        const uint32_t handle = static_cast<uint32_t>(std::stoul(call.args[1]));
        // An unexpected handle becomes a question mark, so it spoils the comparison instead of
        // being dropped silently.
        const char which = handle == position->handle    ? 'p'
                           : handle == colour->handle    ? 'c'
                           : handle == intensity->handle ? 'i'
                                                         : '?';
        current += std::string(call.name == "hgEnableElement" ? "+" : "-") + which;
    }
    // The rule in full, in row order, after each stored value.
    EXPECT_EQ(afterSwitch, (std::vector<std::string>{"-p-c-i", "+p+c-i", "+p+c+i", "-p-c-i", "+p+c+i", "+p+c-i"}));
    // The last switch was to 1, so the elements must finish in the state that mode 1 has in the
    // table.
    expectEnabled(driver, {1, true, true, false});
}

// The mode is changed by an event within the run, so a panel that settled on the requester when it
// opened would call the wrong one.
TEST_F(PanelRuns, SourceButtonFollowsTheBackgroundModeAtThePress) {
    // Operators without the setting must show neither the popup nor the button, and must not build
    // the list of background modes. Two lists remain for the other popups.
    if (!has(Setting::backgroundMode)) {
        gui.queueConfirm();
        lightingPanel();
        EXPECT_EQ(gui.findElement("Background"), nullptr);
        EXPECT_EQ(gui.findElement("Choose background..."), nullptr);
        EXPECT_EQ(gui.callsNamed("hostListInit").size(), 2u) << "no background list";
        return;
    }
    const bool scenes = has(Setting::backgroundScene);
    struct Case {
        uint32_t mode;
        const char* requester;
    };
    // Modes 0 and 1 have fixed requesters. Any other value goes to the scene requester where the
    // operator has a background scene and to the texture requester where it has none, up to the
    // largest word.
    const Case cases[] = {{0, "hreqPaletteRequest"},
                          {1, "txAllocRequest"},
                          {2, scenes ? "mainSelectSceneRequester" : "txAllocRequest"},
                          {3, scenes ? "mainSelectSceneRequester" : "txAllocRequest"},
                          {0xFFFFFFFFu, scenes ? "mainSelectSceneRequester" : "txAllocRequest"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        driver.queueEvent("Background", c.mode);
        driver.queueEvent("Choose background...");
        driver.queueConfirm();
        lightingPanel();
        // A total of one over the three requesters, together with one call of the expected
        // requester, rules out a second requester opening on the same press.
        int requesters = 0;
        for (const char* name : {"hreqPaletteRequest", "txAllocRequest", "mainSelectSceneRequester"})
            requesters += static_cast<int>(driver.callsNamed(name).size());
        EXPECT_EQ(requesters, 1);
        EXPECT_EQ(driver.callsNamed(c.requester).size(), 1u);
        // The expected total is one call more than the panel has rows. Another change of an
        // element in answer to the press would break the equality.
        EXPECT_TRUE(driver.callsNamed("hgChangeElement").size() == op().panels->lightingPanel.rows.size() + 1)
            << "the source button shows no colour";
        hostsim::setGuiDriver(&gui);
    }
}

OPERATOR_TEST_F(PanelRuns, RequestersWithoutAChoiceChangeNothing, feature::backgroundSetting) {
    const std::vector<unsigned char> before = block();
    // Colour: did not run, ran without a choice. Texture: no request, did not
    // run, ran and was left. Scene: no choice.
    gui.queuePalette({-1, 1, kChosenColour});
    gui.queueEvent("Light colour");
    gui.queuePalette({0, 0, kChosenColour});
    gui.queueEvent("Light colour");
    gui.queueEvent("Background", 1);
    gui.setTextureRequestAvailable(false);
    gui.queueEvent("Choose background...");
    // The maker runs when its turn in the queue comes, so it switches texture requests back on in
    // the middle of the run, between two presses. The cast is needed because makers receive a
    // const driver. The kind 0 message it returns is one the panel ignores.
    gui.queueMaker([](const hostsim::ScriptedGuiDriver& d) {
        const_cast<hostsim::ScriptedGuiDriver&>(d).setTextureRequestAvailable(true);
        return hostsim::makePanelMessage(0);
    });
    hostsim::TextureAnswer failed = textureAnswer("failed.png", 1);
    failed.result = -1;
    gui.queueTexture(failed);
    gui.queueEvent("Choose background...");
    hostsim::TextureAnswer left = textureAnswer("left.png", 1);
    left.status = 0;
    gui.queueTexture(left);
    gui.queueEvent("Choose background...");
    // The earlier switch to the texture mode is itself a stored edit, and the run ends with a
    // confirm. Going back to 0 is what lets the whole block compare equal.
    gui.queueEvent("Background", 0);
    gui.queueConfirm();
    lightingPanel();
    EXPECT_EQ(block(), before);
    // Three presses make three attempts. The first yields no request, so only the failed one and
    // the abandoned one have something to free, and neither may have its preferences read.
    EXPECT_EQ(gui.callsNamed("txAllocRequest").size(), 3u);
    EXPECT_EQ(gui.callsNamed("txFreeRequest").size(), 2u) << "every request that was had is freed";
    EXPECT_EQ(gui.callsNamed("txGetPrefs").size(), 0u);
    // A refused colour must not reach the button either: it still shows the stored colour.
    EXPECT_EQ(gui.findElement("Light colour")->colour, frame::readSetting(Setting::lightColour));
}

// Zero is the requester's answer for no choice. Mode 2 is needed for the button to open this
// requester, and 17 must survive although the panel is confirmed.
OPERATOR_TEST_F(PanelRuns, SceneRequesterAnsweringZeroKeepsTheScene, feature::backgroundSceneSetting) {
    setSetting(Setting::backgroundScene, 17);
    setSetting(Setting::backgroundMode, 2);
    gui.queueScene(0);
    gui.queueEvent("Choose background...");
    gui.queueConfirm();
    lightingPanel();
    EXPECT_EQ(gui.callsNamed("mainSelectSceneRequester").size(), 1u);
    EXPECT_EQ(setting(Setting::backgroundScene), 17u);
}

// 696 and 697 lie on either side of the boundary. Operators 3 and 4 choose another mirror picture
// and a wider colour button below it; the others must look the same under both versions and must
// not ask for the version.
TEST_F(PanelRuns, VersionRulesOnlyWhereTheOperatorHasThem) {
    const bool versioned = op().number == 3 || op().number == 4;
    for (const int version : {696, 697}) {
        SCOPED_TRACE(version);
        hostsim::setVersion(version);
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        driver.queueConfirm();
        scenePanel();
        const std::string fourth = driver.findElement("Mirror")->entries.at(3);
        EXPECT_EQ(fourth, versioned && version == 696 ? "picture vyn_ops:600" : "picture gui:551");
        EXPECT_EQ(driver.callsNamed("mainVersion").size(), versioned ? 1u : 0u);

        driver.queueConfirm();
        lightingPanel();
        // The count runs on from the scene panel, as both panels share this driver: one query per
        // panel makes two.
        EXPECT_EQ(driver.callsNamed("mainVersion").size(), versioned ? 2u : 0u);
        for (const char* caption : {"Light colour", "Surface colour"}) {
            const ElementInfo* button = driver.findElement(caption);
            // Operators without a surface colour have no such button, so a missing caption is
            // skipped and not treated as a failure.
            if (!button) continue;
            const bool wide = versioned && version == 696;
            EXPECT_EQ(button->x, wide ? 8u : 178u) << caption;
            EXPECT_EQ(button->width, wide ? 406u : 66u) << caption;
        }
        for (const hostsim::GuiCall& call : driver.callsNamed("mainVersion")) EXPECT_EQ(call.args.at(0), "-1");
        hostsim::setGuiDriver(&gui);
    }
}

int previewFails(const ActionMessage*) { return -1; }
int previewRenders(const ActionMessage*) { return 0; }

// Two presses per run show that each failure beeps separately and that a failed preview neither
// closes the panel nor changes a setting.
TEST_F(PanelRuns, PreviewBeepsOnlyWhenItFails) {
    for (const bool fails : {true, false}) {
        hostsim::setPreviewTarget(fails ? previewFails : previewRenders, 1, 2);
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        driver.queueEvent("Preview");
        driver.queueEvent("Preview");
        driver.queueConfirm();
        const std::vector<unsigned char> before = block();
        scenePanel();
        EXPECT_EQ(driver.callsNamed("opPreview").size(), 2u);
        for (const hostsim::GuiCall& call : driver.callsNamed("opPreview")) EXPECT_EQ(call.args.at(0), "0");
        EXPECT_EQ(driver.beeps(), fails ? 2 : 0);
        EXPECT_EQ(block(), before);
        hostsim::setGuiDriver(&gui);
    }
    // The target is shared state outside the fixture's driver, so it is cleared here to keep it
    // from reaching later tests.
    hostsim::setPreviewTarget(nullptr, 1, 2);
}

// Sends messages that should be ignored for two reasons: seven of a kind the panel does not
// handle, though they name a real row, and three of the element kind whose handle belongs to no
// row.
TEST_F(PanelRuns, UnknownKindsAndElementsChangeNothing) {
    for (const bool lighting : {false, true}) {
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        const std::vector<unsigned char> before = block();
        for (const uint16_t kind : {0, 1, 2, 3, 5, 8, 0xFFFF}) {
            // A message of another kind that names a row and carries a value.
            driver.queueMaker([kind](const hostsim::ScriptedGuiDriver& d) {
                // Handles exist only once the panel has been built, so the message is made at
                // delivery. The lookup falls back to a lighting row when the panel has no Scene
                // row.
                const ElementInfo* row = d.findElement("Scene");
                if (!row) row = d.findElement("Lighting");
                return hostsim::makePanelMessage(kind, row ? row->handle : 0, 5);
            });
        }
        for (const uint32_t element : {0u, 0xFFFFFFFFu, 0x12345u})
            driver.queueMessage(hostsim::makePanelMessage(PANEL_MESSAGE_ELEMENT, element, 3));
        driver.queueConfirm();
        lighting ? lightingPanel() : scenePanel();
        EXPECT_EQ(driver.pendingMessages(), 0u);
        EXPECT_EQ(block(), before);
        // Between opening and closing: only waiting for messages.
        const auto names = driver.callNames();
        const auto first = std::find(names.begin(), names.end(), "hgMsgQReceive");
        // base() of the reverse iterator points just past the last wait, so the range runs from
        // the first wait up to and including the last. If its length equals the number of waits,
        // no other call was made in between.
        const auto last = std::find(names.rbegin(), names.rend(), "hgMsgQReceive").base();
        EXPECT_EQ(std::count(first, last, "hgMsgQReceive"), last - first);
        hostsim::setGuiDriver(&gui);
    }
}

// A nonzero open result makes the window fail. The panel must then release what it had loaded and
// return without building or deleting a window.
TEST_F(PanelRuns, WindowThatDoesNotOpenLeavesEverythingAsItWas) {
    for (const bool lighting : {false, true}) {
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        driver.queueOpenResult(3);
        driver.queueConfirm();
        const std::vector<unsigned char> before = block();
        lighting ? lightingPanel() : scenePanel();
        EXPECT_EQ(block(), before);
        const auto names = driver.callNames();
        const auto request = std::find(names.begin(), names.end(), "hreqCreateRequest");
        ASSERT_NE(request, names.end());
        // After the failed request only the resources are given back.
        std::vector<std::string> after(request + 1, names.end());
        // The scene panel also loads images, for the pictures in its mirror list, and gives them
        // back before the strings. The lighting panel has only strings to free.
        if (lighting) EXPECT_EQ(after, (std::vector<std::string>{"resFreeStrings"}));
        else EXPECT_EQ(after, (std::vector<std::string>{"resFreeImages", "resFreeStrings"}));
        for (const char* never : {"hgCreatePanel", "hostListInit", "hgAddPopup", "hgMsgQReceive", "hreqDeleteRequest"})
            EXPECT_FALSE(driver.callsNamed(never).size()) << never;
        // The queued confirm is still waiting, which shows that the message loop was not entered.
        EXPECT_EQ(driver.pendingMessages(), 1u);
        hostsim::setGuiDriver(&gui);
    }
}

// Makes one of the two group areas fail in each round. With upper true the queued results are 0
// and then 1, so the first area fails and the second succeeds; the other round swaps them.
TEST_F(PanelRuns, GroupAreaThatIsNotCreatedIsNotRemoved) {
    for (const bool upper : {true, false}) {
        hostsim::ScriptedGuiDriver driver;
        hostsim::setGuiDriver(&driver);
        driver.queuePanelResult(!upper);
        driver.queuePanelResult(upper);
        driver.queueConfirm();
        scenePanel();
        const auto removed = driver.callsNamed("hgRemovePanel");
        // Stops the test here if the count is wrong, because the next line reads the first entry.
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_NE(removed[0].args.at(0), "null"); // the one created; the host counts it gone
        EXPECT_EQ(driver.callsNamed("hreqDeleteRequest").size(), 1u);
        hostsim::setGuiDriver(&gui);
    }
}

// Fails the n-th zero-filled allocation from the start of a run.
int allocationsLeft = -1;
// Counts requests, including the one that is refused. The test reads it after an undisturbed run
// to learn how many failure points there are.
int allocationsMade = 0;
// With allocationsLeft at 2, the first two calls succeed, the third returns null and leaves the
// counter at -1, and later calls succeed again. So exactly one allocation fails per run, and a
// start value of -1 fails none.
void* failingAllocation(std::size_t count, std::size_t size) {
    ++allocationsMade;
    if (allocationsLeft >= 0 && allocationsLeft-- == 0) return nullptr;
    return std::calloc(count, size);
}

// First measures how many allocations a panel makes, then repeats the run once for each of them
// with just that one failing. This reaches every point at which a partly built list has to be
// released.
TEST_F(PanelRuns, EntryListsWithoutMemoryShowNoWindowAndLeakNothing) {
    for (const bool lighting : {false, true}) {
        // How many blocks a run takes: one header and one node per entry.
        allocationsLeft = -1;
        allocationsMade = 0;
        panels::setEntryAllocator(failingAllocation);
        gui.queueConfirm();
        lighting ? lightingPanel() : scenePanel();
        const int needed = allocationsMade;
        // If the panel did not use the installed allocator the count would be 0, the loop below
        // would not run, and the test would pass without testing anything.
        EXPECT_GT(needed, 3);
        for (int failing = 0; failing < needed; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(needed));
            allocationsLeft = failing;
            hostsim::ScriptedGuiDriver driver;
            hostsim::setGuiDriver(&driver);
            driver.queueConfirm();
            const std::vector<unsigned char> before = block();
            lighting ? lightingPanel() : scenePanel();
            EXPECT_EQ(block(), before);
            // The lists must be complete before the window is requested, so a failure shows as no
            // request at all and not as a window that is closed again.
            EXPECT_FALSE(calledAnyOf(driver, "hreqCreateRequest"));
            EXPECT_FALSE(calledAnyOf(driver, "hostListInit"));
            EXPECT_EQ(driver.callNames().back(), "resFreeStrings");
            EXPECT_EQ(hostsim::liveResourceTables(), 0);
        }
        // Restored only after the last failing run. The next panel installs the counting allocator
        // again, and its measuring run needs the fixture's driver, which is put back here too.
        panels::setEntryAllocator(nullptr);
        hostsim::setGuiDriver(&gui);
    }
}

} // namespace
} // namespace vyn::testing
