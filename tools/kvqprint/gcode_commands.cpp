// kvqprint gcode-stats and preview: a G-code file's figures, and the toolpath preview in a
// window (or one frame written as a PNG).
#include "kvq_build_paths.h"
#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ovu/screen_capture.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "printing/gcode_loader.h"
#include "printing/gcode_preview.h"

namespace {

using namespace printing;

// Succeeds only if the whole word is a number: "12mm" stops at 'm' and fails, as do an empty word
// and a value too large for a float. from_chars ignores the locale, so the decimal sign is a point
// on every system.
bool number(const char* s, float& out) {
    const char* e = s + std::strlen(s);
    const auto r = std::from_chars(s, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// The model is allocated with the struct and shared with the loader, which fills it in place. The
// two counts belong to the loader and are copied here before it goes out of scope.
struct Loaded {
    std::shared_ptr<GCODEModelsContainer> model = std::make_shared<GCODEModelsContainer>();
    uint64_t moves = 0, drawn = 0;
};

bool loadFile(const std::string& path, Loaded& out) {
    GCODEModelsContainer::clear(nullptr);
    GCodeFileLoader loader(out.model);
    if (!loader.load(path)) {
        std::fprintf(stderr, "kvqprint: cannot read %s\n", path.c_str());
        return false;
    }
    out.moves = loader.moveLines();
    out.drawn = loader.drawnMoves();
    return true;
}


void sized(ovu::Widget& w, float width, float height) {
    w.widthValue = width;
    w.heightValue = height;
}

}  // namespace

// argv starts after the subcommand, so the one word expected is the file. Wrong usage returns 2,
// an unreadable file 1.
int commandGCodeStats(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: kvqprint gcode-stats FILE\n");
        return 2;
    }
    Loaded l;
    if (!loadFile(argv[0], l)) return 1;
    const GCODEModelsContainer& m = *l.model;
    const double t = m.printTime;
    std::printf("lines: %u\nG0/G1 moves: %llu\ndrawn moves: %llu\npoints: %u\nblocks: %zu\n", m.lineCount,
                static_cast<unsigned long long>(l.moves), static_cast<unsigned long long>(l.drawn), m.pointCount,
                m.blocks.size());
    // Without drawn points there is no feed rate to take a range from, so the two globals are left
    // unprinted.
    if (m.pointCount)
        std::printf("feed rate: %g .. %g mm/min\n", static_cast<double>(toolpathValueMin),
                    static_cast<double>(toolpathValueMax));
    else
        std::printf("feed rate: none drawn\n");
    // The time goes in as milliseconds, 12.5 s as 12500. substr(10) cuts by position, so a change
    // to the layout of formatPlaybackTime's text needs a change here too.
    std::printf("estimated time: %.1f s (%s)\n", t,
                formatPlaybackTime(0, static_cast<uint64_t>(t * 1000)).substr(10).c_str());
    ovu::setUiTextRenderer(nullptr);
    return 0;
}

// Options are checked and the file is loaded before the display is opened, so a bad word or file
// fails without a window. After that both modes share the same setup: with --shot frames are
// rendered until the picture is whole and one is saved, otherwise the window runs until it is
// closed.
int commandPreview(int argc, char** argv) {
    auto usage = [] {
        std::fprintf(stderr,
                     "usage: kvqprint preview FILE [--bed round R H | rect W D H [--origin X Y]] [--progress P]\n"
                     "                        [--shot OUT.png]\n");
        return 2;
    };
    if (argc < 1) return usage();
    const std::string file = argv[0];
    int kind = 0;
    // For a round bed x and y both hold the radius, for a rectangular one the width and depth; z
    // is the height in both. The default is a round bed of radius 65 and height 130.
    Vec3 size{65, 65, 130}, origin{0, 0, 0};
    float progress = 1.f;
    std::string shot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Counts the words after this option, so that no branch reads past argv. In "FILE --bed
        // round 65 130" argc is 5 and i is 1, which leaves exactly the 3 words that the round form
        // needs.
        const int left = argc - i - 1;
        if (a == "--bed" && left >= 3 && std::string(argv[i + 1]) == "round") {
            if (!number(argv[i + 2], size.x) || !number(argv[i + 3], size.z)) return usage();
            size.y = size.x;
            kind = 0;
            i += 3;
        } else if (a == "--bed" && left >= 4 && std::string(argv[i + 1]) == "rect") {
            if (!number(argv[i + 2], size.x) || !number(argv[i + 3], size.y) || !number(argv[i + 4], size.z))
                return usage();
            kind = 1;
            i += 4;
        } else if (a == "--origin" && left >= 2) {
            if (!number(argv[i + 1], origin.x) || !number(argv[i + 2], origin.y)) return usage();
            i += 2;
        } else if (a == "--progress" && left >= 1) {
            if (!number(argv[i + 1], progress)) return usage();
            i += 1;
        } else if (a == "--shot" && left >= 1) {
            shot = argv[++i];
        } else {
            return usage();
        }
    }
    // Decided after the loop so that --origin and --bed may come in either order. A round bed
    // drops whatever origin was given.
    if (kind == 1) origin.z = 0;
    else origin = {0, 0, 0};
    Loaded l;
    if (!loadFile(file, l)) return 1;

    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "kvqprint: no display: %s\n", SDL_GetError());
        return 1;
    }
    // GL attributes take effect when a window is created, so they have to be set before
    // createWindow below.
    gfxSetGLAttributes(2, 0);
    setSharedGLContext(true);
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::FreeTypeUiText text({}, 18);
    ovu::setUiTextRenderer(&text);
    registerGCodePreviewWidgets();
    registerAnimatedGCODEPreviewControls();
    registerGCodePreviewStandIns();
    ovu::UIManager& ui = *ovu::UIManager::instance();
    const int w = 960, h = 720;
    auto screen = std::make_shared<ovu::Screen>();
    screen->setWindowWidth(static_cast<float>(w), ovu::UnitPx);
    screen->setWindowHeight(static_cast<float>(h), ovu::UnitPx);
    screen->backgroundColour = 0xfff0ece8u;
    screen->createWindow();
    if (!screen->window()) {
        std::fprintf(stderr, "kvqprint: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    ui.addWindowScreen(screen);
    ui.makeScreenCurrent(screen.get());

    FixedPreviewHost host;
    auto widget = std::make_shared<GCODEModelsWidget>();
    sized(*widget, static_cast<float>(w), static_cast<float>(h));
    widget->backgroundColour = 0xfff0ece8u;
    auto controls = makeStandInPreviewControls();
    controls->layoutKind = ovu::Horizontal;
    controls->visibility = ovu::Overlapping;
    controls->gravity = ovu::End;
    controls->widthUnit = controls->heightUnit = ovu::UnitContent;
    controls->backgroundColour = 0xc0303030u;
    controls->padding.left = controls->padding.right = controls->padding.top = controls->padding.bottom = 8;
    for (const char* n : {"pauseIcon", "playIcon"}) sized(*controls->getChild(n), 28, 28);
    auto* barBox = dynamic_cast<ovu::Container*>(controls->getChild("progressBarContainer").get());
    sized(*barBox, 400, 28);
    sized(*barBox->getChild("progressBar"), 400, 28);
    sized(*controls->getChild("timeText"), 200, 28);
    auto* speedBox = dynamic_cast<ovu::Container*>(controls->getChild("playBackSpeedContainer").get());
    sized(*speedBox, 70, 28);
    speedBox->backgroundColour = 0xff505050u;
    sized(*speedBox->getChild("playBackSpeedText"), 70, 28);
    widget->addChild(controls);
    screen->addChild(widget);
    host.widget = widget.get();
    widget->attach(&host);
    widget->setBed(kind, origin, size);
    widget->resetView();
    // Steps back 1.6 times the bed's longer side; a round bed's radius is doubled first. Radius 65
    // gives -1.6 * 130 = -208, and a 200 by 150 rectangle gives -320. It follows resetView so that
    // this value is the one that stands.
    widget->distance = -1.6f * std::max(size.x * (kind == 0 ? 2.f : 1.f), size.y * (kind == 0 ? 2.f : 1.f));
    widget->model = l.model;
    // Paused before the share is set, so that playback does not move on from the requested
    // progress.
    widget->pausePlayback();
    widget->setPlaybackProgress(progress);
    screen->relayoutScreen();

    if (!shot.empty()) {
        // A new toolpath's picture comes up over frames, as in the program: the shot waits for
        // all of it up to the share (bounded, should the picture never finish).
        ui.render(true);
        for (int frame = 0; frame < 10000 && !widget->pictureWhole(); ++frame) ui.render(true);
        // The size is asked from the window, not taken from w and h, because a window manager may
        // grant another size. The capture and the PNG must agree on it.
        const std::vector<uint8_t> px = platform::captureRGBA(screen->window()->width(), screen->window()->height());
        if (px.empty() || !platform::saveRGBAasPNG(shot, px.data(), screen->window()->width(), screen->window()->height())) {
            std::fprintf(stderr, "kvqprint: cannot write %s\n", shot.c_str());
            return 1;
        }
        std::printf("screenshot %s\n", shot.c_str());
        return 0;
    }
    std::printf("right-drag turns and tilts, middle-drag pans, the wheel zooms; play, speed and seek below\n");
    ovu::runScreenUntilClosed(ui, *screen);
    // The toolkit was given a pointer to the local text renderer, so it is taken back before that
    // object is destroyed.
    ovu::setUiTextRenderer(nullptr);
    return 0;
}
