// The left tool bar on the shipped main window: tool rows, the shapes and boolean pop-outs with
// the red preview, the align button and the text tool.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/gl_utils.h"

#include "outlines/text/text_letters.h"
#include "ovu/screen_stack.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "screens/dynamic_toolbar.h"
#include "toolbars_fixture.h"

namespace {

// Drives the left tool bar of a drawn main window with simulated pointer events and checks what
// comes of them in the editor, the scene and the pixels. Presses enter through rows and icons, and
// the tests read back the current editor's tool mode, handle mode, models and undo index. Where
// the pop-out is not the subject, shapes are added straight through addShape. SetUp must show the
// window first, because the pointer helpers aim at drawn positions. Steps within a test build on
// one scene, so their order matters.
class LeftToolbarGl : public ToolbarsGl {
protected:
    void SetUp() override {
        ToolbarsGl::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the window is built.
        if (IsSkipped() || HasFatalFailure()) return;
        show();
        bar = screen_->leftToolbar;
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->toolTab, nullptr);
    }
    // The raw pointer does not keep the row alive: it is good while the tool list holds the child.
    ovu::Widget* row(const std::string& name) { return bar->toolTab->getChild(name).get(); }
    // Gives null when the icon has no pop-out or the pop-out has no such choice; the pointer
    // helper then fails the test instead of dereferencing it.
    ovu::Widget* choice(PopOutIcon* icon, const std::string& name) {
        return icon && icon->popOutWidget ? find(icon->popOutWidget.get(), name) : nullptr;
    }
    void addCube() { bar->addShape("cubeButton"); }
    // The tool rows as the window draws them now, alone (a hint or toast over them is left out),
    // RGBA top row first; empty when not drawn.
    std::vector<uint8_t> toolRowsPicture() {
        ovu::Widget& list = *bar->toolTab;
        const int w = screen_->window()->width(), h = screen_->window()->height();
        platform::OffscreenFramebuffer fbo;
        if (!fbo.create(w, h)) return {};
        screen_->window()->begin2d();
        // The whole screen is laid out and drawn before the list's drawn position is read for the
        // offset and the crop below.
        for (int i = 0; i < 2; ++i) {
            screen_->relayoutScreen();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            screen_->render(ovu::Point2{}, 1.f);
        }
        // Wipes the full screen again, so that what is captured holds the rows alone on the clear
        // colour.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The offset is the drawn position less the layout position, so the list lands where the
        // window shows it. With drawnX 14 and layoutX 10 it is 4, and the crop from x 14 still
        // fits.
        list.render({list.drawnX - list.layoutX, list.drawnY - list.layoutY}, 1.f);
        glFinish();
        const std::vector<uint8_t> all = fbo.capture();
        fbo.release();
        // The crop is clamped to the window, since the list may reach past its edges and the
        // captured pixels end there.
        const int x0 = std::max(0, int(list.drawnX)), y0 = std::max(0, int(list.drawnY));
        const int x1 = std::min(w, int(list.drawnX + list.width)), y1 = std::min(h, int(list.drawnY + list.height));
        std::vector<uint8_t> out;
        // Copies one row of four-byte pixels at a time, x1 excluded. In a window 800 wide, row 2
        // from x0 = 10 starts at byte (2 * 800 + 10) * 4 = 6440.
        for (int y = y0; y < y1; ++y)
            out.insert(out.end(), all.begin() + (size_t(y) * w + x0) * 4, all.begin() + (size_t(y) * w + x1) * 4);
        return out;
    }
    LeftToolbar* bar = nullptr;
};

}  // namespace

TEST_F(LeftToolbarGl, ToolRowsSetTheRowTheHandlesAndTheTool) {
    struct Case {
        const char* id;
        const char* row;
        int handles;
        int tool;
    };
    // Sculpt and support keep the handle mode they find (here the align handles of the row before).
    const Case cases[] = {{"mirrorButton", "mirrorButton", 1, 2}, {"knifeButton", "knifeButton", 3, 5},
                          {"stretchButton", "stretchButton", 3, 6}, {"alignButton", "alignButton", 2, 1},
                          {"sculptButton", "sculptButton", 2, 4},  {"supportButton", "supportButton", 2, 3},
                          {"selectButton", "selectButton", 0, 0}};
    addCube();
    addCube();
    editor().selectAll(true);  // two models: the align row is enabled
    for (const Case& c : cases) {
        // Press and release are sent apart, because the tool has to change on the press already
        // and the release must leave it alone.
        press(row(c.id));
        EXPECT_EQ(bar->selectedTool(), c.row) << c.id;
        EXPECT_EQ(editor().manipulator.mode, c.handles) << c.id;
        EXPECT_EQ(editor().toolMode, c.tool) << c.id;
        release(row(c.id));
        EXPECT_EQ(bar->selectedTool(), c.row) << c.id << ": the release must not reselect";
    }
    // The loop ended on the select row, so this enters the align tool anew, and its handles must
    // count both selected cubes.
    press(row("alignButton"));
    EXPECT_EQ(editor().manipulator.selectedCount, 2);
}

