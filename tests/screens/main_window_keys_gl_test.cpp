// The main window by keys alone, in process through the toolkit's real key path (the program's
// walk, with the focus ring measured in its pixels, is labelled long): Tab goes round every
// control a pointer can use, and Space and Return press an icon as its click would.
#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvq_build_paths.h"
#include "model/primitives.h"
#include "outlines/text/text_letters.h"
#include "ovu/font_catalogue.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "pointer_controls.h"
#include "screens/dynamic_toolbar.h"
#include "toolbars_fixture.h"

namespace {

// Drives the main window by synthetic key events and checks the result in the screen's focus, the
// editor's models and its undo history. The tests share one pattern: showWithACube sets up a
// selected cube, key sends a press and draws a frame, and the state is read after that frame. Tab
// order is found by pressing Tab until the focus comes back to its first stop, so the tests rely
// on the focus the window really gives and not on a list of widgets.
class MainWindowKeysGl : public ToolbarsGl {
protected:
    // Empties the system font list, which the size field test fills, before the base fixture tears
    // down, so that no later test in the process starts with those fonts.
    void TearDown() override {
        clearSystemFontList();
        ToolbarsGl::TearDown();
    }
    // Sends a press and a release, both with the same modifier, straight to the toolkit's SDL
    // event handler and not through SDL's queue. The window id names this screen's window as the
    // target. The frame drawn afterwards lets callers read drawn positions and visibility that
    // follow from the key.
    void key(SDL_Keycode k, Uint16 mod = KMOD_NONE) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = screen_->window()->id();
            e.key.keysym.sym = k;
            e.key.keysym.mod = mod;
            ovu::UIManager::instance()->handleSdlEvent(&e);
        }
        frame();
    }
    // Turns the place a widget was last drawn at into a box whose far edges are inclusive, hence
    // the minus one: drawn at x 10 with width 24 it covers 10 to 33. It needs a frame drawn since
    // the last layout change.
    static window_walk::Box boxOf(const ovu::Widget& w) {
        return {static_cast<int>(w.drawnX), static_cast<int>(w.drawnY), static_cast<int>(w.drawnX + w.width) - 1,
                static_cast<int>(w.drawnY + w.height) - 1};
    }
    // The focused widget after each Tab from none, once round.
    std::vector<std::shared_ptr<ovu::Widget>> tabRound() {
        std::vector<std::shared_ptr<ovu::Widget>> stops;
        // Escape clears the focus, so that the first Tab lands on the first stop and the indexes
        // of two rounds can be compared.
        key(SDLK_ESCAPE);
        // The limit of 200 ends the walk when the focus never returns to the first stop, for
        // example when it is caught in a loop further on.
        for (int i = 0; i < 200; ++i) {
            key(SDLK_TAB);
            const std::shared_ptr<ovu::Widget> f = screen_->focusedWidget;
            if (!f || (!stops.empty() && f == stops.front())) break;
            stops.push_back(f);
        }
        return stops;
    }
    // The window with a cube selected: the dynamic tool bar shows its tools.
    DesignScreen& showWithACube() {
        // The refresh comes after the selection is made, as the tool bar's tools depend on it, and
        // the frame after the refresh, so that the tools have drawn positions when a test measures
        // or tabs to them.
        DesignScreen& s = show();
        editor().addMeshModel(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xff3399ffu, false));
        editor().selectAll(true);
        s.dynamicToolbar->refresh(true);
        frame();
        return s;
    }
};

