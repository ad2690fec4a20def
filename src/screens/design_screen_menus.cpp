// The main window's menus, the view controls that follow the current tab, quitting, and the
// language, theme, units and usage-statistics switches.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "app/app_settings.h"
#include "cloud/cloud_config.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/module.h"
#include "ovu/screen_stack.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/windows.h"
#include "platform/log.h"
#include "outlines/text_cloud/font_installer.h"
#include "printing/print_panel.h"
#include "printing/print_settings.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing/printer_windows.h"
#include "screens/about_dialog.h"
#include "screens/design_screen.h"
#include "screens/developer_window.h"
#include "screens/dynamic_toolbar.h"
#include "screens/startup_windows.h"
#include "view/canvas.h"

namespace {

// Shared by the Edit and Object menus, so a duplicate lands at the same offset from either: 10
// along x and z, with y unchanged.
const Vec3 kDuplicateOffset{10.f, 0.f, 10.f};

// The index is the preset number. Slot 0 only pads the table so that presets 1 to 11 index it
// directly; reordering the names would change which view each item selects.
const char* const kPresetNames[] = {"Front", "Front", "Right", "Back", "Left", "Top", "Bottom",
                                    "LeftCorner", "RightCorner", "BackLeftCorner", "BackRightCorner", "TiltedFront"};

// The canvas's item switches over one menu of the bar.
class MenuItemSwitch : public ICanvasMenu {
public:
    // Made on the stack for a single canvas call; the menu is held by reference and must last as
    // long.
    explicit MenuItemSwitch(ovu::PopupMenu& m) : menu(m) {}
    void setItemEnabled(const std::string& item, bool enabled) override { menu.setItemEnabled(item, enabled); }
    // A menu of the bar is not opened at a point by the canvas, so there is nothing to do.
    void popupAt(int, int) override {}
    ovu::PopupMenu& menu;
};

// The window is created before it is registered with the manager. A null screen is ignored.
void showScreen(const std::shared_ptr<ovu::Screen>& s) {
    if (!s) return;
    s->createWindow();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(s);
}

}  // namespace

// Presets 0, 1 and anything above 11 give "Front", so the result is always a valid item name: 5
// gives "Top", 12 gives "Front".
const char* DesignScreen::presetItemName(uint16_t preset) {
    return preset >= 2 && preset <= 11 ? kPresetNames[preset] : "Front";
}

// The search starts at 1 so that "Front" yields 1 and not the padding slot. That leaves 0 free to
// mean that the name is no preset; the match is case-sensitive.
uint16_t DesignScreen::presetFromItemName(const std::string& name) {
    for (uint16_t p = 1; p <= 11; ++p)
        if (name == kPresetNames[p]) return p;
    return 0;
}

// Accepts a missing menu, which spares the callers below a test of their own.
void DesignScreen::setChecked(ovu::PopupMenu* menu, const std::string& item, bool on) {
    if (menu) menu->setItemChecked(item, on);
}

// ---------------------------------------------------------------- File, Edit, Help

void DesignScreen::onFileMenu(ovu::PopupMenuItem& item) {
    // Items are told apart by name, not by their translated text, so a change of language does not
    // affect the dispatch. An unlisted name does nothing.
    const std::string& id = item.name;
    if (id == "New") {
        newDocumentTab();
        showDesignView();
    } else if (id == "Open" || id == "Merge") {
        openFileDialog(id == "Merge");
        showDesignView();
    } else if (id == "OpenRecovered") {
        recoveredDocumentsWindow->createWindow();
        recoveredDocumentsWindow->activateWindow();
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(recoveredDocumentsWindow);
    } else if (id == "Save") {
        saveDocument();
    } else if (id == "SaveToHD" || id == "SaveSelToHD") {
        saveAsDialog(id == "SaveSelToHD");
    } else if (id == "SaveToLibrary" || id == "SaveSelToLibrary") {
        saveToCloudLibrary(id == "SaveSelToLibrary");
    } else if (id == "3DPrintSettings") {
        showAdvancedPrintSettings();
    } else if (id == "3DPrint") {
        // The toolbar's mode tells whether the preview is already up; choosing the item again must
        // not enter it a second time. The mode is switched only after the preview has been shown.
        if (topToolbar && topToolbar->mode() == "printButton") return;
        showPrintPreview();
        if (topToolbar) topToolbar->selectMode("printButton");
    } else if (id == "CloseTab") {
        if (objectTabBar) objectTabBar->closeCurrentTab();
    } else if (id == "Quit") {
        quitProgram();
    }
}

