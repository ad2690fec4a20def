/*
 * Builds the main window from its JSON layout, connects its menus, tool bars, canvas, side panel
 * and dialogs, and answers the calls those parts make back. init fixes the order: widget classes
 * are registered before the layout loads, menus and widgets are found before they are attached,
 * and the start document is opened once the canvas is attached. Parts found by name may be null
 * when the layout lacks them, so the methods test them before use. PreviewHost carries the
 * printing code's questions to the screen, and the file-local event functions get the screen back
 * from userData.
 */
#include "screens/design_screen.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/app_settings.h"
#include "app/core/file_system.h"
#include "app/core/one_line_text.h"
#include "app/core/path.h"
#include "app/core/temporary_files.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "import2d/artwork_import.h"
#include "model/mesh.h"
#include "ovu/events.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/menu_popup.h"
#include "ovu/screen_stack.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/drawers.h"
#include "ovu/widgets/menu_openers.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/windows.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "platform/shell_open.h"
#include "printing/gcode_file_copier.h"
#include "printing/add_custom_printer.h"
#include "printing/gcode_preview.h"
#include "printing/multi_print_panel.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel_host.h"
#include "printing/print_settings.h"
#include "printing/print_settings_find.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing/printer_windows.h"
#include "outlines/text/text_font_manager.h"
#include "outlines/text_cloud/font_installer.h"
#include "screens/about_dialog.h"
#include "screens/design_cloud_host.h"
#include "screens/developer_window.h"
#include "screens/font_chooser.h"
#include "screens/pop_out_icon.h"
#include "screens/editor_import_target.h"
#include "screens/dynamic_toolbar.h"
#include "screens/import_wizards.h"
#include "screens/library_explorer.h"
#include "screens/snap_kit_viewer.h"
#include "screens/translated_text.h"
#include "view/canvas.h"
#include "view/canvas_menu.h"
#include "view/orientation_cube.h"
#include "view/scene_editor.h"

// Kept as a pointer so that another opener can be put in its place. openConfiguredAddress calls it
// without a null test and ignores its result, so it must stay set.
int (*webPageOpener)(const std::string& address) = &openWithShell;

// An empty address opens nothing and is logged once per setting name for the life of the process:
// two clicks on a link with no "siteUrl" write one line, and a later try with no "storeUrl" writes
// its own.
void openConfiguredAddress(const char* setting, const std::string& address) {
    if (address.empty()) {
        static std::vector<std::string> logged;
        if (std::find(logged.begin(), logged.end(), setting) == logged.end()) {
            logged.emplace_back(setting);
            logInfo("No web address is configured for %s (cloud.json)", setting);
        }
        return;
    }
    webPageOpener(address);
}

