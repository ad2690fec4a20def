// The dynamic tool bar on the real layout and editor: which groups each selection and tool shows,
// the value fields (units, commits, locks, Escape), the edit buttons, the font list, placeholder
// fonts, the sculpt brush and grid snap.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "design_screen_fixture.h"
#include "cloud/index/cloud_entry.h"
#include "model/primitives.h"
#include "outlines/text/text_letters.h"
#include "ovu/widgets/progress_overlays.h"
#include "screens/font_chooser.h"
#include "screens/left_toolbar.h"
#include "screens/library_explorer.h"
#include "screens/pop_out_icon.h"
#include "temp_xdg.h"
#include "ovu/font_catalogue.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_field.h"
#include "screens/dynamic_toolbar.h"
#include "view/bed_grid.h"
#include "view/scene_editor.h"

namespace {

// Fixture for the tool bar tests. SetUp builds the real screen and keeps pointers to its bar and
// current editor. The tests then put models into the scene, set a mode, call refresh() or send a
// widget event, and read back field texts, model transforms and the undo index. The helpers fake
// input at widget level, so the bar's own handlers do the work.
class ToolbarGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // When the base set-up skips or fails, this stops before build(), and bar_ and editor_
        // stay null. The test body is not run in that case.
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        // The current window's GL context: adding a mesh renders its footprint.
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
        bar_ = screen_->dynamicToolbar;
        ASSERT_NE(bar_, nullptr);
        editor_ = screen_->canvas->currentEditor();
        ASSERT_NE(editor_, nullptr);
    }
    // The window at a new size, laid out anew (its first layout gives it the screen's own size;
    // the new size arrives with the display's window event).
    void resizeWindow(int w, int h) {
        ASSERT_NE(screen_->window(), nullptr);
        screen_->relayoutScreen();
        screen_->window()->resize(w, h);
        // The new size arrives as an event, so this pumps events until the width matches. The
        // count bounds the wait: if the event is lost, the assert below fails instead of the test
        // hanging. The loop watches the width alone, so a change of height only would not be
        // waited for.
        for (int i = 0; i < 100000 && screen_->window()->width() != w; ++i) ovu::UIManager::instance()->processEvents();
        ASSERT_EQ(screen_->window()->width(), w);
        screen_->relayoutScreen();
    }
    void TearDown() override {
        // Several tests replace the system font list with their own catalogue. Clearing it here
        // keeps one test's fonts out of the next.
        clearSystemFontList();
        DesignScreenGl::TearDown();
    }
    // A box of the given size standing on the bed, selected alone.
    SceneModel& addBox(const Vec3& size, float x = 0.f) {
        // The mesh takes a centre and half sizes. For {10, 20, 30} the centre lies at y = 10 and
        // the half height is 10, so the box spans y 0 to 20 and stands on the bed.
        editor_->addMeshModel(createCuboidMesh({x, size.y / 2, 0}, size * 0.5f, 1, 0xff3399ffu, false));
        return editor_->scene.models.back();
    }
    // A text model (a box standing in for its letters) with a font and style flags.
    SceneModel& addText(const std::string& font, int style) {
        // Type, font and style are set once the mesh is in the scene. selectOnly() comes last, so
        // the manipulator is refreshed for a finished text model. The result is fetched again
        // through back().
        SceneModel& m = addBox({20, 10, 5});
        m.modelType = kTextModel;
        m.text.font = font;
        m.text.style = style;
        selectOnly({editor_->scene.models.size() - 1});
        return editor_->scene.models.back();
    }
    // Indices count from the start of scene.models, whether or not a model is live. The flags are
    // written straight into the models, so the manipulator has to be refreshed here to match the
    // new selection.
    void selectOnly(std::initializer_list<size_t> which) {
        for (auto& m : editor_->scene.models) m.selected = false;
        for (size_t i : which) editor_->scene.models[i].selected = true;
        editor_->refreshManipulator(false);
    }
    // Finds a value container inside a named mode group, such as "dimensions" in "standardMode".
    // An unknown id makes at() throw, while a named widget that is no container gives null.
    ovu::Container* group(const char* id, const char* values) {
        auto* g = dynamic_cast<ovu::Container*>(screen_->namedWidgets.at(id).get());
        return g ? g->findChildRaw<ovu::Container>(values) : nullptr;
    }
    ovu::TextField* field(const char* id, const char* values, const char* axis) {
        ovu::Container* g = group(id, values);
        return g ? g->findChildRaw<ovu::TextField>(axis) : nullptr;
    }
    // A missing field reads as "<missing>", which equals no expected number. The comparison then
    // fails with a readable text instead of a null dereference.
    std::string text(const char* id, const char* values, const char* axis) {
        ovu::TextField* f = field(id, values, axis);
        return f ? f->getText() : "<missing>";
    }
    // Types into a field and commits it as Return does.
    void type(ovu::TextField* f, const std::string& value) {
        ASSERT_NE(f, nullptr);
        f->setText(value.c_str());
        ovu::KeyboardEvent key(ovu::code::KeyDown);
        key.key = 13;
        f->dispatchEvent(&key, 1);
    }
    // Measures the model from its transformed vertices. A size check therefore does not depend on
    // the bar's fields or on the manipulator, which are what the tests exercise. Extents carry no
    // sign, so a mirrored box measures the same as a plain one.
    Vec3 worldSize(const SceneModel& m) {
        Box3 box;
        m.addVertexBox(editor_->meshPool ? *editor_->meshPool : MeshPool::instance(), box, Matrix34Identity);
        return box.size();
    }
    // Runs the widget's Activate handler without touching its state. For buttons and sliders the
    // caller sets the state or value first and then activates.
    static void activate(ovu::Widget* w) {
        ASSERT_NE(w, nullptr);
        ovu::Event e(ovu::code::Activate);
        w->dispatchEvent(&e, 1);
    }
    // Calls the bar's click handler directly with a bare widget that has nothing but the button's
    // name; the bar itself travels in userData. No real button has to exist, so an unknown name
    // can be tried too. The event holds a raw pointer to the widget, which row keeps alive during
    // the call.
    void click(const std::string& name) {
        auto row = std::make_shared<ovu::Widget>();
        row->name = name;
        ovu::TouchEvent e(ovu::code::Release);
        e.origin = row.get();
        e.userData = bar_;
        ovu::UIManager::instance()->pressed = row;  // a click: the press was taken on the button
        bar_->onToolbarClick(&e);
        ovu::UIManager::instance()->pressed.reset();
    }

    // Both pointers are borrowed from objects reached through screen_, and they are null until
    // SetUp has built it.
    DynamicToolbar* bar_ = nullptr;
    SceneEditor* editor_ = nullptr;
};