TEST_F(MainWindowKeysGl, TabReachesEveryControlAPointerUsesAndSpaceAndReturnPressTheIcons) {
    DesignScreen& s = showWithACube();
    ASSERT_EQ(liveModels(), 1);
    const std::vector<window_walk::Box> controls =
        window_walk::pointerControls(s, static_cast<int>(s.width), static_cast<int>(s.height), nullptr);
    // With no controls found, the loop below would check nothing and the test would pass.
    ASSERT_FALSE(controls.empty());
    const auto stops = tabRound();
    ASSERT_FALSE(stops.empty()) << "Tab reached no control";
    for (const window_walk::Box& c : controls) {
        bool reached = false;
        for (const auto& w : stops) {
            const window_walk::Box b = boxOf(*w);
            // A stop counts for a control when its box contains the control's box and goes at most
            // 8 pixels beyond it on each side. For a control from x 100 to 123, a stop from 96 to
            // 127 fits, while one from 90 does not, since 90 is less than 92. The limit keeps a
            // large focused container from counting for everything inside it.
            reached = reached || (b.x0 <= c.x0 && b.y0 <= c.y0 && b.x1 >= c.x1 && b.y1 >= c.y1 && b.x0 >= c.x0 - 8 &&
                                  b.y0 >= c.y0 - 8 && b.x1 <= c.x1 + 8 && b.y1 <= c.y1 + 8);
        }
        EXPECT_TRUE(reached) << "Tab never reaches the control at " << c;
    }
    // Reading order: the top bar's first icon first.
    EXPECT_EQ(stops.front()->name, "newfileBtn");

    // Space and Return press a focused icon: one the bar acts on by name, and the side panel's >
    // with a release handler of its own.
    auto stopNamed = [&](const std::string& name) {
        // Walks a new round for each lookup, because the press before it may have changed which
        // controls are shown. The result is the index of the stop, or -1 when no stop has that
        // name or id.
        const auto round = tabRound();
        for (size_t i = 0; i < round.size(); ++i)
            if (round[i]->name == name || round[i]->id == name) return static_cast<int>(i);
        return -1;
    };
    const size_t tabsBefore = s.canvas->sceneEditors().size();
    // Without settings this is false, and the check in the table then fails too, as it needs
    // settings to be there.
    const bool expandedBefore = s.settings && s.settings->libraryPanelExpanded;
    // The order of the rows matters: the duplicate takes the live models from 1 to 2 and the
    // delete back to 1. The new file icon comes last, since it may put another tab in front.
    struct Press {
        const char* icon;
        SDL_Keycode key;
        std::function<bool()> done;
    } presses[] = {
        {"duplicateBtn", SDLK_RETURN, [&] { return liveModels() == 2; }},
        {"deleteBtn", SDLK_SPACE, [&] { return liveModels() == 1; }},
        {"expandLibraryExplorerButton", SDLK_SPACE,
         [&] { return s.settings && s.settings->libraryPanelExpanded != expandedBefore; }},
        {"newfileBtn", SDLK_RETURN,
         [&] {
             const bool recorded = !standInCalls().empty() && standInCalls().back() == "newDocumentTab";
             return s.canvas->sceneEditors().size() == tabsBefore + 1 || recorded;
         }},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.icon);
        const int stop = stopNamed(p.icon);
        ASSERT_GE(stop, 0) << "not a Tab stop";
        key(SDLK_ESCAPE);
        // Index 0 needs one Tab from no focus, so a stop at index 3 takes four presses.
        for (int i = 0; i <= stop; ++i) key(SDLK_TAB);
        ASSERT_TRUE(screen_->focusedWidget);
        // Confirms that the walk ended on the wanted icon before the key is sent, so that a
        // shifted order is not mistaken for a key that does nothing.
        ASSERT_TRUE(screen_->focusedWidget->name == p.icon || screen_->focusedWidget->id == p.icon);
        key(p.key);
        EXPECT_TRUE(p.done()) << "the key did what a click does not";
    }
}

// What a key acting on the design would change: the tabs, the current tab's models (each one's
// place, selection and deletion), its undo history and its grid, and the stand-ins called.
struct DesignState {
    size_t tabs = 0;
    // Compared by address, to notice a switch to another tab even when the two tabs have equal
    // contents.
    const SceneEditor* current = nullptr;
    int32_t undoIndex = 0;
    size_t undoEntries = 0;
    bool grid = false;
    size_t standIns = 0;
    std::vector<std::string> models;

