// The real program driven from the keyboard alone, with the native message box as users get it:
// the unsaved-changes question answers Escape and Return, and the dialogs close with Escape and
// confirm with Return.
#include "kvq_build_paths.h"
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "e2e_program_fixture.h"
#include "model/primitives.h"
#include "ovu/widgets/selection_list.h"
#include "saved_document_boxes.h"
#include "screens/dynamic_toolbar.h"
#include "screens/left_toolbar.h"
#include "screens/pop_out_icon.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

class ProgramKeyboardEndToEnd : public ProgramE2e {
protected:
    static void geometry(const std::string& xid, int& x, int& w) {
        const std::string out = runProcess({"xwininfo", "-id", xid}, 5000).out;
        auto value = [&](const char* key) {
            const size_t p = out.find(key);
            return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + std::strlen(key));
        };
        x = value("Absolute upper-left X:");
        w = value("Width:");
    }
    void requestClose() { runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", main_}, 5000); }
    TempDir dir_;
};

// Escape keeps the program and its unsaved design; Return takes the default answer (Yes: save).
// A 245-byte name is broken into lines: the box stays on the screen.
TEST_F(ProgramKeyboardEndToEnd, TheUnsavedQuestionAnswersEscapeAndReturnInTheNativeBox) {
    std::string name = "Grüße_";
    while (name.size() < 240) name += "Grüße_";
    while (name.size() > 241) name.pop_back();
    const std::string stl = dir_.file(name + ".stl");
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/tests/printing/data/cube.stl", stl);
    const std::string saved = dir_.file("saved.kvq");
    startProgram({stl}, {{"FAKE_ZENITY_OUT", saved + "\\n"}});
    ASSERT_FALSE(HasFatalFailure());

    requestClose();
    std::string box = waitForOtherWindow();
    ASSERT_FALSE(box.empty()) << "no question was shown\n" << program_.logText();
    int x = 0, w = 0;
    geometry(box, x, w);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + w, 1920) << "the question runs off the screen";
    EXPECT_TRUE(program_.screenshot("root", shotPath("keyboard-native-question")));
    EXPECT_EQ(program_.logText().find("showing the toolkit's own"), std::string::npos) << "not the native box";
    // No window manager and nothing focused by hand: the box takes the keyboard itself.
    ASSERT_TRUE(keys("", {"Escape"}));
    EXPECT_TRUE(waitForNoOtherWindow()) << "Escape left the question open";
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return !program_.running(); }, 1500)) << "Escape ended the program";

    // The design is still unsaved: the question comes again, and Return saves it and ends.
    requestClose();
    box = waitForOtherWindow();
    ASSERT_FALSE(box.empty()) << "the design was lost with Escape\n" << program_.logText();
    ASSERT_TRUE(keys("", {"Return"}));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return !program_.running(); }, 30000)) << "Return did not answer";
    EXPECT_EQ(program_.close(1000), 0);
    EXPECT_TRUE(std::filesystem::exists(saved)) << "Return did not take Yes (save)\n" << program_.logText();
}