// The expected sets can be read as sums. Mode 2 gives 642, and modes 1, 3 and 4 add 4, 8 and 16 to
// it: 646, 650 and 658. One selected text model adds 1 to mode 1's set, making 647, and that goes
// with textWidgets being shown.
TEST_F(ToolbarGl, EachSelectionAndToolShowsItsGroups) {
    addBox({10, 10, 10});
    struct Case {
        int mode, expected;
    } cases[] = {{1, 646}, {3, 650}, {4, 658}, {2, 642}};
    for (const Case& c : cases) {
        editor_->dynamicToolbarMode = c.mode;
        bar_->refresh(false);
        EXPECT_EQ(bar_->lastWidgetSet, c.expected) << "mode " << c.mode;
    }
    editor_->dynamicToolbarMode = 0;
    // A marker that none of the cases above produces. It survives even a forced refresh, which
    // shows that mode 0 leaves the recorded set untouched.
    bar_->lastWidgetSet = 123;
    bar_->refresh(true);
    EXPECT_EQ(bar_->lastWidgetSet, 123) << "mode 0 shows nothing new";

    editor_->dynamicToolbarMode = 1;
    addText("DejaVu Sans", 0);
    bar_->refresh(false);
    EXPECT_EQ(bar_->lastWidgetSet, 647) << "one text model";
    EXPECT_NE(bar_->getChild("textWidgets")->visibility, ovu::Collapsed);
    addText("DejaVu Sans", 0);
    // The box is model 0 and the texts are 1 and 2. Adding a text selects it alone, so the pair
    // has to be selected explicitly.
    selectOnly({1, 2});
    bar_->refresh(false);
    EXPECT_EQ(bar_->lastWidgetSet, 646) << "two text models";
    EXPECT_EQ(bar_->getChild("textWidgets")->visibility, ovu::Collapsed);

    editor_->selectAll(false);
    editor_->toolMode = kToolSculpt;
    bar_->refresh(false);
    EXPECT_EQ(bar_->lastWidgetSet, 256);
    EXPECT_NE(screen_->namedWidgets.at("sculptWidgets")->visibility, ovu::Collapsed);
    EXPECT_EQ(screen_->namedWidgets.at("standardMode")->visibility, ovu::Collapsed);

    editor_->toolMode = 5;
    bar_->refresh(false);
    EXPECT_EQ(bar_->lastWidgetSet, 0);
    EXPECT_EQ(screen_->namedWidgets.at("sculptWidgets")->visibility, ovu::Collapsed);
    // The recorded set is already 0 here. Making the widget visible by hand shows that hiding
    // belongs to the change to an empty set and is not repeated by a later refresh, forced or not.
    screen_->namedWidgets.at("sculptWidgets")->visibility = ovu::Visible;
    bar_->refresh(true);
    EXPECT_EQ(screen_->namedWidgets.at("sculptWidgets")->visibility, ovu::Visible) << "hidden once, then left alone";
}

