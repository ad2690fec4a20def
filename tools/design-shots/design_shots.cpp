// design-shots: the program's windows drawn off-screen on the display and saved as PNGs (the golden
// pictures and reviews of every window).
//   design-shots --state STATE [--theme light|dark] [--lang CODE] --out FILE.png
//   design-shots --all FOLDER [--lang CODE]   every state in light and dark, as STATE-THEME.png
// STATE: main, print, about, developer, boolean, tooBig, text, preferences, printers, printSettings,
// agreement, slides, consent, calibration, filament, updateChecking, updateNew, updateNone, updateOffline,
// recovered, recoveredQuestion, importPicture, importDocument. The update window shows a fixed answer
// (no check leaves the machine). The display's size is the screen size the windows take (run it under
// Xvfb at 1360x768 and at 1920x1080).
#include "kvq_build_paths.h"
#include <SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "ovu/font_toolkit.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/message_box.h"
#include "platform/offscreen_canvas.h"
#include "platform/texture.h"
#include "screens/about_dialog.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"
#include "screens/developer_window.h"
#include "screens/import_wizards.h"
#include "screens/preferences_dialog.h"
#include "screens/recovered_documents_window.h"
#include "screens/startup_windows.h"
#include "screens/update_dialog.h"
#include "printing/calibration_slide_show.h"
#include "printing/change_filament_slide_show.h"
#include "printing/print_settings.h"
#include "ovu/widgets/windows.h"

namespace {

// The update window's answer, fixed by the state drawn: it never asks the service.
struct FixedUpdateCheck : public UpdateCheck {
    void start() override {}
    bool failed() const override { return offline; }
    bool noConnection() const override { return offline; }
    bool needsUpdate() const override { return update; }
    std::string manualUpdateUrl() const override { return "https://example.com/download"; }
    bool update = false, offline = false;
};
FixedUpdateCheck* g_check = nullptr;

// Draws the screen into an off-screen buffer of its window's size and saves it.
bool shoot(ovu::Screen& screen, const std::string& out) {
    if (!screen.window()) return false;
    // A window made but not yet shown takes its size from its first layout.
    screen.relayoutScreen();
    screen.relayoutScreen();
    const int w = screen.window()->width(), h = screen.window()->height();
    platform::OffscreenFramebuffer fbo;
    if (!fbo.create(w, h)) return false;
    screen.window()->begin2d();
    auto draw = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        screen.render(ovu::Point2{}, 1.f);
    };
    draw();
    draw();  // texts turned in the first frame show from the second
    const auto px = fbo.capture();
    fbo.release();
    return platform::saveRGBAasPNG(out, px.data(), w, h);
}

const char* const kStates[] = {"main",        "print",    "about",         "developer", "boolean", "booleanRefused", "tooBig", "text",
                               "preferences", "printers", "printSettings", "agreement", "slides",  "consent",
                               "calibration", "filament", "updateChecking", "updateNew", "updateNone",
                               "updateOffline", "recovered", "recoveredQuestion", "importPicture", "importDocument"};

int usage() {
    std::fprintf(stderr, "usage: design-shots --state STATE [--theme light|dark] [--lang CODE] --out FILE.png\n"
                         "       design-shots --all FOLDER [--lang CODE]\n");
    return 2;
}

bool knownState(const std::string& s) {
    for (const char* k : kStates)
        if (s == k) return true;
    return false;
}