// A tool row looks chosen only while its tool is on: entered and then finished (the select tool,
// as a knife's cut or a stretch's end sets it), cancelled by Escape on the canvas or left for another
// tool, the rows are drawn pixel for pixel as before the tool was entered.
TEST_F(LeftToolbarGl, ARowLooksChosenOnlyWhileItsToolIsOn) {
    addCube();
    addCube();
    editor().selectAll(true);  // two models: the align row is enabled
    frame();
    // The reference is taken with two models selected and no tool entered. Each later picture must
    // be taken with the same selection, or the align row's enabled look would differ.
    const std::vector<uint8_t> before = toolRowsPicture();
    ASSERT_FALSE(before.empty());
    // The key goes directly to the canvas handler, so the result does not depend on which widget
    // has the focus.
    const auto escape = [&] {
        ovu::KeyboardEvent k;
        k.key = SDLK_ESCAPE;
        screen_->canvas->onKeyDown(k);
    };
    for (const char* tool : {"mirrorButton", "alignButton", "knifeButton", "stretchButton", "sculptButton",
                             "supportButton"}) {
        // A tool has to be left for a different one, so the knife is left for the mirror and the
        // rest are left for the knife.
        const char* other = std::string(tool) == "knifeButton" ? "mirrorButton" : "knifeButton";
        const struct {
            const char* name;
            std::function<void()> leave;
        } ways[] = {
            {"finished", [&] { editor().setTool(kToolSelect, false); }},
            {"cancelled by Escape", escape},
            {"left for another tool", [&] {
                 // Passing through the other tool and then choosing the select row ends this way
                 // in the same state as the first two, which the shared checks below rely on.
                 click(row(other));
                 click(row("selectButton"));
             }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(tool) + " " + way.name);
            editor().selectAll(true);  // a tool left counts the selection anew: the align row stays enabled
            click(row(tool));
            ASSERT_EQ(bar->selectedTool(), tool);
            EXPECT_NE(toolRowsPicture(), before) << "the chosen tool is not shown";
            way.leave();
            ASSERT_EQ(bar->selectedTool(), "selectButton");
            // Leaving the tool may have changed the selection; both models are selected again to
            // match the reference picture.
            editor().selectAll(true);
            const std::vector<uint8_t> after = toolRowsPicture();
            // Must be fatal: the loop below indexes both pictures by the size of one.
            ASSERT_EQ(after.size(), before.size());
            size_t changed = 0;
            // Steps pixel by pixel and compares three of the four bytes, so a difference in alpha
            // alone does not count.
            for (size_t i = 0; i < after.size(); i += 4) changed += std::memcmp(&after[i], &before[i], 3) != 0;
            EXPECT_EQ(changed, 0u) << "pixels of the rows still drawn otherwise than before the tool";
        }
    }
}

TEST_F(LeftToolbarGl, TheTextToolOpensItsDialogEmptyAndFocusedAndAddsOnlyANonEmptyText) {
    installTextLetterBuilder();  // as the program does at start
    // Starts from another tool, so that the tool mode of 0 checked below is a real change.
    press(row("mirrorButton"));
    auto* dialog = bar->textToolDialogView;
    ASSERT_NE(dialog, nullptr);
    // Text is planted so that the empty field seen after opening proves that opening clears it.
    dialog->textField->setText("left over");
    press(row("textToolButton"));
    EXPECT_EQ(editor().toolMode, 0);
    EXPECT_NE(bar->textToolDialog->getParent(), nullptr) << "the dialog is shown as an overlay";
    EXPECT_EQ(dialog->getText(), "");
    EXPECT_EQ(screen_->focusedWidget, dialog->textInput);
    EXPECT_EQ(dynamic_cast<ovu::TextField*>(dialog->textInput.get())->maxLength, 200);

    ovu::Event emptyOk;
    dialog->okPressed(&emptyOk);
    EXPECT_EQ(liveModels(), 0) << "an empty text adds nothing";
    // The dialog is opened again through its row, so the second text takes the same path as the
    // first.
    press(row("textToolButton"));
    dialog->textField->setText("Hi");
    ovu::Event ok;
    dialog->okPressed(&ok);
    // Fatal, because back() on an empty model list would be undefined.
    ASSERT_EQ(liveModels(), 1);
    EXPECT_TRUE(editor().scene.models.back().isText());
    EXPECT_EQ(editor().scene.countSelected(), 1);
}