TEST_F(ToolbarGl, AnUnchangedSetOnlyRelaysOutUnlessForced) {
    addBox({10, 10, 10});
    editor_->dynamicToolbarMode = 1;
    bar_->refresh(false);
    ovu::Widget* icons = bar_->getChild("iconBtns").get();
    // Collapsing the icons by hand is the probe: they come back only if refresh() applies the
    // group visibilities again. An unforced refresh with the same set leaves them collapsed, a
    // forced one restores them.
    icons->visibility = ovu::Collapsed;
    bar_->refresh(false);
    EXPECT_EQ(icons->visibility, ovu::Collapsed);
    bar_->refresh(true);
    EXPECT_NE(icons->visibility, ovu::Collapsed);
    icons->visibility = ovu::Collapsed;
    bar_->setUnits("inch");
    bar_->refresh(false);
    EXPECT_NE(icons->visibility, ovu::Collapsed) << "a units change shows the groups again";
    auto* unit = group("standardMode", "dimensions")->findChildRaw<ovu::TextLabel>("unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->textKey(), "units.inch");
}

// The unit name is compared exactly. With "inch", 25.4 mm shows as 25.4 / 25.4 = 1.00 and 12.7 as
// 0.50, while "Inch" with a capital is treated as millimetres.
TEST_F(ToolbarGl, SizesShowInMillimetresOrInches) {
    struct Case {
        const char* units;
        const char *x, *y, *z;
    } cases[] = {{"inch", "1.00", "2.00", "0.50"}, {"Inch", "25.40", "50.80", "12.70"}, {"mm", "25.40", "50.80", "12.70"}};
    for (const Case& c : cases) {
        bar_->units = c.units;
        bar_->showDimensions(nullptr, {25.4f, 50.8f, 12.7f});
        EXPECT_EQ(text("standardMode", "dimensions", "xValue"), c.x) << c.units;
        EXPECT_EQ(text("standardMode", "dimensions", "yValue"), c.y) << c.units;
        EXPECT_EQ(text("standardMode", "dimensions", "zValue"), c.z) << c.units;
    }
}

TEST_F(ToolbarGl, AnglesShowInDegreesAndScalesInPercent) {
    SceneModel& m = addBox({10, 10, 10});
    // This matrix fixes the sign the field has to show: the x axis goes to +z and the z axis to
    // -x, and that reads as +90 about y, not -90.
    Matrix34 turn;
    turn.setAxis(0, {0, 0, 1});
    turn.setAxis(2, {-1, 0, 0});  // a quarter turn about y
    m.localTransform = turn.multiply(m.localTransform);
    m.update();
    editor_->refreshManipulator(false);
    editor_->dynamicToolbarMode = 3;
    bar_->refresh(false);
    EXPECT_EQ(text("rotationMode", "rotations", "yValue"), "90.00");

    // A fresh matrix drops the quarter turn. Its first element is then 1.5, so x reads 1.5 * 100 =
    // 150.00 and y stays at 100.00. The model needs update() after its transform is written
    // directly.
    m.localTransform = Matrix34();
    m.localTransform.m[0] = 1.5f;
    m.update();
    editor_->refreshManipulator(false);
    editor_->dynamicToolbarMode = 4;
    bar_->refresh(false);
    EXPECT_EQ(text("scaleMode", "scales", "xValue"), "150.00");
    EXPECT_EQ(text("scaleMode", "scales", "yValue"), "100.00");

    // Values that round to zero never show a minus sign; other negatives keep theirs.
    for (float zero : {-0.f, -0.004f, 0.004f}) EXPECT_EQ(DynamicToolbar::formatFieldValue(zero), "0.00") << zero;
    // -0.005001 lies just past halfway, so two decimals give -0.01 and the sign stays. -0.004
    // would print as -0.00, which is the case where the sign is dropped.
    EXPECT_EQ(DynamicToolbar::formatFieldValue(-0.005001f), "-0.01");
    EXPECT_EQ(DynamicToolbar::formatFieldValue(-90.f), "-90.00");
}

TEST_F(ToolbarGl, ChoosingRotationShowsDegreesAtOnce) {
    addBox({10, 10, 10});
    ASSERT_NE(bar_->editModeDropDown, nullptr);
    ovu::SelectionList* list = bar_->editModeDropDown->popupList;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->selectItem("rotation", false));
    // No refresh() follows. The list's handler itself has to set the mode, swap the visible group,
    // update the manipulator and fill in the degree fields.
    activate(list);
    EXPECT_EQ(editor_->dynamicToolbarMode, 3);
    EXPECT_TRUE(editor_->manipulator.rotated);
    EXPECT_EQ(screen_->namedWidgets.at("rotationMode")->visibility, ovu::Visible);
    EXPECT_EQ(screen_->namedWidgets.at("standardMode")->visibility, ovu::Collapsed);
    EXPECT_EQ(text("rotationMode", "rotations", "xValue"), "0.00");
}

// A typed size becomes a factor on the selection. With the lock on, 20 for a 10 mm width is a
// factor of 2, so 20 and 30 become 40 and 60. In inches, 1 gives 25.4 mm. 0.4 is raised to 1 mm,
// and 0 gives -1 mm, a factor of -0.1. Text without a number leaves the size alone but still adds
// an undo step, as the shared check at the end of the loop requires.
TEST_F(ToolbarGl, TypedSizesScaleTheSelectionOneUndoStepEach) {
    struct Case {
        const char* what;
        const char* units;
        const char* axis;
        const char* typed;
        bool lock;
        Vec3 expected;
    } cases[] = {
        {"zero gives -1 mm", "mm", "xValue", "0", false, {1, 20, 30}},
        {"0.4 gives 1 mm", "mm", "yValue", "0.4", false, {10, 1, 30}},
        {"1 inch", "inch", "zValue", "1", false, {10, 20, 25.4f}},
        {"size lock", "mm", "xValue", "20", true, {20, 40, 60}},
        {"junk", "mm", "xValue", "abc", false, {10, 20, 30}},
        {"leading blanks and a unit", "mm", "xValue", "  12.5mm", false, {12.5f, 20, 30}},
    };
    for (const Case& c : cases) {
        // Each case starts from a new box so that the factors do not build up. The undo history is
        // not cleared, which is why the steps are compared with a count taken just before typing.
        editor_->scene.models.clear();
        SceneModel& m = addBox({10, 20, 30});
        const size_t index = editor_->scene.models.size() - 1;
        editor_->dynamicToolbarMode = 1;
        bar_->units = c.units;
        // setState() changes the lock without running its handler. The forced refresh below then
        // reloads the fields for the new box and units before anything is typed.
        bar_->dimLock->setState(c.lock ? 1 : 0);
        bar_->refresh(true);
        const int steps = editor_->history.index;
        type(field("standardMode", "dimensions", c.axis), c.typed);
        const Vec3 s = worldSize(editor_->scene.models[index]);
        EXPECT_NEAR(s.x, c.expected.x, 1e-3) << c.what;
        EXPECT_NEAR(s.y, c.expected.y, 1e-3) << c.what;
        EXPECT_NEAR(s.z, c.expected.z, 1e-3) << c.what;
        EXPECT_EQ(editor_->history.index, steps + 1) << c.what;
        (void)m;
    }
    // The zero entry mirrored the box: a negative factor.
    editor_->scene.models.clear();
    // worldSize() cannot tell -1 mm from 1 mm, so the sign is read from the first matrix element
    // instead.
    addBox({10, 20, 30});
    bar_->units = "mm";
    bar_->dimLock->setState(0);
    type(field("standardMode", "dimensions", "xValue"), "0");
    EXPECT_LT(editor_->scene.models.back().localTransform.m[0], 0.f);
}

