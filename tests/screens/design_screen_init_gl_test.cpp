// Construction and initialisation of the main window.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "design_screen_fixture.h"
#include "log_capture.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/widget_factory.h"
#include "printing/change_filament_slide_show.h"
#include "printing/gcode_preview.h"
#include "printing/manual_printer_controls.h"
#include "printing/calibration_slide_show.h"
#include "printing/multi_print_panel.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel_host.h"
#include "printing/print_settings.h"
#include "printing/printer_widgets.h"
#include "view/scene_editor.h"
#include "view/orientation_cube.h"
#include "platform/gl_utils.h"
#include "platform/gl.h"

namespace {

bool isFolder(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST_F(DesignScreenGl, WindowIsHiddenSizedFromTheDisplayAndTitled) {
    DesignScreen& s = build();
    ASSERT_TRUE(s.hasNativeWindow());
    int w = 0, h = 0;
    ASSERT_TRUE(ovu::nativeWindowFactory().displayMode(w, h));
    // The size is the mean of the display and 800 by 600, so a 1920 by 1080 display gives 1360 by
    // 840, and the menu bar's height is then added to the 840.
    EXPECT_EQ(s.window()->width(), (w + 800) / 2);
    EXPECT_EQ(s.window()->height(), (h + 600) / 2 + static_cast<int>(ovu::kMenuBarHeight));
    SDL_Window* sdl = SDL_GetWindowFromID(s.window()->id());
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(s.title(), "Korvanelle 3D");
    EXPECT_EQ(std::string(SDL_GetWindowTitle(sdl)), "Korvanelle 3D");
    s.startupStep = 3;  // the sequence's last step shows the main window
    s.runStartupSequence();
    s.relayoutScreen();  // a screen shows once laid out
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
}

TEST_F(DesignScreenGl, InitMakesTheLocalFoldersAndRegistersTheClassesInOrder) {
    DesignScreen& s = build();
    const std::string local = xdg_->dataHome() + "/Dravenholt/Korvanelle 3D";
    EXPECT_EQ(s.localDataFolder(), local);
    EXPECT_TRUE(isFolder(local + "/temp gcode files"));
    EXPECT_TRUE(isFolder(local + "/autosaves"));
    const std::vector<std::string> expected = {
        "MultiPrintPanel", "PrintBedLayoutPanel", "PrintBedButton", "ObjectTabBar", "TopToolbar", "LeftToolbar",
        "DynamicToolbar", "LibraryExplorer", "NavigationBar", "FileExplorer", "LoadingModelDialog",
        "SlicingBarDialog", "AdvancedPrintSettings", "DeveloperWindow", "EULADialog", "AboutDialog",
        "CloudLoginPanel", "CloudProgressPanel", "CloudLibraryPanel", "CloudDataView", "CloudSaveDialog",
        "FilamentColourPicker", "AnimatedGCODEPreviewControls", "DraggableProgressBar", "SnapKitViewer",
        "OrientationCube", "TextEditDialog", "FontName", "FontNameList", "PrinterInfoList", "PrinterWidget",
        "CloudPropertiesDialog", "KVQNotification", "KVQPrintNotification", "OWindow", "StartupSlideShow",
        "ChangeFilamentSlideShow", "PrinterDrawerBar"};
    // Comparing whole vectors pins the order and the number of classes as well as the names. The
    // loop below asks the widget registry itself, so the screen's own list is not taken on trust.
    EXPECT_EQ(s.registeredClasses(), expected);
    for (const auto& name : expected) EXPECT_TRUE(ovu::isWidgetClassRegistered(name.c_str())) << name;
}

TEST_F(DesignScreenGl, PanelsAreConstructedAndAttachedInOrder) {
    build();
    std::vector<std::string> attaches;
    // Keeps the lines that end in " attach", which is seven characters long. The length test comes
    // first because size() - 7 would wrap round on a shorter line, and it also drops a line with
    // no name before the suffix.
    for (const auto& line : standInCalls())
        if (line.size() > 7 && line.compare(line.size() - 7, 7, " attach") == 0) attaches.push_back(line);
    const std::vector<std::string> expected = {
        "PLXRcanvas attach",
        "DeveloperWindow attach",  "RecoveredDocumentsWindow attach", "GCODEModelsWidget attach",
        "PreferencesDialog attach", "OrientationCube attach",
        "LoadingModelDialog attach",
        "SlicingBarDialog attach", "StartupSlideShow attach",    "TextEditDialog attach",
        "UpdateDialog attach"};
    EXPECT_EQ(attaches, expected);
    // This looks at the unfiltered record, so it pins the first construction, which comes before
    // any of the attachments compared above.
    EXPECT_EQ(standInCalls().front(), "DeveloperWindow constructed");
}

TEST_F(DesignScreenGl, PrintingWindowsAndPanelsAreTheRealOnesOnTheScreensHost) {
    DesignScreen& s = build();
    printing::PrintPanelHost* host = s.printPanelHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->ownerScreen(), &s);
    EXPECT_EQ(host->printerManager(), &s.printerManager());
    EXPECT_EQ(&host->namedWidgets(), &s.namedWidgets);
    EXPECT_EQ(host->advancedPrintSettings(), s.advancedPrintSettings.get());
    EXPECT_EQ(host->notificationManager(), s.notificationManager.get());
    EXPECT_NE(host->slicingBar(), nullptr);
    EXPECT_EQ(s.advancedPrintSettings->designScreen, host);
    EXPECT_EQ(s.manualPrinterControls->designScreen, host);
    EXPECT_EQ(s.calibrationSlideShow->designScreen, host);
    ASSERT_NE(s.changeFilamentSlideShow, nullptr);
    // The windows hold the host in their designScreen member, not the DesignScreen itself, so the
    // comparison is with the host pointer.
    EXPECT_EQ(s.changeFilamentSlideShow->designScreen, host);
    // The profiles come with the settings window; every panel class is the real one.
    ASSERT_NE(s.advancedPrintSettings->profilesManager, nullptr);
    EXPECT_NE(dynamic_cast<printing::PrintBedLayoutPanel*>(s.namedWidgets.at("printBedLayoutPanel").get()), nullptr);
    EXPECT_NE(dynamic_cast<printing::PrinterInfoList*>(s.namedWidgets.at("printerInfoList").get()), nullptr);
    auto* panel = dynamic_cast<printing::MultiPrintPanel*>(s.namedWidgets.at("multiPrintPanel").get());
    ASSERT_NE(panel, nullptr);

    // Until the start-up binds the panel there is no clearance to ask; then the panel answers.
    EXPECT_EQ(s.getPrintPanelBedClearance(s.canvas), 0.f);
    ASSERT_TRUE(s.setupPrintPanels());
    EXPECT_EQ(panel->parent, s.mainScreen.get());
    EXPECT_EQ(printing::PrintPanelsManager::instance()->currentPanel(), panel);
    // The value is written straight into the panel so that the three getters below can be seen to
    // read the same field. 2.5 is exact in binary floating point, so plain equality holds.
    panel->bedClearanceValue = 2.5f;
    EXPECT_EQ(s.getPrintPanelBedClearance(s.canvas), 2.5f);
    EXPECT_EQ(s.printPanelBedClearance(), 2.5f);
    EXPECT_EQ(host->getPrintPanelBedClearance(), 2.5f);

    // The print preview brings the panel, the printer list and a bed panel; the design view folds them.
    auto* list = dynamic_cast<printing::PrinterInfoList*>(s.namedWidgets.at("printerInfoList").get());
    auto* pages = dynamic_cast<ovu::Container*>(s.printBedLayoutPages);
    ASSERT_NE(pages, nullptr);
    // Starting from the design view gives a known state: both panels folded and no bed page. The
    // checks after showPrintPreview() then prove a change, not a state left by the start-up.
    s.showDesignView();
    EXPECT_EQ(panel->visibility, ovu::Collapsed);
    EXPECT_EQ(list->visibility, ovu::Collapsed);
    EXPECT_EQ(pages->getChild("printBedLayoutPanel"), nullptr);
    s.showPrintPreview();
    EXPECT_EQ(panel->visibility, ovu::Visible);
    EXPECT_EQ(list->visibility, ovu::Visible);
    auto* bed = pages->findChildRaw<printing::PrintBedLayoutPanel>("printBedLayoutPanel");
    ASSERT_NE(bed, nullptr);
    EXPECT_NE(bed, s.namedWidgets.at("printBedLayoutPanel").get());  // a copy of the layout's
    EXPECT_EQ(bed->screen, host);
    s.showPrintPreview();
    size_t beds = 0;  // one per entry until the design view (beside the toolpath preview)
    // The pages hold other widgets too, so the cast picks out the bed panels, and each true result
    // adds one to the count.
    for (const auto& c : pages->children()) beds += dynamic_cast<printing::PrintBedLayoutPanel*>(c.get()) != nullptr;
    EXPECT_EQ(beds, 2u);
    s.showDesignView();
    EXPECT_EQ(panel->visibility, ovu::Collapsed);
    EXPECT_EQ(pages->getChild("printBedLayoutPanel"), nullptr);

    // A closed design screen leaves no panel behind for the next one.
    ovu::UIManager::instance()->closeScreen(screen_);
    // Closing needs the pointer, so the fixture's own reference is dropped after it. The
    // references and raw pointers taken above must not be used from here on.
    screen_.reset();
    EXPECT_EQ(printing::PrintPanelsManager::instance()->currentPanel(), nullptr);
}

TEST_F(DesignScreenGl, LayoutWidgetsAreFoundAndPlaced) {
    DesignScreen& s = build();
    ASSERT_NE(s.canvas, nullptr);
    ASSERT_NE(s.orientationCube(), nullptr);
    ASSERT_NE(s.leftMainScreen(), nullptr);
    EXPECT_EQ(s.canvas->parent, s.leftMainScreen());
    ASSERT_NE(s.libraryExplorer, nullptr);
    EXPECT_EQ(s.libraryExplorer->parent, s.mainScreen.get());
    ASSERT_NE(s.topToolbar, nullptr);
    ASSERT_NE(s.printPreviewEditModelButton, nullptr);
    EXPECT_EQ(s.printPreviewEditModelButton->visibility, ovu::Collapsed);
    EXPECT_EQ(s.printPreviewEditModelButton->parent, s.mainScreen.get());
    ASSERT_NE(s.aboutDialog, nullptr);
    ASSERT_NE(s.booleanErrorOkButton, nullptr);
    ASSERT_NE(s.printTooBigOkButton, nullptr);
    ASSERT_NE(s.notificationManager, nullptr);
    // The G-code preview asks the design screen for the canvas's grid colours.
    auto* preview = dynamic_cast<printing::GCODEModelsWidget*>(s.gcodePreviewWidget);
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->screen, nullptr);
    // The call fills four colours. The first and the last are compared, which catches a shifted or
    // shortened array.
    uint32_t colours[4] = {};
    preview->screen->canvasGridColours(colours);
    EXPECT_EQ(colours[0], s.canvas->gridColour);
    EXPECT_EQ(colours[3], s.canvas->gridBrimColour);
    for (auto* m : {s.mainMenu, s.fileMenu, s.openRecentMenu, s.editMenu, s.viewMenu, s.viewingAngleMenu, s.zoomMenu,
                    s.objectMenu, s.helpMenu, s.flipMenu, s.mirrorMenu, s.alignMenu})
        EXPECT_NE(m, nullptr);
}