TEST_F(LeftToolbarGl, EachShapeAddsOneModelOfItsSizeOnTheBedWithOneUndoStep) {
    struct Case {
        const char* name;
        float xMin, xMax, yMin, yMax;
    };
    // The tube radius of the torus, 20 / 3, around a ring of radius 20: x runs from -26.67 to
    // 26.67 and the height is 2 * 6.67 = 13.33.
    constexpr float t = 6.6666665f;
    const Case cases[] = {
        {"cubeButton", -10, 10, 0, 20},     {"coneButton", -10, 10, 0, 20},      {"cylinderButton", -10, 10, 0, 20},
        {"domeButton", -10, 10, 0, 10},     {"sphereButton", -10, 10, 0, 20},    {"tconeButton", -10, 10, 0, 20},
        {"torusButton", -20 - t, 20 + t, 0, 2 * t}, {"tubeButton", -10, 10, 0, 20},
    };
    for (const Case& c : cases) {
        // The shapes pile up in one scene, so the model count and undo index are read afresh and
        // each shape is judged by its increase of one.
        const int before = liveModels();
        const int32_t steps = editor().history.index;
        bar->addShape(c.name);
        ASSERT_EQ(liveModels(), before + 1) << c.name;
        EXPECT_EQ(editor().history.index, steps + 1) << c.name;
        const Box3& b = editor().scene.models.back().worldBox;
        EXPECT_NEAR(b.min.x, c.xMin, 0.05f) << c.name;
        EXPECT_NEAR(b.max.x, c.xMax, 0.05f) << c.name;
        EXPECT_NEAR(b.min.y, c.yMin, 0.05f) << c.name;
        EXPECT_NEAR(b.max.y, c.yMax, 0.05f) << c.name;
        EXPECT_EQ(editor().scene.countSelected(), 1) << c.name << ": only the new model is selected";
    }
    // For these two just the count and the resting height are checked: the lowest point must be at
    // y = 0, on the bed.
    for (const char* name : {"pyramidButton", "wedgeButton"}) {
        const int before = liveModels();
        bar->addShape(name);
        ASSERT_EQ(liveModels(), before + 1) << name;
        EXPECT_NEAR(editor().scene.models.back().worldBox.min.y, 0.f, 0.05f) << name;
    }
}

TEST_F(LeftToolbarGl, ShapeFilesLoadFromTheShapesFolderAndOtherNamesAddNothing) {
    // Opened directly, without a press on the icon, as the choice is what is tested here.
    bar->flexiShapesButton->showPopup();
    click(choice(bar->flexiShapesButton, "starButton"));
    ASSERT_EQ(liveModels(), 1);
    EXPECT_EQ(ovu::UIManager::instance()->openPopup(), nullptr) << "a choice closes the pop-out";
    const Box3& star = editor().scene.models.back().worldBox;
    EXPECT_NEAR(star.max.y - star.min.y, 6.f, 0.01f);  // the shape file's height
    bar->addShape("heartButton");
    EXPECT_EQ(liveModels(), 2);
    // The first two lack the "Button" ending and the third has no word before it. None may add a
    // model or raise a message box.
    for (const char* name : {"foo", "caption", "Button"}) {
        bar->addShape(name);
        EXPECT_EQ(liveModels(), 2) << name;
    }
    // The answer has to be queued before the call that raises the box. The count of one below also
    // shows that the three names above raised none.
    boxes.expectBox(0);
    bar->addShape("fooButton");  // a word and "Button": "foo.obj", which is not there
    EXPECT_EQ(liveModels(), 2);
    ASSERT_EQ(boxes.shown().size(), 1u) << "the missing file is reported";
}