// Opens the state's window on the main window; the screen to draw (the main window for overlays).
std::shared_ptr<ovu::Screen> open(DesignScreen& screen, const std::shared_ptr<DesignScreen>& self, const std::string& state) {
    ovu::UIManager& ui = *ovu::UIManager::instance();
    std::shared_ptr<ovu::Screen> target = self;
    auto registered = [&](const std::shared_ptr<ovu::Screen>& w) {
        if (w && w->hasNativeWindow()) ui.addWindowScreen(w);
        return w ? w : target;
    };
    if (state == "print") {
        if (screen.setupPrintPanels()) screen.showPrintPreview();
    } else if (state == "about") {
        screen.aboutDialog->show(&screen);
        target = screen.aboutDialog;
    } else if (state == "developer") {
        screen.developerWindow->createWindow();
        target = screen.developerWindow;
    } else if (state == "boolean") {
        screen.showNoBooleanError();
    } else if (state == "booleanRefused") {
        screen.showNoBooleanError("two blocks");
    } else if (state == "tooBig") {
        screen.showPrintTooBigError();
    } else if (state == "text") {
        screen.showTextEditDialog("Korvanelle");
    } else if (state == "preferences" || state == "printers") {
        screen.preferencesDialog->createWindow();
        target = registered(screen.preferencesDialog);
        screen.preferencesDialog->openOnTab(state == "printers");
    } else if (state == "printSettings") {
        screen.showAdvancedPrintSettings();
        target = screen.advancedPrintSettings;
    } else if (state == "agreement") {
        screen.showEulaDialog(true);
        target = screen.eulaDialog;
    } else if (state == "slides") {
        screen.showStartupSlideShow(false);
        target = std::dynamic_pointer_cast<ovu::Screen>(screen.startupSlideShow);
    } else if (state == "calibration" && screen.calibrationSlideShow) {
        screen.showCalibrationSlideShow("Kelm-A1");
        target = registered(screen.calibrationSlideShow);
    } else if (state == "filament" && screen.changeFilamentSlideShow) {
        screen.showChangeFilamentSlideShow("Kelm-A1");
        target = registered(screen.changeFilamentSlideShow);
    } else if (state.rfind("update", 0) == 0 && screen.updateDialog) {
        auto& d = *screen.updateDialog;
        d.createWindow();
        target = registered(screen.updateDialog);
        d.start(false);
        if (g_check && state != "updateChecking") {
            g_check->update = state == "updateNew";
            g_check->offline = state == "updateOffline";
            d.onCheckResult();
        }
    } else if ((state == "recovered" || state == "recoveredQuestion") && screen.recoveredDocumentsWindow) {
        auto& w = *screen.recoveredDocumentsWindow;
        // Names of autosaves that are not there: the rows show the names without reading anything.
        w.fill({"20240305090700-Robot.kvq", "20240306101500-Phone stand.kvq", "Untitled 2.kvq"});
        w.createWindow();
        target = registered(screen.recoveredDocumentsWindow);
        if (state == "recoveredQuestion") {
            w.relayoutScreen();
            w.onDiscardAll();
            if (w.confirmation) target = registered(w.confirmation);
        }
    } else if (state == "importPicture" && screen.lithophaneImportWizard) {
        screen.lithophaneImportWizard->setPendingFile("picture.png", nullptr);
        target = registered(screen.lithophaneImportWizard);
    } else if (state == "importDocument" && screen.plenaraImportWizard) {
        screen.plenaraImportWizard->setPendingFile("drawing.pln", nullptr, 0);
        target = registered(screen.plenaraImportWizard);
    } else if (state == "consent") {
        screen.inStartupSequence = false;
        screen.showUsageStatisticsPrompt();
        target = screen.consentDialog;
    }
    return target ? target : self;
}

// Draws one state of a fresh main window in a theme; false when it could not be drawn or saved.
bool shootState(const std::string& state, const std::string& theme, const std::string& home, const std::string& out) {
    for (const char* sub : {"/state", "/data"}) std::filesystem::create_directories(home + sub);
    AppSettings settings(path(home + "/state"), path(home + "/data"));
    settings.theme = theme;
    ovu::ModuleCache cache;
    ovu::UIManager& ui = *ovu::UIManager::instance();
    auto screen = std::make_shared<DesignScreen>(nullptr, &settings);
    screen->init(cache, "", nullptr);
    ui.addWindowScreen(screen);
    ui.makeScreenCurrent(screen.get());
    std::shared_ptr<ovu::Screen> target = open(*screen, screen, state);
    ui.makeScreenCurrent(target.get());
    const bool ok = shoot(*target, out);
    std::vector<std::shared_ptr<ovu::Screen>> windows;
    for (const auto& [id, w] : ui.windowScreens()) windows.push_back(w);
    for (auto& w : windows) ui.closeScreen(w);
    while (ui.screenStack().size() > 0) ui.screenStack().pop();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("design-shots");
    std::string state, theme = "light", lang = "en", out, all;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--state") state = v;
        else if (a == "--theme") theme = v;
        else if (a == "--lang") lang = v;
        else if (a == "--out") out = v;
        else if (a == "--all") all = v;
        else return usage();
    }
    if (argc % 2 == 0 || (all.empty() && (out.empty() || !knownState(state))) || (theme != "light" && theme != "dark"))
        return usage();

    // The main window makes its folders: keep them out of the user's.
    char tmpl[] = "/tmp/design-shots-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (std::string(home) + "/" + var).c_str(), 1);

    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "design-shots: no display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage(lang.c_str(), false);
    ovu::FreeTypeUiText text;
    ovu::setUiTextRenderer(&text);

    UpdateDialog::makeCheck = [](CloudService*) -> std::unique_ptr<UpdateCheck> {
        auto c = std::make_unique<FixedUpdateCheck>();
        g_check = c.get();
        return c;
    };

    int rc = 0;
    auto one = [&](const std::string& s, const std::string& t, const std::string& file) {
        if (shootState(s, t, home, file)) return;
        std::fprintf(stderr, "design-shots: cannot draw or write %s\n", file.c_str());
        rc = 1;
    };
    if (all.empty()) {
        one(state, theme, out);
    } else {
        std::filesystem::create_directories(all);
        for (const char* t : {"light", "dark"})
            for (const char* s : kStates) one(s, t, all + "/" + s + "-" + t + ".png");
    }
    ovu::setUiTextRenderer(nullptr);
    ovu::shutdownToolkit();
    std::filesystem::remove_all(home);
    // SDL_Quit can hang in Mesa's tear-down under Xvfb; the process ends here anyway.
    return rc;
}