    // The defaulted comparison covers each member, so a field added here joins the check by
    // itself, but it also has to be filled in the state lambda and printed below.
    bool operator==(const DesignState&) const = default;
};

// GoogleTest uses this to print both states when they differ, which shows what the key changed.
std::ostream& operator<<(std::ostream& o, const DesignState& d) {
    o << d.tabs << " tabs, undo " << d.undoIndex << "/" << d.undoEntries << ", grid " << d.grid << ", "
      << d.standIns << " stand-in calls, models:";
    for (const std::string& m : d.models) o << " [" << m << "]";
    return o;
}

TEST_F(MainWindowKeysGl, NoKeyReachesTheDesignWhileADialogIsOverIt) {
    DesignScreen& s = showWithACube();
    ASSERT_EQ(liveModels(), 1);
    // Asks for the current editor anew on each call, so the snapshot follows a change of tab.
    auto state = [&] {
        DesignState d;
        d.tabs = s.canvas->sceneEditors().size();
        d.current = s.canvas->currentEditor();
        d.undoIndex = editor().history.index;
        d.undoEntries = editor().history.entries.size();
        d.grid = editor().showGrid;
        d.standIns = standInCalls().size();
        for (const auto& m : editor().scene.models) {
            // The text starts with two digits, deleted then selected, so a live selected model
            // begins with "01". Deleted models stay in the list and are told apart by the first
            // digit.
            std::string t = std::to_string(m.deleted) + std::to_string(m.selected);
            for (float v : m.localTransform.m) t += " " + std::to_string(v);
            d.models.push_back(t);
        }
        return d;
    };
    // The keys act on the design with nothing over it (else the table below proves nothing).
    key(SDLK_d, KMOD_LCTRL);
    ASSERT_EQ(liveModels(), 2) << "Ctrl+D duplicated nothing with no dialog up";
    key(SDLK_z, KMOD_LCTRL);
    ASSERT_EQ(liveModels(), 1) << "Ctrl+Z undid nothing with no dialog up";
    const bool grid = editor().showGrid;
    key(SDLK_g);
    // The grid is left switched over. That does no harm, since each check below compares with a
    // state taken just before its own key.
    ASSERT_NE(editor().showGrid, grid) << "the 3D view's g did nothing with no dialog up";

    struct Opener {
        const char* name;
        std::function<void()> open;
    } openers[] = {
        {"Add text (the text tool)", [&] { s.leftToolbar->runTool("textToolButton"); }},
        {"the text dialog", [&] { s.showTextEditDialog("abc"); }},
        {"the refused boolean", [&] { s.showNoBooleanError(""); }},
        {"the print too big", [&] { s.showPrintTooBigError(); }},
        {"the loading progress", [&] { s.showBuildProgress(true); }},
    };
    struct Key {
        const char* name;
        SDL_Keycode key;
        Uint16 mod;
    } keys[] = {
        {"Ctrl+Z", SDLK_z, KMOD_LCTRL},  {"Ctrl+Y", SDLK_y, KMOD_LCTRL},     {"Ctrl+D", SDLK_d, KMOD_LCTRL},
        {"Ctrl+A", SDLK_a, KMOD_LCTRL},  {"Delete", SDLK_DELETE, KMOD_NONE}, {"Ctrl+X", SDLK_x, KMOD_LCTRL},
        {"Ctrl+V", SDLK_v, KMOD_LCTRL},  {"Ctrl+N", SDLK_n, KMOD_LCTRL},     {"Ctrl+W", SDLK_w, KMOD_LCTRL},
        {"Ctrl+Tab", SDLK_TAB, KMOD_LCTRL}, {"g", SDLK_g, KMOD_NONE},       {"Ctrl+G", SDLK_g, KMOD_LCTRL},
    };
    for (const Opener& o : openers) {
        // Ctrl+C first, so that a paste behind the dialog would have something to add.
        key(SDLK_c, KMOD_LCTRL);
        o.open();
        frame();
        // Without a drawn overlay the keys would rightly act on the design, and the failures would
        // point to the wrong cause.
        ASSERT_TRUE(screen_->overlay() && screen_->overlay()->isDrawn()) << o.name << " did not open";
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(o.name) + " x " + k.name);
            // Taken again for each key, so that one key getting through does not make the keys
            // after it fail as well.
            const DesignState inFront = state();
            key(k.key, k.mod);
            EXPECT_EQ(state(), inFront) << "the key acted on the design behind the dialog";
        }
        // The progress dialog is ended through the call that opened it before the overlay is
        // closed like the others.
        if (std::string(o.name) == "the loading progress") s.showBuildProgress(false);
        screen_->closeOverlay();
        // Drops the focus the dialog may have left, so that the next round's Ctrl+C is not sent to
        // a widget of the closed dialog.
        screen_->focusedWidget.reset();
        frame();
    }
}

