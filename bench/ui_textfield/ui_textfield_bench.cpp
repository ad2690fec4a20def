// Keystrokes into multi-line text fields holding 100, 1,000 and 10,000 characters, headless with
// the fixed-metric font and, with a display, with the real UI font: time per keystroke (insertion,
// parent measure and layout, text cache drop and re-render on the next draw), beside the font's
// bare measure and bare draw of the same text. --quick: 100 and 1,000 characters, a few keystrokes.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/ui_manager.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"
#include "ovu/widgets/text_field.h"
#include "test_font.h"

using namespace ovu;
using Clock = std::chrono::steady_clock;

namespace {

double usSince(Clock::time_point t0, int n) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

// One table: per-keystroke time and the bare font's time for each text size. sync() ends each
// round (GL work is queued: the real font waits for it to finish).
template <class Font, class Sync, class After>
void run(const char* title, Font& font, int strokes, const std::vector<int>& sizes, Sync sync, After after) {
    setDefaultLabelFont(&font);
    std::printf("%s\n", title);
    std::printf("%-10s %16s %16s %16s\n", "chars", "keystroke us", "bare measure us", "bare draw us");
    for (int size : sizes) {
        auto parent = std::make_shared<Container>();
        parent->widthValue = 600;
        parent->heightValue = 400;
        auto field = std::make_shared<TextField>();
        field->multiline = true;
        field->widthValue = 580;
        field->heightUnit = UnitContent;
        parent->addChild(field);
        std::string text;
        for (int i = 0; i < size; ++i) text += (i % 60 == 59) ? '\n' : static_cast<char>('a' + i % 26);
        field->setText(text.c_str());
        field->moveCaretToEnd();
        parent->relayout(15);
        auto t0 = Clock::now();
        for (int i = 0; i < strokes; ++i) {
            field->commitText("x");
            field->drawContent();
            sync();
        }
        const double perStroke = usSince(t0, strokes);
        std::string copy = field->getText();
        // The bare font: measuring the whole text in the field's width, and drawing it into a new cache.
        Vec2 box{0, 0};
        t0 = Clock::now();
        for (int i = 0; i < strokes; ++i) {
            box = Vec2{0, 0};
            font.measureText(box, copy, 12, Vec2{580, 1000000}, 0);
        }
        const double measure = usSince(t0, strokes);
        t0 = Clock::now();
        for (int i = 0; i < strokes; ++i) {
            std::shared_ptr<Texture> cache;
            font.drawText(copy, 12, Vec2{0, 0}, box, 0xff000000, 0, 0, cache, true, -1, 0, -1, 0, nullptr);
            sync();
        }
        const double draw = usSince(t0, strokes);
        std::printf("%-10d %16.2f %16.2f %16.2f\n", size, perStroke, measure, draw);
        after();
    }
    setDefaultLabelFont(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int strokes = quick ? 3 : 200;
    const std::vector<int> sizes = quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 10000};
    UIManager ui;
    ui.hooks().pumpEvents = [] {};
    widgettest::TestFont testFont;
    run("test font (headless)", testFont, strokes, sizes, [] {}, [&] {
        testFont.draws.clear();
        testFont.measuredSizes.clear();
    });
    // The real font draws through GL: only with a display.
    const char* display = std::getenv("DISPLAY");
    const std::string face = findSystemFont("DejaVu Sans", false, false).file;
    if (!display || !*display || face.empty() || !platform::startVideoOnX11()) {
        std::printf("real font: skipped (no display or no DejaVu Sans)\n");
        return 0;
    }
    setSharedGLContext(true);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::printf("real font: skipped (no GL functions)\n");
        return 0;
    }
    {
        FtglBufferFont real(face.c_str());
        run("DejaVu Sans (GL)", real, strokes, sizes, [] { glFinish(); }, [] {});
    }
    setSharedGLContext(false);
    return 0;
}