// The focus moves among the buttons by Tab, Shift+Tab, Left and Right (Left stops at the first),
// and Return or Space presses the focused one: each walk below ends on "No", which ends the
// program without saving. Shift+Tab from the first goes round to the last (Cancel: still open).
TEST_F(ProgramKeyboardEndToEnd, TheUnsavedQuestionIsAnsweredNoByKeysAlone) {
    const std::string saved = dir_.file("saved.kvq");
    struct Walk {
        const char* name;
        std::vector<std::string> keys;
    };
    const std::vector<Walk> walks = {
        {"Tab Return", {"Tab", "Return"}},
        {"Right space", {"Right", "space"}},
        {"Left Left Right Return", {"Left", "Left", "Right", "Return"}},
        {"Shift+Tab Shift+Tab Return", {"shift+Tab", "shift+Tab", "Return"}},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        const std::string stl = dir_.file(std::string("cube-") + std::to_string(&walk - walks.data()) + ".stl");
        std::filesystem::copy_file(KVQ_SOURCE_DIR "/tests/printing/data/cube.stl", stl);
        startProgram({stl}, {{"FAKE_ZENITY_OUT", saved + "\\n"}});
        ASSERT_FALSE(HasFatalFailure());
        if (std::string(walk.name).rfind("Shift", 0) == 0) {
            // Shift+Tab from "Yes" lands on "Cancel": the question closes and the program stays.
            requestClose();
            ASSERT_FALSE(waitForOtherWindow().empty()) << "no question was shown\n" << program_.logText();
            ASSERT_TRUE(keys("", {"shift+Tab", "Return"}));
            EXPECT_TRUE(waitForNoOtherWindow()) << "Cancel left the question open";
            EXPECT_FALSE(ProgramRun::waitUntil([&] { return !program_.running(); }, 1500)) << "Cancel ended the program";
        }
        requestClose();
        ASSERT_FALSE(waitForOtherWindow().empty()) << "no question was shown\n" << program_.logText();
        if (&walk == walks.data()) EXPECT_TRUE(program_.screenshot("root", shotPath("keyboard-native-question-tab")));
        ASSERT_TRUE(keys("", walk.keys));
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return !program_.running(); }, 30000)) << "the keys did not answer";
        EXPECT_EQ(program_.close(1000), 0);
        EXPECT_FALSE(std::filesystem::exists(saved)) << "the answer was Yes (save), not No\n" << program_.logText();
    }
}

// About, Add text and Preferences close with Escape and confirm with Return; after each closes,
// the main window has the keyboard again (the next keys reach it without a click).
TEST_F(ProgramKeyboardEndToEnd, AboutAddTextAndPreferencesAnswerEscapeAndReturn) {
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    const Target textTool = target(oracle.leftToolbar->toolTab->getChild("textToolButton").get());
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    // Help > About and Edit > Preferences from the menu bar's keys: F10, over to the menu, down
    // into it, up to its last row.
    const std::vector<std::string> about = {"F10", "Left", "Down", "Up", "Return"};
    const std::vector<std::string> preferences = {"F10", "Right", "Down", "Up", "Return"};
    for (const char* answer : {"Escape", "Return"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(keys(main_, about));
        const std::string dialog = waitForOtherWindow();
        ASSERT_FALSE(dialog.empty()) << "About did not open\n" << program_.logText();
        ASSERT_TRUE(keys(dialog, {answer}));
        EXPECT_TRUE(waitForNoOtherWindow()) << "About stayed open";
        // Nothing focused by hand in between: the keys reach the main window again.
        ASSERT_TRUE(keys("", about));
        const std::string again = waitForOtherWindow();
        EXPECT_FALSE(again.empty()) << "the main window did not get the keyboard back";
        if (!again.empty()) {
            ASSERT_TRUE(keys(again, {"Escape"}));
            EXPECT_TRUE(waitForNoOtherWindow());
        }

        ASSERT_TRUE(keys(main_, preferences));
        const std::string prefs = waitForOtherWindow();
        ASSERT_FALSE(prefs.empty()) << "Preferences did not open\n" << program_.logText();
        ASSERT_TRUE(keys(prefs, {answer}));
        EXPECT_TRUE(waitForNoOtherWindow()) << "Preferences stayed open";
    }

    // Add text: Escape adds nothing, Return adds the typed text.
    const std::string before = lastSceneChange();
    clickExpecting(main_, textTool);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(program_.type(main_, "Hi"));
    ASSERT_TRUE(keys(main_, {"Escape"}));
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return lastSceneChange() != before; }, 1500)) << "Escape added the text";
    clickExpecting(main_, textTool);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(program_.type(main_, "Hi"));
    ASSERT_TRUE(keys(main_, {"Return"}));
    // The click log cuts its lines at commas: "(1) Object found (0 meshes" is one model.
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return lastSceneChange().rfind("(1) Object found", 0) == 0; }))
        << "Return did not add the text; last change: " << lastSceneChange();
}