// The size fields show the selection's size after every change of the selection or of its size,
// so that a Tab through them, a field left unedited, changes nothing: no undo step, no new size.
TEST_F(MainWindowKeysGl, TheSizeFieldsFollowEveryChangeOfTheSelectionAndATabThroughThemChangesNothing) {
    installTextLetterBuilder();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    setSystemFontList({{"DejaVu Sans", dejavu + "DejaVuSans.ttf", 1},
                       {"DejaVu Sans Bold", dejavu + "DejaVuSans-Bold.ttf", 1},
                       {"DejaVu Serif", dejavu + "DejaVuSerif.ttf", 1}});
    DesignScreen& s = showWithACube();
    DynamicToolbar& bar = *s.dynamicToolbar;
    // Filled after the font list is set, so that the families chosen by name further down can be
    // in it.
    bar.fillFontDropDown({});
    editor().textFont = {};
    editor().textFont.family = "DejaVu Sans";
    editor().textFont.fontFile = dejavu + "DejaVuSans.ttf";
    editor().textFontIsDefault = false;
    auto* dims = dynamic_cast<ovu::Container*>(find(named("standardMode").get(), "dimensions"));
    ASSERT_NE(dims, nullptr);
    std::shared_ptr<ovu::Widget> fields[3] = {dims->getChild("xValue"), dims->getChild("yValue"),
                                              dims->getChild("zValue")};
    // This check is what makes the unchecked cast in fieldText valid.
    for (const auto& f : fields) ASSERT_TRUE(dynamic_cast<ovu::TextField*>(f.get()));
    auto fieldText = [&](int a) { return static_cast<ovu::TextField*>(fields[a].get())->getText(); };
    // The oracle: the one selected model's vertices in its own placement.
    auto selectedSize = [&](Vec3& size) {
        // Succeeds when exactly one live model is selected. With none the size is left untouched,
        // and with several it holds the last one's, so callers must check the result first.
        int found = 0;
        for (const SceneModel& m : editor().scene.models)
            if (m.selected && !m.deleted) {
                Box3 box;
                // Uses the editor's own mesh pool where it has one, else the shared one, since the
                // mesh must be looked up in the pool that holds it.
                m.addVertexBox(editor().meshPool ? *editor().meshPool : MeshPool::instance(), box, Matrix34Identity);
                size = box.size();
                ++found;
            }
        return found == 1;
    };
    // One line per model, deleted ones included, with its flags and size, so a resize, a deletion
    // or a changed selection all show up as a difference.
    auto sizes = [&] {
        std::vector<std::string> out;
        for (const SceneModel& m : editor().scene.models) {
            Box3 box;
            m.addVertexBox(editor().meshPool ? *editor().meshPool : MeshPool::instance(), box, Matrix34Identity);
            out.push_back(std::to_string(m.deleted) + std::to_string(m.selected) + " " + std::to_string(box.size().x) +
                          " " + std::to_string(box.size().y) + " " + std::to_string(box.size().z));
        }
        return out;
    };
    auto focusWidth = [&] {
        ovu::UIManager::instance()->setFocus(fields[0]);
        frame();
    };
    auto chooseFont = [&](const std::string& family) {
        // A failed assertion leaves just this lambda. The loop below notices it through
        // HasFatalFailure and ends the test.
        ASSERT_TRUE(bar.fontDropDown && bar.fontDropDown->popupList);
        bar.fontDropDown->popupList->selectItem(family, false);
        // Selecting the item is followed by a hand-made Activate event on the list, which stands
        // for the user's choice in the popup.
        ovu::Event chosen(ovu::code::Activate);
        bar.fontDropDown->popupList->dispatchEvent(&chosen, 1);
    };
    const std::string handedOver = KVQ_SOURCE_DIR "/tests/printing/data/cube.stl";

    // The rows build on each other: Bold off needs Bold on, Ctrl+Y needs the Ctrl+Z before it, and
    // the last row opens a document after all the text edits. Each must end with one live selected
    // model, or the size has nothing to be compared with.
    struct Change {
        const char* name;
        bool widthFocused;  // the width field holds the focus while the change happens
        std::function<void()> make;
    } changes[] = {
        {"a new 3D text", true, [&] { s.leftToolbar->addText("Kelm"); }},
        {"Bold on", true, [&] { click(bar.boldButton); }},
        {"Bold off", false, [&] { click(bar.boldButton); }},
        {"another font", true, [&] { chooseFont("DejaVu Serif"); }},
        {"a longer text", true, [&] { editor().setSelectedText("Kelm Kelm"); }},
        {"Ctrl+Z", false, [&] { key(SDLK_z, KMOD_LCTRL); }},
        {"Ctrl+Y", false, [&] { key(SDLK_y, KMOD_LCTRL); }},
        {"Ctrl+C, Delete, Ctrl+V", false,
         [&] {
             key(SDLK_c, KMOD_LCTRL);
             key(SDLK_DELETE);
             key(SDLK_v, KMOD_LCTRL);
         }},
        {"Ctrl+Z twice", false,
         [&] {
             key(SDLK_z, KMOD_LCTRL);
             key(SDLK_z, KMOD_LCTRL);
         }},
        {"a document handed over", true, [&] { ASSERT_TRUE(s.openDocument(handedOver, false, nullptr)); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A focused field could hold on to its old text while the selection changes, so some rows
        // run with the width focused and the others with no field focused.
        if (c.widthFocused) focusWidth();
        else key(SDLK_ESCAPE);
        c.make();
        frame();
        if (HasFatalFailure()) return;
        Vec3 size;
        ASSERT_TRUE(selectedSize(size)) << "the change left no single model selected";
        ASSERT_TRUE(dims->isDrawn()) << "the size fields are not shown";
        // The expected size goes through the tool bar's own formatting, so both sides are rounded
        // alike and can be compared as text.
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(fieldText(a), DynamicToolbar::formatFieldValue(size[a])) << "axis " << a;

        // Tab through every field from the width on.
        const int32_t index = editor().history.index;
        const size_t entries = editor().history.entries.size();
        const std::vector<std::string> before = sizes();
        // (A new tab takes the focus from the field.)
        if (s.focusedWidget != fields[0]) focusWidth();
        ASSERT_EQ(s.focusedWidget, fields[0]);
        // Starting on the width, two Tabs reach the third field and the third Tab leaves it, so
        // each of the three fields loses the focus once without being edited.
        for (int i = 0; i < 3; ++i) key(SDLK_TAB);
        EXPECT_NE(s.focusedWidget, fields[2]) << "Tab did not leave the last field";
        EXPECT_EQ(editor().history.index, index) << "a Tab through the fields made an undo step";
        EXPECT_EQ(editor().history.entries.size(), entries) << "a Tab through the fields made an undo step";
        EXPECT_EQ(sizes(), before) << "a Tab through the fields resized a model";
    }
}

}  // namespace