namespace {

constexpr uint32_t kBackground = 0xFFF6F4F3;  // the light theme's window background (0xAABBGGRR)

// Each widget class gets its own function with the same signature, so the table below can hold
// plain function pointers and a factory object is made only when registration asks for it.
template <class T>
std::unique_ptr<ovu::WidgetFactory> factory() {
    return std::make_unique<ovu::DefaultWidgetFactory<T>>();
}

// The application's widget classes in their registration order.
struct Registration {
    const char* name;
    std::unique_ptr<ovu::WidgetFactory> (*make)();
};
// Each row ties a type name to the class built for it. registerWidgetClasses walks the rows from
// top to bottom, so this order is also the order of the names in registered_.
const Registration kRegistrations[] = {
    {"MultiPrintPanel", &factory<printing::MultiPrintPanel>},
    {"PrintBedLayoutPanel", &factory<printing::PrintBedLayoutPanel>},
    {"PrintBedButton", &factory<printing::PrintBedButton>},
    {"ObjectTabBar", &factory<ObjectTabBar>},
    {"TopToolbar", &factory<TopToolbar>},
    {"LeftToolbar", &factory<LeftToolbar>},
    {"DynamicToolbar", &factory<DynamicToolbar>},
    {"LibraryExplorer", &factory<LibraryExplorer>},
    {"NavigationBar", &factory<NavigationBar>},
    {"FileExplorer", &factory<FileExplorer>},
    {"LoadingModelDialog", &factory<LoadingModelDialog>},
    {"SlicingBarDialog", &factory<SlicingBarDialog>},
    {"AdvancedPrintSettings", &factory<printing::AdvancedPrintSettings>},
    {"DeveloperWindow", &factory<DeveloperWindow>},
    {"EULADialog", &factory<EULADialog>},
    {"AboutDialog", &factory<AboutDialog>},
    {"CloudLoginPanel", &factory<CloudLoginPanel>},
    {"CloudProgressPanel", &factory<CloudProgressPanel>},
    {"CloudLibraryPanel", &factory<CloudLibraryPanel>},
    {"CloudDataView", &factory<CloudDataView>},
    {"CloudSaveDialog", &factory<CloudSaveDialog>},
    {"FilamentColourPicker", &factory<FilamentColourPicker>},
    {"AnimatedGCODEPreviewControls", &factory<printing::AnimatedGCODEPreviewControls>},
    {"DraggableProgressBar", &factory<DraggableProgressBar>},
    {"SnapKitViewer", &factory<SnapKitViewer>},
    {"OrientationCube", &factory<OrientationCube>},
    {"TextEditDialog", &factory<TextEditDialog>},
    {"FontName", &factory<FontName>},
    {"FontNameList", &factory<ovu::FontNameList>},
    {"PrinterInfoList", &factory<printing::PrinterInfoList>},
    {"PrinterWidget", &factory<printing::PrinterWidget>},
    {"CloudPropertiesDialog", &factory<CloudPropertiesDialog>},
    {"KVQNotification", &factory<KVQNotification>},
    {"KVQPrintNotification", &factory<KVQPrintNotification>},
    {"OWindow", &factory<OWindow>},
    {"StartupSlideShow", &factory<StartupSlideShow>},
    {"ChangeFilamentSlideShow", &factory<printing::ChangeFilamentSlideShow>},
    {"PrinterDrawerBar", &factory<printing::PrinterDrawerBar>},
};

// The handler is a template argument, so each menu method gets its own plain function that fits a
// callback slot without any captured state. The userData must be the DesignScreen, which is what
// findMenus passes. An event without an originating item is ignored.
template <void (DesignScreen::*Handler)(ovu::PopupMenuItem&)>
void onMenu(ovu::MenuEvent* e) {
    if (e->origin) (static_cast<DesignScreen*>(e->userData)->*Handler)(*e->origin);
}

// An opening menu has no chosen item to pass on, so these handlers take no argument and the
// event's origin is not looked at.
template <void (DesignScreen::*Handler)()>
void onMenuOpening(ovu::MenuEvent* e) {
    (static_cast<DesignScreen*>(e->userData)->*Handler)();
}

// Takes whatever overlay is on top of the stack, without checking which one. It therefore belongs
// on buttons of dialogs that are themselves shown with pushOverlay, as the two error dialogs are.
void popOverlay(ovu::Event* e) {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pop();
    e->status = ovu::kConsumed;
}

void onNoModelsOk(ovu::Event* e) {
    popOverlay(e);
    static_cast<DesignScreen*>(e->userData)->showDesignView();
}

void onSnapKitInfoClose(ovu::Event* e) {
    auto* s = static_cast<DesignScreen*>(e->userData);
    // Setting the visibility only marks the widget; the layout request that follows lets the rest
    // of the window take up its space.
    if (s->snapKitInfo) s->snapKitInfo->visibility = ovu::Collapsed;
    s->requestLayout();
}

void onCloseRequest(ovu::Event* e) {
    auto* s = static_cast<DesignScreen*>(e->userData);
    // A refusal has to mark the event both ways, default prevented and consumed. When quitting is
    // agreed the event is left untouched and the close goes on.
    if (!s->quitProgram()) {
        e->defaultPrevented = true;
        e->status = ovu::kConsumed;
    }
}

void onFileDrop(ovu::Event* e) {
    // The handler gets the base event type, so the cast is what reaches the file list and the drop
    // position; an event of another class is ignored.
    auto* drop = dynamic_cast<ovu::FileDropEvent*>(e);
    if (drop) static_cast<DesignScreen*>(e->userData)->onFilesDropped(drop->files, drop->x, drop->y);
}

void onTextEditOk(ovu::Event* e) {
    auto* s = static_cast<DesignScreen*>(e->userData);
    auto* dialog = dynamic_cast<TextEditDialog*>(s->textEditDialog.get());
    // The text goes to the editor that is current when OK is pressed, which is looked up now and
    // not remembered from when the dialog opened.
    if (dialog && s->canvas && s->canvas->currentEditor()) s->canvas->currentEditor()->setSelectedText(dialog->getText());
}

void onMouseHelp(ovu::Event* e) {
    auto* s = static_cast<DesignScreen*>(e->userData);
    // The same widget is used in two roles: as the slide show, to start it, and as a Screen, to be
    // handed to the UI manager as a window. The second needs the shared pointer, hence the
    // separate cast.
    if (auto* slides = dynamic_cast<StartupSlideShow*>(s->startupSlideShow.get())) slides->show(true);
    if (auto screen = std::dynamic_pointer_cast<ovu::Screen>(s->startupSlideShow))
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(screen);
}

void onPipInfoLink(ovu::Event* e) { static_cast<DesignScreen*>(e->userData)->openImprovementProgramPage(); }

// The G-code preview's, the print panels' and the printing windows' questions, answered by the
// design screen.
class PreviewHost : public printing::PrintPanelHost {
public:
    // The screen creates this host in its constructor and keeps it in previewHost_, so the
    // reference stays good for as long as the screen holds the host.
    explicit PreviewHost(DesignScreen& s) : screen(s) {}
    // Fills the four places in the order grid, division, rim, brim. Without a canvas all four
    // become opaque black, so the caller never reads unset values.
    void canvasGridColours(uint32_t out[4]) const override {
        const PLXRcanvas* c = screen.canvas;
        out[0] = c ? c->gridColour : 0xff000000u;
        out[1] = c ? c->gridDivColour : 0xff000000u;
        out[2] = c ? c->gridRimColour : 0xff000000u;
        out[3] = c ? c->gridBrimColour : 0xff000000u;
    }
    float getPrintPanelBedClearance() const override { return screen.getPrintPanelBedClearance(screen.canvas); }
    printing::GCODEModelsWidget* gcodePreviewWidget() override {
        // Gives null when the layout's widget is absent or of another class, so callers have to
        // test the answer. The slicing bar below is looked up the same way.
        return dynamic_cast<printing::GCODEModelsWidget*>(screen.gcodePreviewWidget);
    }
    std::string localFolder() const override { return screen.localDataFolder(); }
    const ovu::NamedWidgets& namedWidgets() const override { return screen.namedWidgets; }
    ovu::Screen* ownerScreen() override { return &screen; }
    printing::PrinterManager* printerManager() override { return &screen.printerManager(); }
    void showManualPrinterControls(const std::string& name, ovu::Screen* parent) override {
        screen.showManualPrinterControls(name, parent);
    }
    NotificationManager* notificationManager() override { return screen.notificationManager.get(); }
    SlicingBarDialog* slicingBar() override { return dynamic_cast<SlicingBarDialog*>(screen.slicingBarDialog.get()); }
    printing::AdvancedPrintSettings* advancedPrintSettings() override { return screen.advancedPrintSettings.get(); }
    void addToMainScreen(const std::shared_ptr<ovu::Widget>& w) override { screen.addToMainScreen(w); }
    void requestRelayout() override { screen.requestLayout(); }
    void showAdvancedPrintSettings() override { screen.showAdvancedPrintSettings(); }
    void showPrinterPreferences() override { screen.showPrinterPreferences(); }
    void showCalibrationSlideShow(const std::string& name) override { screen.showCalibrationSlideShow(name); }
    void showChangeFilamentSlideShow(const std::string& name) override { screen.showChangeFilamentSlideShow(name); }
    void refreshManualControls() override {
        if (screen.manualPrinterControls) screen.manualPrinterControls->refreshStatus();
    }
    void showDesignView() override { screen.showDesignView(); }
    void createBedGrid(bool round, const Vec3& origin, const Vec3& size) override {
        if (screen.canvas) screen.canvas->createBedGrid(round ? 0 : 1, origin, size);  // kind 0 is a round bed
    }
    void exportGcodeFile(const std::string& gcodePath) override { screen.exportGcodeFile(gcodePath); }
    DesignScreen& screen;
};


}  // namespace

// ---------------------------------------------------------------- construction

