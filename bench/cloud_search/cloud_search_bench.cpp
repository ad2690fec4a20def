// Keystroke latency of the library panel's search over 50,000 entries (index search, thumbnails
// asked, sort, view rebuild), headless from the shipped layout, beside the index's bare search of
// the same text.
#include "kvq_build_paths.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_module_window.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_widgets.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "ovu/menu.h"
#include "ovu/module.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"

using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes the vector by value because it sorts it. An even count gives the upper of the two middle
// values: 4, 1, 3, 2 gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int entries = quick ? 5000 : 50000;
    ovu::installWidgetLibrary();
    ovu::registerBuiltinFactories();
    ovu::registerWindowClasses();
    registerCloudWidgetClasses();
    ovu::UIManager ui;
    // Set before updateDisplayDpi, so a fixed display size is in place of a real screen when the
    // UI manager first asks.
    ui.hooks().queryDisplay = [](ovu::DisplayInfo& d) { d = ovu::DisplayInfo{0, 1920, 1080, 1920, 1040}; };
    ui.hooks().pumpEvents = [] {};
    ui.updateDisplayDpi();
    ui.setResourceFolder(KVQ_RESOURCE_DIR);
    ui.setTranslations(std::make_unique<ovu::Translations>(std::string(KVQ_RESOURCE_DIR) + "/langfile.txt", "en"));
    ovu::Module module("ui/cloud.json");
    ovu::ModuleCache cache;
    if (!module.load(cache)) {
        std::fprintf(stderr, "cannot load ui/cloud.json\n");
        return 1;
    }
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array;
    // afterwards it holds the folder's real path.
    char tmpl[] = "/tmp/cloud-search-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    int rc = 0;
    {
        // The enclosing block ends before the temporary folder is removed, so these objects are
        // gone by then. They are destroyed in reverse order: window before the service it points
        // to, and service before man, whose address it was given.
        KVQCloudMan man;
        CloudService service(path(tmpl), &man);
        // Every request gets the unreachable reply, so no network time enters the figures.
        service.setTransport([](const std::string&, const std::string&) { return unreachableResponse(); });
        man.setService(&service);
        CloudModuleWindow window;
        window.maps = &module.maps;
        window.service = &service;
        auto lib = makeCloudLibrary(service, "bench@example.com", false);
        // Must come before the lookup of CloudIds::Library below, which needs the fixed folders to
        // be in the index.
        lib->index.addFixedFolders();
        // 50 folders of designs with three-word names.
        static const char* const words[] = {"bracket", "gear", "box", "lid", "hinge", "lamp", "shade", "clip",
                                            "stand", "holder", "vase", "cup", "knob", "ring", "frame", "tray"};
        auto library = std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(CloudIds::Library));
        std::vector<CloudEntryPtr> folders;
        for (int f = 0; f < 50; ++f) {
            auto folder = library->newUserFolder("Folder " + std::to_string(f));
            lib->index.add(folder);
            folders.push_back(folder);
        }
        for (int i = 0; i < entries; ++i) {
            // The three words are the base-16 digits of i, lowest first: 291 gives digits 3, 2, 1
            // and the name "lid box gear 291.kvq". Word triples repeat after 4,096 entries, and
            // the number keeps the names distinct.
            const std::string name = std::string(words[i % 16]) + " " + words[(i / 16) % 16] + " " + words[(i / 256) % 16] +
                                     " " + std::to_string(i) + ".kvq";
            auto e = makeUserFileEntry(*folders[i % 50], std::to_string(100000 + i), name, 0, "pc", "h", nullptr, nullptr,
                                       nullptr);
            // Dates are 86400 apart and start again after 2,000 entries, so entry 2005 has the
            // same date as entry 5 and a sort by date meets ties.
            e->setDate(1483228800 + int64_t(i % 2000) * 86400);
            lib->index.add(e);
        }
        auto* panel = dynamic_cast<CloudLibraryPanel*>(window.namedWidget("cloudLibrary").get());
        auto owner = std::make_shared<ovu::Screen>();
        panel->attach(&window, owner.get(), true);
        panel->setLibrary(lib);
        panel->openFolder(library);
        panel->dataView->width = 276;
        panel->dataView->height = 400;
        // Each text extends the one before it, as if typed; the step to "bracket g" adds the space
        // and the letter together.
        const char* typed[] = {"b", "br", "bra", "brac", "brack", "bracke", "bracket", "bracket g", "bracket ge"};
        std::printf("search keystrokes over %d entries in 50 folders (the panel's search from the LIBRARY folder)\n",
                    entries);
        std::printf("%-12s %8s %14s %14s\n", "text", "results", "panel ms", "bare ms");
        std::vector<double> panelMs, bareMs;
        for (const char* t : typed) {
            auto t0 = Clock::now();
            panel->searchField->setText(t);
            // The handler is called directly, then the view is laid out and its items placed, so
            // the whole response falls inside the panel time without an event loop.
            panel->onSearchText();
            panel->dataView->layout();
            panel->dataView->placeVisibleItems(0);
            const double pm = msSince(t0);
            t0 = Clock::now();
            const auto bare = lib->index.search(*library, t);
            const double bm = msSince(t0);
            panelMs.push_back(pm);
            bareMs.push_back(bm);
            std::printf("%-12s %8zu %14.2f %14.2f\n", t, bare.size(), pm, bm);
            // Both searches must find the same number of entries. A mismatch makes the exit code
            // 1, but the loop goes on so that the remaining rows are still printed.
            if (bare.size() != panel->dataView->items.size()) rc = 1;
        }
        std::printf("median: panel %.2f ms, bare index search %.2f ms\n", median(panelMs), median(bareMs));
        // Libraries are shut down while the service, the window and the temporary folder still
        // exist.
        for (auto& l : service.libraries()) l->shutDown();
    }
    std::error_code ec;
    // With an error_code the removal reports failure without throwing, so a leftover folder does
    // not change the result.
    std::filesystem::remove_all(tmpl, ec);
    return rc;
}