// While a dialog holds the keyboard, the main window's shortcuts stay still: Ctrl+A then Delete,
// Ctrl+N and Ctrl+W sent to About and to Preferences neither change the scene nor open or close a
// tab (the scene log shows any of them); Escape then closes the dialog and the same keys act.
TEST_F(ProgramKeyboardEndToEnd, NoShortcutOfTheMainWindowActsBehindADialog) {
    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return lastSceneChange().rfind("(1) Object found", 0) == 0; }))
        << lastSceneChange();
    const std::vector<std::string> shortcuts = {"ctrl+a", "Delete", "ctrl+n", "ctrl+w"};
    struct Dialog {
        const char* name;
        std::vector<std::string> open;
    } dialogs[] = {{"About", {"F10", "Left", "Down", "Up", "Return"}},
                   {"Preferences", {"F10", "Right", "Down", "Up", "Return"}}};
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        const size_t logged = program_.clickedLabels().size();
        ASSERT_TRUE(keys(main_, d.open));
        const std::string dialog = waitForOtherWindow();
        ASSERT_FALSE(dialog.empty()) << d.name << " did not open\n" << program_.logText();
        ASSERT_TRUE(keys(dialog, shortcuts));
        EXPECT_FALSE(ProgramRun::waitUntil([&] { return program_.clickedLabels().size() != logged; }, 1500))
            << "a shortcut acted behind the dialog: " << lastSceneChange();
        EXPECT_FALSE(otherWindows().empty()) << "a shortcut closed the dialog";
        ASSERT_TRUE(keys(dialog, {"Escape"}));
        ASSERT_TRUE(waitForNoOtherWindow());
    }
    // The dialog gone, the same keys reach the main window: the cube is deleted.
    ASSERT_TRUE(keys(main_, {"ctrl+a", "Delete"}));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return lastSceneChange().rfind("(0) Object found", 0) == 0; }))
        << "the shortcuts did not reach the main window: " << lastSceneChange();
}

// Preferences from the keyboard alone: Tab stops on the check boxes and on the list of what to do
// with models too large for the bed, Space flips a check box, an arrow moves the list's choice as
// a click on a row would, and Return saves both.
TEST_F(ProgramKeyboardEndToEnd, PreferencesCheckBoxAndListAnswerTheKeys) {
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(keys(main_, {"F10", "Right", "Down", "Up", "Return"}));
    const std::string prefs = waitForOtherWindow();
    ASSERT_FALSE(prefs.empty()) << "Preferences did not open\n" << program_.logText();
    // The close button, the tabs, three drop-downs and the grid size come before "Snap to grid";
    // "Show tool hints" lies between it and the list.
    ASSERT_TRUE(keys(prefs, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Tab", "Tab", "Down"}));
    EXPECT_TRUE(program_.screenshot(prefs, shotPath("keyboard-preferences-list")));
    ASSERT_TRUE(keys(prefs, {"Return"}));
    EXPECT_TRUE(waitForNoOtherWindow()) << "Return did not take OK";
    AppSettings saved{path(xdg_->stateHome() + "/com.dravenholt.kvq"), path(xdg_->dataHome())};
    ProgramRun::waitUntil([&] {
        saved.loadUserSettings();
        return saved.gridSnap && saved.largeModelAction != 0;
    }, 5000);
    EXPECT_TRUE(saved.gridSnap) << "Space did not tick \"Snap to grid\"";
    EXPECT_EQ(saved.largeModelAction, 1) << "Down did not move the choice to \"Scale them to fit\"";
}

// The focus ring stays on a drop-down whose list the keys opened and closed (Space, then Escape
// or Return): the window looks as it did before. Before, the ring was gone though the focus stayed.
TEST_F(ProgramKeyboardEndToEnd, ADropDownKeepsItsRingWhenItsListClosesByKey) {
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(keys(main_, {"F10", "Right", "Down", "Up", "Return"}));
    const std::string prefs = waitForOtherWindow();
    ASSERT_FALSE(prefs.empty()) << "Preferences did not open\n" << program_.logText();
    int x = 0, w = 0;
    geometry(prefs, x, w);
    const std::string out = runProcess({"xwininfo", "-id", prefs}, 5000).out;
    const int h = std::atoi(out.c_str() + out.find("Height:") + 7);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // The window's picture once it changed from `unlike` and then stayed the same for a second (a
    // loaded machine draws late).
    auto settled = [&](const std::string& unlike) {
        ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(prefs, 0, 0, w, h) != unlike; }, 15000);
        std::string last = ProgramRun::regionPicture(prefs, 0, 0, w, h);
        ProgramRun::waitUntil(
            [&] {
                ProgramRun::xdo({"sleep", "1"});
                const std::string now = ProgramRun::regionPicture(prefs, 0, 0, w, h);
                return std::exchange(last, now) == now;
            },
            15000);
        return last;
    };
    const std::string opened = settled("");
    // The close button, the tabs, then the first drop-down.
    ASSERT_TRUE(keys(prefs, {"Tab", "Tab", "Tab"}));
    const std::string ringed = settled(opened);
    ASSERT_FALSE(ringed.empty());
    for (const char* close : {"Escape", "Return"}) {
        SCOPED_TRACE(close);
        ASSERT_TRUE(keys(prefs, {"space"}));
        ProgramRun::xdo({"sleep", "1"});
        ASSERT_TRUE(keys(prefs, {close}));
        const bool same = ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(prefs, 0, 0, w, h) == ringed; }, 10000);
        if (!same) program_.screenshot(prefs, shotPath(std::string("drop-down-ring-") + close));
        EXPECT_TRUE(same) << "the drop-down does not look as before its list opened (picture e2e-drop-down-ring-" << close
                          << ".png)";
    }
    EXPECT_FALSE(otherWindows().empty()) << "the keys closed Preferences";
}