void DesignScreen::onEditMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    // Handled before the document is touched, so Preferences also opens during a print preview,
    // where the editing commands below are refused.
    if (id == "Preferences") {
        showScreen(preferencesDialog);
        preferencesDialog->openOnTab(false);
        return;
    }
    DocumentCommands& doc = document();
    // The preview shows a result that must not change under it, so editing and the closing
    // notification are both skipped.
    if (doc.printPreview()) return;
    if (id == "Undo") doc.undo();
    else if (id == "Redo") doc.redo();
    else if (id == "Cut") doc.cut();
    else if (id == "Copy") doc.copy();
    else if (id == "Paste") doc.paste();
    else if (id == "Delete") doc.deleteSelection();
    else if (id == "Duplicate") doc.duplicateAndCommit(kDuplicateOffset);
    else if (id == "SelectAll") doc.selectAll(true);
    else if (id == "DeselectAll") doc.selectAll(false);
    // Sent after whichever command ran, so that views of the selection follow undo, paste and
    // deletion alike.
    doc.notifySelection(1);
}

void DesignScreen::onHelpMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    const CloudConfig config = cloudConfig();
    if (id == "Manual") {
        openConfiguredAddress("manualUrl", config.manualUrl);
    } else if (id == "InstructionalVideos") {
        openConfiguredAddress("videosUrl", config.videosUrl);
    } else if (id == "Website") {
        openConfiguredAddress("siteUrl", config.siteUrl);
    } else if (id == "CheckForUpdates") {
        showScreen(updateDialog);
        // The check asked for by the user passes false; updateCheckStep passes true for the one it
        // starts by itself.
        updateDialog->start(false);
    } else if (id == "PerformanceImprovementProgram") {
        showUsageStatisticsPrompt();
    } else if (id == "AboutKVQ") {
        if (aboutDialog) {
            aboutDialog->show(this);
            if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(aboutDialog);
        }
    } else if (id == "startupSlideShow") {
        // The member has a more general type, so the cast also covers the case where it is unset
        // or of another kind: then nothing is shown.
        if (auto s = std::dynamic_pointer_cast<StartupSlideShow>(startupSlideShow)) {
            s->show(false);
            showScreen(s);
        }
    } else if (id == "SoftwareLicenseAgreement") {
        showEulaDialog(false);
    }
}

void DesignScreen::onRecentFile(ovu::PopupMenuItem& item) {
    // The entry for an empty list is recognised by address, not by name, so a real file whose name
    // happens to be the same still opens. Submenus are not files either.
    if (&item == emptyListItem.get() || item.isMenu()) return;
    onOpenRecentMenu(item);
}

// ---------------------------------------------------------------- Align, Flip, Zoom

void DesignScreen::onAlignMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    // A valid name is "Align" plus an axis and a mode letter, seven characters in all; this check
    // makes reading positions 5 and 6 valid.
    if (id.size() != 7 || id.compare(0, 5, "Align") != 0) return;
    // Letters become numbers, with -1 for an unknown one: "AlignXL" gives axis 0 and mode 0,
    // "AlignZC" gives axis 2 and mode 1.
    const int axis = id[5] == 'X' ? 0 : id[5] == 'Y' ? 1 : id[5] == 'Z' ? 2 : -1;
    const int mode = id[6] == 'L' ? 0 : id[6] == 'C' ? 1 : id[6] == 'R' ? 2 : -1;
    if (axis >= 0 && mode >= 0) document().align(axis, mode);
}

void DesignScreen::onFlipMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    if (id == "FlipX") document().flip(0);
    else if (id == "FlipY") document().flip(1);
    else if (id == "FlipZ") document().flip(2);
}

void DesignScreen::onZoomMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    // Fitting is repeated even if the item is already checked, since the window or the model may
    // have changed; a checked percentage is not applied again.
    if (id == "FitToWindow") {
        document().fitToWindow();
    } else if (zoomMenu && !zoomMenu->isItemChecked(id)) {
        // Only a whole decimal number is a percentage; anything else does nothing.
        int percent = 0;
        const auto r = std::from_chars(id.data(), id.data() + id.size(), percent);
        // Parsing stops at the first character that is not a digit, so the end has to be tested as
        // well: "150" zooms to 1.5, while "150%" stops early and is refused. An early return
        // leaves the check marks as they were.
        if (r.ec != std::errc() || r.ptr != id.data() + id.size() || percent <= 0) return;
        document().zoom(static_cast<float>(percent) / 100.f);
    }
    // Reached also when the item was already checked, so that choosing it again leaves it checked.
    setChecked(zoomMenu, id, true);
}

