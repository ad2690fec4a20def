// The main window's menus against a recording document, the enabling handlers, the view
// controls, quitting and the usage-statistics switch.
#include "design_screen_fixture.h"
#include "printing/print_settings.h"
#include "ovu/menu.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/scripted_file_chooser.h"
#include "ovu/widgets/selection_list.h"
#include "recording_document.h"
#include "screens/dynamic_toolbar.h"
#include "view/scene_editor.h"

namespace {

class DesignMenusGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or fatal failure in the base SetUp returns from that method alone, so it has to
        // be asked about here before anything is built.
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        auto d = std::make_unique<RecordingDocument>();
        // The raw pointer is taken before the document moves into the screen, which then owns it.
        // It must not be used once the screen has let the document go.
        doc = d.get();
        screen_->setDocumentCommands(std::move(d));
        standInCalls().clear();
    }
    // Sends the event that a menu gets just before it opens, so its enabling handler runs without
    // a popup on the display. A null menu fails the assertion and ends this helper, not the
    // calling test.
    static void opening(ovu::PopupMenu* menu) {
        ASSERT_NE(menu, nullptr);
        ovu::MenuEvent e(ovu::code::WillOpen);
        menu->dispatchEvent(&e);
    }
    bool recorded(const std::string& line) const {
        return std::find(standInCalls().begin(), standInCalls().end(), line) != standInCalls().end();
    }
    RecordingDocument* doc = nullptr;
};