TEST_F(LeftToolbarGl, TheBooleanButtonOpensItsPopOutWithTheHintAndASecondPressOnlyClosesIt) {
    ovu::UIManager& ui = *ovu::UIManager::instance();
    // Enters the mirror tool first, so that both the tool mode of 0 and the empty row name below
    // are changes made by the boolean button.
    press(row("mirrorButton"));
    release(row("mirrorButton"));
    press(bar->booleanButton);
    EXPECT_EQ(ui.openPopup(), bar->booleanButton->popOutWidget);
    EXPECT_EQ(editor().toolMode, 0);
    EXPECT_EQ(bar->selectedTool(), "") << "no tool row while the pop-out is open";
    ASSERT_NE(screen_->notificationManager->toolInfoToast, nullptr);
    EXPECT_NE(screen_->notificationManager->toolInfoToast->getParent(), nullptr) << "the boolean hint shows";
    release(bar->booleanButton);

    // Read while the pop-out is open, as the closing press must leave the handles as they are
    // then.
    const int handles = editor().manipulator.mode;
    // This press lands on the icon of an open pop-out. If it closed the pop-out and then opened it
    // again, openPopup would not be null.
    press(bar->booleanButton);
    EXPECT_EQ(ui.openPopup(), nullptr);
    EXPECT_EQ(editor().toolMode, 0);
    EXPECT_EQ(editor().manipulator.mode, handles);
}

// A tool's hint opens below the tab row and the selection's tool bar, not over them.
TEST_F(LeftToolbarGl, TheToolHintLeavesTheTabRowAndTheToolBarFree) {
    addCube();
    press(row("mirrorButton"));
    release(row("mirrorButton"));
    auto hint = screen_->notificationManager->toolInfoToast;
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(hint->getParent(), nullptr) << "the mirror hint shows";
    // The hint was added by the press, so a layout pass is needed before its position can be
    // compared.
    screen_->relayoutScreen();
    // Becomes the lowest bottom edge of the bars that take part in the view. Bars ending at 40 and
    // 90 give 90, and the hint has to start at 90 or lower down.
    float above = 0;
    for (ovu::Widget* w : {screen_->objectTabBarContainer, static_cast<ovu::Widget*>(screen_->dynamicToolbar)}) {
        ASSERT_NE(w, nullptr);
        if (w->visibility != ovu::Collapsed && w->visibility != ovu::Hidden) above = std::max(above, w->layoutY + w->height);
    }
    // Without this, two bars that are not shown would leave 0 and the next check would prove
    // nothing.
    EXPECT_GT(above, 0.f);
    EXPECT_GE(hint->layoutY, above);
}

TEST_F(LeftToolbarGl, AClickElsewhereAfterAPopOutGoesBackToTheSelectTool) {
    for (PopOutIcon* icon : {bar->flexiShapesButton, bar->booleanButton}) {
        SCOPED_TRACE(icon->id);
        press(row("mirrorButton"));
        release(row("mirrorButton"));
        // Makes sure there is a handle mode to reset; otherwise the 0 expected at the end could
        // have been there all along.
        ASSERT_EQ(editor().manipulator.mode, 1);
        press(icon);
        release(icon);
        ASSERT_NE(ovu::UIManager::instance()->openPopup(), nullptr);
        click(screen_->canvas);  // the press outside closes the pop-out, the release resets
        EXPECT_EQ(ovu::UIManager::instance()->openPopup(), nullptr);
        EXPECT_EQ(bar->selectedTool(), "selectButton");
        EXPECT_EQ(editor().manipulator.mode, 0);
        EXPECT_EQ(screen_->notificationManager->toolInfoToast->getParent(), nullptr) << "no hint is left up";
    }
}

