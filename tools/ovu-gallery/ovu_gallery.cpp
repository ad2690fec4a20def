// Lays one widget of a layout module out in a screen of its own, plays scripted input and
// saves a PNG:
//   ovu-gallery <module> <id> --out FILE.png [--theme dark] [--lang CODE] [--size WxH] [--events FILE]
//   ovu-gallery <module> --menu NAME --out FILE.png [--at X,Y] [...]   (a menu of the module: a
//       main menu as the window's menu bar with its first drop-down open, any other as a context
//       menu at the point)
//   ovu-gallery --file-dialog open|save|folder   (runs a file dialog, prints the result and paths)
// The module path is relative to the resource folder (the build folder) or absolute.
#include "kvq_build_paths.h"
#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gallery_events.h"
#include "ovu/widgets/breadcrumbs.h"
#include "ovu/widgets/drawers.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/windows.h"
#include "ovu/widgets/file_dialog.h"
#include "ovu/container.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/menu_popup.h"
#include "ovu/module.h"
#include "ovu/screen.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/widget_library.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/log.h"
#include "platform/window.h"

using namespace ovu;

namespace {

// Starts at a fixed time and moves only when the script says so, so pictures repeat exactly.
class GalleryClock : public platform::Clock {
public:
    uint64_t now() override { return now_; }
    // A sleep returns at once and only moves the clock, so code that waits through it costs no
    // real time.
    void sleepMs(uint32_t ms) override { now_ += ms; }
    // Wall time stays constant even when now() advances, so anything drawn from it is the same in
    // each run.
    int64_t wallSeconds() override { return 1767225600; }
    int wallMillis() override { return 0; }
    void advance(uint32_t ms) { now_ += ms; }

private:
    uint64_t now_ = 100000;
};

// Defaults hold for flags that are not given. An empty menu selects widget mode, empty events
// means no scripted input, and an empty lang becomes "en" in main.
struct Options {
    std::string module, id, out, theme = "light", lang, events, menu;
    int width = 480, height = 320;
    int atX = 16, atY = 16;
};

// Returns the exit code for bad arguments, so that a caller can end with "return usage()".
int usage() {
    std::fprintf(stderr,
                 "usage: ovu-gallery <module> <id> --out FILE.png [--theme dark] [--lang CODE] [--size WxH] "
                 "[--events FILE]\n       ovu-gallery <module> --menu NAME --out FILE.png [--at X,Y] [...]\n"
                 "       ovu-gallery --file-dialog open|save|folder\n");
    return 2;
}

// The design screen's filters: open and save.
constexpr const char* kOpenFilter = "kvq,plenara,plenara3,obj,stl,png,jpg,svg;kvq;plenara,plenara3;obj;stl;png,jpg;svg";
constexpr const char* kSaveFilter = "kvq;obj;stl";

// Maps the dialog's result to an exit code: only NFD_ERROR gives 1, so a cancelled dialog prints
// its result without paths and exits with 0. An unknown kind ends in usage() before anything is
// printed to stdout.
int fileDialog(const std::string& kind) {
    nfdresult_t r = NFD_ERROR;
    std::vector<std::string> paths;
    if (kind == "open") {
        nfdPathSet set;
        r = nfdOpenFilesDialog(kOpenFilter, nullptr, &set, "Open", nullptr);
        // The result is tested in the loop condition so that the set is read only after a
        // successful call. Paths are copied into strings because the set is freed on the next
        // line.
        for (size_t i = 0; r == NFD_OKAY && i < nfdPathSetCount(&set); ++i) paths.push_back(nfdPathSetPath(&set, i));
        if (r == NFD_OKAY) nfdPathSetFree(&set);
    } else if (kind == "save" || kind == "folder") {
        char* path = nullptr;
        r = kind == "save" ? nfdSaveFileDialog(kSaveFilter, nullptr, &path, "Save as", "Korvanelle design;OBJ mesh;STL mesh")
                           : nfdPickFolderDialog(nullptr, &path, "Choose a folder");
        if (r == NFD_OKAY) {
            paths.push_back(path);
            // The string pushed above is a copy, so the dialog's buffer can be released here.
            nfdFree(path);
        }
    } else {
        return usage();
    }
    std::printf("result %d\n", r);
    for (const auto& p : paths) std::printf("%s\n", p.c_str());
    if (r == NFD_ERROR) std::fprintf(stderr, "%s\n", nfdGetError());
    return r == NFD_ERROR ? 1 : 0;
}

// "WxH" (sep 'x') or "X,Y" (sep ',').
bool parsePair(const std::string& s, char sep, int& w, int& h) {
    // For "480x320" the separator is at index 3: the first number is read from indices 0 to 2, the
    // second from index 4 to the end.
    const size_t x = s.find(sep);
    if (x == std::string::npos) return false;
    auto a = std::from_chars(s.data(), s.data() + x, w);
    auto b = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
    // Both numbers must fill their side completely, so "480x" and "480x320px" fail. Sizes need at
    // least 1 in each direction, points may be 0, and both stop at 4096. The outputs may already
    // be changed when this returns false.
    return a.ec == std::errc() && b.ec == std::errc() && a.ptr == s.data() + x && b.ptr == s.data() + s.size() &&
           w >= 0 && h >= 0 && (sep != 'x' || (w > 0 && h > 0)) && w <= 4096 && h <= 4096;
}

// Flags and positional words may be mixed in any order. A word that matches no flag becomes the
// module, the next one the id, and a third makes the parse fail.
bool parseArgs(int argc, char** argv, Options& o) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the word after the flag and moves i past it, so the loop does not read it again as
        // an argument; fails when the flag is the last word.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string size, at;
        if (a == "--out") {
            if (!value(o.out)) return false;
        } else if (a == "--theme") {
            if (!value(o.theme)) return false;
        } else if (a == "--lang") {
            if (!value(o.lang)) return false;
        } else if (a == "--events") {
            if (!value(o.events)) return false;
        } else if (a == "--size") {
            if (!value(size) || !parsePair(size, 'x', o.width, o.height)) return false;
        } else if (a == "--menu") {
            // An empty name is refused because an empty menu field stands for widget mode.
            if (!value(o.menu) || o.menu.empty()) return false;
        } else if (a == "--at") {
            if (!value(at) || !parsePair(at, ',', o.atX, o.atY)) return false;
        } else if (positional == 0) {
            o.module = a, ++positional;
        } else if (positional == 1) {
            o.id = a, ++positional;
        } else {
            return false;
        }
    }
    // Checked after the loop because --menu may follow the positional words: with it only the
    // module is expected, without it module and id.
    return positional == (o.menu.empty() ? 2 : 1) && !o.out.empty();
}

