// A single-line field holding more text than its box shows: the text stays inside the field,
// slides with the caret, and the caret is always drawn inside the box.
#include <string>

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

}  // namespace