// The orientation cube as the main window draws it: in the dark theme dark faces with light
// names, in the light theme light faces with dark names; switching the theme turns its faces.
TEST_F(DesignScreenGl, OrientationCubeFacesFollowTheTheme) {
    // Brightness figures for the sampled part of the cube. meanLuma first gathers the sum and is
    // divided by the pixel count at the end, while light and dark count the pixels beyond the two
    // thresholds.
    struct Shades {
        double meanLuma = 0;
        size_t light = 0, dark = 0;
    };
    auto cubeShades = [](DesignScreen& s) {
        // GL calls act on the current context, so this window's context must be current before the
        // buffer is created and the screen drawn.
        ovu::UIManager::instance()->makeScreenCurrent(&s);
        s.relayoutScreen();
        s.relayoutScreen();
        const int w = s.window()->width(), h = s.window()->height();
        platform::OffscreenFramebuffer fbo;
        Shades out;
        if (!fbo.create(w, h)) {
            // An ASSERT macro can't be used here because it returns void and this lambda returns a
            // Shades, so the failure is added by hand and the zeroed result returned.
            ADD_FAILURE() << "no off-screen buffer";
            return out;
        }
        s.window()->begin2d();
        for (int i = 0; i < 2; ++i) {
            // Clearing inside the loop starts both frames from the same black ground, and the
            // capture sees the second frame alone.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            s.render(ovu::Point2{}, 1.f);
        }
        const auto px = fbo.capture();
        fbo.release();
        auto* cube = dynamic_cast<ovu::Widget*>(s.orientationCube());
        // Zeroed figures can't slip through: a mean of 0 would satisfy the dark check, but its
        // count of light pixels would be 0 and fail.
        if (!cube) return out;
        // The middle of the widget: the front and top faces at the default camera.
        const int x0 = static_cast<int>(cube->drawnX + cube->width * 0.3f), x1 = static_cast<int>(cube->drawnX + cube->width * 0.7f);
        const int y0 = static_cast<int>(cube->drawnY + cube->height * 0.2f), y1 = static_cast<int>(cube->drawnY + cube->height * 0.8f);
        size_t n = 0;
        // The bounds are cut to the window in both directions, so a cube partly outside it never
        // leads to an index beyond the captured pixels.
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                // The capture is read as rows of w pixels with four bytes each. The cast widens
                // the product before it is formed, so it is not computed in int.
                const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                // These are the Rec. 709 weights for red, green and blue. They add up to 1, so a
                // grey of 100 gives 100 and the result stays between 0 and 255.
                const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                out.meanLuma += l;
                ++n;
                // A pixel from 90 to 170 counts as neither light nor dark, so blended edge pixels
                // in that band don't inflate either count.
                if (l > 170) ++out.light;
                if (l < 90) ++out.dark;
            }
        // Without a sampled pixel, as when the cube lies wholly outside the window, the mean stays
        // 0 instead of dividing by zero.
        if (n) out.meanLuma /= static_cast<double>(n);
        return out;
    };
    // Both limits are needed. The mean shows that the faces are dark, but a plain dark square
    // would pass it too; the light pixels show that names are drawn on it.
    auto expectDark = [](const Shades& c) {
        EXPECT_LT(c.meanLuma, 110);
        EXPECT_GT(c.light, 40u);  // the names
    };
    auto expectLight = [](const Shades& c) {
        EXPECT_GT(c.meanLuma, 150);
        EXPECT_GT(c.dark, 40u);
    };
    // The first theme is set before build() so that the window is constructed with it. The later
    // changes to the setting are followed by reloadTheme() on the living window.
    settings_->theme = "dark";
    DesignScreen& s = build();
    ASSERT_TRUE(s.window());
    ovu::UIManager::instance()->addWindowScreen(screen_);
    {
        SCOPED_TRACE("dark");
        expectDark(cubeShades(s));
    }
    settings_->theme = "light";
    s.reloadTheme();
    {
        SCOPED_TRACE("switched to light");
        expectLight(cubeShades(s));
    }
    // Going back to dark shows that the switch works in both directions and that nothing of the
    // light faces is kept.
    settings_->theme = "dark";
    s.reloadTheme();
    {
        SCOPED_TRACE("switched back to dark");
        expectDark(cubeShades(s));
    }
}