DesignScreen::DesignScreen(CloudService* cloud, AppSettings* s)
    : printers_(std::make_unique<printing::PrinterManager>()) {
    cloudService = cloud;
    settings = s;
    // These windows are made here and not taken from the layout. That is why attachAll can use
    // them without a null test, while the parts found by name are tested first.
    advancedPrintSettings = std::make_shared<printing::AdvancedPrintSettings>();
    developerWindow = std::make_shared<DeveloperWindow>();
    recoveredDocumentsWindow = std::make_shared<RecoveredDocumentsWindow>();
    plenaraImportWizard = std::make_shared<PlenaraFileImportWizard>();
    lithophaneImportWizard = std::make_shared<LithophaneImportWizard>();
    updateDialog = std::make_shared<UpdateDialog>(s);
    preferencesDialog = std::make_shared<PreferencesDialog>(s);
    calibrationSlideShow = std::make_shared<printing::CalibrationSlideShow>();
    manualPrinterControls = std::make_shared<printing::ManualPrinterControls>();
    addCustomPrinter = std::make_shared<printing::AddCustomPrinter>();
    for (const char* c : {"DeveloperWindow", "RecoveredDocumentsWindow", "PlenaraFileImportWizard",
                          "LithophaneImportWizard", "UpdateDialog", "PreferencesDialog"})
        recordStandIn(std::string(c) + " constructed");
    fontQuery.system = true;
    gravity = ovu::Center;
    alignment = ovu::Center;
    // The light colour serves as a default; applyThemeColours replaces it when the loaded theme
    // has a usable "bg" value.
    backgroundColour = kBackground;
    setWindowTitleText("Korvanelle 3D");
    icon = "images/appIcon@2x.png";
    const std::string local = appDataFolder(true);
    // With no data folder the result is a relative path. Its first character is then not '/',
    // which makeFolders takes to mean that there is nowhere to write.
    localDataFolder_ = local.empty() ? std::string("Dravenholt/Korvanelle 3D") : local + "/Dravenholt/Korvanelle 3D";
    previewHost_ = std::make_unique<PreviewHost>(*this);
    makeFontManager();
}

DesignScreen::~DesignScreen() {
    // The edit menu, the file copier and the print panels manager are shared by the process and
    // hold pointers into this screen, so they must let go before it is destroyed. The flag keeps a
    // screen that never set the edit menu from clearing it.
    if (editTextMenuSet_) ovu::useEditTextMenu(nullptr);
    if (auto copier = printing::GCODEFileCopier::instance(); copier && copier->screen == previewHost_.get())
        copier->setScreen(nullptr);
    // The panels go with this screen's widgets.
    auto panels = printing::PrintPanelsManager::instance();
    // Only a manager still tied to this screen's own host is reset; if another host has taken over
    // since, its panels are left alone.
    if (panels->screen == previewHost_.get()) {
        panels->setCurrentPanel(nullptr);
        panels->screen = nullptr;
        panels->multiPrintPanel = nullptr;
        panels->printerInfoList = nullptr;
    }
}

void DesignScreen::createWindow() {
    // Makes a repeated call harmless: the existing window, its size and its menu stay as they are.
    if (hasNativeWindow()) return;
    auto it = menus.find("mainMenu");
    if (it != menus.end()) setWindowMenu(it->second);
    mainMenu = windowMenu().get();
    // These values serve when the display cannot be asked for its size.
    int w = 1920, h = 1080;
    if (!ovu::nativeWindowFactory().displayMode(w, h)) logInfo("Display size unknown; the main window assumes 1920x1080");
    // The window's size lies halfway between the display's and 800x600. On a 1920x1080 display the
    // width is (1920 + 800) / 2 = 1360 and the height (1080 + 600) / 2 = 840.
    setWindowWidth((static_cast<float>(w) + 800.f) / 2.f, ovu::UnitPx);
    setWindowHeight((static_cast<float>(h) + 600.f) / 2.f, ovu::UnitPx);
    // The window starts hidden and nothing in this method shows it; init calls this before the
    // widgets have been placed.
    createNativeWindow(ovu::kWindowOpenGL | ovu::kWindowHidden | ovu::kWindowResizable);
    if (window()) window()->setMinimumSize(kMinimumWidth, kMinimumHeight);
}

// Looks a part up by id and returns null when the layout has none or holds an empty pointer under
// that name. Each absent id is logged once per screen, however often it is asked for, so callers
// need not log it again.
std::shared_ptr<ovu::Widget> DesignScreen::widget(const std::string& id) {
    auto it = namedWidgets.find(id);
    if (it != namedWidgets.end() && it->second) return it->second;
    if (std::find(loggedMissing_.begin(), loggedMissing_.end(), id) == loggedMissing_.end()) {
        loggedMissing_.push_back(id);
        logError("The main window's layout has no \"%s\"", id.c_str());
    }
    return nullptr;
}

ovu::PopupMenu* DesignScreen::submenu(ovu::PopupMenu* parentMenu, const std::string& name) {
    auto item = parentMenu ? parentMenu->findItem(name) : nullptr;
    auto* menu = dynamic_cast<ovu::PopupMenu*>(item.get());
    // Called only for its log-once message, and the result is dropped. A null parent also ends up
    // here, so without a "File" menu both "menu File" and "menu OpenRecent" are logged.
    if (!menu) widget("menu " + name);  // logs once
    return menu;
}

void DesignScreen::addToMainScreen(const std::shared_ptr<ovu::Widget>& w) {
    if (mainScreen && w) mainScreen->addChild(w);
}

// ---------------------------------------------------------------- init

ovu::NamedWidgets DesignScreen::init(ovu::ModuleCache& cache, const std::string& documentPath,
                                     const std::string* importHint) {
    // Has to come before the layout is loaded, because the layout's type names are turned into
    // widgets through this registry.
    registerWidgetClasses();
    printers_->tick();
    makeFolders();

    ovu::Module module("ui//design_screen.json");
    module.themeName = settings ? settings->theme : "light";
    // A failed load is logged and init goes on with whatever widgets there are; the null tests
    // further down are what carry the window through that.
    if (!module.load(cache, &namedWidgets)) logError("Cannot load the main window's layout");
    menus = module.maps.menus;
    // Needs the loaded widgets, since it also looks up the orientation cube to choose its faces.
    applyThemeColours(module.maps.themeValues);

    // Comes after the menus are stored, because it takes "mainMenu" from them.
    createWindow();
    // Read again because createWindow returns early when the window already exists and then leaves
    // mainMenu unset by this call.
    mainMenu = windowMenu().get();
    if (auto edit = menus.find("editTextMenu"); edit != menus.end()) {
        ovu::useEditTextMenu(edit->second);
        editTextMenuSet_ = true;
    }
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        if (auto tip = namedWidgets.find("toolTip"); tip != namedWidgets.end()) ui->setToolTipWidget(tip->second);

    // The next four calls build on each other: menus, then widgets put into their containers, then
    // dialogs looked up, then everything attached. attachAll reads the pointers the earlier ones
    // fill.
    findMenus();
    placeLayoutWidgets();
    findDialogs();
    attachAll();
    // Commands handed over through setDocumentCommands before init are kept; otherwise the
    // canvas's own are made, which needs the canvas found above.
    if (!commands_) commands_ = std::make_unique<CanvasDocumentCommands>(canvas);
    // Opens into the tab the canvas already has, so the canvas and the tab bar must be attached by
    // now.
    openCommandLineDocument(documentPath, importHint);
    // The canvas asked while its first tab was attached, before the menus could follow it.
    syncViewControls();
    bindDialogs();
    fillRecentFiles();
    notificationManager = std::make_unique<NotificationManager>(this);
    // Tab reads the window as a person does: the bars along the top, the tools on the left, the
    // 3D view and what floats on it, then the side panel.
    keyboardOrder.clear();
    for (const char* id : {"topToolbar", "objectTabBarContainer", "dynamicToolbar", "leftToolbar", "canvas",
                           "orientationCube", "mouseControlsHelpMenu"})
        if (auto it = namedWidgets.find(id); it != namedWidgets.end()) keyboardOrder.push_back(it->second);
    // The caller gets its own copy of the map, while the shared pointers in it refer to the same
    // widgets.
    return namedWidgets;
}

