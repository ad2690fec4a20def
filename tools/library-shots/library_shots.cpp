// library-shots: the library side panel, the snap-kit viewer, the download hourglass and the two
// import wizards in one of their states, drawn off-screen on the display and saved as a PNG (the
// golden pictures and reviews of these windows).
//   library-shots --state expanded|collapsed|hourglass|kitprogress|kitpieces|kitempty|lithophane|plenara
//                 [--theme light|dark] --out FILE.png
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/ui/cloud_library_panel.h"
#include "formats/archive/snap_kit.h"
#include "ovu/screen_capture.h"
#include "ovu/ui_manager.h"
#include "platform/message_box.h"
#include "screens/design_cloud_host.h"
#include "screens/design_screen.h"
#include "screens/design_screen_session.h"
#include "screens/import_wizards.h"
#include "screens/library_explorer.h"
#include "screens/snap_kit_viewer.h"
#include "snapkit_fixture.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

// A new state needs an entry here, its word in the usage text and, unless it is the screen as
// first opened, a branch in main. "expanded" has no branch for that reason.
const char* const kStates[] = {"expanded", "collapsed", "hourglass", "kitprogress", "kitpieces", "kitempty",
                               "lithophane", "plenara"};

int usage() {
    std::fprintf(stderr, "usage: library-shots --state expanded|collapsed|hourglass|kitprogress|kitpieces|"
                         "kitempty|lithophane|plenara [--theme light|dark] --out FILE.png\n");
    return 2;
}

// The library page with the kit viewer in place of the folder view.
SnapKitViewer* showViewer(DesignScreen& screen) {
    LibraryExplorer* explorer = screen.libraryExplorer;
    // The caller must test for null: it means the screen has no explorer, viewer or library panel
    // to work on, and nothing has been changed yet.
    if (!explorer || !explorer->viewer || !explorer->libraryPanel) return nullptr;
    screen.cloudHost->showCloudPage(CloudPage::Library);
    // The folder view gives up its place first, then the viewer is switched on, so the two are not
    // shown together.
    if (explorer->libraryPanel->scrollPanel) explorer->libraryPanel->scrollPanel->visibility = ovu::Collapsed;
    explorer->viewer->visibility = ovu::Visible;
    return explorer->viewer;
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("library-shots");
    std::string state, theme = "light", out;
    // Options are read in pairs, and a lone last argument is not reached by this loop. With
    // "--state expanded --out" argc is 4: the first pair is read, and the parity test below
    // refuses the line.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--state") state = v;
        else if (a == "--theme") theme = v;
        else if (a == "--out") out = v;
        else return usage();
    }
    bool known = false;
    for (const char* s : kStates) known = known || state == s;
    // Program name plus whole pairs makes argc odd, so an even count means a name without its
    // value.
    if (argc % 2 == 0 || out.empty() || !known || (theme != "light" && theme != "dark")) return usage();

    // The session is opened after the arguments are accepted, so a usage error needs no display.
    DesignScreenSession session("library-shots", theme, "en");
    if (!session.error().empty()) {
        std::fprintf(stderr, "library-shots: %s\n", session.error().c_str());
        return 1;
    }
    DesignScreen& screen = session.screen();
    // The screen that is laid out and saved at the end. The two wizard states point it at their
    // own screen instead.
    std::shared_ptr<ovu::Screen> target = session.sharedScreen();
    int rc = 0;
    if (state == "collapsed") {
        // This is a toggle and not a setter: it gives the collapsed panel because the session
        // starts with the panel expanded.
        screen.libraryExplorer->toggleExpanded();
    } else if (state == "hourglass") {
        auto clock = std::make_shared<WaterClockDisplayObject>();
        clock->progress = 0.5f;
        SceneEditor* editor = screen.canvas->currentEditor();
        // The editor is handed a shared pointer, so the progress is set before the object joins
        // the scene and is first drawn with it.
        editor->addDisplayObject(clock);
        editor->selectAll(false);
        editor->refreshManipulator(false);
    } else if (state == "kitprogress") {
        if (SnapKitViewer* viewer = showViewer(screen)) {
            viewer->showProgressPanel();
            viewer->setProgress(0.4f);
        }
    } else if (state == "kitpieces" || state == "kitempty") {
        // The empty kit: its icon and one folder without pieces.
        const bool empty = state == "kitempty";
        const std::string kit = session.home() + "/kit";
        // Making kit/Blocks makes the kit folder too, so in both cases the folder is there before
        // the icon or the pieces are written into it.
        std::filesystem::create_directories(empty ? kit + "/Blocks" : kit);
        SnapKitViewer* viewer = showViewer(screen);
        // The viewer is tested first, so without one no kit file is written. The empty kit gets
        // just its icon; the other gets the whole fixture.
        if (viewer && (empty ? snapkit::writePicture(kit + "/icon.png", 0xff3c8c1c, 64) : snapkit::writeFixtureKit(kit))) {
            auto job = std::make_shared<zip::SnapKitData>("kit", "", kit);
            // The job is filled by hand to look finished, so no download is run. Its folder is
            // listed next, which is why the files had to be written before.
            job->state = zip::SnapKitData::kReady;
            job->listKitFolder();
            viewer->importJob = job;
            viewer->drawContent();
            screen.relayoutScreen();
            // The folder heights are fitted between two layouts: the first gives the views their
            // sizes, the second places everything with the heights found from them.
            viewer->fitFolderHeights();
            screen.relayoutScreen();
            // Item 4 is the fifth piece. The size test lets a kit with fewer pieces through, and
            // it is then drawn with nothing selected.
            if (viewer->items.size() > 4) viewer->selectPiece(viewer->items[4].get());
        } else {
            rc = 1;
        }
    } else if (state == "lithophane") {
        // The name is a label for the wizard to show; this tool writes no such file.
        screen.lithophaneImportWizard->setPendingFile("picture.png", nullptr);
        target = screen.lithophaneImportWizard;
    } else if (state == "plenara") {
        screen.plenaraImportWizard->setPendingFile("drawing.svg", nullptr, 17);
        target = screen.plenaraImportWizard;
    }
    target->relayoutScreen();
    target->relayoutScreen();
    // Texts turned in the first frame show from the second.
    const std::string error = rc == 0 ? ovu::captureScreenPng(*target, out, 2) : "the kit was not written";
    if (!error.empty()) {
        std::fprintf(stderr, "library-shots: %s\n", error.c_str());
        rc = 1;
    }
    // A wizard is a screen of its own and is closed here, while the design screen belongs to the
    // session and is left to it.
    if (target.get() != &screen) target->closeWindow();
    return rc;
}
