// Draws a demo screen with a menu bar (File, Edit), a few widgets and the Edit drop-down
// open, and saves it: ovu-screen-demo out.png. Needs a display.
#include <SDL.h>

#include <cstdio>
#include <memory>

#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/screen.h"
#include "ovu/sdl_window.h"
#include "ovu/standin_widgets.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/log.h"
#include "platform/window.h"

using namespace ovu;

namespace {

// Builds a small screen in code, lays it out with one menu open, renders it into an off-screen
// buffer and saves the pixels as a PNG. The helpers make menu entries, menus, plain boxes and text
// labels, which main hangs on one Screen. SDL and the toolkit have to be up before the screen gets
// its window, and the window has to exist before the buffer is created and drawn to. Teardown runs
// in the reverse direction, with SDL last.
std::shared_ptr<PopupMenuItem> item(const char* text, const char* key = nullptr, bool enabled = true) {
    auto i = std::make_shared<PopupMenuItem>();
    i->text = text;
    if (key) i->parseShortcut(key);
    i->enabled = enabled;
    return i;
}

std::shared_ptr<PopupMenu> menu(const char* text, std::initializer_list<std::shared_ptr<PopupMenuItem>> items) {
    auto m = std::make_shared<PopupMenu>();
    m->text = text;
    for (auto& i : items) m->addItem(i);
    return m;
}

// The width and height units are left at the widget's defaults; only the values are set here.
std::shared_ptr<Widget> panel(float w, float h, uint32_t bg, uint32_t border) {
    auto p = std::make_shared<Widget>();
    p->widthValue = w;
    p->heightValue = h;
    p->backgroundColour = bg;
    for (auto& s : p->sideColours) s = border;
    p->margin.left = p->margin.top = 16;
    return p;
}

std::shared_ptr<Widget> label(const char* text, uint32_t colour) {
    auto l = std::make_shared<standin::TextLabel>();
    l->setTextKey(text);
    l->colour = colour;
    l->widthUnit = l->heightUnit = UnitContent;
    l->widthValue = l->heightValue = 1;
    l->margin.left = 16;
    l->margin.top = 12;
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ovu-screen-demo out.png\n");
        return 2;
    }
    setLogToConsole(false);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    // SDL applies GL attributes to windows created after they are set, so this has to precede
    // createWindow.
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    initToolkit(nullptr);
    FreeTypeUiText text;
    setUiTextRenderer(&text);
    UIManager& ui = *UIManager::instance();

    // The outer menu has no text of its own: its two entries are the titles on the bar, File at
    // index 0 and Edit at index 1.
    auto root = menu("", {menu("File", {item("New", "Ctrl+N"), item("Open...", "Ctrl+O"), item("Save", "Ctrl+S"),
                                        item("Export", nullptr, false)}),
                          menu("Edit", {item("Undo", "Ctrl+Z"), item("Redo", "Ctrl+Y"), item("Copy", "Ctrl+C"),
                                        item("Paste", "Ctrl+V", false)})});
    auto screen = std::make_shared<Screen>();
    screen->setWindowWidth(480, UnitPx);
    screen->setWindowHeight(320, UnitPx);
    screen->backgroundColour = 0xFFF6F4F3;  // bg
    screen->setWindowMenu(root);
    screen->addChild(label("Demo screen", 0xFF28231F));
    auto card = panel(300, 120, 0xFFFFFFFF, 0xFFDED9D6);
    screen->addChild(card);
    // A Container rather than a plain box, because it has to hold the label as a child.
    auto primary = std::make_shared<Container>();
    primary->widthValue = 96;
    primary->heightValue = 28;
    primary->backgroundColour = 0xFF8C7C1C;  // accent
    primary->margin.left = primary->margin.top = 16;
    auto save = label("Save", 0xFFFFFFFF);
    // Replaces the 16 and 12 that label sets, to place the text within the 96 by 28 box.
    save->margin.left = 30;
    save->margin.top = 6;
    primary->addChild(save);
    screen->addChild(primary);
    screen->addChild(label("Caption text", 0xFF766B5F));
    screen->createWindow();
    if (!screen->window()) {
        std::fprintf(stderr, "cannot create the window\n");
        return 1;
    }
    ui.addWindowScreen(std::static_pointer_cast<Screen>(screen));
    ui.makeScreenCurrent(screen.get());
    // Layout runs before the menu is opened and again afterwards, because the drop-down adds
    // something new to place.
    screen->relayoutScreen();
    screen->menuBar()->open(1);  // Edit
    screen->relayoutScreen();

    platform::OffscreenFramebuffer fbo;
    // The buffer takes its size from the window as created, and the same w and h must go to the
    // PNG writer.
    const int w = screen->window()->width(), h = screen->window()->height();
    if (!fbo.create(w, h)) {
        std::fprintf(stderr, "no off-screen buffer\n");
        return 1;
    }
    screen->window()->begin2d();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    screen->render(Point2{}, 1.f);
    auto px = fbo.capture();
    const bool saved = platform::saveRGBAasPNG(argv[1], px.data(), w, h);
    fbo.release();
    // The renderer is a local of main, so the toolkit's pointer to it is cleared while the object
    // still exists.
    setUiTextRenderer(nullptr);
    screen.reset();
    shutdownToolkit();
    setSharedGLContext(false);
    SDL_Quit();
    // The result of the save was kept until now so that a failed write still goes through the
    // whole teardown.
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