TEST_F(LeftToolbarGl, HoveringTheChoicesPreviewsTheOperandsInRedAndTheCanvasRestoresThem) {
    addCube();
    addCube();
    addCube();
    // Three different colours, so that a restore which mixed the models up would show.
    const uint32_t own[3] = {0xff112233u, 0xff445566u, 0xff778899u};
    for (int i = 0; i < 3; ++i) editor().scene.models[static_cast<size_t>(i)].material.diffuse = own[i];
    editor().selectAll(true);
    // Operands that are not marked red take the editor's creation colour during the preview, not
    // their own.
    const uint32_t base = editor().createColour;
    auto colour = [&](int i) { return editor().scene.models[static_cast<size_t>(i)].material.diffuse; };
    bar->booleanButton->showPopup();
    // A move with no button held is a hover. For boolB the first model turns red and the other two
    // do not; boolA turns this round, intersection marks the models red and union marks none.
    pointer(choice(bar->booleanButton, "boolB"), ovu::code::Move, 0);
    EXPECT_TRUE(screen_->canvas->booleanPreviewShown);
    EXPECT_EQ(colour(0), kBooleanPreviewRed);
    EXPECT_EQ(colour(1), base);
    EXPECT_EQ(colour(2), base);
    pointer(choice(bar->booleanButton, "boolA"), ovu::code::Move, 0);
    EXPECT_EQ(colour(0), base);
    EXPECT_EQ(colour(1), kBooleanPreviewRed);
    pointer(choice(bar->booleanButton, "intersection"), ovu::code::Move, 0);
    EXPECT_EQ(colour(0), kBooleanPreviewRed);
    EXPECT_EQ(colour(2), kBooleanPreviewRed);
    pointer(choice(bar->booleanButton, "union"), ovu::code::Move, 0);
    EXPECT_EQ(colour(0), base);
    EXPECT_EQ(colour(2), base);
    // The three steps are the three cubes added at the start.
    EXPECT_EQ(editor().history.index, 3) << "the preview records no undo step";
    // Entering the canvas ends the preview and must give back the models' own colours, not the
    // creation colour.
    screen_->canvas->onPointerEnter();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(colour(i), own[i]) << i;
    EXPECT_FALSE(screen_->canvas->booleanPreviewShown);
}

TEST_F(LeftToolbarGl, UnionUnitesTheSelectionAndClearsThePreviewAndTheHint) {
    addCube();
    addCube();
    // Apart by a step that leaves no faces in one plane.
    editor().scene.translateSelected({7.3f, 4.1f, 2.9f});  // the second cube, selected alone
    editor().selectAll(true);
    // A cube spans -10 to 10, so the moved one starts at -10 + 7.3 = -2.7. The union's size below
    // depends on this step.
    ASSERT_NEAR(editor().scene.models.back().worldBox.min.x, -2.7f, 0.01f);
    // A real press rather than showPopup, because the hint that the choice must take down comes
    // with it.
    press(bar->booleanButton);
    release(bar->booleanButton);
    ASSERT_NE(screen_->notificationManager->toolInfoToast->getParent(), nullptr) << "the boolean hint shows";
    // The hover puts up the preview first, so that there is one for the click to clear.
    pointer(choice(bar->booleanButton, "union"), ovu::code::Move, 0);
    ASSERT_TRUE(screen_->canvas->booleanPreviewShown);
    click(choice(bar->booleanButton, "union"));
    EXPECT_EQ(screen_->booleanErrorDialog->getParent(), nullptr) << "the union failed";
    EXPECT_EQ(liveModels(), 1);
    EXPECT_FALSE(screen_->canvas->booleanPreviewShown);
    EXPECT_EQ(ovu::UIManager::instance()->openPopup(), nullptr);
    EXPECT_EQ(screen_->notificationManager->toolInfoToast->getParent(), nullptr) << "the hint went with the choice";
    const Box3& b = editor().scene.models.back().worldBox;
    // In x the cubes span -10 to 10 and -2.7 to 17.3, together 27.3. In y they span 0 to 20 and
    // 4.1 to 24.1, together 24.1.
    EXPECT_NEAR(b.max.x - b.min.x, 27.3f, 0.1f);
    EXPECT_NEAR(b.max.y - b.min.y, 24.1f, 0.1f);
}

TEST_F(LeftToolbarGl, TheAlignButtonIsDisabledUntilTwoModelsAreSelected) {
    ovu::Widget* align = row("alignButton");
    ASSERT_NE(align, nullptr);
    EXPECT_FALSE(align->isEnabled());
    addCube();
    EXPECT_FALSE(align->isEnabled());
    addCube();
    // Two models exist but one is selected, so the row has to follow the selection and not the
    // number of models.
    EXPECT_FALSE(align->isEnabled()) << "a new model is selected alone";
    editor().selectAll(true);
    // The change is announced by hand after each selectAll, so the row is up to date before it is
    // checked.
    editor().onSelectionChanged();
    EXPECT_TRUE(align->isEnabled());
    editor().selectAll(false);
    editor().onSelectionChanged();
    EXPECT_FALSE(align->isEnabled());
}