// A window opened again starts without the focus it had: Space straight after opening Preferences
// again flips nothing. Before, "Snap to grid", focused when it closed, kept the focus unseen and
// Space turned grid snapping on.
TEST_F(ProgramKeyboardEndToEnd, PreferencesOpenedAgainForgetTheFocusTheyHad) {
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> open = {"F10", "Right", "Down", "Up", "Return"};
    ASSERT_TRUE(keys(main_, open));
    std::string prefs = waitForOtherWindow();
    ASSERT_FALSE(prefs.empty()) << "Preferences did not open\n" << program_.logText();
    // Seven Tabs reach "Snap to grid" (as the check box test above counts); Escape closes.
    ASSERT_TRUE(keys(prefs, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Escape"}));
    ASSERT_TRUE(waitForNoOtherWindow()) << "Escape left Preferences open";
    ASSERT_TRUE(keys(main_, open));
    prefs = waitForOtherWindow();
    ASSERT_FALSE(prefs.empty()) << "Preferences did not open again";
    ProgramRun::xdo({"sleep", "2"});
    ASSERT_TRUE(keys(prefs, {"space", "Return"}));
    EXPECT_TRUE(waitForNoOtherWindow()) << "Return did not take OK";
    AppSettings saved{path(xdg_->stateHome() + "/com.dravenholt.kvq"), path(xdg_->dataHome())};
    ProgramRun::xdo({"sleep", "2"});
    saved.loadUserSettings();
    EXPECT_FALSE(saved.gridSnap) << "Space acted on the focus Preferences had before they closed";
}

// The left tool bar's tools by keys: arrows move along the bar, and Return or Space then does
// what a click on the tool does. Each tool changes the 3D view of a selected cube (its handles,
// the knife's plane); the text tool opens "Add text", whose Return adds the text.
TEST_F(ProgramKeyboardEndToEnd, EveryToolOfTheLeftToolBarAnswersReturnAndSpace) {
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    ASSERT_NE(oracle.canvas, nullptr);
    const RingPlace bar = ringPlace(oracle.leftToolbar->toolTab);
    const ovu::Widget& view = *oracle.canvas;
    const int vx = static_cast<int>(view.drawnX) + 10, vy = static_cast<int>(view.drawnY) + 60;
    const int vw = static_cast<int>(view.width) - 20, vh = static_cast<int>(view.height) - 120;
    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(sceneCountIs(1)) << lastSceneChange();
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    ASSERT_TRUE(tabUntilRinged(bar)) << "Tab never reached the left tool bar";
    // One cube: the align row is disabled and the arrows pass it. The bar starts on "select".
    struct Step {
        const char* tool;
        std::vector<std::string> keys;
    };
    const Step steps[] = {{"mirror", {"Down", "Down", "Return"}}, {"knife", {"Down", "space"}},
                          {"stretch", {"Down", "Return"}},        {"select", {"Up", "Up", "Up", "Up", "space"}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tool);
        std::vector<std::string> moves(step.keys.begin(), step.keys.end() - 1);
        ASSERT_TRUE(keys(main_, moves));
        ProgramRun::xdo({"sleep", "1"});
        const std::string before = ProgramRun::regionPicture(main_, vx, vy, vw, vh);
        ASSERT_TRUE(keys(main_, {step.keys.back()}));
        const bool changed =
            ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(main_, vx, vy, vw, vh) != before; }, 10000);
        if (!changed) program_.screenshot(main_, shotPath(std::string("tool-key-") + step.tool));
        EXPECT_TRUE(changed) << step.keys.back() << " on the " << step.tool << " row left the 3D view as it was";
    }
    // From "select", Down to the text tool; Return opens "Add text", which takes the typing.
    ASSERT_TRUE(keys(main_, {"Down", "Return"}));
    ProgramRun::xdo({"sleep", "2"});
    ASSERT_TRUE(program_.type(main_, "Hi"));
    ASSERT_TRUE(keys(main_, {"Return"}));
    EXPECT_TRUE(sceneCountIs(2)) << "Return on the text tool did not lead to added text; last change: " << lastSceneChange();
}

