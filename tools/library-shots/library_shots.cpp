// library-shots: the library side panel, the snap-kit viewer, the download hourglass and the two
// import wizards in one of their states, drawn off-screen on the display and saved as a PNG (the
// golden pictures and reviews of these windows).
//   library-shots --state expanded|collapsed|hourglass|kitprogress|kitpieces|lithophane|plenara
//                 [--theme light|dark] --out FILE.png
#include <SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "cloud/ui/cloud_library_panel.h"
#include "formats/archive/snap_kit.h"
#include "ovu/font_toolkit.h"
#include "ovu/screen_capture.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "screens/app_widgets.h"
#include "screens/design_cloud_host.h"
#include "screens/design_screen.h"
#include "screens/import_wizards.h"
#include "screens/library_explorer.h"
#include "screens/snap_kit_viewer.h"
#include "snapkit_fixture.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

const char* const kStates[] = {"expanded", "collapsed", "hourglass", "kitprogress", "kitpieces", "lithophane",
                               "plenara"};

int usage() {
    std::fprintf(stderr, "usage: library-shots --state expanded|collapsed|hourglass|kitprogress|kitpieces|"
                         "lithophane|plenara [--theme light|dark] --out FILE.png\n");
    return 2;
}

// The library page with the kit viewer in place of the folder view.
SnapKitViewer* showViewer(DesignScreen& screen) {
    LibraryExplorer* explorer = screen.libraryExplorer;
    if (!explorer || !explorer->viewer || !explorer->libraryPanel) return nullptr;
    screen.cloudHost->showCloudPage(CloudPage::Library);
    if (explorer->libraryPanel->scrollPanel) explorer->libraryPanel->scrollPanel->visibility = ovu::Collapsed;
    explorer->viewer->visibility = ovu::Visible;
    return explorer->viewer;
}

}  // namespace

int main(int argc, char** argv) {
    std::string state, theme = "light", out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--state") state = v;
        else if (a == "--theme") theme = v;
        else if (a == "--out") out = v;
        else return usage();
    }
    bool known = false;
    for (const char* s : kStates) known = known || state == s;
    if (argc % 2 == 0 || out.empty() || !known || (theme != "light" && theme != "dark")) return usage();

    // The main window makes its folders: keep them out of the user's.
    char tmpl[] = "/tmp/library-shots-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (std::string(home) + "/" + var).c_str(), 1);

    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "library-shots: no display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage("en", false);
    ovu::FreeTypeUiText text;
    ovu::setUiTextRenderer(&text);

    int rc = 0;
    {
        AppSettings settings(path(std::string(home) + "/state"), path(std::string(home) + "/data"));
        settings.theme = theme;
        ovu::ModuleCache cache;
        auto screen = std::make_shared<DesignScreen>(nullptr, &settings);
        screen->init(cache, "", nullptr);
        ui.addWindowScreen(screen);
        ui.makeScreenCurrent(screen.get());
        screen->window()->makeCurrent();
        std::shared_ptr<ovu::Screen> target = screen;
        std::shared_ptr<zip::SnapKitData> job;
        if (state == "collapsed") {
            screen->libraryExplorer->toggleExpanded();
        } else if (state == "hourglass") {
            auto clock = std::make_shared<WaterClockDisplayObject>();
            clock->progress = 0.5f;
            screen->canvas->currentEditor()->addDisplayObject(clock);
            screen->canvas->currentEditor()->selectAll(false);
            screen->canvas->currentEditor()->refreshManipulator(false);
        } else if (state == "kitprogress") {
            if (SnapKitViewer* viewer = showViewer(*screen)) {
                viewer->showProgressPanel();
                viewer->setProgress(0.4f);
            }
        } else if (state == "kitpieces") {
            const std::string kit = std::string(home) + "/kit";
            std::filesystem::create_directories(kit);
            SnapKitViewer* viewer = showViewer(*screen);
            if (viewer && snapkit::writeFixtureKit(kit)) {
                job = std::make_shared<zip::SnapKitData>("kit", "", kit);
                job->state = zip::SnapKitData::kReady;
                job->listKitFolder();
                viewer->importJob = job;
                viewer->drawContent();
                screen->relayoutScreen();
                viewer->fitFolderHeights();
                screen->relayoutScreen();
                if (viewer->items.size() > 4) viewer->selectPiece(viewer->items[4].get());
            } else {
                rc = 1;
            }
        } else if (state == "lithophane") {
            screen->lithophaneImportWizard->setPendingFile("picture.png", nullptr);
            target = screen->lithophaneImportWizard;
        } else if (state == "plenara") {
            screen->plenaraImportWizard->setPendingFile("drawing.svg", nullptr, 17);
            target = screen->plenaraImportWizard;
        }
        target->relayoutScreen();
        target->relayoutScreen();
        // Texts turned in the first frame show from the second.
        const std::string error = rc == 0 ? ovu::captureScreenPng(*target, out, 2) : "no kit";
        if (!error.empty()) {
            std::fprintf(stderr, "library-shots: %s\n", error.c_str());
            rc = 1;
        }
        if (target != screen) target->closeWindow();
        ui.closeScreen(screen);
    }
    ovu::setUiTextRenderer(nullptr);
    ovu::shutdownToolkit();
    std::filesystem::remove_all(home);
    return rc;
}
