// kvqprint settings-window: the advanced print settings window from the shipped layout, on one
// of its pages or with one of the profile bar's dialogs open, in a window or written as a PNG.
#include "kvq_build_paths.h"
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ovu/screen_capture.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/module.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "printing/gcode_preview.h"
#include "printing/print_settings.h"

namespace {

// Pictures repeat exactly: time stands still unless the window sleeps.
class StillClock : public platform::Clock {
public:
    // Time moves here when something sleeps, not with the real clock: after sleepMs(16) the first
    // value of 100000 becomes 100016, so two runs that sleep alike see the same times.
    uint64_t now() override { return now_; }
    void sleepMs(uint32_t ms) override { now_ += ms; }
    int64_t wallSeconds() override { return 1767225600; }
    int wallMillis() override { return 0; }

private:
    uint64_t now_ = 100000;
};

// Returns 2 so that a script can tell a bad command line from a run that failed, which returns 1.
int usage() {
    std::fprintf(stderr,
                 "usage: kvqprint settings-window [--theme light|dark] [--page NAME]\n"
                 "                                [--dialog name|invalid|exists|delete] [--data DIR] [--shot OUT.png]\n");
    return 2;
}


}  // namespace

int commandSettingsWindow(int argc, char** argv) {
    std::string theme = "light", page = "layersAndInfill", dialog, shot, data;
    // Reading starts at index 0, so the caller must pass the options alone, without the program
    // name or the subcommand.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // The options here all take a value, so a name standing last on the line is refused before
        // it is even looked at.
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--theme") theme = v;
        else if (a == "--page") page = v;
        else if (a == "--dialog") dialog = v;
        else if (a == "--shot") shot = v;
        else if (a == "--data") data = v;
        else return usage();
    }
    // The dialog name is checked up front, before a folder or a window is made. Page and theme
    // names are not checked here.
    if (dialog != "" && dialog != "name" && dialog != "invalid" && dialog != "exists" && dialog != "delete") return usage();
    std::string tempData;
    if (data.empty()) {
        // mkdtemp writes the folder's real name over the X's, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/kvqprint-settings-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        // tempData stays empty when --data is given; it is the mark by which the end of the run
        // knows whether the folder is its own to delete.
        data = tempData = tmpl;
    }
    StillClock clock;
    // Only a picture gets the still clock; a window shown to a user keeps the platform's running
    // time.
    if (!shot.empty()) platform::setClock(&clock);
    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "kvqprint: no display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    ovu::installWidgetLibrary();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::registerWindowClasses();
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installImageLoader(ui);
    ui.translations().setLanguageCode("en");
    // An empty file name means the font was not found. Liberation Sans is tried second, and with
    // neither present the default label font is set to null below.
    std::string face = findSystemFont("DejaVu Sans", false, false).file;
    if (face.empty()) face = findSystemFont("Liberation Sans", false, false).file;
    ovu::FtglBufferFont font(face.c_str());
    ovu::setDefaultLabelFont(face.empty() ? nullptr : &font);

    // The block ends before shutdownToolkit, so the module, the host and this function's hold on
    // the window are gone while the toolkit is still up.
    int rc = 0;
    {
        ovu::Module module("ui/print_settings.json");
        module.themeName = theme;
        ovu::ModuleCache cache;
        if (!module.load(cache)) {
            std::fprintf(stderr, "kvqprint: cannot load ui/print_settings.json\n");
            return 1;
        }
        auto owner = std::make_shared<ovu::Screen>();
        printing::FixedPreviewHost host;
        // The host must be complete before attach: it gives the window the widgets loaded from the
        // layout, the data folder and the owning screen.
        host.widgets = module.maps.namedWidgets;
        host.folder = data;
        host.owner = owner.get();
        auto window = std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, data);
        window->attach(&host);
        window->createWindow();
        if (!window->window()) {
            std::fprintf(stderr, "kvqprint: cannot open a window: %s\n", SDL_GetError());
            return 1;
        }
        ui.addWindowScreen(window);
        ui.makeScreenCurrent(window.get());
        // The tab's handler is called by hand once selectItem reports success. When it reports
        // failure the run goes on with the page the window opened on.
        if (window->tabs && window->tabs->selectItem(page, false)) window->onTabChosen();
        // Deletion needs a profile to delete, so one is first created through the same name dialog
        // a user would go through, and then the question is asked.
        if (dialog == "delete") {
            window->openNameDialog(0);
            if (window->nameInput) window->nameInput->setText("PLA fine");
            window->confirmProfileName();
            window->askToDeleteProfile();
        } else if (!dialog.empty()) {
            window->openNameDialog(0);
            // "exists" enters the name "Standard (PLA)" and "invalid" enters "a/b"; confirming
            // then brings up the dialog's answer to it. "name" leaves the dialog as it opened,
            // unconfirmed.
            if (dialog != "name" && window->nameInput)
                window->nameInput->setText(dialog == "exists" ? "Standard (PLA)" : "a/b");
            if (dialog != "name") window->confirmProfileName();
        }
        window->relayoutScreen();
        window->relayoutScreen();
        if (!shot.empty()) {
            const std::string error = ovu::captureScreenPng(*window, shot, 2);
            if (!error.empty()) {
                std::fprintf(stderr, "kvqprint: %s\n", error.c_str());
                rc = 1;
            } else {
                std::printf("screenshot %s (%dx%d)\n", shot.c_str(), window->window()->width(),
                            window->window()->height());
            }
        } else {
            ovu::runScreenUntilClosed(ui, *window);
        }
        // A dialog opened above may still be up, so the popup is closed before the window beneath
        // it.
        ui.closePopup();
        window->closeWindow();
    }
    // The default label font points at the local font object, so it is withdrawn before that
    // object goes out of scope.
    ovu::setDefaultLabelFont(nullptr);
    if (!tempData.empty()) {
        // With an error_code remove_all reports trouble instead of throwing, so a leftover
        // temporary folder does not change the exit status.
        std::error_code ec;
        std::filesystem::remove_all(tempData, ec);
    }
    ovu::shutdownToolkit();
    platform::setClock(nullptr);
    return rc;
}
