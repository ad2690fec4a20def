// A single-line field holding more text than its box shows: the text stays inside the field,
// slides with the caret, and the caret is always drawn inside the box.
#include <SDL_keycode.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/text_field.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

namespace {

class FieldOverflow : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setUiTextRenderer(&text_);
        field_ = std::make_shared<TextField>();
        field_->widthUnit = field_->heightUnit = UnitPx;
        field_->widthValue = 60;
        field_->heightValue = 20;
        field_->margin.left = 30;
        field_->margin.top = 40;
        field_->colour = kWhite;
        field_->caretColor = kGreen;
        field_->selectionColor = kBlue;
        screen_->addChild(field_);
        ui_->setFocusedWindow(win_->id());
        ui_->setFocus(field_);
    }
    void TearDown() override {
        setUiTextRenderer(nullptr);
        OvuGl::TearDown();
    }
    bool inside(int x, int y) const {
        const int x0 = static_cast<int>(field_->drawnX), y0 = static_cast<int>(field_->drawnY);
        return x >= x0 && x < x0 + 60 && y >= y0 && y < y0 + 20;
    }
    // Whether anything but black lies outside the field's box.
    bool drawnOutside() const {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (!inside(x, y) && at(x, y) != kBlack) {
                    ADD_FAILURE() << "drawn at " << x << "," << y << " outside the field at " << field_->drawnX << ","
                                  << field_->drawnY;
                    return true;
                }
        return false;
    }
    bool caretInside() const {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (inside(x, y) && at(x, y) == kGreen) return true;
        return false;
    }
    FreeTypeUiText text_;
    std::shared_ptr<TextField> field_;
};

TEST_F(FieldOverflow, LongTextStaysInTheFieldAndTheCaretInView) {
    ASSERT_TRUE(field_->focused);
    const std::string line(200, 'W');
    field_->setText(line.c_str());
    // The caret at the end, at the start, in the middle, and a selection of it all.
    for (int caret : {200, 0, 100, 37, 163}) {
        SCOPED_TRACE("caret " + std::to_string(caret));
        field_->setCaret(caret);
        field_->anchor = caret;
        draw();
        EXPECT_FALSE(drawnOutside()) << "the text runs out of the field";
        EXPECT_TRUE(caretInside()) << "the caret is out of view";
    }
    field_->selectAll();
    draw();
    EXPECT_FALSE(drawnOutside()) << "the selection spills out of the field";
}

// A multi-line field (a printer's G-code) draws each line of its text on a line of its own, the
// caret on the caret's line, and Up and Down move the caret between the lines. Before, the line
// breaks were drawn as missing-glyph boxes on one line and the caret stood on a line of its own.
TEST_F(FieldOverflow, AMultiLineFieldDrawsEachLineOnItsOwnWithTheCaretThere) {
    field_->multiline = true;
    field_->margin.left = 4;
    field_->margin.top = 4;
    field_->widthValue = 100;
    field_->heightValue = 90;
    field_->setText("G90\nM82\nG28");
    // The rows of the field holding text (neither the background nor the caret), as bands of
    // touching rows: one band a line.
    auto bands = [&] {
        std::vector<std::pair<int, int>> out;
        bool in = false;
        for (int y = 0; y < kH; ++y) {
            bool ink = false;
            for (int x = 0; x < kW; ++x) ink = ink || (at(x, y) != kBlack && at(x, y) != kGreen);
            if (ink && !in) out.push_back({y, y});
            if (ink) out.back().second = y;
            in = ink;
        }
        return out;
    };
    // The middle row of the caret's green pixels; -1 without any.
    auto caretRow = [&] {
        int lo = kH, hi = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(x, y) == kGreen) lo = std::min(lo, y), hi = std::max(hi, y);
        return hi < 0 ? -1 : (lo + hi) / 2;
    };
    auto lineOfCaret = [&](const std::vector<std::pair<int, int>>& b) {
        const int y = caretRow();
        for (size_t i = 0; i < b.size(); ++i)
            if (y >= b[i].first - 2 && y <= b[i].second + 2) return static_cast<int>(i);
        return -1;
    };
    field_->setCaret(field_->length());
    field_->anchor = field_->caret;
    field_->restartCaretBlink();
    draw();
    std::vector<std::pair<int, int>> lines = bands();
    ASSERT_EQ(lines.size(), 3u) << "the three lines are not drawn apart";
    EXPECT_EQ(lineOfCaret(lines), 2) << "the caret at the end is not on the last line";
    // Up: the line above, then the first; Down back to the last.
    for (const auto& [key, line] : std::vector<std::pair<int32_t, int>>{{SDLK_UP, 1}, {SDLK_UP, 0}, {SDLK_DOWN, 1}, {SDLK_DOWN, 2}}) {
        SCOPED_TRACE((key == SDLK_UP ? "Up to line " : "Down to line ") + std::to_string(line));
        field_->keyDown(key, 0);
        field_->restartCaretBlink();
        draw();
        EXPECT_EQ(lineOfCaret(bands()), line);
    }
}

}  // namespace
