// cloud-shots: the cloud panels and dialogs from the shipped layout, filled with a made-up
// library, shown in a window or written as a PNG (the golden pictures of the cloud tests).
//   cloud-shots --page login|login-error|progress|grid|list|menu|properties|save
//               [--theme light|dark] [--data DIR] [--shot OUT.png] [--edit select|rename|keyword|new-keyword]
// --edit starts an in-place editor: rename on the grid or list page (the design "Lamp shade", first
// selected by a click as "select" leaves it), an existing keyword ("lid") or a new one on the
// properties page.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_module_window.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_widgets.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "ovu/menu.h"
#include "ovu/menu_popup.h"
#include "ovu/module.h"
#include "ovu/scissor.h"
#include "ovu/screen.h"
#include "ovu/screen_capture.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/windows.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/message_box.h"
#include "platform/offscreen_canvas.h"

namespace {

// Pictures repeat exactly: time stands still unless the window sleeps.
class StillClock : public platform::Clock {
public:
    // Time moves only through sleepMs, which adds the slept milliseconds to now_. A loop that
    // sleeps towards a deadline therefore still reaches it, while code that only reads the clock
    // gets the same value on each call.
    uint64_t now() override { return now_; }
    void sleepMs(uint32_t ms) override { now_ += ms; }
    // The same instant that main gives the library as lastSyncTime, so an age worked out from the
    // two is zero on every run.
    int64_t wallSeconds() override { return 1767225600; }
    int wallMillis() override { return 0; }

private:
    uint64_t now_ = 100000;
};

// Returns the exit code 2 so that callers can write "return usage();". Failures while running give
// 1 instead.
int usage() {
    std::fprintf(stderr, "usage: cloud-shots --page login|login-error|progress|grid|list|menu|properties|save\n"
                         "                   [--theme light|dark] [--data DIR] [--shot OUT.png]\n"
                         "                   [--edit select|rename|keyword|new-keyword]\n");
    return 2;
}

// A flat two-tone picture as PNG bytes (a stand-in for a design's thumbnail), encoded in
// memory: shots run side by side, so no shared file may carry it.
std::vector<uint8_t> thumbnailPng(uint32_t top, uint32_t bottom) {
    std::vector<uint8_t> out;
    // In this format red is the lowest byte, and the colours go to SDL_FillRect without
    // SDL_MapRGB, so callers must pass 0xAABBGGRR. The lamp's 0xFF00A0F0 is red F0, green A0, blue
    // 00: an orange.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return out;
    // The two bands meet at row 30 and cover the whole height: 30 + 18 = 48.
    SDL_Rect upper{0, 0, 64, 30}, lower{0, 30, 64, 18};
    SDL_FillRect(s, &upper, top);
    SDL_FillRect(s, &lower, bottom);
    std::vector<uint8_t> buffer(64 * 1024);  // far more than a 64 x 48 picture needs
    // The stream writes straight into buffer and cannot make it larger, so buffer has to outlive
    // it. If a step here fails, out stays empty and the caller gets no bytes.
    if (SDL_RWops* rw = SDL_RWFromMem(buffer.data(), int(buffer.size()))) {
        // The last argument 0 leaves the stream open after saving. With 1 it would be closed
        // already and SDL_RWtell below would have nothing to ask. The position after the write is
        // the length of the PNG.
        if (IMG_SavePNG_RW(s, rw, 0) == 0) {
            const Sint64 size = SDL_RWtell(rw);
            if (size > 0) out.assign(buffer.begin(), buffer.begin() + size);
        }
        SDL_RWclose(rw);
    }
    SDL_FreeSurface(s);
    return out;
}

// A design file with a date, a size and a thumbnail.
CloudEntryPtr addDesign(CloudLibrary& lib, const CloudEntryPtr& folder, const std::string& id, const std::string& name,
                        int day, const char* size, uint32_t top, uint32_t bottom) {
    auto e = makeUserFileEntry(*folder, id, name, 0, "pc", "h", nullptr, nullptr, nullptr);
    // Noon UTC of the given day, counted from a fixed first day. For day 3100: 1483228800 +
    // 267840000 + 43200 = 1751112000. At noon, a time zone shift of less than twelve hours leaves
    // the calendar day as it is. The days used below all fall before the still clock's time.
    e->setDate(1483228800 + int64_t(day) * 86400 + 43200);
    e->setProperty("file_size", size);
    auto* t = new CloudThumbnail();
    const auto png = thumbnailPng(top, bottom);
    t->loadFromMemory(png.data(), png.size());
    e->setThumbnail(t);
    lib.index.add(e);
    // Hands back what the index holds under this id, so later changes made through the result
    // reach the entry the panels show. Each design therefore needs an id of its own.
    return lib.index.findById(id);
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("cloud-shots");
    std::string theme = "light", page = "grid", shot, data, edit;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options come strictly in pairs, so a last argument without a value is a usage error
        // whatever it is. The values themselves are checked later: an unknown page ends in the
        // last branch of the page chain.
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--theme") theme = v;
        else if (a == "--page") page = v;
        else if (a == "--shot") shot = v;
        else if (a == "--data") data = v;
        else if (a == "--edit") edit = v;
        else return usage();
    }
    const bool dialogPage = page == "properties" || page == "save";
    std::string tempData;
    if (data.empty()) {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        // tempData is set only for a directory made here, which keeps the clean-up at the end away
        // from a directory given with --data.
        char tmpl[] = "/tmp/cloud-shots-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        data = tempData = tmpl;
    }
    // Local times come out the same on every computer. tzset makes the C library take up the new
    // value.
    setenv("TZ", "UTC", 1);
    tzset();
    StillClock clock;
    // Only a shot stops the time; a window shown to the user runs on the normal clock. The clock
    // is declared outside the block below, and setClock(nullptr) at the end detaches it before it
    // is destroyed.
    if (!shot.empty()) platform::setClock(&clock);
    if (!startCloudToolkitOnDisplay()) {
        std::fprintf(stderr, "cloud-shots: no display: %s\n", SDL_GetError());
        return 1;
    }
    ovu::UIManager& ui = *ovu::UIManager::instance();