TEST_F(DesignScreenGl, WithoutADocumentTheFirstTabIsUntitled) {
    DesignScreen& s = build();
    ASSERT_NE(s.canvas->currentEditor(), nullptr);
    EXPECT_EQ(s.canvas->currentEditor()->documentPath.toString('/'), "Untitled1");
    EXPECT_EQ(s.canvas->currentEditor()->documentOrigin, 0);
}

TEST_F(DesignScreenGl, AnImportTextWithoutADocumentIsIgnored) {
    int imports = 0;
    // The screen is made by hand because importPlenara must be replaced before init runs; with
    // build() the hook would come too late.
    screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
    // The comma operator counts the call and then returns true, so an import that did happen would
    // also report success.
    screen_->importPlenara = [&](const std::string&, int, int) { return ++imports, true; };
    const std::string hint = "cookiecutter";
    screen_->init(cache_, "", &hint);
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(screen_->canvas->currentEditor()->documentPath.toString('/'), "Untitled1");
}

TEST_F(DesignScreenGl, CookieCutterImportReachesThePlenaraImportAndAFailureWarns) {
    struct Call {
        std::string path;
        int conversion, kind;
    };
    std::vector<Call> calls;
    ScriptedMessageBoxes boxes;
    // Scripts the answer 0 for the one warning. It has to be queued before init, which shows the
    // box while it runs.
    boxes.expectBox(0);
    screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
    screen_->importPlenara = [&](const std::string& p, int conversion, int kind) {
        calls.push_back({p, conversion, kind});
        return false;
    };
    // A file that is there: a missing one is refused before any import is asked.
    TempDir dir;
    const std::string svg = dir.file("shape.svg");
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before init looks at the file.
    std::ofstream(svg) << "<svg/>";
    const std::string hint = "cookiecutter";
    screen_->init(cache_, svg, &hint);
    ASSERT_EQ(calls.size(), 1u);
    // The hint must not replace the path: the import gets the SVG file itself, and the hint shows
    // up in the conversion and kind numbers.
    EXPECT_EQ(calls[0].path, svg);
    EXPECT_EQ(calls[0].conversion, 2);
    EXPECT_EQ(calls[0].kind, 17);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);
    EXPECT_EQ(shown[0].message, SceneEditor::aboutFile(svg, ovu::UIManager::instance()->translations().translate(
                                                                                 "CantOpenPlenaraFile")));
    // A failed import leaves the ordinary first tab in place, not a tab named after the file.
    EXPECT_EQ(screen_->canvas->currentEditor()->documentPath.toString('/'), "Untitled1");
}