// Typing 5 over 10 is a factor of 0.5, so 20 becomes 10.00 and 30 becomes 15.00. The test does not
// refresh after typing: the commit has to bring the other two fields up to date itself.
TEST_F(ToolbarGl, TheSizeLockShowsTheOtherSizesItScales) {
    addBox({10, 20, 30});
    editor_->dynamicToolbarMode = 1;
    bar_->dimLock->setState(1);
    bar_->refresh(true);
    type(field("standardMode", "dimensions", "xValue"), "5");
    EXPECT_EQ(text("standardMode", "dimensions", "yValue"), "10.00");
    EXPECT_EQ(text("standardMode", "dimensions", "zValue"), "15.00");
}

// Percent turns into a plain factor: 50 gives 0.5, on all three axes when locked, and 200 gives 2.
// Anything below one percent is raised to it, so 0.5 ends as 0.01 and not 0.005. Junk leaves the
// scale at 1 and still counts as an undo step.
TEST_F(ToolbarGl, TypedScalesFollowTheScaleLock) {
    struct Case {
        const char* what;
        bool lock;
        const char* axis;
        const char* typed;
        Vec3 expected;
    } cases[] = {
        {"lock halves all", true, "xValue", "50", {0.5f, 0.5f, 0.5f}},
        {"below one percent", false, "xValue", "0.5", {0.01f, 1, 1}},
        {"one axis", false, "zValue", "200", {1, 1, 2}},
        {"junk", false, "yValue", "x", {1, 1, 1}},
    };
    for (const Case& c : cases) {
        editor_->scene.models.clear();
        addBox({10, 10, 10});
        editor_->dynamicToolbarMode = 4;
        bar_->scaleLock->setState(c.lock ? 1 : 0);
        bar_->refresh(true);
        const int steps = editor_->history.index;
        type(field("scaleMode", "scales", c.axis), c.typed);
        const Vec3 scale = editor_->scene.models.back().localTransform.scale();
        EXPECT_NEAR(scale.x, c.expected.x, 1e-4) << c.what;
        EXPECT_NEAR(scale.y, c.expected.y, 1e-4) << c.what;
        EXPECT_NEAR(scale.z, c.expected.z, 1e-4) << c.what;
        EXPECT_EQ(editor_->history.index, steps + 1) << c.what;
    }
}

TEST_F(ToolbarGl, EscapeRestoresTheStartTextAndChangesNothing) {
    addBox({10, 20, 30});
    editor_->dynamicToolbarMode = 1;
    bar_->refresh(true);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.setFocusedWindow(screen_->window()->id());
    auto f = screen_->namedWidgets.count("standardMode") ? field("standardMode", "dimensions", "xValue") : nullptr;
    ASSERT_NE(f, nullptr);
    // setFocus() takes a shared pointer while field() returns a raw one, so the owning pointer is
    // looked up among the container's children.
    std::shared_ptr<ovu::Widget> shared;
    for (const auto& c : group("standardMode", "dimensions")->children())
        if (c.get() == f) shared = c;
    ui.setFocus(shared);
    // Taking focus records the field's text. Escape puts this text back, so it has to be stored
    // before setText() below changes the field.
    EXPECT_EQ(bar_->editStartText, "10.00");
    f->setText("12.5");
    // Counted after the text has been changed and before Escape, so a commit made by the restore
    // would show as an extra step.
    const int steps = editor_->history.index;
    ovu::KeyboardEvent esc(ovu::code::KeyDown);
    esc.key = 27;
    f->dispatchEvent(&esc, 1);
    EXPECT_EQ(f->getText(), "10.00");
    EXPECT_EQ(editor_->history.index, steps) << "the restored text, left unedited, made an undo step";
    EXPECT_NEAR(worldSize(editor_->scene.models.back()).x, 10.f, 1e-3);
}

TEST_F(ToolbarGl, LeavingAFieldAppliesOnlyWhatWasTypedInIt) {
    addBox({10, 20, 30});
    editor_->dynamicToolbarMode = 1;
    bar_->refresh(true);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.setFocusedWindow(screen_->window()->id());
    // Focuses a field through its owning pointer. A field that is not a direct child of
    // "dimensions" is silently left without focus.
    auto focus = [&](ovu::TextField* f) {
        for (const auto& c : group("standardMode", "dimensions")->children())
            if (c.get() == f) ui.setFocus(c);
    };
    for (const char* axis : {"xValue", "yValue", "zValue"}) {
        SCOPED_TRACE(axis);
        ovu::TextField* f = field("standardMode", "dimensions", axis);
        ASSERT_NE(f, nullptr);
        const Vec3 size = worldSize(editor_->scene.models.back());
        const int steps = editor_->history.index;
        // A field showing another size than the selection's (one not yet brought up to date),
        // passed through: nothing changes.
        f->setText("64.00");
        focus(f);
        // Dropping the focus is how the test leaves the field. 64 matches none of the box's sizes,
        // so if leaving applied the shown text, both the vertex sizes and the undo index would
        // reveal it.
        ui.setFocus(nullptr);
        const Vec3 after = worldSize(editor_->scene.models.back());
        EXPECT_EQ(editor_->history.index, steps) << "leaving an unedited field made an undo step";
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(after[a], size[a], 1e-3) << "leaving an unedited field resized";
        // A typed size is applied once: by Return, and not again by leaving the field.
        bar_->refresh(true);
        focus(f);
        // Return commits 12 as one step. The next line leaves the field, which must not commit it
        // a second time, and the later pass through the field adds nothing either.
        type(f, "12");
        ui.setFocus(nullptr);
        EXPECT_EQ(editor_->history.index, steps + 1);
        focus(f);
        ui.setFocus(nullptr);
        EXPECT_EQ(editor_->history.index, steps + 1) << "a field applied again when left unedited";
    }
}