// ---------------------------------------------------------------- Object, Mirror, View, ViewingAngle

void DesignScreen::onObjectMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    DocumentCommands& doc = document();
    // Axis numbers are the same as for flipping: 0 is X, 1 is Y, 2 is Z. Rotations turn about the
    // pivot as it stands before the command.
    if (id == "LevelToBed") doc.dropToBed();
    else if (id == "CentreToBed") doc.centreOnBed();
    else if (id == "RotateZ90") doc.rotate90(2, doc.pivot());
    else if (id == "RotateY90") doc.rotate90(1, doc.pivot());
    else if (id == "Duplicate") doc.duplicateAndCommit(kDuplicateOffset);
    else if (id == "Group") doc.group();
    else if (id == "Ungroup") doc.ungroup();
}

void DesignScreen::onMirrorMenu(ovu::PopupMenuItem& item) {
    // Each row ties an item to its axis and to the sign of the side along it: "MirrorXL" is axis 0
    // with -1, "MirrorYT" is axis 1 with +1.
    static const struct {
        const char* id;
        int axis;
        float side;
    } kMirrors[] = {{"MirrorXL", 0, -1.f}, {"MirrorXR", 0, 1.f}, {"MirrorYT", 1, 1.f},
                    {"MirrorYB", 1, -1.f}, {"MirrorZF", 2, -1.f}, {"MirrorZB", 2, 1.f}};
    // The ids are all different, so at most one row matches and no break is needed.
    for (const auto& m : kMirrors)
        if (item.name == m.id) document().mirrorCopy(m.axis, m.side);
}

void DesignScreen::onViewMenu(ovu::PopupMenuItem& item) {
    const std::string& id = item.name;
    DocumentCommands& doc = document();
    if (id == "Solid" || id == "Wireframe") {
        const bool solid = id == "Solid";
        // The two flags are opposites, so choosing an item here leaves exactly one draw mode on.
        doc.setDrawModes(solid, !solid);
        // Radio runs: the unchecked item first, so checking the other is what stays.
        setChecked(viewMenu, solid ? "Wireframe" : "Solid", false);
        setChecked(viewMenu, solid ? "Solid" : "Wireframe", true);
    } else if (id == "Perspective" || id == "Orthographic") {
        const bool ortho = id == "Orthographic";
        doc.setOrthographic(ortho);
        setChecked(viewMenu, ortho ? "Perspective" : "Orthographic", false);
        setChecked(viewMenu, ortho ? "Orthographic" : "Perspective", true);
    } else if (id == "HideSnaps") {
        // The new state comes from the document, not from the check mark, so the mark cannot drift
        // away from what is drawn.
        const bool hide = !doc.hideSnaps();
        doc.setHideSnaps(hide);
        setChecked(viewMenu, "HideSnaps", hide);
    } else if (id == "ShowDesignArea") {
        showDesignView();
        if (topToolbar) topToolbar->selectMode("designButton");
    } else if (id == "Show3DStore") {
        openStorePage();
    } else if (id == "Show3DPrintPreview") {
        // Same guard as for the File menu's print item: a preview that is already up is not
        // entered again.
        if (topToolbar && topToolbar->mode() == "printButton") return;
        showPrintPreview();
        if (topToolbar) topToolbar->selectMode("printButton");
    }
}

void DesignScreen::onViewingAngleMenu(ovu::PopupMenuItem& item) {
    const uint16_t preset = presetFromItemName(item.name);
    // An angle that is still checked is already in use, so the view is not set again.
    if (viewingAngleMenu && viewingAngleMenu->isItemChecked(item.name)) return;
    if (preset != 0) document().setViewPreset(preset);
    setChecked(viewingAngleMenu, item.name, true);
}

// ---------------------------------------------------------------- enabling

void DesignScreen::enableFileItems() {
    // The canvas decides which items are enabled; the switch only carries its answers to this
    // menu. Without a canvas or a menu the items keep their state.
    if (canvas && fileMenu) {
        MenuItemSwitch sw(*fileMenu);
        canvas->updateFileItems(sw);
    }
}