TEST_F(DesignScreenGl, RecentFilesFillOpenRecentAndHideTheEmptyItem) {
    settings_->recentFiles = {"/a/one.kvq", "/b/two.kvq", "/c/three.kvq"};
    DesignScreen& s = build();
    std::vector<std::string> shown;
    // Hidden rows are passed over because the entry for an empty list stays in the menu and is
    // merely made invisible.
    for (const auto& item : s.openRecentMenu->items())
        if (item->visible) shown.push_back(item->getDisplayText());
    EXPECT_EQ(shown, settings_->recentFiles);
    ASSERT_NE(s.emptyListItem, nullptr);
    EXPECT_FALSE(s.emptyListItem->visible);
}

// Every row of the window menu, submenus included, shows a translated text (an entry named in a
// submenu without a text key pattern showed an empty row).
TEST_F(DesignScreenGl, EveryWindowMenuRowShowsItsText) {
    DesignScreen& s = build();
    ASSERT_NE(s.mainMenu, nullptr);
    const auto& tr = ovu::UIManager::instance()->translations();
    // A work list in place of recursion: a menu is taken from the end, its rows are checked and
    // its submenus are appended, until none is left.
    std::vector<const ovu::PopupMenu*> menus{s.mainMenu};
    size_t rows = 0;
    while (!menus.empty()) {
        const ovu::PopupMenu* m = menus.back();
        menus.pop_back();
        for (const auto& item : m->items()) {
            if (item->text == "-") continue;
            ++rows;
            const std::string shown = item->getDisplayText();
            EXPECT_FALSE(shown.empty()) << m->name << " > " << item->name;
            // A text that isn't empty does not prove a translation, so the key itself is looked up
            // in the table as well.
            if (item->textIsKey) EXPECT_TRUE(tr.has(item->text)) << item->text;
            // The cast is unchecked and relies on isMenu() being true just for items that are
            // popup menus.
            if (item->isMenu()) menus.push_back(static_cast<const ovu::PopupMenu*>(item.get()));
        }
    }
    // Guards against the loop passing with little to check, as it would if the menu were built
    // empty; at least 61 rows are required.
    EXPECT_GT(rows, 60u);
}