void DesignScreen::registerWidgetClasses() {
    // The registry is process-wide and keeps a name's first factory: once per process is enough.
    static bool registered = false;
    // The list of names belongs to this screen and is filled again each time, even when the
    // factories were registered earlier by another screen.
    registered_.clear();
    for (const auto& r : kRegistrations) {
        if (!registered) ovu::registerFactory(r.name, r.make());
        registered_.emplace_back(r.name);
    }
    registered = true;
}

void DesignScreen::makeFolders() {
    // Nothing here may end the program: a folder that cannot be made is logged, and the
    // features that write there report their own failures.
    if (localDataFolder_.empty() || localDataFolder_[0] != '/') {
        logError("No local data folder; autosaves and G-code copies are not kept");
        // Leaving here also skips the last line of this method, so the G-code file copier is not
        // joined to this screen.
        return;
    }
    try {
        createDirectoryTree(localDataFolder_.c_str());
        const path gcode = path(localDataFolder_) / path("temp gcode files");
        const path autosaves = path(localDataFolder_) / path("autosaves");
        if (!gcode.mkdirp() || !autosaves.mkdirp()) logError("Cannot create the folders in %s", localDataFolder_.c_str());
        // Saves cut short by a kill leave their temporary files behind; nothing else ever lists them.
        removeStaleTemporaryFiles(localDataFolder_);
        removeStaleTemporaryFiles(autosaves.toString('/'));
        TemporaryFileRemover::instance()->add(gcode.toString('/'));
    } catch (const std::exception& e) {
        logError("Cannot create the local data folders: %s", e.what());
    }
    // Stands outside the try block, so the copier is joined even when creating the folders failed.
    printing::GCODEFileCopier::instance()->setScreen(previewHost_.get());
}

void DesignScreen::findMenus() {
    // Parents are looked up before their children: each result is the starting point for the
    // submenus below it, and a null one simply makes those null too.
    fileMenu = submenu(mainMenu, "File");
    openRecentMenu = submenu(fileMenu, "OpenRecent");
    // The placeholder entry is kept so that fillRecentFiles can hide it once there are real
    // entries.
    if (openRecentMenu) emptyListItem = openRecentMenu->findItem("emptyList");
    helpMenu = submenu(mainMenu, "Help");
    viewMenu = submenu(mainMenu, "View");
    viewingAngleMenu = submenu(viewMenu, "ViewingAngle");
    zoomMenu = submenu(viewMenu, "Zoom");
    editMenu = submenu(mainMenu, "Edit");
    objectMenu = submenu(mainMenu, "Object");
    flipMenu = submenu(objectMenu, "Flip");
    mirrorMenu = submenu(objectMenu, "Mirror");
    alignMenu = submenu(objectMenu, "Align");
    using ovu::code::Activate;
    using ovu::code::WillOpen;
    // Passes this screen as the userData that onMenu and onMenuOpening cast back, so the pointer
    // type must not change here alone. Menus the layout lacks are skipped.
    auto bind = [this](ovu::PopupMenu* m, int32_t code, ovu::MenuHandlerFn fn) {
        if (m) m->addHandler(code, fn, this);
    };
    bind(fileMenu, Activate, &onMenu<&DesignScreen::onFileMenu>);
    bind(fileMenu, WillOpen, &onMenuOpening<&DesignScreen::enableFileItems>);
    bind(editMenu, Activate, &onMenu<&DesignScreen::onEditMenu>);
    bind(editMenu, WillOpen, &onMenuOpening<&DesignScreen::enableEditItems>);
    bind(viewMenu, Activate, &onMenu<&DesignScreen::onViewMenu>);
    bind(viewMenu, WillOpen, &onMenuOpening<&DesignScreen::enableViewItems>);
    bind(objectMenu, Activate, &onMenu<&DesignScreen::onObjectMenu>);
    bind(objectMenu, WillOpen, &onMenuOpening<&DesignScreen::enableObjectItems>);
    bind(helpMenu, Activate, &onMenu<&DesignScreen::onHelpMenu>);
    bind(openRecentMenu, Activate, &onMenu<&DesignScreen::onRecentFile>);
    bind(viewingAngleMenu, Activate, &onMenu<&DesignScreen::onViewingAngleMenu>);
    bind(zoomMenu, Activate, &onMenu<&DesignScreen::onZoomMenu>);
    bind(flipMenu, Activate, &onMenu<&DesignScreen::onFlipMenu>);
    bind(mirrorMenu, Activate, &onMenu<&DesignScreen::onMirrorMenu>);
    bind(alignMenu, Activate, &onMenu<&DesignScreen::onAlignMenu>);
}