// "#RRGGBB" from the theme table as 0xAABBGGRR; fallback when the name is missing.
uint32_t themeColour(const ModuleMaps& maps, const char* name, uint32_t fallback) {
    auto it = maps.themeValues.find(name);
    // Only the seven-character form is taken; a missing name, another length or a missing '#'
    // gives the fallback.
    if (it == maps.themeValues.end() || it->second.size() != 7 || it->second[0] != '#') return fallback;
    uint32_t rgb = 0;
    if (std::from_chars(it->second.data() + 1, it->second.data() + 7, rgb, 16).ec != std::errc()) return fallback;
    // Swaps red and blue and sets full alpha: "#F3F4F6" is read as 0xF3F4F6 and returned as
    // 0xFFF6F4F3.
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// Carries out one step by one of three routes: focus, push, expand and disable act directly on
// widgets found by name under root, advance moves the time, and the rest become SDL events for the
// UIManager. Layout and drawing are left to the caller. A name that matches nothing leaves the
// widgets as they are.
void inject(const GalleryStep& s, uint32_t windowId, GalleryClock& clock, Widget* root) {
    if (s.kind == GalleryStep::Focus) {
        std::shared_ptr<Widget> target;
        forEachDescendant(root, [&](Widget* w) {
            // The walk hands out raw pointers but setFocus is given a shared one, so it is fetched
            // from the parent container. Once target is set, later widgets of the same name are
            // ignored.
            auto* p = dynamic_cast<Container*>(w->getParent());
            if (!target && w->name == s.target && p) target = p->sharedChild(w);
        });
        if (target) UIManager::instance()->setFocus(target);
        return;
    }
    // Unlike focus, these steps apply to each match of the name. The casts below pass over widgets
    // of another type that share it.
    if (s.kind == GalleryStep::Push || s.kind == GalleryStep::Expand || s.kind == GalleryStep::Disable) {
        forEachDescendant(root, [&](Widget* w) {
            if (w->name != s.target) return;
            if (s.kind == GalleryStep::Disable) w->setEnabled(false);
            if (auto* bar = dynamic_cast<Breadcrumbs*>(w); bar && s.kind == GalleryStep::Push) bar->pushItem(s.text, 0);
            if (auto* drawer = dynamic_cast<DrawerWidget*>(w); drawer && s.kind == GalleryStep::Expand) {
                // The content is chosen before the drawer is told to expand, so the opening starts
                // with the requested child in place.
                drawer->content = drawer->getChild(s.text).get();
                drawer->setExpanded(true, true);
            }
        });
        return;
    }
    SDL_Event e{};
    switch (s.kind) {
        case GalleryStep::Press:
        case GalleryStep::Release:
            e.type = s.kind == GalleryStep::Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = windowId;
            e.button.button = s.right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
            e.button.state = s.kind == GalleryStep::Press ? SDL_PRESSED : SDL_RELEASED;
            // Each press counts as a single click, however close two presses are in the script.
            e.button.clicks = 1;
            e.button.x = s.x;
            e.button.y = s.y;
            break;
        case GalleryStep::Move:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = windowId;
            e.motion.x = s.x;
            e.motion.y = s.y;
            break;
        case GalleryStep::Key:
            e.type = SDL_KEYDOWN;
            e.key.windowID = windowId;
            e.key.state = SDL_PRESSED;
            // SDL gives SDLK_UNKNOWN for a name it does not know; the parser does not check key
            // names, so a misspelt one shows up only here.
            e.key.keysym.sym = SDL_GetKeyFromName(s.text.c_str());
            e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
            e.key.keysym.mod = s.modifiers;
            // The key goes down here and up through the shared call at the end, so one script step
            // is a whole keystroke with the same key and modifiers.
            UIManager::instance()->handleSdlEvent(&e);
            e.type = SDL_KEYUP;
            e.key.state = SDL_RELEASED;
            break;
        case GalleryStep::Text:
            e.type = SDL_TEXTINPUT;
            e.text.windowID = windowId;
            // The event holds a fixed-size array; snprintf keeps the copy within it and terminates
            // it.
            std::snprintf(e.text.text, sizeof e.text.text, "%s", s.text.c_str());
            break;
        case GalleryStep::Wheel:
            // The pointer is moved first so that the wheel turns over the widget at X Y.
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = windowId;
            e.motion.x = s.x;
            e.motion.y = s.y;
            UIManager::instance()->handleSdlEvent(&e);
            // SDL_Event is a union, so the motion data must be cleared before the wheel fields are
            // written over it.
            e = SDL_Event{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = windowId;
            e.wheel.y = s.steps;
            break;
        case GalleryStep::Advance:
            // The clock and the tweens keep separate time and must move together. Tweens take
            // seconds: "advance 250" adds 250 to the clock and updates them by 0.25.
            clock.advance(s.ms);
            toolkitTweens().update(static_cast<float>(s.ms) / 1000.f);
            return;
        // A frame step has nothing to send, as the loop in main draws after each step. The other
        // kinds have returned above and are listed to complete the switch.
        case GalleryStep::Frame:
        case GalleryStep::Push:
        case GalleryStep::Expand:
        case GalleryStep::Disable:
        case GalleryStep::Focus: return;
    }
    // Sends the only event of a step, or the second one for key and wheel.
    UIManager::instance()->handleSdlEvent(&e);
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before parseArgs, which would take these two words for a module and an id.
    if (argc == 3 && std::string(argv[1]) == "--file-dialog") return fileDialog(argv[2]);
    Options o;
    if (!parseArgs(argc, argv, o)) return usage();
    std::vector<GalleryStep> steps;
    // The script is read and parsed before SDL starts, so a bad one ends the run with code 2
    // without opening a window.
    if (!o.events.empty()) {
        std::ifstream in(o.events, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", o.events.c_str());
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        if (!parseGalleryScript(text.str(), steps, error)) {
            std::fprintf(stderr, "%s: %s\n", o.events.c_str(), error.c_str());
            return 2;
        }
    }
    setLogToConsole(false);
    GalleryClock clock;
    // The toolkit gets a pointer to a local object, so the clock is installed before the toolkit
    // starts and taken out again at the end of main.
    platform::setClock(&clock);
    // SDL reads this hint while it picks a video driver, so it has to be set before SDL_Init.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Connecting to Xvfb fails now and then: try a few times before giving up.
    bool video = false;
    for (int attempt = 0; attempt < 20 && !video; ++attempt) video = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!video) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    // Comes ahead of createWindow because SDL applies GL attributes at the moment a window is
    // created.
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    installWidgetLibrary();
    initToolkit(KVQ_RESOURCE_DIR);
    // The application's window classes, as the program registers them.
    registerWindowClasses();
    // All registrations run before m.load, so the classes are known by the time the module is
    // read.
    registerNotificationWidgets();
    registerProgressOverlays();
    registerDrawerWidgets();
    UIManager& ui = *UIManager::instance();
    installImageLoader(ui);
    if (!o.lang.empty()) ui.translations().setLanguageCode(o.lang);
    else ui.translations().setLanguageCode("en");

    std::string face = findSystemFont("DejaVu Sans", false, false).file;
    // The second family is looked up only if the first is not found. With neither, labels are
    // given no default font.
    if (face.empty()) face = findSystemFont("Liberation Sans", false, false).file;
    FtglBufferFont font(face.c_str());
    setDefaultLabelFont(face.empty() ? nullptr : &font);
    // Menus draw with the toolkit's own text renderer, as the program's are.
    std::unique_ptr<FreeTypeUiText> menuText;
    if (!o.menu.empty()) {
        // The renderer is handed over as a raw pointer while menuText keeps ownership, so it must
        // be unset before main returns.
        menuText = std::make_unique<FreeTypeUiText>(face);
        setUiTextRenderer(menuText.get());
    }

    int rc = 0;
    {
        // The enclosing block destroys the screen, module, cache and widgets before
        // shutdownToolkit runs.
        auto screen = std::make_shared<Screen>();
        screen->setWindowWidth(static_cast<float>(o.width), UnitPx);
        screen->setWindowHeight(static_cast<float>(o.height), UnitPx);
        screen->createWindow();
        if (!screen->window()) {
            std::fprintf(stderr, "cannot create the window\n");
            return 1;
        }
        ui.addWindowScreen(screen);
        ui.makeScreenCurrent(screen.get());
        ui.setFocusScreen(screen);

        Module m(o.module);
        // The theme is named before the load because the background and menu colours below are
        // read from the module's maps.
        m.themeName = o.theme;
        ModuleCache cache;
        NamedWidgetMap named;
        std::shared_ptr<Widget> w;
        std::shared_ptr<PopupMenu> menu;
        // Failures in this chain only set rc and leave w and menu empty. The layout and drawing
        // blocks are then skipped, but the clean-up at the end still runs.
        if (!m.load(cache, &named)) {
            std::fprintf(stderr, "cannot load %s\n", o.module.c_str());
            rc = 1;
        } else if (!o.menu.empty()) {
            auto it = m.maps.menus.find(o.menu);
            if (it == m.maps.menus.end() || !it->second) {
                std::fprintf(stderr, "no menu \"%s\" in %s\n", o.menu.c_str(), o.module.c_str());
                rc = 1;
            } else {
                menu = it->second;
            }
        } else if (auto it = m.maps.namedWidgets.find(o.id); it == m.maps.namedWidgets.end() || !it->second) {
            std::fprintf(stderr, "no widget \"%s\" in %s\n", o.id.c_str(), o.module.c_str());
            rc = 1;
        } else {
            w = it->second;
        }
        auto frame = std::make_shared<Container>();
        if (w || menu) {
            screen->backgroundColour = themeColour(m.maps, "bg", 0xFFF6F4F3);
            setMenuLook(menuLookFromTheme(m.maps.themeValues));
            // The frame takes its size from what it holds. Script coordinates are relative to the
            // window, so they have to include the margin set below.
            frame->widthUnit = frame->heightUnit = UnitContent;
            frame->widthValue = frame->heightValue = 1;
            frame->margin.left = frame->margin.top = 16;
            // In menu mode the frame stays empty but is still added, and it serves as the root for
            // the script's name searches.
            if (w) frame->addChild(w);
            screen->addChild(frame);
            // As a screen opening its window: composite widgets find their parts now.
            forEachDescendant(frame.get(), [](Widget* d) {
                Event open(code::WillOpen);
                d->dispatchEvent(&open, 1);
            });
        }
        if (menu && menu->isMain()) {
            // The window grows by the bar's height.
            screen->setWindowMenu(menu);
            // The bar is laid out before its first drop-down is opened.
            screen->relayoutScreen();
            if (screen->menuBar()) screen->menuBar()->open(0);
        } else if (menu) {
            screen->relayoutScreen();
            // The point is 16,16 unless --at gives another.
            menu->popupAt(o.atX, o.atY);
        }
        if (w || menu) {
            platform::OffscreenFramebuffer fbo;
            // Read from the window and not from the options, because a menu bar has made it taller
            // than --size by now; the buffer and the PNG both use these numbers.
            const int fw = screen->window()->width(), fh = screen->window()->height();
            if (!fbo.create(fw, fh)) {
                std::fprintf(stderr, "no off-screen buffer\n");
                rc = 1;
            } else {
                screen->window()->begin2d();
                // Clears the whole buffer first, so a frame keeps nothing of the one before it.
                auto draw = [&] {
                    glClearColor(0, 0, 0, 1);
                    glClear(GL_COLOR_BUFFER_BIT);
                    screen->render(Point2{}, 1.f);
                };
                // Input finds widgets where they were drawn: draw before every step. The second
                // layout picks up what the first one asked for (widgets that build parts on layout).
                screen->relayoutScreen();
                screen->relayoutScreen();
                draw();
                const uint32_t wid = screen->window()->id();
                for (const auto& s : steps) {
                    // Names are searched under frame only, so the direct steps do not reach a
                    // menu; mouse and key steps go through the UIManager and are not limited to
                    // this tree.
                    inject(s, wid, clock, frame.get());
                    // Animations move sizes between layouts: only input and content changes lay out.
                    if (s.kind != GalleryStep::Advance && s.kind != GalleryStep::Expand) screen->relayoutScreen();
                    draw();
                }
                // A second frame without a layout between, as the runtime draws: turned texts fill
                // their caches in one frame and show from the next.
                draw();
                // The pixels have to be read before the buffer is released below.
                const auto px = fbo.capture();
                if (!platform::saveRGBAasPNG(o.out, px.data(), fw, fh)) {
                    std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
                    rc = 1;
                }
                fbo.release();
            }
        }
        // Popups, the window menu and the children are detached while the screen and module still
        // exist; this also runs after a failed load or a failed save.
        ui.closePopup();
        screen->setWindowMenu(nullptr);
        screen->removeAllChildren();
    }
    // The default font and the text renderer are locals of main, so the toolkit must drop both
    // pointers before they are destroyed.
    setDefaultLabelFont(nullptr);
    setUiTextRenderer(nullptr);
    shutdownToolkit();
    // The clock stays in place through shutdownToolkit and is removed just before the local object
    // goes away.
    platform::setClock(nullptr);
    // SDL_Quit can hang in Mesa's tear-down under Xvfb; the process ends here anyway.
    return rc;
}
