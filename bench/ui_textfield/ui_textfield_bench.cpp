// Keystrokes into multi-line text fields holding 100, 1,000 and 10,000 characters, headless with
// the fixed-metric font: time per keystroke (insertion, parent measure and layout, text cache
// drop and re-render on the next draw), beside the font's bare measure and draw of the same text.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ovu/container.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_field.h"
#include "test_font.h"

using namespace ovu;
using Clock = std::chrono::steady_clock;

namespace {

double usSince(Clock::time_point t0, int n) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int strokes = quick ? 20 : 200;
    UIManager ui;
    ui.hooks().pumpEvents = [] {};
    widgettest::TestFont font;
    setDefaultLabelFont(&font);
    std::printf("%-10s %16s %16s\n", "chars", "keystroke us", "bare font us");
    for (int size : {100, 1000, 10000}) {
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
        }
        const double perStroke = usSince(t0, strokes);
        std::string copy = field->getText();
        t0 = Clock::now();
        for (int i = 0; i < strokes; ++i) {
            Vec2 out{0, 0};
            font.measureText(out, copy, 12, Vec2{580, 1000000}, 0);
            std::shared_ptr<Texture> cache;
            font.drawText(copy, 12, Vec2{0, 0}, out, 0xff000000, 0, 0, cache, true, -1, 0, -1, 0, nullptr);
        }
        const double floor = usSince(t0, strokes);
        std::printf("%-10d %16.2f %16.2f\n", size, perStroke, floor);
        font.draws.clear();
        font.measuredSizes.clear();
    }
    setDefaultLabelFont(nullptr);
    return 0;
}