// The scale lock is on from the start, so the y scale is already disabled. The size lock's fields
// change when its handler runs: y and z are disabled and x stays open, as the one field that
// drives the others.
TEST_F(ToolbarGl, LocksDisableTheOtherFieldsAndACopyMirrorsIntoTheOwnLock) {
    ovu::MultiStateButton* dim = bar_->dimLock;
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(bar_->scaleLock->getState(), 1);
    EXPECT_FALSE(field("scaleMode", "scales", "yValue")->isEnabled());
    dim->setState(1);
    activate(dim);
    EXPECT_FALSE(field("standardMode", "dimensions", "yValue")->isEnabled());
    EXPECT_FALSE(field("standardMode", "dimensions", "zValue")->isEnabled());
    EXPECT_TRUE(field("standardMode", "dimensions", "xValue")->isEnabled());
    auto* image = dim->getChild("image").get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->toolTip, "ttt_dimlock");
    dim->setState(0);
    activate(dim);
    EXPECT_TRUE(field("standardMode", "dimensions", "yValue")->isEnabled());
    EXPECT_EQ(image->toolTip, "ttt_dimunlock");

    // A copy of the scale group, as the more button's popup holds one.
    auto copy = std::dynamic_pointer_cast<ovu::Container>(screen_->namedWidgets.at("scaleMode")->cloneFromTemplate());
    ASSERT_NE(copy, nullptr);
    auto* copyLock = copy->findChildRaw<ovu::MultiStateButton>("scaleLock");
    ASSERT_NE(copyLock, nullptr);
    // The copy must be a different widget. Were it the bar's own lock, the checks below would hold
    // without any mirroring. The handler has to carry the copy's state to the bar's lock and
    // enable the fields in both groups.
    ASSERT_NE(copyLock, bar_->scaleLock);
    copyLock->setState(0);
    activate(copyLock);
    EXPECT_EQ(bar_->scaleLock->getState(), 0);
    EXPECT_TRUE(field("scaleMode", "scales", "yValue")->isEnabled());
    EXPECT_TRUE(copy->findChildRaw<ovu::Container>("scales")->findChildRaw<ovu::TextField>("zValue")->isEnabled());
    EXPECT_EQ(bar_->scaleLock->getChild("image")->toolTip, "ttt_scaleunlock");
}

// The steps share one scene and build on one another, so their order matters: the box that
// survives the delete is the one dropped to the floor and arranged, and it is later grouped with
// the two boxes added for the turns.
TEST_F(ToolbarGl, TheEditButtonsActOnTheSelection) {
    const MeshPool& pool = editor_->meshPool ? *editor_->meshPool : MeshPool::instance();
    // scene.models may hold entries that are not live, so its size says nothing about how many
    // models remain. This counts the live ones.
    auto live = [&] {
        int n = 0;
        for (const auto& m : editor_->scene.models) n += m.isLive();
        return n;
    };
    addBox({10, 10, 10}, 40.f);
    click("duplicateBtn");
    EXPECT_EQ(live(), 2);
    click("deleteBtn");
    EXPECT_EQ(live(), 1);
    click("noSuchButton");
    EXPECT_EQ(live(), 1);

    // After duplicate and delete, either entry may be the survivor, so its index is searched for
    // instead of assumed.
    size_t kept = 0;
    for (size_t i = 0; i < editor_->scene.models.size(); ++i)
        if (editor_->scene.models[i].isLive()) kept = i;
    SceneModel& box0 = editor_->scene.models[kept];
    // Lifts the box to y = 30 and off centre to x = 40, so that the floor and arrange buttons both
    // have something to correct.
    box0.localTransform.setTranslation({40, 30, 0});
    box0.update();
    selectOnly({kept});
    click("floorBtn");
    Box3 box;
    editor_->scene.models[kept].addVertexBox(pool, box, Matrix34Identity);
    EXPECT_NEAR(box.min.y, 0.f, 1e-3);
    click("arrangeBtn");
    // addVertexBox() extends the box it is given. Without this reset, the centre would be that of
    // the old and new positions together.
    box = Box3();
    editor_->scene.models[kept].addVertexBox(pool, box, Matrix34Identity);
    EXPECT_NEAR(box.centre().x, 0.f, 1e-3);

    // The number is the Euler angle expected to change, 1 for y and 2 for z. The angle must be a
    // quarter turn, about 1.5708, in either direction, and the other two must stay at zero.
    for (const auto& [name, axis] : {std::pair<const char*, int>{"turn90button", 1}, {"rotover90button", 2}}) {
        addBox({10, 20, 30}, 0.f);
        click(name);
        const Vec3 angles = editor_->scene.models.back().localTransform.eulerAngles();
        EXPECT_NEAR(std::fabs(angles[axis]), 1.570797f, 1e-3) << name;
        EXPECT_NEAR(std::fabs(angles[(axis + 1) % 3]) + std::fabs(angles[(axis + 2) % 3]), 0.f, 1e-3) << name;
    }

    editor_->selectAll(true);
    // Grouping leaves one live model, the group, which stands last in the list. Ungrouping has to
    // bring the live count back to this number.
    const int members = live();
    ASSERT_GE(members, 2);
    click("groupBtn");
    EXPECT_EQ(live(), 1);
    EXPECT_TRUE(editor_->scene.models.back().isGroup());
    click("ungroupBtn");
    EXPECT_EQ(live(), members);
}