void DesignScreen::placeLayoutWidgets() {
    fullScreen_ = std::dynamic_pointer_cast<ovu::Container>(widget("fullScreen"));
    mainScreen = std::dynamic_pointer_cast<ovu::Container>(widget("mainScreen"));
    leftMainScreen_ = std::dynamic_pointer_cast<ovu::Container>(widget("leftMainScreen"));
    // The layout defines these widgets on their own; the code puts them into their containers.
    // Either side may be absent, and then nothing is added.
    auto addTo = [](const std::shared_ptr<ovu::Container>& c, const std::shared_ptr<ovu::Widget>& w) {
        if (c && w) c->addChild(w);
    };
    // Raw pointers like this one rely on namedWidgets to keep the widget alive, so an entry must
    // not be dropped from that map while the screen is in use.
    gcodePreviewWidget = widget("GCODEpreviewWidget").get();
    auto top = widget("topToolbar");
    topToolbar = dynamic_cast<TopToolbar*>(top.get());
    addTo(fullScreen_, top);
    objectTabBar = typed<ObjectTabBar>("objectTabBar");
    auto library = widget("libraryExplorer");
    libraryExplorer = dynamic_cast<LibraryExplorer*>(library.get());
    addTo(mainScreen, library);
    // Goes into the container ahead of the tool bars, tabs and cube that float over the 3D view.
    // The canvas clears the whole window as it draws, so they have to be drawn after it.
    addTo(leftMainScreen_, widget("canvas"));
    auto pages = widget("printBedLayoutPanelPagesContainer");
    printBedLayoutPages = pages.get();
    addTo(leftMainScreen_, pages);
    printBedLayoutPanel = widget("printBedLayoutPanel").get();
    printPreviewEditModelButton = widget("printPreviewEditModelButton");
    addToMainScreen(printPreviewEditModelButton);
    // Starts out collapsed, since the window opens on the design and not on a print preview.
    if (printPreviewEditModelButton) printPreviewEditModelButton->visibility = ovu::Collapsed;
    auto dynamic = widget("dynamicToolbar");
    dynamicToolbar = dynamic_cast<DynamicToolbar*>(dynamic.get());
    auto tabs = widget("objectTabBarContainer");
    objectTabBarContainer = tabs.get();
    auto left = widget("leftToolbar");
    leftToolbar = dynamic_cast<LeftToolbar*>(left.get());
    addTo(leftMainScreen_, dynamic);
    addTo(leftMainScreen_, tabs);
    addTo(leftMainScreen_, left);
    mouseControlsHelpMenu = widget("mouseControlsHelpMenu");
    mouseControlsHelpButton = widget("mouseControlsHelpButton");
    addTo(leftMainScreen_, mouseControlsHelpMenu);
    addTo(leftMainScreen_, widget("orientationCube"));
    addTo(leftMainScreen_, widget("expandLibraryExplorerButton"));
    panelsToolbar = widget("panelsToolbar").get();
    noModelsInSceneDialog = widget("noModelsInSceneDialog");
    noModelsInSceneOkButton = widget("noModelsInSceneDialogOKButton");
    if (noModelsInSceneOkButton) noModelsInSceneOkButton->handlers().add(ovu::code::Release, &onNoModelsOk, this);
    canvas = typed<PLXRcanvas>("canvas");
    orientationCube_ = typed<OrientationCube>("orientationCube");
    snapKitInfo = widget("snapKitInfo").get();
    snapKitInfoClose = widget("snapKitInfoClose").get();
    expandLibraryExplorerButton = widget("expandLibraryExplorerButton").get();
    if (fullScreen_) addChild(fullScreen_);
    // The canvas clears the whole window when it draws: the drawn menu bar moves after it.
    if (auto bar = menuBar()) addChild(bar);
}

// Only looks the dialogs up. attachAll and bindDialogs connect them afterwards and treat a null
// here as a dialog that is not there.
void DesignScreen::findDialogs() {
    aboutDialog = std::dynamic_pointer_cast<AboutDialog>(widget("aboutDialog"));
    kvqDialogCnt = widget("kvqDialogCnt");
    pipOptOutDialog = widget("pipOptOutDialogExt");
    startupSlideShow = widget("startupSlideShow");
    changeFilamentSlideShow = std::dynamic_pointer_cast<printing::ChangeFilamentSlideShow>(widget("changeFilamentDialog"));
    loadingModelDialog = widget("loadingModelDialog");
    slicingBarDialog = widget("slicingBarDialog");
    cloudSaveDialog = widget("cloudSaveDialog");
    textEditDialog = widget("textEditDialog");
}

void DesignScreen::attachAll() {
    // The listener is set and the bar attached before the canvas is, because the canvas gets its
    // first tab while it is being attached and the bar has to hear of it.
    if (canvas && objectTabBar) {
        ObjectTabBar* bar = objectTabBar;
        canvas->setTabListener([bar](int16_t tab) { bar->onTabAdded(static_cast<uint16_t>(tab)); });
    }
    if (objectTabBar) objectTabBar->attach(this);
    if (leftToolbar) leftToolbar->attach(this);
    if (canvas) {
        canvas->attach(this);
        canvas->onAutosaveFailed = [this] { warn(translatedText("msgAutosaveFailed")); };
        recordStandIn("PLXRcanvas attach");
    }
    if (libraryExplorer) libraryExplorer->attach(this);
    // Follows the library explorer's attach, which places the three cloud pages, and asks that
    // explorer for its kit viewer. Null means the panels are attached now and a listener may come
    // later.
    attachCloud(nullptr);
    // The printing windows are given the preview host and not the screen, so they reach it only
    // through the PrintPanelHost interface.
    advancedPrintSettings->attach(previewHost_.get());
    developerWindow->attach(this);
    recordStandIn("DeveloperWindow attach");
    recoveredDocumentsWindow->attach(this);
    recordStandIn("RecoveredDocumentsWindow attach");
    if (auto* preview = dynamic_cast<printing::GCODEModelsWidget*>(gcodePreviewWidget)) {
        preview->attach(previewHost_.get());
        recordStandIn("GCODEModelsWidget attach");
    }
    if (topToolbar) topToolbar->attach(this);
    preferencesDialog->attach(this);
    recordStandIn("PreferencesDialog attach");
    if (dynamicToolbar) dynamicToolbar->attach(this);
    if (orientationCube_) {
        orientationCube_->setOwner(this);
        recordStandIn("OrientationCube attach");
    }
    plenaraImportWizard->attach(this);
    lithophaneImportWizard->attach(this);
    if (auto* d = dynamic_cast<LoadingModelDialog*>(loadingModelDialog.get())) {
        d->attach(this);
        recordStandIn("LoadingModelDialog attach");
    }
    if (auto* d = dynamic_cast<SlicingBarDialog*>(slicingBarDialog.get())) {
        d->attach(this);
        recordStandIn("SlicingBarDialog attach");
    }
    if (auto* s = dynamic_cast<StartupSlideShow*>(startupSlideShow.get())) {
        s->attach(this);
        recordStandIn("StartupSlideShow attach");
    }
    calibrationSlideShow->attach(previewHost_.get());
    if (changeFilamentSlideShow) changeFilamentSlideShow->attach(previewHost_.get());
    manualPrinterControls->attach(previewHost_.get());
    addCustomPrinter->attach(previewHost_.get());
    if (auto* d = dynamic_cast<TextEditDialog*>(textEditDialog.get())) {
        d->attach(this);
        recordStandIn("TextEditDialog attach");
    }
    updateDialog->attach(this);
    recordStandIn("UpdateDialog attach");
}