    int rc = 0;
    {
        // The objects in this block point at one another and are destroyed in reverse order, so
        // the order of declaration matters: main holds a pointer to module.maps, and service holds
        // one to man.
        ovu::Module module("ui/cloud.json");
        module.themeName = theme;
        ovu::ModuleCache cache;
        if (!module.load(cache)) {
            std::fprintf(stderr, "cloud-shots: cannot load ui/cloud.json\n");
            return 1;
        }
        ovu::setMenuLook(ovu::menuLookFromTheme(module.maps.themeValues));
        KVQCloudMan man;
        CloudService service(path(data), &man);
        // Every request is answered at once as unreachable, so nothing goes over the network and
        // the pictures show only the entries made below.
        service.setTransport([](const std::string&, const std::string&) { return unreachableResponse(); });
        man.setService(&service);
        CloudModuleWindow main;
        main.maps = &module.maps;
        main.service = &service;
        // The side panel's frame: the page fills it inside the panel padding.
        auto host = std::make_shared<ovu::Screen>();
        // The context menu needs room beside the panel.
        host->setWindowWidth(page == "menu" ? 560 : 300, ovu::UnitPx);
        // For the dialog pages the host is never shown, because the dialog becomes the window
        // itself.
        host->setWindowHeight(dialogPage ? 120 : page == "menu" ? 700 : 560, ovu::UnitPx);
        host->layoutKind = ovu::Vertical;
        host->padding.top = host->padding.left = host->padding.right = host->padding.bottom = 12;
        uint32_t surface = 0;
        // Turns the theme's "#rrggbb" into an opaque 0xAABBGGRR value: the first character is
        // skipped, then red and blue change places. "#112233" is read as 0x112233 and becomes
        // 0xFF332211. A theme without "panel" leaves the colour 0.
        if (module.maps.themeValues.count("panel")) {
            const std::string hex = module.maps.themeValues["panel"];
            const unsigned v = unsigned(std::strtoul(hex.c_str() + 1, nullptr, 16));
            surface = 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        }
        host->backgroundColour = surface;
        main.screen = host;

        auto lib = makeCloudLibrary(service, "ann.example@example.com", false);
        // Must come before the lookups of CloudIds::Library below, which find one of these
        // folders.
        lib->index.addFixedFolders();
        lib->lastSyncTime = 1767225600;
        lib->totalSpaceAllowed = 1024ull * 1024 * 1024;
        lib->totalSpaceUsed = 318ull * 1024 * 1024;
        auto libraryFolder = std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(CloudIds::Library));
        auto parts = libraryFolder->newUserFolder("Parts");
        lib->index.add(parts);
        auto work = lib->index.findById(CloudIds::Library);
        // The sizes are byte counts kept as text, spread so that small and large figures both
        // appear: 20 KiB here, then 1.5 KiB, about 0.7 MiB and about 2.3 MiB.
        addDesign(*lib, parts, "9001", "Hinge.kvq", 3000, "20480", 0xFF8C7C1C, 0xFFEEEEEE);
        auto box = addDesign(*lib, work, "9002", "Box.kvq", 3100, "1536", 0xFF3AA6B9, 0xFF1C7C8C);
        addDesign(*lib, work, "9003", "Bracket.kvq", 3120, "734003", 0xFF2E7D32, 0xFFA5D6A7);
        auto lamp = addDesign(*lib, work, "9004", "Lamp shade.kvq", 3200, "2411724", 0xFF00A0F0, 0xFF005080);

