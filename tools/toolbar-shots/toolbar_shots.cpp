// toolbar-shots: one bar of the main window in one of its states, drawn off-screen on the display
// and saved as a PNG cut to the bar (the golden pictures and reviews of the tool bars).
//   toolbar-shots --state left|shapes|boolean|top|tabs|drawer|picker|fonts [--theme light|dark] --out FILE.png
#include "kvq_build_paths.h"
#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "ovu/font_toolkit.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/drawers.h"
#include "ovu/widgets/text_label.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/message_box.h"
#include "platform/offscreen_canvas.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"
#include "screens/font_chooser.h"
#include "screens/panel_bar.h"
#include "screens/pop_out_icon.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

// Draws a real DesignScreen into an off-screen framebuffer and saves only the area around the
// widgets that belong to the requested state. After the arguments are checked, main points the XDG
// directories at a temporary folder, starts video and the toolkit, and renders the screen once.
// The branch for the state then opens popups or adds widgets and lists what must be visible in
// parts. After further frames, Rect merges the drawn bounds of those parts and main copies that
// rectangle out of the captured pixels.
const char* const kStates[] = {"left", "shapes", "boolean", "top", "tabs", "drawer", "picker", "fonts"};

int usage() {
    std::fprintf(stderr, "usage: toolbar-shots --state left|shapes|boolean|top|tabs|drawer|picker|fonts "
                         "[--theme light|dark] --out FILE.png\n");
    return 2;
}

// Bounding box in whole pixels, with x1 and y1 exclusive. It starts inside out, so the first
// widget added sets all four edges, and a box that received nothing still has x1 below x0, which
// main uses to detect an empty picture.
struct Rect {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    void add(const ovu::Widget* w) {
        // Null is accepted because the callers push the result of named() unchecked. Widgets
        // without an area are skipped so that they cannot stretch the box.
        if (!w || w->width <= 0 || w->height <= 0) return;
        x0 = std::min(x0, static_cast<int>(w->drawnX));
        y0 = std::min(y0, static_cast<int>(w->drawnY));
        x1 = std::max(x1, static_cast<int>(w->drawnX + w->width));
        y1 = std::max(y1, static_cast<int>(w->drawnY + w->height));
    }
};

void frame(ovu::Screen& screen) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Layout comes before rendering so that changes made to the widget tree since the last frame
    // are placed before they are drawn.
    screen.relayoutScreen();
    screen.render(ovu::Point2{}, 1.f);
}

// Gives null for an unknown name, so each caller has to test the result or pass it to something
// that accepts null, as Rect::add does.
std::shared_ptr<ovu::Widget> named(DesignScreen& s, const char* id) {
    auto it = s.namedWidgets.find(id);
    return it == s.namedWidgets.end() ? nullptr : it->second;
}