void DesignScreen::enableEditItems() {
    if (canvas && editMenu) {
        MenuItemSwitch sw(*editMenu);
        // The Edit and Object menus share one canvas call and differ in its three flags, which
        // here are the exact opposite of those in enableObjectItems.
        canvas->updateEditItems(sw, true, false, true);
    }
}

void DesignScreen::enableObjectItems() {
    if (canvas && objectMenu) {
        MenuItemSwitch sw(*objectMenu);
        canvas->updateEditItems(sw, false, true, false);
    }
}

void DesignScreen::enableViewItems() {
    if (!viewMenu) return;
    // These items act on the design view, so they are off during a print preview. The items that
    // change between areas are left out of the list, which keeps the way back open.
    const bool on = !document().printPreview();
    for (const char* id : {"ViewingAngle", "Zoom", "Orthographic", "Perspective", "HideSnaps", "Solid", "Wireframe"})
        viewMenu->setItemEnabled(id, on);
}

// ---------------------------------------------------------------- view controls

void DesignScreen::syncViewControls() {
    // Brings the menus and toolbars in line with the document, so it has nothing to read until the
    // document commands exist.
    if (!commands_) return;
    DocumentCommands& doc = document();
    const uint16_t preset = doc.viewPreset();
    // Preset 0 stands for no named view. Its item name comes out as "Front", so passing false
    // clears that mark instead of claiming a front view.
    setChecked(viewingAngleMenu, presetItemName(preset), preset != 0);
    const int zoom = doc.zoomPercent();
    // A value of -1 means fit to window. Another non-zero value is turned into the item's name, so
    // 150 checks the item "150".
    if (zoom == -1) setChecked(zoomMenu, "FitToWindow", true);
    else if (zoom != 0) setChecked(zoomMenu, std::to_string(zoom), true);
    else setChecked(zoomMenu, "25", false);
    // Unchecks before checks: the two draw modes form a radio run.
    const bool wire = doc.wireframe(), solid = doc.solid();
    if (!wire) setChecked(viewMenu, "Wireframe", false);
    if (!solid) setChecked(viewMenu, "Solid", false);
    if (wire) setChecked(viewMenu, "Wireframe", true);
    if (solid) setChecked(viewMenu, "Solid", true);
    if (doc.orthographic()) setChecked(viewMenu, "Orthographic", true);
    else setChecked(viewMenu, "Perspective", true);
    if (dynamicToolbar) dynamicToolbar->refresh(false);
    const std::string tool = doc.toolName();
    if (leftToolbar) {
        // Tool buttons are named after their tool: "move" selects "moveButton". An empty name
        // falls back to the select tool.
        if (!tool.empty()) leftToolbar->selectTool(tool + "Button");
        else leftToolbar->resetToSelectTool();
    }
}

// ---------------------------------------------------------------- quitting

bool DesignScreen::quitProgram() {
    // Asked first, because a refusal must leave the program running with nothing else done.
    if (canvas && !canvas->confirmQuit()) return false;
    // Fonts still waiting are installed before the manager is told to quit. A callback, when set,
    // takes the place of the screen's own installer.
    if (installPendingFonts) installPendingFonts();
    else if (FontInstaller* installer = fontInstaller()) installer->installPendingFonts();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->quit();
    return true;
}

// ---------------------------------------------------------------- switches

void DesignScreen::setLanguage(const std::string& code) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return;
    // A copy is needed, since the call below changes the current code and a comparison with it
    // afterwards would find no difference.
    const std::string before = ui->translations().languageCode();
    ui->setLanguage(code.c_str(), true);
    // If the code is unchanged, because it was already set or the switch did not take effect, the
    // costly refresh below is skipped.
    if (ui->translations().languageCode() == before) return;
    // Only menus with children and without a parent are synchronised; submenus are passed over.
    for (const auto& [id, menu] : menus)
        if (menu && menu->hasChildren() && !menu->parentMenu) menu->syncNativeMenu(false);
    // The drawn bar reads its titles as it lays out; attaching a new bar would leave the old one's
    // key handler on this screen.
    if (auto bar = menuBar()) bar->layout();
    for (const auto& [id, w] : namedWidgets) {
        if (auto* label = dynamic_cast<ovu::TextLabel*>(w.get())) label->retranslate();
        else if (auto* c = dynamic_cast<ovu::Container*>(w.get())) c->retranslate();
    }
    retranslateWindows();
    if (libraryExplorer) libraryExplorer->refreshCloudView();
    // Translated texts have other lengths, so the layout is requested after the labels, the
    // windows and the library view have been updated.
    requestLayout();
}

