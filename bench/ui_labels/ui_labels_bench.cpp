// A screen of 300 labels, resized and switched between two languages, headless with the
// fixed-metric font: the first frame after each change (relayout and draw) beside the same tree's
// bare relayout.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_label.h"
#include "test_font.h"

using namespace ovu;
using Clock = std::chrono::steady_clock;

namespace {
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 5 : 50;
    UIManager ui;
    // An empty pump keeps the manager from asking a window system for events.
    ui.hooks().pumpEvents = [] {};
    // Tab-separated text with a header row of language codes. Row 7 reads k7, Label 7,
    // Beschriftung 7.
    std::string table = "key\ten\tde\n";
    for (int i = 0; i < 300; ++i) {
        table += numbered("k", i);
        table += '\t';
        table += numbered("Label ", i);
        table += '\t';
        table += numbered("Beschriftung ", i);
        table += '\n';
    }
    auto t = std::make_unique<Translations>();
    t->loadText(table);
    t->setLanguageCode("en");
    ui.setTranslations(std::move(t));
    widgettest::TestFont font;
    // The font is a local passed by address, so the default is set back to null before main()
    // returns.
    setDefaultLabelFont(&font);

    auto root = std::make_shared<Container>();
    root->layoutKind = HorizontalGrid;
    root->widthValue = 1200;
    root->heightValue = 800;
    std::vector<std::shared_ptr<TextLabel>> labels;
    for (int i = 0; i < 300; ++i) {
        auto l = std::make_shared<TextLabel>();
        l->widthUnit = l->heightUnit = UnitContent;
        l->margin.left = l->margin.top = 4;
        // Labels are given a key instead of a text, so retranslate() has something to look up
        // after a language switch.
        l->setTextKey(numbered("k", i).c_str());
        root->addChild(l);
        labels.push_back(l);
    }
    // Draws each label directly after one relayout of the root, so a "frame" here has no window or
    // buffer swap in it.
    auto frame = [&] {
        root->relayout(15);
        for (auto& l : labels) l->drawContent();
    };
    frame();
    double resize = 0, language = 0, bare = 0;
    for (int r = 0; r < rounds; ++r) {
        // Round 0 goes from the initial 1200 to 900, round 1 back to 1200, so every round is a
        // real change of width.
        root->widthValue = r % 2 ? 1200.f : 900.f;
        auto t0 = Clock::now();
        frame();
        resize += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        // Starts from "en", so round 0 switches to "de" and each later round switches again. The
        // call itself is outside the timing; retranslate() and the frame are inside.
        ui.translations().setLanguageCode(r % 2 ? "en" : "de");
        t0 = Clock::now();
        for (auto& l : labels) l->retranslate();
        frame();
        language += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        // Nothing has changed since the last frame(), so this is the cost of walking the same tree
        // without drawing, to set the other two figures against.
        t0 = Clock::now();
        root->relayout(15);
        bare += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
    std::printf("%-28s %12s\n", "first frame after", "us");
    std::printf("%-28s %12.1f\n", "resize", resize / rounds);
    std::printf("%-28s %12.1f\n", "language switch", language / rounds);
    std::printf("%-28s %12.1f\n", "bare relayout (floor)", bare / rounds);
    setDefaultLabelFont(nullptr);
    return 0;
}