// The downloaded "alpha sans" matches the installed "Alpha Sans" apart from case, so it gets no
// row of its own. "Gamma Cloud" is new and follows the installed names, which makes five rows from
// four installed and two downloaded fonts.
TEST_F(ToolbarGl, TheFontListMergesDownloadsFallsBackAndEnablesTheFacesItHas) {
    std::vector<SystemFontRecord> catalogue = {
        {"Alpha Sans", "/fonts/alpha.ttf", 1}, {"Alpha Sans Bold", "/fonts/alpha-b.ttf", 1},
        {"Beta Serif", "/fonts/beta.ttf", 1}, {"Beta Serif Italic", "/fonts/beta-i.ttf", 1}};
    catalogue[1].bold = true;
    catalogue[3].italic = true;
    setSystemFontList(catalogue);
    std::vector<FontRecord> downloaded(2);
    downloaded[0].family = "alpha sans";
    downloaded[0].file = "alpha-cloud.ttf";
    downloaded[0].system = false;
    downloaded[1].family = "Gamma Cloud";
    downloaded[1].file = "gamma.ttf";
    downloaded[1].system = false;
    // Clears the earlier selection, so that filling the list has to fall back to a row of its own
    // choosing.
    bar_->fontDropDown->popupList->selectedRow.reset();
    bar_->fillFontDropDown(downloaded);
    std::vector<std::string> rows;
    for (const auto& r : bar_->fontDropDown->popupList->children()) rows.push_back(r->name);
    EXPECT_EQ(rows, (std::vector<std::string>{"Alpha Sans", "Alpha Sans Bold", "Beta Serif", "Beta Serif Italic",
                                              "Gamma Cloud"}));
    EXPECT_EQ(bar_->fontDropDown->popupList->getSelectedName(), "Alpha Sans") << "no Arial: the first family";
    EXPECT_EQ(bar_->fontDropDown->popupList->children().back()->userData,
              reinterpret_cast<uintptr_t>(screen_.get()));

    // Alpha Sans has a bold record and no italic one, and Beta Serif the reverse. The two style
    // buttons therefore swap their enabled states between these texts.
    addText("Alpha Sans", 0);
    bar_->refresh(true);
    EXPECT_TRUE(bar_->boldButton->isEnabled());
    EXPECT_FALSE(bar_->italicButton->isEnabled());
    addText("Beta Serif", 0);
    bar_->refresh(true);
    EXPECT_FALSE(bar_->boldButton->isEnabled());
    EXPECT_TRUE(bar_->italicButton->isEnabled());
}

TEST_F(ToolbarGl, APlaceholderFontGivesUpItsLastRecord) {
    auto record = [](const char* family, const char* file) {
        FontRecord r;
        r.family = family;
        r.file = file;
        r.system = false;
        return r;
    };
    // Two records share the placeholder name. That "Other" is still at index 1 afterwards proves
    // the third record went and not the first. The name stays as it was, because the record left
    // for x.ttf carries the same placeholder.
    screen_->fontRecords = {record("(x.ttf)", "x.ttf"), record("Other", "y.ttf"), record("(x.ttf)", "x.ttf")};
    std::string name = "(x.ttf)";
    screen_->consumePlaceholderFont(name, "x.ttf");
    EXPECT_EQ(name, "(x.ttf)");
    ASSERT_EQ(screen_->fontRecords.size(), 2u);
    EXPECT_EQ(screen_->fontRecords[1].family, "Other");

    // Here the other record for x.ttf has a real name. The placeholder record is removed, and the
    // name passed by reference, as well as the editor's text font, change to "Real Name".
    screen_->fontRecords = {record("(x.ttf)", "x.ttf"), record("Real Name", "x.ttf")};
    editor_->textFont.family = "(x.ttf)";
    screen_->consumePlaceholderFont(name, "x.ttf");
    EXPECT_EQ(name, "Real Name");
    ASSERT_EQ(screen_->fontRecords.size(), 1u);
    EXPECT_EQ(screen_->fontRecords[0].family, "Real Name");
    EXPECT_EQ(editor_->textFont.family, "Real Name");

    std::string installed = "DejaVu Sans";
    screen_->consumePlaceholderFont(installed, "x.ttf");
    EXPECT_EQ(screen_->fontRecords.size(), 1u) << "a name without \"(\" is left alone";
}

TEST_F(ToolbarGl, TheBrushSlidersSetRadiusAndStrength) {
    ASSERT_NE(bar_->brushSizeSlider, nullptr);
    ASSERT_NE(bar_->brushStrengthSlider, nullptr);
    // The strength slider is set before the size slider is activated, because that one activation
    // updates both values. Size 10 gives a radius of 3, at which the strength is divided by 270:
    // 50 gives about 0.185, and 27 gives 0.1 further down.
    bar_->brushStrengthSlider->setValue(50);
    bar_->brushSizeSlider->setValue(10);
    activate(bar_->brushSizeSlider);
    EXPECT_FLOAT_EQ(editor_->brushSize, 3.f);
    EXPECT_FLOAT_EQ(editor_->brushStrength, 50.f / 270.f);
    bar_->brushStrengthSlider->setValue(27);
    activate(bar_->brushStrengthSlider);
    EXPECT_FLOAT_EQ(editor_->brushStrength, 0.1f);
    // With a radius of 0 there is nothing to divide by, so the last strength, 0.1, is kept
    // whichever of the two sliders is activated.
    bar_->brushSizeSlider->setValue(0);
    activate(bar_->brushSizeSlider);
    EXPECT_EQ(editor_->brushSize, 0.f);
    EXPECT_FLOAT_EQ(editor_->brushStrength, 0.1f) << "no division by a zero radius";
    activate(bar_->brushStrengthSlider);
    EXPECT_FLOAT_EQ(editor_->brushStrength, 0.1f);
    ASSERT_NE(bar_->symmetryButton, nullptr);
    bar_->symmetryButton->setState(1);
    activate(bar_->symmetryButton);
    EXPECT_TRUE(editor_->mirrorSculpt);
}