        // Each page fills one of these two: the panel pages set content, which is later put into
        // host, and the dialog pages set window directly.
        std::shared_ptr<ovu::Widget> content;
        std::shared_ptr<ovu::Screen> window;
        if (page == "login" || page == "login-error") {
            // The panel is set up through this plain pointer, then fetched again by the same name
            // for content. Both lookups have to give the same widget, or the prepared one would
            // not be the one shown.
            auto* login = dynamic_cast<CloudLoginPanel*>(main.namedWidget("cloudLogin").get());
            login->attach(&main);
            if (page == "login-error") {
                login->setCredentials("ann@example.com", "secret");
                login->setError("msgAuthError");
            }
            content = main.namedWidget("cloudLogin");
        } else if (page == "progress") {
            auto* progress = dynamic_cast<CloudProgressPanel*>(main.namedWidget("cloudProgress").get());
            progress->attach(&main);
            progress->setMessage("SigningIn");
            content = main.namedWidget("cloudProgress");
        } else if (page == "grid" || page == "list" || page == "menu") {
            auto* panel = dynamic_cast<CloudLibraryPanel*>(main.namedWidget("cloudLibrary").get());
            main.viewAsIcons = page != "list";
            panel->attach(&main, host.get(), true);
            panel->setLibrary(lib);
            panel->setConnectionStatus(0);
            panel->onLibraryChanged(true);
            panel->openFolder(work);
            // Marks the design as being downloaded; the progress of 0.6 that goes with it is set
            // after the first draw.
            box->setFlag(CloudEntryFlags::DownloadRequested);
            content = main.namedWidget("cloudLibrary");
        } else if (page == "properties") {
            auto dialog = std::dynamic_pointer_cast<CloudPropertiesDialog>(main.namedWindow("cloudPropertiesDialog"));
            box->setProperty("artist", "Ann Example");
            box->setProperty("description", "A box with a sliding lid, printed without supports.");
            // The keywords are separated by zero bytes, so the length must be given: 3 + 1 + 7 + 1
            // + 3 = 15. Without it the string would end after "box". A change here must also fit
            // the check for three keyword rows below.
            box->setProperty("keywords", std::string("box\0storage\0lid", 15));
            dialog->show(&main, box);
            window = dialog;
        } else if (page == "save") {
            auto* panel = dynamic_cast<CloudLibraryPanel*>(main.namedWidget("cloudLibrary").get());
            panel->attach(&main, host.get(), true);
            panel->setLibrary(lib);
            auto dialog = std::dynamic_pointer_cast<CloudSaveDialog>(main.namedWindow("cloudSaveDialog"));
            dialog->attach(&main);
            dialog->show("bracket", false);
            dialog->folderBrowser->openFolder(work);
            window = dialog;
        } else {
            return usage();
        }
        if (!window) {
            if (page == "menu") {
                content->widthUnit = ovu::UnitPx;
                // The width the panel has in the normal host: 300 less 12 of padding on either
                // side. In the 560 wide host this leaves 260 beside it for the context menu.
                content->widthValue = 276;
            }
            host->addChild(content);
            window = host;
        }
        window->createWindow();
        if (!window->window()) {
            std::fprintf(stderr, "cloud-shots: cannot open a window: %s\n", SDL_GetError());
            return 1;
        }
        ui.addWindowScreen(window);
        ui.makeScreenCurrent(window.get());
        window->relayoutScreen();
        window->relayoutScreen();
        // Used for the first pass, which makes the item widgets, and again by the capture. The
        // popup is drawn last so that it lies over the window.
        auto draw = [&] {
            ovu::setScissorTargetHeight(window->window()->height());
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            window->render(ovu::Point2{}, 1.f);
            if (auto popup = ui.openPopup()) popup->render(ovu::Point2{}, 1.f);
        };
        if (page == "grid" || page == "list" || page == "menu") {
            auto* panel = dynamic_cast<CloudLibraryPanel*>(content.get());
            window->window()->begin2d();
            draw();  // makes the visible items
            panel->showEntryProgress(box, 0.6f);
            if (page == "menu") {
                const int i = panel->dataView->indexOf(box);
                auto item = panel->dataView->itemWidgetAt(i);
                // Item widgets exist only once they have been drawn, so an item outside the
                // visible part gives null here. The same holds for the lamp below.
                if (!item) {
                    std::fprintf(stderr, "cloud-shots: item %d is not drawn\n", i);
                    return 1;
                }
                panel->onItemPress(item.get(), 4, int(item->drawnX + 20), int(item->drawnY + 20), 0);
                panel->onItemRelease(item.get(), 4, int(item->drawnX + 40), int(item->drawnY + 40), 0, true);
            }
            if (edit == "rename" || edit == "select") {
                // Selected by a click, then (rename) Rename from the menu.
                const int i = panel->dataView->indexOf(lamp);
                auto item = panel->dataView->itemWidgetAt(i);
                if (!item) {
                    std::fprintf(stderr, "cloud-shots: item %d is not drawn\n", i);
                    return 1;
                }
                panel->onItemPress(item.get(), 1, int(item->drawnX + 20), int(item->drawnY + 20), 0);
                panel->onItemRelease(item.get(), 1, int(item->drawnX + 20), int(item->drawnY + 20), 0, true);
                // Goes through the menu's own command handler, which acts on the selection made by
                // the click above; hence the order.
                if (edit == "rename") panel->onGridMenuCommand("rename");
            } else if (!edit.empty()) {
                return usage();
            }
            window->relayoutScreen();
        } else if (page == "properties" && !edit.empty()) {
            auto* dialog = dynamic_cast<CloudPropertiesDialog*>(window.get());
            window->window()->begin2d();
            draw();
            if (edit == "new-keyword") {
                dialog->addKeyword();
            } else if (edit == "keyword") {
                const auto& rows = dialog->keywordList->children();
                if (rows.size() != 3) {
                    std::fprintf(stderr, "cloud-shots: %zu keyword rows, not 3\n", rows.size());
                    return 1;
                }
                // The last row is "lid", the last of the three keywords set on the box.
                dialog->startEditing(rows.back().get());
            } else {
                return usage();
            }
            window->relayoutScreen();
        } else if (!edit.empty()) {
            // The other pages have no in-place editor, so --edit is refused there.
            return usage();
        }
        if (!shot.empty()) {
            const std::string error = ovu::captureScreenPng(*window, shot, 2, draw);
            if (!error.empty()) {
                std::fprintf(stderr, "cloud-shots: %s\n", error.c_str());
                // Only notes the failure, so that the closing steps below still run.
                rc = 1;
            } else {
                std::printf("screenshot %s (%dx%d)\n", shot.c_str(), window->window()->width(),
                            window->window()->height());
            }
        } else {
            ovu::runScreenUntilClosed(ui, *window);
        }
        ui.closePopup();
        window->closeWindow();
        // The libraries are shut down while service still exists; it is destroyed at the end of
        // this block.
        for (auto& l : service.libraries()) l->shutDown();
    }
    // Runs after the block, when the library and its widgets have let go of their thumbnails, and
    // before the toolkit stops, since deleting textures needs a live GL context.
    CloudThumbnail::deleteReleasedTextures();
    if (!tempData.empty()) {
        std::error_code ec;
        // The error code overload does not throw: a directory that cannot be removed leaves the
        // result of the shot as it was.
        std::filesystem::remove_all(tempData, ec);
    }
    stopCloudToolkit();
    platform::setClock(nullptr);
    return rc;
}