// A drawer under a neighbour panel, headed by a movable panel bar (the layout's "panelBar").
std::shared_ptr<ovu::Container> drawerDemo(DesignScreen& s) {
    auto holder = std::make_shared<ovu::Container>();
    holder->layoutKind = ovu::Vertical;
    holder->widthValue = 280, holder->heightValue = 320;
    holder->visibility = ovu::Overlapping;
    holder->margin.left = 80, holder->margin.top = 140;
    holder->backgroundColour = s.backgroundColour;
    auto neighbour = std::make_shared<ovu::Container>();
    neighbour->widthValue = 1, neighbour->widthUnit = ovu::UnitFill;
    neighbour->heightValue = 1, neighbour->heightUnit = ovu::UnitFill;
    if (auto surface = named(s, "panelBar")) neighbour->backgroundColour = surface->backgroundColour;
    holder->addChild(neighbour);
    auto drawer = std::make_shared<DrawerWidget>();
    drawer->layoutKind = ovu::Vertical;
    drawer->widthValue = 1, drawer->widthUnit = ovu::UnitFill;
    drawer->heightValue = 140;
    // A clone is used, so the screen's own bar is not moved into the drawer. If the name is
    // missing or the clone is not a PanelBar, bar stays null and the drawer is built without a
    // heading.
    auto bar = std::dynamic_pointer_cast<PanelBar>(named(s, "panelBar") ? named(s, "panelBar")->cloneFromTemplate()
                                                                          : nullptr);
    if (bar) {
        drawer->addChild(bar);
        if (auto* title = bar->findChildRaw<ovu::TextLabel>("title")) title->setTextKey("shapesCaption");
    }
    auto content = std::make_shared<ovu::Container>();
    content->widthValue = 1, content->widthUnit = ovu::UnitFill;
    content->heightValue = 1, content->heightUnit = ovu::UnitFill;
    content->backgroundColour = neighbour->backgroundColour;
    drawer->addChild(content);
    // This is a raw pointer beside the child entry, so the content must stay a child of the drawer
    // for as long as the drawer uses it.
    drawer->content = content.get();
    holder->addChild(drawer);
    // Expanded last, when the bar, the content and the holder are already joined together.
    if (bar) bar->setExpanded(true);
    return holder;
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("toolbar-shots");
    std::string state, theme = "light", out;
    // Arguments are read as flag and value pairs, and a repeated flag keeps its last value. A flag
    // left without a value is not seen here; it makes argc even, which the test after the loop
    // refuses. With three arguments argc is 4: one pair is read and the third is left over.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--state") state = v;
        else if (a == "--theme") theme = v;
        else if (a == "--out") out = v;
        else return usage();
    }
    if (argc % 2 == 0 || out.empty() || std::find(std::begin(kStates), std::end(kStates), state) == std::end(kStates) ||
        (theme != "light" && theme != "dark"))
        return usage();

    char tmpl[] = "/tmp/toolbar-shots-XXXXXX";
    // mkdtemp fills in the name inside tmpl and returns a pointer to that same array, so tmpl must
    // live as long as home is used.
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    // Set before video, toolkit and settings start, so that whatever they look up through these
    // variables lies in the temporary folder and the user's own files do not affect the picture.
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (std::string(home) + "/" + var).c_str(), 1);
    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "toolbar-shots: no display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage("en", false);
    ovu::FreeTypeUiText text;
    // The toolkit is handed the address of a local object, which is why the renderer is reset to
    // null before main ends.
    ovu::setUiTextRenderer(&text);

    // The result code lives outside the block so that the settings, module cache, screen and
    // framebuffer are destroyed at its end, before the toolkit is shut down.
    int rc = 0;
    {
        AppSettings settings(path(std::string(home) + "/state"), path(std::string(home) + "/data"));
        settings.theme = theme;
        ovu::ModuleCache cache;
        auto screen = std::make_shared<DesignScreen>(nullptr, &settings);
        screen->init(cache, "", nullptr);
        ui.addWindowScreen(screen);
        ui.makeScreenCurrent(screen.get());
        const int w = screen->window()->width(), h = screen->window()->height();
        platform::OffscreenFramebuffer fbo;
        if (!fbo.create(w, h)) return 1;
        screen->window()->begin2d();
        // One frame before the state is set up gives the widgets their places, which the popups
        // opened below can then rely on.
        frame(*screen);

        // These are plain pointers read again after the last frame; extra holds on to the widgets
        // added for a state until then. Null entries are allowed.
        std::vector<const ovu::Widget*> parts;
        int frames = 2;
        std::shared_ptr<ovu::Widget> extra;
        if (state == "left" || state == "shapes" || state == "boolean") {
            parts.push_back(named(*screen, "leftToolbar").get());
            if (state != "left") {
                auto* icon = dynamic_cast<PopOutIcon*>(
                    named(*screen, state == "shapes" ? "flexiShapesButton" : "booleanButton").get());
                if (icon) {
                    icon->showPopup();
                    // Listing the popup beside the toolbar makes the cut cover both.
                    parts.push_back(icon->popOutWidget.get());
                }
            }
        } else if (state == "top") {
            parts.push_back(named(*screen, "topToolbar").get());
        } else if (state == "tabs") {
            for (int i = 0; i < 14; ++i) screen->canvas->addScene(nullptr);
            parts.push_back(named(*screen, "objectTabBarContainer").get());
        } else if (state == "drawer") {
            extra = drawerDemo(*screen);
            screen->addChild(extra);
            parts.push_back(extra.get());
        } else if (state == "picker") {
            auto picker = std::dynamic_pointer_cast<FilamentColourPicker>(named(*screen, "filamentColourPicker"));
            if (picker) {
                auto holder = std::make_shared<ovu::Container>();
                holder->layoutKind = ovu::Horizontal;
                holder->widthUnit = holder->heightUnit = ovu::UnitContent;
                holder->visibility = ovu::Overlapping;
                holder->margin.left = 200, holder->margin.top = 140;
                holder->addChild(picker);
                screen->addChild(holder);
                extra = holder;
                // The picker has just been put into a new holder, so a frame is run to lay it out
                // there before its popup is opened.
                frame(*screen);
                picker->attach(screen.get());
                picker->showPopup();
                parts.push_back(picker.get());
                parts.push_back(picker->popOutWidget.get());
            }
        } else if (state == "fonts") {
            auto list = std::dynamic_pointer_cast<ovu::FontNameList>(named(*screen, "fontNameList"));
            if (list) {
                list->fontsProvider = screen.get();
                list->visibility = ovu::Overlapping;
                list->margin.left = 200, list->margin.top = 140;
                // Twelve rows from eight different names; the last four repeat earlier ones.
                for (const char* f : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Liberation Mono",
                                      "Liberation Sans", "Liberation Sans Narrow", "Liberation Serif",
                                      "WenQuanYi Micro Hei", "DejaVu Sans", "Liberation Serif", "DejaVu Serif",
                                      "Liberation Mono"})
                    list->addItem(f, f, false, 0);
                screen->addChild(list);
                extra = list;
                parts.push_back(list.get());
                // Sixteen frames are enough for the twelve rows at that rate.
                frames = 16;  // one new preview per frame
            }
        }
        for (int i = 0; i < frames; ++i) frame(*screen);
        Rect r;
        // Measured after the last frame, because the drawn positions are those of the latest
        // rendering.
        for (const auto* p : parts) r.add(p);
        const int m = 8;
        // Adds the margin but stays inside the framebuffer: a bar from x 0 to 60 gives 0 to 68.
        // With no usable part, x0 stays near 1 << 30 and x1 stays negative, so the test below
        // reports an empty picture.
        r.x0 = std::max(0, r.x0 - m), r.y0 = std::max(0, r.y0 - m);
        r.x1 = std::min(w, r.x1 + m), r.y1 = std::min(h, r.y1 + m);
        if (parts.empty() || r.x1 <= r.x0 || r.y1 <= r.y0) {
            std::fprintf(stderr, "toolbar-shots: nothing to draw for %s\n", state.c_str());
            rc = 1;
        } else {
            const auto px = fbo.capture();
            std::vector<uint8_t> cut;
            // Copies row by row at four bytes per pixel. With w 1000 and x0 10, row 2 starts at
            // byte (2 * 1000 + 10) * 4 = 8040. The cast keeps the product in size_t.
            for (int y = r.y0; y < r.y1; ++y)
                cut.insert(cut.end(), px.begin() + (static_cast<size_t>(y) * w + r.x0) * 4,
                           px.begin() + (static_cast<size_t>(y) * w + r.x1) * 4);
            if (!platform::saveRGBAasPNG(out, cut.data(), r.x1 - r.x0, r.y1 - r.y0)) {
                std::fprintf(stderr, "toolbar-shots: cannot write %s\n", out.c_str());
                rc = 1;
            }
        }
        fbo.release();
        ui.closePopup();
        ui.closeScreen(screen);
    }
    ovu::setUiTextRenderer(nullptr);
    ovu::shutdownToolkit();
    std::filesystem::remove_all(home);
    return rc;
}