TEST_F(ToolbarGl, GridSnapReachesTheBedThePreferencesAndTheSettingsFile) {
    ASSERT_NE(bar_->gridSnapCheckBox, nullptr);
    ASSERT_NE(editor_->bedGrid, nullptr);
    bar_->gridSnapCheckBox->setState(1);
    activate(bar_->gridSnapCheckBox);
    EXPECT_TRUE(editor_->bedGrid->snap);
    EXPECT_TRUE(settings_->gridSnap);
    // The file is read straight after the click, so the handler has to write the settings at once
    // and not leave that to a later save.
    std::ifstream saved(settings_->userSettingsPath);
    ASSERT_TRUE(saved.good());
    std::string all((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    const size_t key = all.find("\"gridSnap\"");
    ASSERT_NE(key, std::string::npos) << all;
    // The quoted key is 10 characters long, so the search starts just behind it. Skipping colons
    // and blanks makes the check independent of how the file spaces its values.
    EXPECT_EQ(all.compare(all.find_first_not_of(": ", key + 10), 4, "true"), 0) << all;
}

TEST_F(ToolbarGl, TheMoreButtonFoldsWhatDoesNotFit) {
    addBox({10, 10, 10});
    editor_->dynamicToolbarMode = 1;
    bar_->refresh(true);
    auto* more = dynamic_cast<ovu::MoreButton*>(screen_->namedWidgets.at("moreDynamicToolsButton").get());
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->canCollapseInside);
    ASSERT_TRUE(more->isSeparator);
    // The test for a separator goes by the exact name: "sep" counts, while "separator", which
    // merely starts with it, does not.
    ovu::Widget sep;
    sep.name = "sep";
    EXPECT_TRUE(more->isSeparator(sep));
    sep.name = "separator";
    EXPECT_FALSE(more->isSeparator(sep));
    resizeWindow(1600, 800);
    EXPECT_NE(more->visibility, ovu::Visible) << "everything fits";
    // Narrower than the main window's minimum, which the bar must also survive (a larger UI scale).
    screen_->window()->setMinimumSize(1, 1);
    // This has to follow the lowered minimum. resizeWindow() asserts that the width becomes
    // exactly 560, which a larger minimum would prevent.
    resizeWindow(560, 700);
    EXPECT_EQ(more->visibility, ovu::Visible);
    EXPECT_NE(more->firstHidden, nullptr);
    // The button itself must still end inside the bar. Half a pixel is allowed for fractional
    // layout positions.
    EXPECT_LE(more->layoutX + more->width, bar_->layoutX + bar_->width + 0.5f);
}

}  // namespace

// ---------------------------------------------------------------- colour picker and font rows

namespace {
// A left release on w as the toolkit delivers it: w first, then its ancestors.
void releaseOn(ovu::Widget* w) {
    ASSERT_NE(w, nullptr);
    ovu::TouchEvent e(ovu::code::Release);
    e.buttons = 1;
    e.origin = w;
    w->dispatchEvent(&e, 1);
    // The second argument is 1 for the widget that was hit and 2 for its ancestors. The climb ends
    // as soon as a handler sets the status, so a release that was handled does not reach the
    // widgets further out.
    for (ovu::Widget* p = w->getParent(); p && e.status == 0; p = p->getParent()) p->dispatchEvent(&e, 2);
}
// Returns the first match in visiting order, or null. The callback cannot end the walk, so the
// check on hit keeps later widgets of the same name from replacing the first.
ovu::Widget* descendant(ovu::Widget* root, const std::string& name) {
    ovu::Widget* hit = nullptr;
    ovu::forEachDescendant(root, [&](ovu::Widget* w) {
        if (!hit && w->name == name) hit = w;
    });
    return hit;
}
}  // namespace

// The bar's picker is found by searching below the bar, the other one through the screen's named
// widgets. Two models are coloured by one release, so the undo index must rise by exactly 1; a
// second picker answering the same swatch would make it rise further.
TEST_F(ToolbarGl, TheColourPickerOpensItsOwnSwatchesAndOneSwatchIsOneUndoStep) {
    auto* picker = dynamic_cast<FilamentColourPicker*>(descendant(bar_, "filamentColourPickerButton"));
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->popOutWidget, nullptr) << "the bar's picker has a pop-out";
    auto* toolbarsPicker = dynamic_cast<FilamentColourPicker*>(screen_->namedWidgets.at("filamentColourPicker").get());
    ASSERT_NE(toolbarsPicker, nullptr);
    EXPECT_NE(picker->popOutWidget, toolbarsPicker->popOutWidget) << "each picker has its own swatches";
    addBox({10, 10, 10});
    addBox({10, 10, 10}, 20);
    editor_->selectAll(true);
    picker->showPopup();
    EXPECT_EQ(ovu::UIManager::instance()->openPopup(), picker->popOutWidget);
    const int32_t steps = editor_->history.index;
    releaseOn(descendant(picker->popOutWidget.get(), "blackSwatch"));
    EXPECT_EQ(editor_->history.index, steps + 1) << "one picker coloured the selection, once";
    for (const auto& m : editor_->scene.models) EXPECT_EQ(m.material.diffuse, kBlackSwatchModelColour);
    // The picker shows opaque black, while the models are checked against a separate constant for
    // the black swatch. The two values need not be equal.
    EXPECT_EQ(picker->backgroundColour, 0xff000000u);
    EXPECT_NE(toolbarsPicker->backgroundColour, 0xff000000u) << "the tool bars' picker keeps its colour";
    // The UI manager is shared by the whole process, so the popup is closed here instead of being
    // left open for the next test.
    ovu::UIManager::instance()->closePopup();
}