// Escape in an overlay of one button presses that button: the notice that the design does not fit
// on the print bed (a box 900 mm long, kept at its size) closes with Escape as with its OK.
TEST_F(ProgramKeyboardEndToEnd, EscapeClosesTheOneButtonNoticeThatTheDesignDoesNotFit) {
    DesignScreen& oracle = buildOracle();
    ASSERT_TRUE(oracle.topToolbar && oracle.topToolbar->panelsToolbar);
    const Target printMode = target(oracle.topToolbar->panelsToolbar->getChild("printButton").get());
    oracle.showPrintTooBigError();
    drawOracle();
    ASSERT_NE(oracle.printTooBigOkButton, nullptr);
    const RingPlace ok = ringPlace(oracle.printTooBigOkButton.get());
    closeOracle();
    // Models too large for the bed are kept as they are (no question at opening).
    AppSettings user{path(xdg_->stateHome() + "/com.dravenholt.kvq"), path(xdg_->dataHome())};
    user.loadUserSettings();
    user.largeModelAction = 2;
    ASSERT_TRUE(user.saveUserSettings());
    const std::string box = dir_.file("long box.stl");
    {
        // Twelve facets of a 900 x 40 x 20 mm box.
        const float x[2] = {0, 900}, y[2] = {0, 40}, z[2] = {0, 20};
        std::ofstream out(box);
        out << "solid box\n";
        auto corner = [&](int i) { return std::to_string(x[i & 1]) + " " + std::to_string(y[i >> 1 & 1]) + " " + std::to_string(z[i >> 2]); };
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& f : faces)
            for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}})
                out << "facet normal 0 0 0\nouter loop\nvertex " << corner(t[0]) << "\nvertex " << corner(t[1])
                    << "\nvertex " << corner(t[2]) << "\nendloop\nendfacet\n";
        out << "endsolid box\n";
    }
    startProgram({box});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(sceneCountIs(1)) << lastSceneChange();
    clickExpecting(main_, printMode);
    ASSERT_FALSE(HasFatalFailure());
    // Tab walks the notice's controls: its one button takes the ring once the notice is up.
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return tabUntilRinged(ok, 3); }, 60000))
        << "the notice never showed its OK button\n" << program_.logText();
    ASSERT_TRUE(keys(main_, {"Escape"}));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return !ringShown(ok); }, 10000)) << "Escape left the notice open";
    // Gone, not only unfocused: Tab no longer comes back to its button.
    EXPECT_FALSE(tabUntilRinged(ok, 4)) << "the notice is still up";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("keyboard-notice-escape")));
}