// Opens the document the program was started with in the current tab and leaves its name in
// opened_, which stays empty when nothing was opened straight away. The hint can name the kind of
// file, and if it does it also replaces the path as the document's name.
void DesignScreen::openCommandLineDocument(const std::string& documentPath, const std::string* importHint) {
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    std::string docPath = documentPath;
    // A refused file is treated as if none had been given, so the start tab still gets its
    // ordinary label below.
    if (!docPath.empty() && (refuseSpecialFile(docPath) || refuseUnreadableFile(docPath))) docPath.clear();
    if (!docPath.empty()) {
        const DocumentKind hintKind = importHint ? documentKindFromFileName(*importHint) : kDocUnknown;
        const DocumentKind kind = documentKindFromFileName(docPath);
        bool ok = false;
        bool hintNamedKind = false;
        // A hint of a known kind outranks the path's own name. With the path "/tmp/x1" and a hint
        // such as "/home/me/part.stl", the content is read from the first, while the editor and
        // the tab are named after the second.
        if (hintKind != kDocUnknown) {
            ok = openWithKindHook ? openWithKindHook(docPath, hintKind, 8) : openWithKind(docPath, *importHint, 8);
            // Replaced only after opening, which still needs the real path.
            docPath = *importHint;
            hintNamedKind = true;
        } else if (importHint || kind == kDocPlenara || kind == kDocPlenara3) {
            // A hint that names no known file kind is read as a conversion type instead; without
            // any hint the function is given null.
            const int conversion = conversionTypeFromName(importHint ? importHint->c_str() : nullptr);
            bool reported = false;
            const std::string refusalKey = "CantOpenPlenaraFile";
            std::string notice, refusal;
            if (importPlenara) {
                reported = importPlenara(docPath, conversion, kind);
            } else if (editor) {
                // The target gathers what the import wants to say as text keys, which are turned
                // into translated messages once the import has returned.
                EditorImportTarget target(*editor);
                reported = importPlenaraFile(conversion, target, kind, docPath, editor->bedLimits(), true, false, false);
                if (!target.noticeKey.empty())
                    if (ovu::UIManager* ui = ovu::UIManager::instance())
                        notice = ui->translations().format1(target.noticeKey, target.noticeDetail);
                if (!target.refusalKey.empty())
                    if (ovu::UIManager* ui = ovu::UIManager::instance()) refusal = importRefusalText(target, ui->translations());
            }
            if (!reported)
                if (ovu::UIManager* ui = ovu::UIManager::instance())
                    ui->showMessageBox(
                        0x20,
                        SceneEditor::aboutFile(docPath, refusal.empty() ? ui->translations().format1(refusalKey, "")
                                                                        : refusal),
                        nullptr, this);
            // An import that went through can still leave something to tell. A refused one has
            // shown its own message above, so the two boxes do not both appear.
            if (reported && !notice.empty())
                if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->showMessageBox(0x20, notice, nullptr, this);
            // Whatever the import said, the document opened when the tab now holds a model.
            ok = editor && !editor->scene.models.empty();
        } else {
            ok = openWithKindHook ? openWithKindHook(docPath, kind, 0) : openWithKind(docPath, docPath, 0);
            // A wizard that took the file names the start tab after it only once its import
            // succeeds: a cancelled one leaves the tab as it was.
            for (ImportWizard* wizard : {static_cast<ImportWizard*>(plenaraImportWizard.get()),
                                         static_cast<ImportWizard*>(lithophaneImportWizard.get())})
                if (ok && editor && wizard && wizard->targetEditor == editor && wizard->isWindowShown()) {
                    // The closure takes its own copy of the path, because docPath is cleared below
                    // long before the wizard ends. The editor is captured as a plain pointer and
                    // must still exist when the import succeeds.
                    wizard->onImported = [this, editor, p = path(docPath)] {
                        path name = p;
                        editor->setKvqPath(name, false);
                        addTabForPath(name);
                    };
                    // Says that nothing is open yet: the naming step below is skipped, docPath is
                    // cleared, and the loop's own test of ok passes over the next wizard.
                    ok = false;
                }
        }
        if (ok && editor) {
            path p(docPath);
            editor->setKvqPath(p, hintNamedKind);
            addTabForPath(p);
        } else {
            docPath.clear();
        }
    }
    // Reached with no document, a refused one, a failed one or one still waiting in a wizard. In
    // each case the editor takes the label its tab already shows.
    if (docPath.empty() && editor) {
        const std::string label = objectTabBar ? objectTabBar->currentLabel() : std::string("Untitled");
        editor->setDocumentPath(path(label), 0);
    }
    opened_ = docPath;
}

void DesignScreen::bindDialogs() {
    // Fills the caller's members through references. The parts are expected as a "caption"
    // directly in the dialog and the button under "body" and then "buttons"; a break anywhere in
    // that chain leaves the button null.
    auto bindOk = [this](const char* dialogId, std::shared_ptr<ovu::Widget>& dialog, ovu::TextLabel*& caption,
                         std::shared_ptr<ovu::Widget>& ok, const char* okName) {
        dialog = widget(dialogId);
        auto* c = dynamic_cast<ovu::Container*>(dialog.get());
        caption = c ? c->findChildRaw<ovu::TextLabel>("caption") : nullptr;
        auto body = c ? std::dynamic_pointer_cast<ovu::Container>(c->getChild("body")) : nullptr;
        auto buttons = body ? std::dynamic_pointer_cast<ovu::Container>(body->getChild("buttons")) : nullptr;
        ok = buttons ? buttons->getChild(okName) : nullptr;
        // Logged only when the dialog itself exists, since widget has already logged an absent
        // dialog.
        if (dialog && !ok) ovu::logMissingPart(dialogId, okName);
        if (ok) ok->handlers().add(ovu::code::Click, &popOverlay, this);
    };
    bindOk("booleanError", booleanErrorDialog, booleanErrorCaption, booleanErrorOkButton, "BoolOKbutton");
    // Only this dialog's message changes with the case, in showNoBooleanError, so only its label
    // is kept.
    if (auto* c = dynamic_cast<ovu::Container*>(booleanErrorDialog.get()))
        if (auto* body = c->findChildRaw<ovu::Container>("body")) booleanErrorMessage = body->findChildRaw<ovu::TextLabel>("message");
    bindOk("printTooBigError", printTooBigDialog, printTooBigCaption, printTooBigOkButton, "printTooBigOKbutton");
    if (snapKitInfoClose) snapKitInfoClose->handlers().add(ovu::code::Press, &onSnapKitInfoClose, this);
    handlers().add(ovu::code::FileDrop, &onFileDrop, this);
    handlers().add(ovu::code::CloseRequest, &onCloseRequest, this);
    if (textEditDialog) textEditDialog->handlers().add(ovu::code::Activate, &onTextEditOk, this);
    if (mouseControlsHelpButton) mouseControlsHelpButton->handlers().add(ovu::code::Release, &onMouseHelp, this);

    pipOptOutCheckBox = widget("pipOptOutCheckBox").get();
    if (auto* box = dynamic_cast<ovu::Container*>(pipOptOutCheckBox))
        if (auto* label = box->findChildRaw<ovu::TextLabel>("label")) {
            std::string text = label->getText();
            // Every "%1" is replaced, and the search starts from the front each time. The loop
            // ends when none is left, so it relies on the title not containing "%1" itself.
            for (size_t p; (p = text.find("%1")) != std::string::npos;) text.replace(p, 2, title());
            label->setText(text.c_str());
        }
    if (auto link = widget("pipInfoHyperLink")) link->handlers().add(ovu::code::Activate, &onPipInfoLink, this);
}