TEST_F(ToolbarGl, TheFontRowsPreviewEachFamilyInItsOwnFace) {
    // The two font files must be installed under this path, since the previews are made from the
    // real faces.
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    setSystemFontList({{"DejaVu Sans", dejavu + "DejaVuSans.ttf", 1}, {"DejaVu Serif", dejavu + "DejaVuSerif.ttf", 1}});
    bar_->fillFontDropDown({});
    ASSERT_NE(bar_->fontDropDown, nullptr);
    auto* list = dynamic_cast<ovu::FontNameList*>(bar_->fontDropDown->popupList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children().size(), 2u);
    for (const auto& row : list->children()) EXPECT_NE(dynamic_cast<FontName*>(row.get()), nullptr) << row->name;
    ovu::UIManager::instance()->showPopup(bar_->fontDropDown->popup);
    screen_->relayoutScreen();
    const uint64_t before = list->previewsMade;
    // Previews are made while rendering and then kept. Three frames over two rows raise the
    // counter by 2, not 6.
    for (int frame = 0; frame < 3; ++frame) list->render(ovu::Point2{}, 1.f);
    EXPECT_EQ(list->previewsMade, before + 2);
    for (const auto& row : list->children()) EXPECT_TRUE(dynamic_cast<FontName*>(row.get())->hasPreview()) << row->name;
    ovu::UIManager::instance()->closePopup();
}

// ---------------------------------------------------------------- the text tool

TEST_F(ToolbarGl, TheTextToolAddsNothingForAnEmptyTextAndSelectsTheNewTextsFont) {
    installTextLetterBuilder();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    setSystemFontList({{"DejaVu Sans", dejavu + "DejaVuSans.ttf", 1}, {"DejaVu Serif", dejavu + "DejaVuSerif.ttf", 1}});
    bar_->fillFontDropDown({});
    ASSERT_NE(screen_->leftToolbar, nullptr);
    screen_->leftToolbar->addText("");
    EXPECT_TRUE(editor_->scene.models.empty()) << "an empty text adds nothing";

    editor_->textFont.family = "DejaVu Serif";
    editor_->textFont.fontFile = dejavu + "DejaVuSerif.ttf";
    editor_->textFontIsDefault = false;
    // The drop-down is deliberately set to a different font from the editor's. The new text must
    // take the editor's font, and the list must then move to it, so the final check cannot pass on
    // an old selection.
    bar_->fontDropDown->selectItem("DejaVu Sans");
    screen_->leftToolbar->addText("Hi");
    ASSERT_EQ(editor_->scene.models.size(), 1u);
    EXPECT_TRUE(editor_->scene.models.back().isText());
    EXPECT_EQ(editor_->scene.models.back().text.font, "DejaVu Serif");
    EXPECT_EQ(bar_->fontDropDown->popupList->getSelectedName(), "DejaVu Serif");
}

TEST_F(ToolbarGl, AFontOpenedFromTheLibraryIsTheFontOfTheNextText) {
    installTextLetterBuilder();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    setSystemFontList({{"DejaVu Sans", dejavu + "DejaVuSans.ttf", 1}});
    bar_->fillFontDropDown({});
    // The library's copy of the font; without a cloud service its name is used as it is.
    TempDir library;
    // The copied file is really DejaVu Serif, under another file name and with a "font_name"
    // property of its own. The expected "Rounded Test" can therefore come from the entry alone,
    // not from the font's data or the file name.
    const std::string file = library.file("Rounded.ttf");
    std::filesystem::copy_file(dejavu + "DejaVuSerif.ttf", file);
    auto entry = std::make_shared<CloudFileEntry>();
    entry->id = "f1";
    // The display name holds the full path of the copy, and the same path is later expected as the
    // text's font file.
    entry->displayName = file;
    entry->kind = UserFile;
    entry->setProperty("font_name", "Rounded Test");
    ASSERT_NE(screen_->libraryExplorer, nullptr);
    // Opening the entry adds no text yet. It leaves the font pending in the editor and shows the
    // text dialog; the model is made when OK is pressed.
    screen_->libraryExplorer->openEntry(entry, false);
    auto* dialog = screen_->leftToolbar->textToolDialogView;
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(screen_->leftToolbar->textToolDialog->getParent(), nullptr) << "opening a font entry shows the text dialog";
    ASSERT_NE(editor_->textToolFont, nullptr) << "with the entry as the pending font";
    dialog->textField->setText("Hi");
    ovu::Event ok;
    dialog->okPressed(&ok);
    ASSERT_EQ(editor_->scene.models.size(), 1u);
    const SceneText& text = editor_->scene.models.back().text;
    EXPECT_EQ(text.font, "Rounded Test");
    EXPECT_EQ(text.fontFile, file);
    // Letters can be built only from a readable font, which is why a real file is copied instead
    // of an empty one being written.
    EXPECT_FALSE(text.letters.empty());
    EXPECT_EQ(editor_->textFont.family, "Rounded Test");
    EXPECT_FALSE(editor_->textFontIsDefault);
    // The list was filled before the library font was opened and did not contain it, so confirming
    // the dialog has to add the row as well as select it.
    EXPECT_EQ(bar_->fontDropDown->popupList->getSelectedName(), "Rounded Test") << "listed and selected";
}