// A live switch to the dark theme (Preferences by keys) leaves the empty dynamic tool bar as
// unseen as before: with nothing selected its place over the 3D view looks like the view just
// below it, before the switch and after.
TEST_F(ProgramKeyboardEndToEnd, ALiveThemeSwitchDrawsNoEmptyToolBarBand) {
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.dynamicToolbar, nullptr);
    const int x = static_cast<int>(oracle.dynamicToolbar->drawnX) + 3, y = static_cast<int>(oracle.dynamicToolbar->drawnY) + 3;
    const int below = static_cast<int>(oracle.dynamicToolbar->drawnY + oracle.dynamicToolbar->height) + 8;
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return sameColour(pixel(x, y), pixel(x, below)); }, 10000))
        << "the empty bar shows at start: " << std::hex << pixel(x, y) << " over " << pixel(x, below);
    const uint32_t lightView = pixel(x, below);
    // Edit > Preferences; the close button, the tabs, the language and unit drop-downs, then the
    // colour theme: Down takes the next theme, Return OK.
    ASSERT_TRUE(keys(main_, {"F10", "Right", "Down", "Up", "Return"}));
    const std::string prefs = waitForOtherWindow();
    ASSERT_FALSE(prefs.empty()) << "Preferences did not open\n" << program_.logText();
    ASSERT_TRUE(keys(prefs, {"Tab", "Tab", "Tab", "Tab", "Tab", "Down", "Return"}));
    ASSERT_TRUE(waitForNoOtherWindow()) << "Return did not take OK";
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !sameColour(pixel(x, below), lightView); }, 15000))
        << "the theme did not change";
    ProgramRun::xdo({"sleep", "1"});
    const bool plain = ProgramRun::waitUntil([&] { return sameColour(pixel(x, y), pixel(x, below)); }, 5000);
    if (!plain) program_.screenshot(main_, shotPath("theme-switch-band"));
    EXPECT_TRUE(plain) << "a band over the 3D view: " << std::hex << pixel(x, y) << " over " << pixel(x, below);
}

// Made smaller than its layout holds, the main window stops at its minimum size.
TEST_F(ProgramKeyboardEndToEnd, TheMainWindowStopsAtItsMinimumSize) {
    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ProgramRun::xdo({"windowsize", main_, "640", "480"}), 0);
    int w = 0, h = 0;
    auto size = [&] {
        const std::string out = runProcess({"xwininfo", "-id", main_}, 5000).out;
        w = std::atoi(out.c_str() + out.find("Width:") + 6);
        h = std::atoi(out.c_str() + out.find("Height:") + 7);
    };
    // The request is taken first and then undone by the program (no window manager holds the
    // minimum): wait until the window has shrunk and stands at its minimum, or time runs out.
    ProgramRun::waitUntil([&] {
        size();
        return w != 0 && w < 1000 && w >= DesignScreen::kMinimumWidth && h >= DesignScreen::kMinimumHeight;
    }, 5000);
    size();
    EXPECT_GE(w, DesignScreen::kMinimumWidth);
    EXPECT_GE(h, DesignScreen::kMinimumHeight);
    // The picture once the window has drawn itself at that size (its bottom-right corner is not
    // the black of a window not yet drawn there).
    const std::string corner = "10x10+" + std::to_string(w - 10) + "+" + std::to_string(h - 10);
    EXPECT_TRUE(ProgramRun::waitUntil([&] {
        const ProcessResult r =
            runProcess({"import", "-window", main_, "-crop", corner, "-format", "%[fx:mean]", "info:"}, 20000);
        return r.exitStatus == 0 && std::atof(r.out.c_str()) > 0.1;
    }));
    EXPECT_TRUE(program_.screenshot(main_, shotPath("main-window-minimum")));
}

}  // namespace