// Lists the windows that have to follow a change of language or theme, closed ones included. The
// pointers are plain and meant for immediate use; this screen itself is not among them.
std::vector<ovu::Screen*> DesignScreen::ownedWindows() const {
    std::vector<ovu::Screen*> out;
    auto add = [&](ovu::Screen* s) {
        // An open window can be both a member and registered with the manager. The search keeps it
        // in the list once, so it is not updated twice.
        if (s && s != this && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    };
    for (ovu::Screen* s : std::initializer_list<ovu::Screen*>{
             advancedPrintSettings.get(), recoveredDocumentsWindow.get(), updateDialog.get(), preferencesDialog.get(),
             plenaraImportWizard.get(), lithophaneImportWizard.get(), calibrationSlideShow.get(),
             changeFilamentSlideShow.get(), manualPrinterControls.get(), aboutDialog.get(), eulaDialog.get(),
             consentDialog.get(), developerWindow.get()})
        add(s);
    // The slide show is stored under a type that is not a screen, so it needs a cast; a null
    // result is dropped by add.
    add(dynamic_cast<ovu::Screen*>(startupSlideShow.get()));
    // Windows made elsewhere (a cloud dialog) while they are open.
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        for (const auto& [id, s] : ui->windowScreens()) add(s.get());
    return out;
}

void DesignScreen::retranslateWindows() {
    // This screen is not in the list; setLanguage handles its widgets through namedWidgets.
    for (ovu::Screen* s : ownedWindows()) s->retranslate();
}

void DesignScreen::reloadTheme() {
    // The layout is loaded a second time only as a source of fresh styles. The live widgets stay
    // in place, and the loaded ones last until this method returns.
    ovu::Module module("ui//design_screen.json");
    module.themeName = settings ? settings->theme : "light";
    // Tested before anything is restyled, so a failed load leaves the whole old look instead of a
    // mixture.
    if (!module.reloadStyles() || module.collected.empty()) {
        logError("Cannot reload the main window's styles");
        return;
    }
    // Styles go over by id (containers pass them on to their named children), so widgets that
    // an earlier module load made keep their own styles whatever order the loads ran in.
    std::map<std::string, ovu::Widget*> byId;
    // The map holds plain pointers into the module's widgets, so the module must live as long as
    // the map is used. If an id occurs twice, the later widget counts.
    for (const auto& w : module.collected)
        if (w && !w->id.empty()) byId[w->id] = w.get();
    auto restyle = [&](const std::string& id) {
        auto live = namedWidgets.find(id);
        auto fresh = byId.find(id);
        // An id known to only one side is skipped, so the helper can be called with names that
        // this layout does not have.
        if (live == namedWidgets.end() || !live->second || fresh == byId.end()) return;
        live->second->copyStyle(fresh->second);
    };
    for (const auto& [id, w] : namedWidgets) restyle(id);
    // Clones (a dialog's body, a list's rows, a form's fields) have no id: each follows the
    // template it was made from, in every window.
    std::vector<ovu::Screen*> windows = ownedWindows();
    // ownedWindows leaves this screen out, but its own clones need restyling too.
    windows.insert(windows.begin(), this);
    auto followTemplate = [&](ovu::Widget* w) {
        // A widget with an id was handled by restyle, and one without a template has nothing to
        // follow.
        if (!w->id.empty() || w->styleTemplate.empty()) return;
        if (auto fresh = byId.find(w->styleTemplate); fresh != byId.end()) w->copyStyle(fresh->second);
    };
    for (ovu::Screen* s : windows) ovu::forEachDescendant(s, followTemplate);
    // A look kept outside the tree (a toggle's released look) is put back on its widget by the
    // state loop below: it follows its templates first.
    if (dynamicToolbar)
        if (ovu::Widget* look = dynamicToolbar->boldNormalLook.get()) {
            followTemplate(look);
            ovu::forEachDescendant(look, followTemplate);
        }
    // Styled by id once more after the template pass, so that their own styles come last here.
    for (const char* id : {"dynamicToolbarEditDropDownOverlay", "dynamicToolbarTextWidgetsDropDownOverlay"}) restyle(id);
    // Updating the selection lets the document's views react to the new styles; the widgets named
    // next are then restyled by id, after that update.
    if (commands_) document().onSelectionChanged();
    for (const char* id : {"scaleMode", "standardMode", "objectTabBarContainer"}) restyle(id);
    // The colour values come from the freshly loaded module, so they belong to the same theme as
    // the styles above.
    applyThemeColours(module.maps.themeValues);
    // Clones made before the switch (printer cards, toasts up) follow their templates.
    if (auto* printers = printing::PrintPanelsManager::instance()->printerInfoList) printers->followTheme();
    if (notificationManager) notificationManager->followTheme();
    // Every window, open or kept closed for its next opening, follows: its frame and caption bar
    // from their templates, a widget in a state (a selected row or tab, a disabled button) from
    // its state's template, a drop-down's copy of its chosen row from the rows.
    for (ovu::Screen* s : windows) {
        // Frames take their look from the named widgets, so this has to come after those were
        // restyled.
        if (auto* w = dynamic_cast<OWindow*>(s)) w->followTheme(namedWidgets);
        ovu::forEachDescendant(s, [](ovu::Widget* w) {
            // The template pass gave widgets their normal look. Applying the state's template
            // afterwards brings back that of a selected row or a disabled button.
            if (w->templateSet()) w->applyStateTemplate();
            // Lists and drop-downs follow after their own state has been applied, as the last
            // styling step for each widget.
            if (auto* d = dynamic_cast<ovu::DropDown*>(w)) d->followTemplates();
            if (auto* l = dynamic_cast<ovu::SelectionList*>(w)) l->followTemplates();
        });
        // The switch comes from another window (Preferences): each is laid out again in the
        // new look, not only the window that is current.
        s->setNeedsLayout();
    }
    requestLayout();
}

void DesignScreen::setUnits(const std::string& units) {
    if (dynamicToolbar) dynamicToolbar->setUnits(units);
    if (commands_) document().notifySelection(0);
    preferencesDialog->setUnits(units);
    // The choice is stored in the settings object only; this method does not write the settings to
    // disk.
    if (settings) settings->units = units;
}

// Returns true only when the choice differs from the earlier one and has been saved; missing
// settings or an unchanged choice give false.
bool DesignScreen::applyUsageStatisticsChoice(ovu::MultiStateButton& button) {
    if (!settings) return false;
    // Button state 1 is stored as 1 and any other state as 2.
    settings->pip = button.getState() == 1 ? 1 : 2;
    if (!settings->pipChanged()) return false;
    settings->saveCommonSettings();
    // During the startup sequence the new choice is saved without the message about a restart.
    if (inStartupSequence) return true;
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return true;
    std::string text = ui->translations().translate("restartRequiredMessage");
    // The search resumes behind the inserted title, so a title that itself contains "%1" is not
    // expanded again and the loop ends.
    for (size_t p = 0; (p = text.find("%1", p)) != std::string::npos; p += title().size()) text.replace(p, 2, title());
    ui->makeScreenCurrent(this);
    ui->showMessageBox(0x30, text, title().c_str());
    return true;
}

void DesignScreen::closeTopOverlay(ovu::Event* e) {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pop();
    // Marking the event as consumed tells the dispatcher that it has been dealt with. The event
    // may be null when the overlay is closed from code.
    if (e) e->status = ovu::kConsumed;
}

void DesignScreen::clearPrinterByName(const std::string& key) {
    // A name without a printer record is ignored.
    if (auto record = printers_->getPrinter(key)) printers_->clearPrinter(*record);
}

void DesignScreen::updateCheckStep(int64_t now) {
    // Missing settings give an interval of 0, which turns the check off.
    const int64_t interval = settings ? settings->updateCheckInterval : 0;
    const int64_t last = settings ? settings->lastVersionCheck : 0;
    // Times are in seconds and the interval is in days, so an interval of 7 makes a check due
    // after more than 604800 seconds.
    constexpr int64_t kDay = 86400;
    // Without a service address there is nothing to check and nothing to tell.
    const bool service = updateDialog && updateDialog->checker && updateDialog->checker->hasService();
    // The second time test covers a clock that was set back: a last check more than one day in the
    // future would otherwise hold off new checks until that date had passed.
    if (interval > 0 && service && (now - last > interval * kDay || last - now > kDay)) {
        showScreen(updateDialog);
        updateDialog->start(true);
    } else {
        // With no check due, startup goes on at once. In the other branch the update dialog is
        // shown and this method does not start the sequence.
        runStartupSequence();
    }
}