void DesignScreen::fillRecentFiles() {
    // With nothing to list, the menu keeps its "emptyList" entry as the layout made it.
    if (!settings || settings->recentFiles.empty() || !openRecentMenu) return;
    for (const auto& f : settings->recentFiles) {
        auto item = std::make_shared<ovu::PopupMenuItem>();
        // The name keeps the stored path unchanged, while the shown text is put on one line; the
        // two can differ, so the path must not be read back from the text.
        item->name = f;
        item->setText(oneLineText(f));
        openRecentMenu->addItem(item);
    }
    if (emptyListItem) emptyListItem->setVisible(false);
    // Done once after the loop, so the native menu takes over all the new entries and the hidden
    // placeholder together.
    openRecentMenu->syncNativeMenu(true);
}

void DesignScreen::applyThemeColours(const std::map<std::string, std::string>& themeValues) {
    ovu::setMenuLook(ovu::menuLookFromTheme(themeValues));
    if (auto cube = namedWidgets.find("orientationCube"); cube != namedWidgets.end())
        if (auto* c = dynamic_cast<OrientationCube*>(cube->second.get()))
            c->useDarkFaces(settings && settings->theme == "dark");
    auto bg = themeValues.find("bg");
    // Only "#RRGGBB" with six hex digits is taken; otherwise the colour stays as it was. The bytes
    // are turned round for 0xAABBGGRR: "#F3F4F6" reads as 0xF3F4F6, blue 0xF6 moves up to bit 16,
    // green stays, red 0xF3 drops to the bottom, and the result is 0xFFF6F4F3, the same as
    // kBackground.
    if (bg != themeValues.end() && bg->second.size() == 7 && bg->second[0] == '#') {
        uint32_t rgb = 0;
        // Parsing stops at the first character that is not a hex digit, so "#12345G" ends one
        // short of the end and is turned down by the check that follows.
        const auto r = std::from_chars(bg->second.data() + 1, bg->second.data() + 7, rgb, 16);
        if (r.ec == std::errc() && r.ptr == bg->second.data() + 7)
            backgroundColour = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    }
}

// ---------------------------------------------------------------- hosts

void DesignScreen::notifySceneChanged() {
    // This form reports the current editor, or null without a canvas, and leaves the size fields
    // alone; the overload that takes an editor refreshes them first.
    if (sceneChanged_) sceneChanged_(canvas ? canvas->currentEditor() : nullptr, sceneChangedData_);
}

// The pointer must really be a SceneEditor, as the cast checks nothing; null gives three zeros.
// Two meshes, a third one marked deleted and one group give meshes 2, groups 1 and texts 0.
void DesignScreen::countSceneModels(void* sceneEditor, uint32_t& meshes, uint32_t& groups, uint32_t& texts) {
    meshes = groups = texts = 0;
    const auto* editor = static_cast<const SceneEditor*>(sceneEditor);
    if (!editor) return;
    for (const auto& m : editor->scene.models) {
        if (m.deleted) continue;
        // Picks one counter per model, with the group test first, so a model is never counted
        // twice.
        uint32_t& n = m.isGroup() ? groups : m.isText() ? texts : meshes;
        ++n;
    }
}

void DesignScreen::notifySceneChanged(SceneEditor& editor) {
    // The size fields are brought up to date before the listener runs.
    selectionChanged(editor);
    if (sceneChanged_) sceneChanged_(&editor, sceneChangedData_);
}

// An editor behind another tab is passed over, because the tool bar shows the values of the
// current one.
void DesignScreen::selectionChanged(SceneEditor& editor) {
    // Every change of the design may change the selection's size: the size fields follow it.
    if (dynamicToolbar && canvas && canvas->currentEditor() == &editor) dynamicToolbar->refresh(false);
}

void DesignScreen::setAlignButtonEnabled(bool enabled) {
    if (leftToolbar) leftToolbar->setAlignButtonEnabled(enabled);
}

SceneEditor* DesignScreen::resetToSelectTool() {
    if (leftToolbar) leftToolbar->resetToSelectTool();
    return canvas ? canvas->currentEditor() : nullptr;
}

bool DesignScreen::showToolInfo(const std::string& toolName) {
    // Also false before init has made the notification manager, which happens near its end.
    return notificationManager && notificationManager->showToolInfo(toolName);
}

void DesignScreen::hideToolInfo() {
    if (notificationManager) notificationManager->hideToolInfo();
}

bool DesignScreen::toolInfoEnabled() const { return !settings || settings->showToolInfo; }

// The argument is not used: the clearance comes from the current print panel, and is 0 when there
// is none.
float DesignScreen::getPrintPanelBedClearance(const void*) const {
    printing::PrintPanel* panel = printing::PrintPanelsManager::instance()->currentPanel();
    return panel ? panel->bedClearance() : 0.f;
}

ICanvasMenu* DesignScreen::contextMenu() {
    // Made on the first request and reused afterwards. It takes the canvas pointer as it is at
    // that moment, so the first request has to come after the layout's widgets were found. Without
    // the menu nothing is stored, and the next call looks again.
    if (!canvasMenu_) {
        auto it = menus.find("canvasContextMenu");
        if (it == menus.end()) return nullptr;
        canvasMenu_ = std::make_unique<PopupCanvasMenu>(it->second, canvas);
    }
    return canvasMenu_.get();
}

std::vector<std::string> DesignScreen::tabLabels() const {
    return objectTabBar ? objectTabBar->getTabLabels() : std::vector<std::string>{};
}

void DesignScreen::selectTabRow(const std::string& rowName, int flag) {
    // The canvas has switched its editor already: the row follows without a change event.
    if (objectTabBar) objectTabBar->selectItem(rowName, false);
    if (flag) requestLayout();
}

void DesignScreen::showTextEditDialog(const std::string& text) {
    auto* dialog = dynamic_cast<TextEditDialog*>(textEditDialog.get());
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!dialog || !ui) return;
    // Shown over the design; its OK hands the text to the selected text model (bound in init).
    ui->screenStack().pushOverlay(textEditDialog, true);
    dialog->setText(text.c_str());
}

PickOverlay* DesignScreen::orientationCube() { return orientationCube_; }

// Points into the canvas, so the shapes last only as long as the canvas does.
const UiShapeSet* DesignScreen::editHandleShapes() const { return canvas ? &canvas->editHandleShapes : nullptr; }

void DesignScreen::requestLayout() {
    // This window, not the current one: a change made from another window's event (a document
    // opened from the recovered-documents window) would otherwise lay out that window and leave
    // this one's tool bars as they were until the next click here.
    ovu::Screen::setNeedsLayout();
}

std::string DesignScreen::getCloudAccountName() const {
    // The name is empty both without a cloud service and while no library is signed in.
    if (!cloudService) return "";
    auto library = cloudService->currentLibrary();
    return library ? library->email : "";
}