TEST_F(DesignScreenGl, AnUnwritableDataHomeIsLoggedAndInitCompletes) {
    // A plain file where the data home should be: no folder can be made below it.
    std::ofstream(xdg_->dataHome() + "/Dravenholt", std::ios::binary) << "x";
    // The capture has to exist before build(), because the message is logged while the screen is
    // being initialised.
    LogCapture log;
    DesignScreen& s = build();
    EXPECT_TRUE(log.contains("Cannot create the folders"));
    EXPECT_NE(s.canvas, nullptr);
    EXPECT_NE(s.notificationManager, nullptr);
}


#include "import2d/artwork_import.h"

namespace {

// One call of the open hook as it arrived, kept so that the path, kind and flags can be compared
// after init has returned.
struct OpenCall {
    std::string path;
    int kind;
    uint32_t flags;
};

// Holds the number of outlines passed in each call. It is global because the builder is a plain
// function and can't capture a local of the test, so the test clears it before use.
std::vector<int> g_builderCalls;
void recordCookieCutter(ImportTarget& t, const std::vector<BezierPath>& paths, uint32_t, bool, const BedLimits&) {
    g_builderCalls.push_back(static_cast<int>(paths.size()));
    t.meshPool().addMesh(PLXRmesh());  // a build that made nothing would fail the import
}

}  // namespace

