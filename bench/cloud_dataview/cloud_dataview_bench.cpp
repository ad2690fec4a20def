// Scrolling the cloud data view: 2,000 entries with 512 x 512 thumbnails in a 1280 x 800 window,
// grid and list, frame time (median and 95th percentile) and resident memory, beside the same
// entries as plain widgets in a container that makes every item. Needs a display (skips without).
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud/ui/cloud_widgets.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/module.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"

using Clock = std::chrono::steady_clock;

namespace {

// Fills a cloud library with generated entries, then scrolls them in a data view and in a plain
// container, once as a grid and once as a list. Both variants show the same entries and item
// templates, and both go through the same scrolling routine, so their frame times can be compared.
// Memory figures are differences between two readings of the VmRSS line, in kB, with 0 if the line
// is absent. Entries, library and service live in an inner scope that closes before the toolkit is
// stopped.
long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Draws the picture in an SDL surface, saves it to a temporary file and reads the bytes back. If
// the surface cannot be made or saved, the result is an empty vector.
std::vector<uint8_t> picturePng(int side, uint32_t colour) {
    std::vector<uint8_t> out;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return out;
    SDL_FillRect(s, nullptr, colour);
    // A white band from half to three quarters of the height: rows 256 to 383 of a 512-pixel
    // picture.
    SDL_Rect band{0, side / 2, side, side / 4};
    SDL_FillRect(s, &band, 0xFFFFFFFF);
    // The name is fixed, so calls must not overlap; each one deletes its file after reading it.
    const std::string tmp = std::filesystem::temp_directory_path() / "cloud-dataview-bench.png";
    if (IMG_SavePNG(s, tmp.c_str()) == 0) {
        std::ifstream in(tmp, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(tmp.c_str());
    }
    SDL_FreeSurface(s);
    return out;
}

struct Stats {
    double median = 0, p95 = 0;
};

// Takes a copy because it sorts. For 400 frames the median is element 200 and the 95th percentile
// element 380; for 50 frames they are 25 and 47. No samples give zeros.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

// Scrolls a container from the top to the bottom and back in steps, one frame per step.
std::vector<double> scrollFrames(ovu::Screen& screen, ovu::Container& scroller, int frames) {
    std::vector<double> ms;
    scroller.clampScrollY();
    // The bottom of the content is the smallest scroll value, so positions are fractions of
    // minScrollY.
    const float bottom = scroller.minScrollY;
    for (int f = 0; f < frames; ++f) {
        // Every hundred frames make one pass, and odd hundreds run backwards: frame 99 is at the
        // bottom, frame 100 is still there, and frame 150 is about 0.495 of the way down. The 50
        // frames of quick mode stop near the middle.
        const float t = float(f % 100) / 99.f;
        scroller.setScrollY(bottom * (f / 100 % 2 ? 1.f - t : t));
        auto t0 = Clock::now();
        glClear(GL_COLOR_BUFFER_BIT);
        screen.render(ovu::Point2{}, 1.f);
        // GL may queue commands, so without waiting here the time would cover issuing the frame
        // and not drawing it.
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (!std::getenv("DISPLAY")) {
        std::printf("cloud_dataview: no DISPLAY, skipped\n");
        return 0;
    }
    const int entries = quick ? 100 : 2000, side = quick ? 128 : 512, frames = quick ? 50 : 400;
    // A display variable can be set without a usable display, hence this second check; both exits
    // return 0 and so count as skips.
    if (!startCloudToolkitOnDisplay()) {
        std::printf("cloud_dataview: no display (%s), skipped\n", SDL_GetError());
        return 0;
    }
    ovu::UIManager& ui = *ovu::UIManager::instance();
    char tmpl[] = "/tmp/cloud-dataview-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on tmpl holds the real directory
    // name.
    if (!mkdtemp(tmpl)) return 1;
    {
        ovu::Module module("ui/cloud.json");
        ovu::ModuleCache cache;
        if (!module.load(cache)) return 1;
        KVQCloudMan man;
        CloudService service(path(tmpl), &man);
        // Every request is answered locally with an unreachable response, so no network traffic
        // enters the timings.
        service.setTransport([](const std::string&, const std::string&) { return unreachableResponse(); });
        auto lib = makeCloudLibrary(service, "bench@example.com", false);
        // The fixed folders have to exist before the library folder is looked up, since the result
        // is dereferenced below without a test.
        lib->index.addFixedFolders();
        auto library = std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(CloudIds::Library));
        // Read before any picture is made, so the later difference covers the PNG bytes and the
        // entries as well as their thumbnails.
        const long rss0 = rssKb();
        std::vector<std::vector<uint8_t>> pictures;
        // Four PNGs serve all entries in rotation, but each entry loads a thumbnail object of its
        // own.
        for (uint32_t c : {0xFF8C7C1Cu, 0xFF3AA6B9u, 0xFF2E7D32u, 0xFF00A0F0u}) pictures.push_back(picturePng(side, c));
        std::vector<CloudEntryPtr> items;
        for (int i = 0; i < entries; ++i) {
            auto e = makeUserFileEntry(*library, std::to_string(100000 + i), "Design " + std::to_string(i) + ".kvq", 0,
                                       "pc", "h", nullptr, nullptr, nullptr);
            e->setProperty("file_size", std::to_string(1000 * i));
            // One day in seconds is added per entry, so no two entries share a date.
            e->setDate(1483228800 + int64_t(i) * 86400);
            auto* t = new CloudThumbnail();
            const auto& png = pictures[size_t(i) % pictures.size()];
            t->loadFromMemory(png.data(), png.size());
            e->setThumbnail(t);
            items.push_back(e);
        }
        const long rssDecoded = rssKb();
        std::printf("%d entries, %dx%d thumbnails, 1280x800 window; decoded pictures %ld MiB\n", entries, side, side,
                    (rssDecoded - rss0) / 1024);
        std::printf("%-34s %10s %10s %12s\n", "", "median ms", "p95 ms", "RSS +MiB");
        for (const bool grid : {true, false}) {
            // The data view: only the visible rows have widgets.
            auto screen = std::make_shared<ovu::Screen>();
            screen->setWindowWidth(1280, ovu::UnitPx);
            screen->setWindowHeight(800, ovu::UnitPx);
            screen->createWindow();
            ui.addWindowScreen(screen);
            ui.makeScreenCurrent(screen.get());
            // A copy of the shipped panel's view, with its templates and styles.
            auto* shipped = dynamic_cast<CloudDataView*>(
                findDescendant(module.maps.namedWidgets["cloudLibrary"].get(), "cloudFolderDataView"));
            if (!shipped) return 1;
            // The clone takes the changes to size, mode and scrolling, which leaves the shipped
            // view as loaded for the next round.
            auto view = std::dynamic_pointer_cast<CloudDataView>(shipped->clone());
            view->widthUnit = view->heightUnit = ovu::UnitFill;
            view->gridMode = grid;
            view->setScrollEnabled(false, true);
            screen->addChild(view);
            view->setItems(items);
            // Read after the items are set and before the first layout, so the growth printed
            // below comes from layout and scrolling.
            const long before = rssKb();
            // Both variants are laid out twice before timing starts, which keeps the initial
            // layout out of the frame times.
            screen->relayoutScreen();
            screen->relayoutScreen();
            screen->window()->begin2d();
            const Stats s = stats(scrollFrames(*screen, *view, frames));
            // Whole MiB by integer division, so growth below 1024 kB prints as 0.
            std::printf("%-34s %10.2f %10.2f %12ld\n", grid ? "data view, grid" : "data view, list", s.median, s.p95,
                        (rssKb() - before) / 1024);
            // The first screen is closed before the second is made, but view stays alive because
            // its item templates are used again below.
            ui.closeScreen(screen);
            screen->closeWindow();

            // Plain widgets: a container that makes and lays out every item.
            auto plainScreen = std::make_shared<ovu::Screen>();
            plainScreen->setWindowWidth(1280, ovu::UnitPx);
            plainScreen->setWindowHeight(800, ovu::UnitPx);
            plainScreen->createWindow();
            ui.addWindowScreen(plainScreen);
            ui.makeScreenCurrent(plainScreen.get());
            auto box = std::make_shared<ovu::Container>();
            box->layoutKind = grid ? ovu::HorizontalGrid : ovu::Vertical;
            box->widthUnit = ovu::UnitFill;
            // A fixed height of 800 pixels makes the content overflow, so the container scrolls
            // instead of growing to fit every item.
            box->heightUnit = ovu::UnitPx;
            box->heightValue = 800;
            box->setScrollEnabled(false, true);
            plainScreen->addChild(box);
            // A reference into view, so view must outlive the loop that clones from it.
            const auto& itemTmpl = grid ? view->gridItemTemplate : view->listItemTemplate;
            // Read before the cloning, so the growth includes the widgets of every entry.
            const long plainBefore = rssKb();
            for (const auto& e : items) {
                auto w = itemTmpl->cloneFromTemplate();
                if (auto* img = dynamic_cast<ovu::Image*>(findDescendant(w.get(), "thumbnail"))) {
                    // Uses the texture of the entry's own thumbnail, so no second copy of the
                    // picture is loaded. The cast relies on each entry having been given a
                    // CloudThumbnail above.
                    img->setTexture(static_cast<CloudThumbnail*>(e->thumbnail())->texture());
                    img->setColor(0xFFFFFFFF);
                }
                if (auto* cap = dynamic_cast<ovu::TextLabel*>(findDescendant(w.get(), "caption")))
                    cap->setText(e->displayName.c_str());
                box->addChild(w);
            }
            plainScreen->relayoutScreen();
            plainScreen->relayoutScreen();
            plainScreen->window()->begin2d();
            const Stats p = stats(scrollFrames(*plainScreen, *box, frames));
            std::printf("%-34s %10.2f %10.2f %12ld\n", grid ? "plain container, grid" : "plain container, list",
                        p.median, p.p95, (rssKb() - plainBefore) / 1024);
            ui.closeScreen(plainScreen);
            plainScreen->closeWindow();
        }
        for (auto& l : service.libraries()) l->shutDown();
        // Dropping the entries comes first, so that textures their thumbnails release can be
        // deleted by the next call, while the toolkit is still running.
        items.clear();
        CloudThumbnail::deleteReleasedTextures();
    }
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, so a failed cleanup
    // does not stop the shutdown.
    std::filesystem::remove_all(tmpl, ec);
    stopCloudToolkit();
    return 0;
}