void DesignScreen::showNoBooleanError(const std::string& refusedModel) {
    if (!booleanErrorDialog) return;
    if (booleanErrorCaption) booleanErrorCaption->setTextKey("ErrNoBooleanTitle");
    if (booleanErrorMessage) {
        // Without a model's name the label gets a key for the general message. With one, the
        // finished sentence is built here, because the name has to be put into it.
        if (refusedModel.empty()) booleanErrorMessage->setTextKey("ErrNoBooleanMessage");
        else booleanErrorMessage->setText(translatedText("ErrBooleanNotSolid", refusedModel).c_str());
    }
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pushOverlay(booleanErrorDialog, true);
}

// Shares its dialog with showBuildProgress, so the later message replaces the earlier one, and
// hiding either closes it for both.
void DesignScreen::showBooleanProgress(bool shown) {
    auto* dialog = dynamic_cast<LoadingModelDialog*>(loadingModelDialog.get());
    if (!dialog) return;
    if (shown) {
        // Over this window, whichever window was drawn last (work a hand-over started comes
        // after a frame that may have ended on another window).
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->makeScreenCurrent(this);
        dialog->openWithMessage("combiningModels");
    } else {
        dialog->close();
    }
}

void DesignScreen::showBuildProgress(bool shown) {
    auto* dialog = dynamic_cast<LoadingModelDialog*>(loadingModelDialog.get());
    if (!dialog) return;
    if (shown) {
        // Makes this window the current one for the same reason as in showBooleanProgress.
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->makeScreenCurrent(this);
        dialog->openWithMessage("loadingModel");
    } else {
        dialog->close();
    }
}

// Draws one frame at once, for use in the middle of long work. The manager's layout request goes
// to the current window, so this screen is made current first.
void DesignScreen::drawBusyFrame() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) {
        ui->makeScreenCurrent(this);
        ui->requestLayout();
        ui->render();
    }
}

bool DesignScreen::takeBusyInput() {
    auto* dialog = dynamic_cast<LoadingModelDialog*>(loadingModelDialog.get());
    return dialog && dialog->takeInputWhileBusy();
}

void DesignScreen::showPrintTooBigError() {
    if (!printTooBigDialog) return;
    if (printTooBigCaption) printTooBigCaption->setTextKey("printTooBigCaption");
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pushOverlay(printTooBigDialog, true);
}

std::shared_ptr<ovu::Widget> DesignScreen::templateNamed(const std::string& name) {
    // Unlike widget, this logs nothing when the name is unknown, so it suits callers for whom the
    // template is optional.
    auto it = namedWidgets.find(name);
    return it == namedWidgets.end() ? nullptr : it->second;
}

std::shared_ptr<ovu::Screen> DesignScreen::ownerScreen() {
    // The manager's window list holds the shared pointer to this screen, so the search compares
    // addresses there. The answer is null until the main window has been added to that list.
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        for (const auto& [id, s] : ui->windowScreens())
            if (s.get() == this) return s;
    return nullptr;
}

// Gives the lowest edge toasts may use, measured from the top of leftMainScreen_; 0 means that
// neither the preview nor the canvas is showing. With a canvas drawn at 80 and 900 high, the
// container at 60 and a gap of, say, 10, the answer is 980 - 60 - 10 = 910.
float DesignScreen::toastAreaBottom() {
    if (!leftMainScreen_) return 0;
    float bottom = 0;
    auto* preview = dynamic_cast<printing::GCODEModelsWidget*>(gcodePreviewWidget);
    if (preview && preview->isShownWithArea()) {
        const ovu::Widget* controls = printing::findDescendant(preview, "GCODEpreviewControls");
        // While the preview's controls are showing, their top edge is the limit, so toasts stay
        // above them; otherwise it is the preview's bottom edge.
        bottom = controls && controls->isShownWithArea() ? controls->drawnY : preview->drawnY + preview->height;
    } else if (canvas && canvas->isShownWithArea()) {
        bottom = canvas->drawnY + canvas->height;
    } else {
        return 0;
    }
    // Never below 1, because 0 already stands for having no area at all.
    return std::max(1.f, bottom - leftMainScreen_->drawnY - NotificationManager::kToastGap);
}

// Turns a plain pointer back into the shared one by walking the named widgets. A widget that has
// no name in the layout is not found and gives null.
std::shared_ptr<ovu::Widget> DesignScreen::sharedWidget(const ovu::Widget* w) {
    for (const auto& [name, shared] : namedWidgets)
        if (shared.get() == w) return shared;
    return nullptr;
}

void DesignScreen::setDocumentCommands(std::unique_ptr<DocumentCommands> c) { commands_ = std::move(c); }

// ---------------------------------------------------------------- spine calls

bool DesignScreen::setupPrintPanels() { return printing::PrintPanelsManager::instance()->setup(previewHost_.get()); }

void DesignScreen::showAdvancedPrintSettings() {
    // The parent is set before the native window is made, and the window is shown only after the
    // manager has been told of it.
    advancedPrintSettings->setParent(this);
    advancedPrintSettings->createWindow();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(advancedPrintSettings);
    advancedPrintSettings->showWindow();
}

void DesignScreen::showManualPrinterControls(const std::string& printerName, ovu::Screen* parent) {
    manualPrinterControls->open(printerName, parent);
}

void DesignScreen::showCalibrationSlideShow(const std::string& printerName) {
    calibrationSlideShow->open(printerName);
}

void DesignScreen::showChangeFilamentSlideShow(const std::string& printerName) {
    if (changeFilamentSlideShow) changeFilamentSlideShow->open(printerName);
}

void DesignScreen::openStorePage() {
    const std::string store = cloudConfig().storeUrl;
    // An empty address is passed on as it is. With the suffix added it would no longer be empty,
    // and openConfiguredAddress would try to open a bare "/3d-print/" in place of logging the
    // setting.
    openConfiguredAddress("storeUrl", store.empty() ? store : store + "/3d-print/");
}

void DesignScreen::restoreOrRaise() {
    if (!window()) return;
    // The window is looked up by its id, and the answer is null when SDL knows no such window, in
    // which case nothing is raised.
    SDL_Window* w = SDL_GetWindowFromID(window()->id());
    if (!w) return;
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(w);
    else
        SDL_RaiseWindow(w);
    // The program's other shown windows (the recovered documents, a dialog) come along above it,
    // oldest first: raised alone, the main window would hide what they still ask or offer.
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return;
    // Minimised windows stay as they are. The shown test stands ahead of the calls on window(), so
    // a screen that is not showing is passed over before its window is used.
    for (const auto& [id, screen] : ui->windowScreens())
        if (screen.get() != this && screen->isWindowShown() && !screen->window()->isMinimized()) screen->window()->raise();
}

std::shared_ptr<ovu::Screen> loadSplashScreen(ovu::ModuleCache& cache) {
    // Only prepares the splash: its title is set and its widgets are loaded, and the caller
    // decides when to show it.
    auto splash = std::make_shared<SplashScreen>();
    splash->setWindowTitleText("Korvanelle 3D");
    splash->loadWidgets(cache);
    return splash;
}