// The custom printer form in Preferences, by keys alone: Return in a script field starts a new
// line there and adds nothing; Return in a one-line field adds the printer, as its Add button does.
// Before, the form's default button was the stand-alone window's OK, hidden here: Return did nothing.
TEST_F(ProgramKeyboardEndToEnd, TheCustomPrinterFormAddsOnReturnFromALineOnly) {
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(keys(main_, {"F10", "Right", "Down", "Up", "Return"}));
    const std::string prefs = waitForOtherWindow();
    ASSERT_FALSE(prefs.empty()) << "Preferences did not open\n" << program_.logText();
    const std::string store = xdg_->dataHome() + "/Dravenholt/Korvanelle 3D/printerStore";
    auto stored = [&] { return readFileOrEmpty(store); };
    // The close button, the General tab, Printers; its list, Add...; "Custom printer" on the list
    // of printers to add. Each step once the window has drawn the last.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"Tab", "Tab", "Right"}, {"Tab", "Tab", "Return"}, {"Return"}}) {
        const std::string before = ProgramRun::regionPicture(prefs, 0, 0, 600, 560);
        ASSERT_TRUE(keys(prefs, step));
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(prefs, 0, 0, 600, 560) != before; }))
            << "Preferences did not change after " << step.back();
    }
    // The printer's name has the keyboard; then the shape, then the three sizes.
    ASSERT_TRUE(program_.type(prefs, "Bench"));
    ASSERT_TRUE(keys(prefs, {"Tab", "Tab"}));
    ASSERT_TRUE(program_.type(prefs, "200"));
    ASSERT_TRUE(keys(prefs, {"Tab"}));
    ASSERT_TRUE(program_.type(prefs, "150"));
    ASSERT_TRUE(keys(prefs, {"Tab"}));
    ASSERT_TRUE(program_.type(prefs, "180"));
    // Past the three check boxes, Cancel and Add: the start script.
    ASSERT_TRUE(keys(prefs, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}));
    ASSERT_TRUE(program_.type(prefs, "G28"));
    ASSERT_TRUE(keys(prefs, {"Return"}));
    ASSERT_TRUE(program_.type(prefs, "M84"));
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return stored().find("Bench") != std::string::npos; }, 2000))
        << "Return in the script field added the printer: " << stored();
    ASSERT_TRUE(keys(prefs, {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Return"}));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return stored().find("\"myPrinterName\":\"Bench\"") != std::string::npos; }))
        << "Return in the height field did not add the printer: " << stored();
    EXPECT_NE(stored().find("\"myStartGcode\":\"G28\\nM84\""), std::string::npos) << stored();
    EXPECT_NE(stored().find("\"bedZ\":180.0"), std::string::npos) << stored();
}