TEST_F(DesignScreenGl, CommandLineDocumentsTakeTheBranchTheirKindAsks) {
    // Files that are there: a missing one is refused before its kind is asked.
    TempDir dir;
    for (const char* name : {"upload.tmp", "a.stl", "b.kvq"}) std::ofstream(dir.file(name)) << "x";
    // The hint stands in for the file's own name: "upload.tmp" with "model.obj" opens as kind 15
    // and the tab becomes "model.kvq". Without a hint "a.stl" gives "a.kvq" with no folder, while
    // a .kvq file keeps its full path. The last row repeats "a.stl" with a hook that refuses, and
    // the tab stays "Untitled1".
    const struct {
        std::string path;
        const char* hint;
        bool opens;
        int kind;
        uint32_t flags;
        std::string documentPath;
    } rows[] = {
        {dir.file("upload.tmp"), "model.obj", true, 15, 8, "model.kvq"},
        {dir.file("a.stl"), nullptr, true, 12, 0, "a.kvq"},
        {dir.file("b.kvq"), nullptr, true, 14, 0, dir.file("b.kvq")},
        {dir.file("a.stl"), nullptr, false, 12, 0, "Untitled1"},
    };
    for (const auto& r : rows) {
        std::vector<OpenCall> calls;
        screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
        screen_->openWithKindHook = [&](const std::string& p, int kind, uint32_t flags) {
            // The path, kind and flags are recorded before the answer is given, so the refusing
            // row can be checked in the same way as the others.
            calls.push_back({p, kind, flags});
            return r.opens;
        };
        // A std::string can't be built from a null pointer, so an empty one takes its place here.
        // init still gets a null pointer for such a row, which keeps "no hint" apart from an empty
        // hint.
        const std::string hint = r.hint ? r.hint : "";
        // The cache belongs to the fixture and is shared by the rows, so it is emptied to start
        // each screen alike.
        cache_.clear();
        screen_->init(cache_, r.path, r.hint ? &hint : nullptr);
        ASSERT_EQ(calls.size(), 1u) << r.path;
        EXPECT_EQ(calls[0].path, r.path);
        EXPECT_EQ(calls[0].kind, r.kind) << r.path;
        EXPECT_EQ(calls[0].flags, r.flags) << r.path;
        EXPECT_EQ(screen_->canvas->currentEditor()->documentPath.toString('/'), r.documentPath) << r.path;
        // The hook refers to this pass's calls and row, so the screen is closed before they go out
        // of scope.
        ovu::UIManager::instance()->closeScreen(screen_);
    }
}

TEST_F(DesignScreenGl, CookieCutterTextReachesTheCookieCutterBuilder) {
    TempDir dir;
    const std::string svg = dir.file("square.svg");
    std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                          "<path d=\"M 0 0 L 40 0 L 40 40 L 0 40 Z\"/></svg>";
    OutlineBuilderTable& table = OutlineBuilderTable::active();
    // This must be a copy, not a reference: the active table is shared, and the assignment below
    // would otherwise change the saved one too.
    const OutlineBuilderTable saved = table;
    table.cookieCutter = &recordCookieCutter;
    g_builderCalls.clear();
    const std::string hint = "cookiecutter";
    build(svg, &hint);
    // Restored before the first check, because a failing ASSERT leaves the test at once and later
    // tests would keep the recording builder.
    table = saved;
    ASSERT_EQ(g_builderCalls.size(), 1u);
    // The SVG holds a single closed path, so the builder must be handed exactly one outline.
    EXPECT_EQ(g_builderCalls[0], 1);
}