// One menu item with the calls it must leave behind, in order. An empty list means that the item
// must record nothing.
struct Row {
    const char* item;
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(DesignMenusGl, EditItemsRunOnTheDocumentAndNotifyTheSelection) {
    const Row rows[] = {
        {"Undo", {"undo"}},
        {"Redo", {"redo"}},
        {"Cut", {"cut"}},
        {"Copy", {"copy"}},
        {"Paste", {"paste"}},
        {"Delete", {"delete"}},
        {"Duplicate", {"duplicateAndCommit (10,0,10)"}},
        {"SelectAll", {"selectAll 1"}},
        {"DeselectAll", {"selectAll 0"}},
    };
    for (const auto& r : rows) {
        doc->calls.clear();
        choose(screen_->editMenu, r.item);
        auto expected = r.calls;
        // Each of these items is followed by a notification, so "Undo" must give exactly "undo"
        // and then "notifySelection 1".
        expected.emplace_back("notifySelection 1");
        EXPECT_EQ(doc->calls, expected) << r.item;
    }
}

TEST_F(DesignMenusGl, InPrintPreviewOnlyPreferencesActs) {
    doc->preview = true;
    for (const char* item : {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Duplicate", "SelectAll"})
        choose(screen_->editMenu, item);
    // The record isn't cleared between the items, so this one check covers all eight of them.
    EXPECT_TRUE(doc->calls.empty());
    choose(screen_->editMenu, "Preferences");
    EXPECT_TRUE(screen_->preferencesDialog->hasNativeWindow());
    EXPECT_EQ(screen_->preferencesDialog->tabs->getSelectedName(), "general");
}

TEST_F(DesignMenusGl, ObjectAlignFlipAndMirrorItems) {
    const struct {
        // A pointer to member lets the table name the menu without a screen, and it is applied to
        // the current screen in the loop.
        ovu::PopupMenu* DesignScreen::*menu;
        const char* item;
        const char* call;
    } rows[] = {
        {&DesignScreen::objectMenu, "LevelToBed", "dropToBed"},
        {&DesignScreen::objectMenu, "CentreToBed", "centreOnBed"},
        {&DesignScreen::objectMenu, "RotateZ90", "rotate 2 (1,2,3)"},
        {&DesignScreen::objectMenu, "RotateY90", "rotate 1 (1,2,3)"},
        {&DesignScreen::objectMenu, "Duplicate", "duplicateAndCommit (10,0,10)"},
        {&DesignScreen::objectMenu, "Group", "group"},
        {&DesignScreen::objectMenu, "Ungroup", "ungroup"},
        {&DesignScreen::alignMenu, "AlignXL", "align 0 0"},
        {&DesignScreen::alignMenu, "AlignXC", "align 0 1"},
        {&DesignScreen::alignMenu, "AlignXR", "align 0 2"},
        {&DesignScreen::alignMenu, "AlignYL", "align 1 0"},
        {&DesignScreen::alignMenu, "AlignYC", "align 1 1"},
        {&DesignScreen::alignMenu, "AlignYR", "align 1 2"},
        {&DesignScreen::alignMenu, "AlignZL", "align 2 0"},
        {&DesignScreen::alignMenu, "AlignZC", "align 2 1"},
        {&DesignScreen::alignMenu, "AlignZR", "align 2 2"},
        {&DesignScreen::flipMenu, "FlipX", "flip 0"},
        {&DesignScreen::flipMenu, "FlipY", "flip 1"},
        {&DesignScreen::flipMenu, "FlipZ", "flip 2"},
        {&DesignScreen::mirrorMenu, "MirrorXL", "mirror 0 -1"},
        {&DesignScreen::mirrorMenu, "MirrorXR", "mirror 0 1"},
        {&DesignScreen::mirrorMenu, "MirrorYT", "mirror 1 1"},
        {&DesignScreen::mirrorMenu, "MirrorYB", "mirror 1 -1"},
        {&DesignScreen::mirrorMenu, "MirrorZF", "mirror 2 -1"},
        {&DesignScreen::mirrorMenu, "MirrorZB", "mirror 2 1"},
    };
    for (const auto& r : rows) {
        doc->calls.clear();
        // The raw pointer is needed because std::shared_ptr has no ->* operator.
        choose(screen_.get()->*r.menu, r.item);
        // The whole record must be this one call. Duplicate shows the difference from the Edit
        // menu, where the same call is followed by a selection notification.
        EXPECT_EQ(doc->calls, std::vector<std::string>{r.call}) << r.item;
    }
}

TEST_F(DesignMenusGl, ZoomTakesWholePercentagesOnceAndIgnoresOtherIds) {
    choose(screen_->zoomMenu, "25");
    choose(screen_->zoomMenu, "25");
    // The name "25" is read as a percentage and becomes the factor 0.25. The record has a single
    // entry although the item was chosen twice, so choosing the current zoom again does nothing.
    EXPECT_EQ(doc->calls, std::vector<std::string>{"zoom 0.250000"});
    EXPECT_TRUE(screen_->zoomMenu->isItemChecked("25"));
    // The names cover text, a number with a trailing letter, a negative number and an empty name.
    // "12x" shows that the whole name must be a number; reading just its leading digits would zoom
    // to 12 per cent.
    for (const char* bad : {"abc", "12x", "-50", ""}) {
        auto item = std::make_shared<ovu::PopupMenuItem>();
        item->name = bad;
        // The item has to be in the menu before it can be chosen.
        screen_->zoomMenu->addItem(item);
        doc->calls.clear();
        choose(screen_->zoomMenu, bad);
        EXPECT_TRUE(doc->calls.empty()) << bad;
    }
    doc->calls.clear();
    choose(screen_->zoomMenu, "FitToWindow");
    EXPECT_EQ(doc->calls, std::vector<std::string>{"fitToWindow"});
    EXPECT_TRUE(screen_->zoomMenu->isItemChecked("FitToWindow"));
    // The zoom items exclude one another, so fitting to the window must also take the mark from
    // the percentage chosen earlier.
    EXPECT_FALSE(screen_->zoomMenu->isItemChecked("25"));
}

TEST_F(DesignMenusGl, ViewItemsSwitchDrawModesProjectionSnapsAndViews) {
    ovu::PopupMenu* view = screen_->viewMenu;
    choose(view, "Wireframe");
    EXPECT_TRUE(doc->wireOn);
    EXPECT_FALSE(doc->solidOn);
    EXPECT_TRUE(view->isItemChecked("Wireframe"));
    EXPECT_FALSE(view->isItemChecked("Solid"));
    choose(view, "Solid");
    // Choosing the current draw mode again must leave it on. This differs from HideSnaps below,
    // where the second choice switches the setting back off.
    choose(view, "Solid");
    EXPECT_TRUE(doc->solidOn);
    EXPECT_FALSE(doc->wireOn);
    EXPECT_TRUE(view->isItemChecked("Solid"));
    EXPECT_FALSE(view->isItemChecked("Wireframe"));
    choose(view, "Orthographic");
    EXPECT_TRUE(doc->ortho);
    EXPECT_FALSE(view->isItemChecked("Perspective"));
    choose(view, "Perspective");
    EXPECT_FALSE(doc->ortho);
    choose(view, "HideSnaps");
    EXPECT_TRUE(doc->snapsHidden);
    EXPECT_TRUE(view->isItemChecked("HideSnaps"));
    choose(view, "HideSnaps");
    EXPECT_FALSE(doc->snapsHidden);
    EXPECT_FALSE(view->isItemChecked("HideSnaps"));

    choose(view, "Show3DPrintPreview");
    EXPECT_TRUE(doc->preview);
    EXPECT_EQ(screen_->topToolbar->mode(), "printButton");
    EXPECT_FALSE(view->isItemEnabled("Show3DPrintPreview"));
    // choose() runs the item although it is disabled now, and together with the File menu's item
    // it shows that asking again for the preview doesn't leave it.
    choose(view, "Show3DPrintPreview");
    choose(screen_->fileMenu, "3DPrint");
    EXPECT_EQ(screen_->topToolbar->mode(), "printButton");
    choose(view, "ShowDesignArea");
    EXPECT_FALSE(doc->preview);
    EXPECT_EQ(screen_->topToolbar->mode(), "designButton");
}

TEST_F(DesignMenusGl, ViewingAngleNamesGivePresetsAndTheCheckedAngleDoesNotRestart) {
    const char* names[] = {"Front", "Right", "Back", "Left", "Top", "Bottom", "LeftCorner", "RightCorner",
                           "BackLeftCorner", "BackRightCorner", "TiltedFront"};
    // The preset number is the position in the list plus one, from 1 for Front to 11 for
    // TiltedFront, so the order of the names is part of the check.
    for (uint16_t i = 0; i < 11; ++i) {
        doc->calls.clear();
        choose(screen_->viewingAngleMenu, names[i]);
        EXPECT_EQ(doc->calls, std::vector<std::string>{"setViewPreset " + std::to_string(i + 1)}) << names[i];
        EXPECT_TRUE(screen_->viewingAngleMenu->isItemChecked(names[i]));
    }
    doc->calls.clear();
    // TiltedFront is still checked from the last pass of the loop, so choosing it again must not
    // send the preset a second time.
    choose(screen_->viewingAngleMenu, "TiltedFront");
    EXPECT_TRUE(doc->calls.empty());
}

TEST_F(DesignMenusGl, OpeningEditAndObjectSetsTheirItemsFromTheCanvas) {
    // An empty scene: nothing to undo, cut, select or group.
    for (const char* item : {"Undo", "Cut", "SelectAll", "DeselectAll"}) screen_->editMenu->setItemEnabled(item, true);
    for (const char* item : {"Group", "RotateZ90", "Align"}) screen_->objectMenu->setItemEnabled(item, true);
    opening(screen_->editMenu);
    for (const char* item : {"Undo", "Cut", "SelectAll", "DeselectAll"})
        EXPECT_FALSE(screen_->editMenu->isItemEnabled(item)) << item;
    // Edit's own opening leaves the object-only items alone.
    EXPECT_TRUE(screen_->objectMenu->isItemEnabled("RotateZ90"));
    opening(screen_->objectMenu);
    for (const char* item : {"Group", "RotateZ90", "Align"})
        EXPECT_FALSE(screen_->objectMenu->isItemEnabled(item)) << item;
}

// The items that save the selection are enabled only when the selection holds a model a save
// writes; with none, choosing one asks for no file and writes nothing.
TEST_F(DesignMenusGl, SelectionSaveItemsFollowTheSelection) {
    SceneEditor& editor = *screen_->canvas->currentEditor();
    const char* items[] = {"SaveSelToHD", "SaveSelToLibrary"};
    const struct {
        const char* state;
        // The rows build on one another: each step changes the scene left by the row before, so
        // they can't be reordered. Null is passed to the first two steps, which don't use it.
        std::function<void(SceneModel*)> set;  // on the scene's one model (null before it is added)
        bool enabled;
    } rows[] = {
        {"empty scene", [](SceneModel*) {}, false},
        {"a model, not selected",
         [&](SceneModel*) {
             // A mesh model of a mesh of the editor's pool (drawn by no one: no GL needed).
             MeshPool& pool = editor.meshPool ? *editor.meshPool : MeshPool::instance();
             PLXRmesh mesh("box", 0, 0xff808080u);
             mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
             mesh.indices = {0, 1, 2};
             ASSERT_TRUE(pool.addMesh(mesh));
             SceneModel m;
             // The mesh was added just before, so it is the last in the pool and its index is the
             // size minus one.
             m.meshIndex = static_cast<int32_t>(pool.meshes.size()) - 1;
             // The model is left unselected, which separates the effect of its being there from
             // the effect of selecting it in the next row.
             m.selected = false;
             editor.scene.models.push_back(m);
         },
         false},
        {"the model selected", [](SceneModel* m) { m->selected = true; }, true},
        {"the selected model hidden", [](SceneModel* m) { m->visible = false; }, false},
        {"shown again", [](SceneModel* m) { m->visible = true; }, true},
        {"the selected model deleted", [](SceneModel* m) { m->deleted = 1; }, false},
    };
    for (const auto& r : rows) {
        // The pointer is fetched anew for each row, because adding a model may move the vector's
        // storage.
        r.set(editor.scene.models.empty() ? nullptr : &editor.scene.models.back());
        // Both items are set to the opposite of what is expected, so a handler that left them
        // alone would fail in every row.
        for (const char* item : items) screen_->fileMenu->setItemEnabled(item, !r.enabled);
        opening(screen_->fileMenu);
        for (const char* item : items) EXPECT_EQ(screen_->fileMenu->isItemEnabled(item), r.enabled) << r.state << " " << item;
        ovu::ScriptedFileChooser chooser;  // answers Cancel
        // The backend keeps a pointer to this local chooser, so it has to be set back to null
        // before the chooser goes out of scope at the end of the pass.
        ovu::setFileDialogBackend(&chooser);
        choose(screen_->fileMenu, "SaveSelToHD");  // as its shortcut would, enabled or not
        ovu::setFileDialogBackend(nullptr);
        // The chooser answers Cancel, so the number of requests tells whether the command went
        // ahead: one with a selection that can be saved, none without.
        EXPECT_EQ(chooser.requests.size(), r.enabled ? 1u : 0u) << r.state << ": asked where to save";
    }
}

TEST_F(DesignMenusGl, ViewItemsAreDisabledInPrintPreview) {
    const char* items[] = {"ViewingAngle", "Zoom", "Orthographic", "Perspective", "HideSnaps", "Solid", "Wireframe"};
    doc->preview = true;
    opening(screen_->viewMenu);
    for (const char* i : items) EXPECT_FALSE(screen_->viewMenu->isItemEnabled(i)) << i;
    // Opening the menu again after the preview shows that the items are enabled once more and not
    // just switched off.
    doc->preview = false;
    opening(screen_->viewMenu);
    for (const char* i : items) EXPECT_TRUE(screen_->viewMenu->isItemEnabled(i)) << i;
}

TEST_F(DesignMenusGl, SyncViewControlsFollowsTheDocument) {
    const char* names[] = {"Front", "Right", "Back", "Left", "Top", "Bottom", "LeftCorner", "RightCorner",
                           "BackLeftCorner", "BackRightCorner", "TiltedFront"};
    for (uint16_t p = 0; p <= 11; ++p) {
        // The marks are cleared before each pass, so the ones counted below were set by this call
        // of syncViewControls.
        for (const char* n : names) screen_->viewingAngleMenu->setItemChecked(n, false);
        doc->preset = p;
        screen_->syncViewControls();
        int checked = 0;
        for (const char* n : names) checked += screen_->viewingAngleMenu->isItemChecked(n) ? 1 : 0;
        // Preset 0 stands for no named view and marks nothing, while 1 to 11 mark exactly one
        // item, which presetItemName must name.
        EXPECT_EQ(checked, p == 0 ? 0 : 1) << p;
        if (p >= 1) {
            EXPECT_TRUE(screen_->viewingAngleMenu->isItemChecked(DesignScreen::presetItemName(p))) << p;
        }
    }
    // The document reports fitting to the window as -1, and a positive value is the percentage
    // itself, so 50 marks the item named "50".
    doc->zoomValue = -1;
    screen_->syncViewControls();
    EXPECT_TRUE(screen_->zoomMenu->isItemChecked("FitToWindow"));
    doc->zoomValue = 50;
    screen_->syncViewControls();
    EXPECT_TRUE(screen_->zoomMenu->isItemChecked("50"));
    EXPECT_FALSE(screen_->zoomMenu->isItemChecked("FitToWindow"));
    // A mark is set by hand so that the next call has something to remove: a zoom of 0 belongs to
    // none of the items and must clear it.
    screen_->zoomMenu->setItemChecked("25", true);
    doc->zoomValue = 0;
    screen_->syncViewControls();
    EXPECT_FALSE(screen_->zoomMenu->isItemChecked("25"));

    doc->solidOn = false;
    doc->wireOn = true;
    doc->ortho = true;
    // The document's name for the tool gets "Button" added to find the toolbar entry, so "sculpt"
    // selects "sculptButton".
    doc->tool = "sculpt";
    screen_->syncViewControls();
    EXPECT_TRUE(screen_->viewMenu->isItemChecked("Wireframe"));
    EXPECT_FALSE(screen_->viewMenu->isItemChecked("Solid"));
    EXPECT_TRUE(screen_->viewMenu->isItemChecked("Orthographic"));
    EXPECT_FALSE(screen_->viewMenu->isItemChecked("Perspective"));
    EXPECT_EQ(screen_->leftToolbar->selectedTool(), "sculptButton");
    doc->ortho = false;
    // Without a tool in the document the toolbar falls back to the select button.
    doc->tool.clear();
    screen_->syncViewControls();
    EXPECT_TRUE(screen_->viewMenu->isItemChecked("Perspective"));
    EXPECT_EQ(screen_->leftToolbar->selectedTool(), "selectButton");
}

TEST_F(DesignMenusGl, CloseRequestAndQuitBothConfirmInstallFontsAndQuit) {
    int installs = 0;
    screen_->installPendingFonts = [&] { ++installs; };
    ovu::Event close(ovu::code::CloseRequest);
    screen_->handleEvent(&close);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(ovu::UIManager::instance()->quitRequested());

    // A second window: File > Quit takes the same road.
    TearDown();
    SetUp();
    // A separate counter keeps the installs of the two windows apart.
    int again = 0;
    screen_->installPendingFonts = [&] { ++again; };
    choose(screen_->fileMenu, "Quit");
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(ovu::UIManager::instance()->quitRequested());
}

TEST_F(DesignMenusGl, ARefusedConfirmationKeepsTheWindowOpen) {
    int installs = 0;
    screen_->installPendingFonts = [&] { ++installs; };
    // Unsaved changes are what bring up the question. With a clean history the window would close
    // without asking, as in the test above.
    screen_->canvas->currentEditor()->history.setDirty(true);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(2);  // Cancel on "save the changes?"
    ovu::Event close(ovu::code::CloseRequest);
    screen_->handleEvent(&close);
    EXPECT_EQ(boxes.shown().size(), 1u);
    // The pending fonts wait for the confirmation, so a refused one must not have installed them.
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(ovu::UIManager::instance()->quitRequested());
    // The event carries the refusal back to its sender, and without this mark the sender could go
    // on and close the window.
    EXPECT_TRUE(close.defaultPrevented);
}

TEST_F(DesignMenusGl, UnitsReachTheToolbarPreferencesAndSettings) {
    screen_->setUnits("inch");
    EXPECT_EQ(screen_->dynamicToolbar->units, "inch");
    EXPECT_TRUE(screen_->dynamicToolbar->forceShowWidgetSets);
    EXPECT_EQ(screen_->preferencesDialog->units, "inch");
    EXPECT_EQ(settings_->units, "inch");
    // A change of units notifies with 0, where the Edit items notify with 1.
    EXPECT_EQ(doc->calls, std::vector<std::string>{"notifySelection 0"});
}

TEST_F(DesignMenusGl, UsageStatisticsChoiceSavesOncePerChangeAndPromptsOnlyAfterStartUp) {
    // The member has a more general type, so it is cast to a container first, and the button
    // itself is then looked up inside it by name.
    auto* box = dynamic_cast<ovu::Container*>(screen_->pipOptOutCheckBox);
    ASSERT_NE(box, nullptr);
    auto* checkBox = box->findChildRaw<ovu::MultiStateButton>("checkBox");
    ASSERT_NE(checkBox, nullptr);
    ovu::MultiStateButton& button = *checkBox;
    button.setState(1);
    ScriptedMessageBoxes boxes;
    EXPECT_TRUE(screen_->applyUsageStatisticsChoice(button));
    // The setting is not the button's state: state 1 is stored as 1, but state 0 is stored as 2.
    EXPECT_EQ(settings_->pip, 1);
    // Once the choice is saved the setting no longer counts as changed, which is why the same call
    // below returns false.
    EXPECT_FALSE(settings_->pipChanged());
    EXPECT_FALSE(screen_->applyUsageStatisticsChoice(button));
    EXPECT_TRUE(boxes.shown().empty());
    // The screen is still in its start-up sequence until here, which is why the first change
    // showed no box.
    screen_->inStartupSequence = false;
    button.setState(0);
    // The answer is queued before the call, because the box is shown while the choice is being
    // applied.
    boxes.expectBox(0);
    EXPECT_TRUE(screen_->applyUsageStatisticsChoice(button));
    EXPECT_EQ(settings_->pip, 2);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].message.find("Korvanelle 3D"), std::string::npos);
    // The message has a place holder for the program's name, and none may be left once the name
    // has been put in.
    EXPECT_EQ(boxes.shown()[0].message.find("%1"), std::string::npos);
    EXPECT_FALSE(screen_->applyUsageStatisticsChoice(button));
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(DesignMenusGl, AskingToSaveOnQuitKeepsTheWindowWhenTheSaveIsCancelled) {
    int installs = 0;
    screen_->installPendingFonts = [&] { ++installs; };
    screen_->canvas->currentEditor()->history.setDirty(true);
    ovu::ScriptedFileChooser chooser;  // answers Cancel
    ovu::setFileDialogBackend(&chooser);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);  // Yes, save the changes
    // Quit asks first whether to save; the Yes leads to the file chooser, and its Cancel must stop
    // the whole chain before any fonts are installed.
    choose(screen_->fileMenu, "Quit");
    // The backend is taken back before the checks, so it never points to a chooser that is gone.
    ovu::setFileDialogBackend(nullptr);
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(ovu::UIManager::instance()->quitRequested());
    EXPECT_EQ(chooser.requests.size(), 1u) << "an untitled document asks where to save";
}

TEST_F(DesignMenusGl, FileAndHelpItemsOpenTheirWindows) {
    const Row rows[] = {
        {"OpenRecovered", {}},
        {"CloseTab", {}},  // the last tab never closes
    };
    for (const auto& r : rows) {
        standInCalls().clear();
        choose(screen_->fileMenu, r.item);
        EXPECT_EQ(standInCalls(), r.calls) << r.item;
    }
    EXPECT_TRUE(screen_->recoveredDocumentsWindow->hasNativeWindow());
    // The real settings window opens with its native window, as one of the program's windows.
    auto settingsWindow = screen_->advancedPrintSettings;
    // The window exists from construction on but has no native window yet, so the check after the
    // choice proves that the menu item made it.
    EXPECT_FALSE(settingsWindow->hasNativeWindow());
    choose(screen_->fileMenu, "3DPrintSettings");
    EXPECT_TRUE(settingsWindow->hasNativeWindow());
    EXPECT_EQ(settingsWindow->titleKey(), "advancedPrintSettings");
    bool registered = false;
    // The flag gathers over all registered windows, so the position of the settings window among
    // them doesn't matter.
    for (const auto& [id, window] : ovu::UIManager::instance()->windowScreens()) registered |= window == settingsWindow;
    EXPECT_TRUE(registered);
    standInCalls().clear();
    choose(screen_->helpMenu, "CheckForUpdates");
    EXPECT_TRUE(screen_->updateDialog->hasNativeWindow());
    // A check asked for from the menu must not be marked as an automatic one.
    EXPECT_FALSE(screen_->updateDialog->automatic);
}