// A pop-out takes the keyboard while it is open. Return on the shapes button opens its pop-out
// with the first shape ringed; Right and Down move the ring over the grid and Return adds the shape
// ringed. Return on the colour picker opens its swatches; the arrows, Tab (staying inside) and
// Return colour the model;
// Escape closes the pop-out and gives the ring back to the picker. The saved document holds the
// shape and the colour chosen. Before, Tab left the pop-out open and walked on, the arrows did
// nothing and Return closed it: neither could be chosen by keys.
TEST_F(ProgramKeyboardEndToEnd, ShapesAndColourSwatchesAreChosenByKeysInTheirPopOuts) {
    const std::string saved = dir_.file("chosen.kvq");
    std::ofstream(dir_.file("answers")) << saved << "\n";
    DesignScreen& oracle = buildOracle();
    ASSERT_TRUE(oracle.leftToolbar && oracle.leftToolbar->flexiShapesButton && oracle.dynamicToolbar);
    PopOutIcon* shapes = oracle.leftToolbar->flexiShapesButton;
    // Where the pop-out's parts are drawn while it is open.
    auto placeIn = [&](PopOutIcon* icon, const std::vector<std::string>& names) {
        std::vector<RingPlace> out;
        icon->showPopup();
        drawOracle();
        for (const auto& n : names) {
            const ovu::Widget* w = findByName(icon->popOutWidget.get(), n);
            EXPECT_NE(w, nullptr) << n;
            out.push_back(ringPlace(w));
        }
        PopOutIcon::closePopup();
        drawOracle();
        return out;
    };
    const RingPlace shapesButton = ringPlace(shapes);
    const std::vector<RingPlace> shapeRings = placeIn(shapes, {"cubeButton", "sphereButton", "domeButton"});
    // With the dome selected, as the program has it once the dome is added: the tool bar's picker.
    oracle.leftToolbar->addShape("domeButton");
    drawOracle();
    auto* picker = dynamic_cast<FilamentColourPicker*>(findByName(oracle.dynamicToolbar, "filamentColourPickerButton"));
    ASSERT_NE(picker, nullptr);
    const RingPlace pickerRing = ringPlace(picker);
    const std::vector<RingPlace> swatchRings = placeIn(picker, {"whiteSwatch", "orangeSwatch", "greenSwatch"});
    ASSERT_FALSE(HasFailure());

    startProgram({}, {{"FAKE_ZENITY_QUEUE", dir_.file("answers")}});
    ASSERT_FALSE(HasFatalFailure());
    struct Step {
        const char* key;
        const RingPlace* ringed;
        const char* what;
    };
    auto walk = [&](const std::vector<Step>& steps) {
        for (const Step& st : steps) {
            ASSERT_TRUE(keys(main_, {st.key}));
            if (!st.ringed) continue;
            const bool ringed = ProgramRun::waitUntil([&] { return ringShown(*st.ringed); }, 10000);
            if (!ringed) program_.screenshot(main_, shotPath(std::string("pop-out-keys-") + st.what));
            ASSERT_TRUE(ringed) << "after " << st.key << " no focus ring round " << st.what;
        }
    };
    ASSERT_TRUE(tabUntilRinged(shapesButton)) << "Tab never reached the shapes button";
    walk({{"Return", &shapeRings[0], "cube"}, {"Right", &shapeRings[1], "sphere"}, {"Down", &shapeRings[2], "dome"}});
    ASSERT_TRUE(keys(main_, {"Return"}));
    ASSERT_TRUE(sceneCountIs(1)) << "Return on the ringed dome added nothing; last change: " << lastSceneChange();
    // Escape gives the keys back to the window; Tab then walks from its first control.
    ASSERT_TRUE(keys(main_, {"Escape"}));
    ASSERT_TRUE(tabUntilRinged(pickerRing)) << "Tab never reached the colour picker";
    walk({{"Return", &swatchRings[0], "white"},
          {"Down", &swatchRings[1], "orange"},
          {"Right", nullptr, "yellow"},
          {"Tab", &swatchRings[2], "green"},
          {"Return", &swatchRings[2], "green, chosen"},
          {"Escape", &pickerRing, "the picker after Escape"}});

    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(saved); })) << program_.logText();
    const std::vector<Box3> boxes = savedModelBoxes(saved);
    ASSERT_EQ(boxes.size(), 1u);
    // The shape by its size: the dome's, which the cube and sphere (where other keys lead) lack.
    auto extent = [](const Box3& b) { return Vec3{b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z}; };
    auto sameSize = [&](const Vec3& a, const Vec3& b) {
        return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
    };
    const Vec3 dome = extent(createPanelShape(PanelShape::Dome, 0).box);
    for (PanelShape other : {PanelShape::Cube, PanelShape::Sphere})
        ASSERT_FALSE(sameSize(dome, extent(createPanelShape(other, 0).box))) << "the dome's size tells it from no other";
    const Vec3 got = extent(boxes[0]);
    EXPECT_TRUE(sameSize(got, dome)) << "saved " << got.x << " x " << got.y << " x " << got.z << ", the dome is " << dome.x
                                     << " x " << dome.y << " x " << dome.z;
    // The green swatch is #388E3C; colours are packed 0xAABBGGRR.
    const std::vector<uint32_t> colours = savedModelColours(saved);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0], 0xff3c8e38u) << std::hex << colours[0];
}
