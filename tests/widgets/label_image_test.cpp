#include <gtest/gtest.h>

#include "ovu/container.h"
#include "ovu/menu_popup.h"
#include "ovu/native_menu.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "ovu/ui_text.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/texture_draw.h"
#include "widget_fixture.h"

using namespace ovu;
using widgettest::TestFont;

namespace {

class LabelTest : public widgettest::WidgetTest {};

TEST_F(LabelTest, CacheSurvivesSameTextAndDropsForNewTextOrSize) {
    TextLabel l;
    l.setText("Hello");
    l.width = 40;
    l.height = 16;
    l.drawContent();
    ASSERT_TRUE(l.textCache());
    auto first = l.textCache();
    l.setText("Hello");
    l.layout();  // same size as the cache
    EXPECT_EQ(l.textCache(), first);
    l.drawContent();
    EXPECT_FALSE(font_.draws.back().cacheWasEmpty);

    l.setText("Hello!");
    EXPECT_FALSE(l.textCache());
    l.drawContent();
    EXPECT_TRUE(font_.draws.back().cacheWasEmpty);

    l.height = 32;  // a new measured size renders again
    l.layout();
    EXPECT_FALSE(l.textCache());
}

TEST_F(LabelTest, NullKeyClearsOnlyTheKey) {
    TextLabel l;
    l.setTextKey("save");
    EXPECT_EQ(l.textKey(), "save");
    EXPECT_EQ(l.getText(), "Save");
    l.setTextKey(nullptr);
    EXPECT_EQ(l.textKey(), "");
    EXPECT_EQ(l.getText(), "Save");
    ui_->translations().setLanguageCode("de");
    l.retranslate();
    EXPECT_EQ(l.getText(), "Save");
}

TEST_F(LabelTest, LiteralWordKeepsNoKeyAndKnownKeyFollowsLanguage) {
    TextLabel word, key;
    read(word, R"({"text": "Millimetres"})");
    read(key, R"({"text": "open"})");
    EXPECT_EQ(word.getText(), "Millimetres");
    EXPECT_EQ(word.textKey(), "");
    EXPECT_EQ(key.getText(), "Open");
    ui_->translations().setLanguageCode("de");
    word.retranslate();
    key.retranslate();
    EXPECT_EQ(word.getText(), "Millimetres");
    EXPECT_EQ(key.getText(), "Öffnen");
}

TEST_F(LabelTest, FontSizeUnits) {
    struct Case {
        const char* json;
        float scale;
        int expected;
    } cases[] = {
        {R"({"fontSize": "large"})", 1, 18}, {R"({"fontSize": "small"})", 1, 12},
        {R"({"fontSize": "medium"})", 1, 15}, {R"({"fontSize": "24px"})", 2, 12},
        {R"({"fontSize": "13px"})", 1, 13},   {R"({"fontSize": "9.7pt"})", 2, 9},
        {R"({"fontSize": "50%"})", 1, 7},     // other units leave the size alone
    };
    for (const auto& c : cases) {
        ui_->setUserScale(c.scale);
        ASSERT_FLOAT_EQ(ui_->uiScale(), c.scale);
        TextLabel l;
        l.setFontSize(7);
        read(l, c.json);
        EXPECT_EQ(l.getFontSize(), c.expected) << c.json;
    }
}

TEST_F(LabelTest, MeasureWrapsOnlyAtAFixedWidth) {
    TextLabel content, fixed;
    content.setText("abcdefghij");  // 80 px on one line
    content.widthUnit = content.heightUnit = UnitContent;
    content.width = content.height = -1;
    content.measureContent();
    EXPECT_FLOAT_EQ(content.width, 80);
    EXPECT_FLOAT_EQ(content.height, 16);

    fixed.setText("abcdefghij");
    fixed.heightUnit = UnitContent;
    fixed.width = 40;
    fixed.height = -1;
    fixed.measureContent();
    EXPECT_FLOAT_EQ(fixed.width, 40);  // the limit is kept
    EXPECT_FLOAT_EQ(fixed.height, 32);

    fixed.setFontSize(18);
    fixed.drawContent();
    const auto& d = font_.draws.back();
    EXPECT_TRUE(d.wrap);
    EXPECT_EQ(d.size, 18);
    content.drawContent();
    EXPECT_FALSE(font_.draws.back().wrap);
}

// The UI text renderer with fixed metrics (10 px a character, 14 px a line) that keeps its draws.
class GridText : public UiTextRenderer {
public:
    Point2 measure(const std::string& text, int) override { return {10.f * static_cast<float>(text.size()), 14.f}; }
    void draw(const std::string& text, float x, float y, uint32_t, int) override { lines.push_back({text, x, y}); }
    struct Line {
        std::string text;
        float x, y;
    };
    std::vector<Line> lines;
};

// A label without a font (the program gives its labels none) draws through the UI text
// renderer, which knows no wrapping: the label breaks its lines itself at a fixed width, and at
// line feeds at any width.
TEST_F(LabelTest, WithoutAFontAFixedWidthStillWraps) {
    GridText text;
    setUiTextRenderer(&text);
    setDefaultLabelFont(nullptr);
    struct Case {
        const char* text;
        int32_t widthUnit;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaaa bbbb cccc dddd", UnitPx, {"aaaa bbbb", "cccc dddd"}},
        {"aaaa bbbb cccc dddd", UnitContent, {"aaaa bbbb cccc dddd"}},
        // A word wider than the label goes on in pieces that fit, never cut inside a character.
        {"aaaaaaaaaaaaaa bb", UnitPx, {"aaaaaaaaaa", "aaaa bb"}},
        {"cc \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", UnitPx,
         {"cc", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}},
        {"aa\nbb cc", UnitPx, {"aa", "bb cc"}},
        {"aa\nbb cc", UnitContent, {"aa", "bb cc"}},  // line feeds break lines at any width
        {"short", UnitPx, {"short"}},
    };
    for (const auto& c : cases) {
        TextLabel l;
        ASSERT_EQ(l.getFont(), nullptr);
        l.setText(c.text);
        l.widthUnit = c.widthUnit;
        l.heightUnit = UnitContent;
        l.width = 100;
        l.measureContent();
        EXPECT_FLOAT_EQ(l.height, 14.f * static_cast<float>(c.lines.size())) << c.text;
        l.drawnX = 5;
        l.drawnY = 7;
        text.lines.clear();
        l.drawContent();
        ASSERT_EQ(text.lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(text.lines[i].text, c.lines[i]) << c.text;
            EXPECT_FLOAT_EQ(text.lines[i].x, 5.f);
            EXPECT_FLOAT_EQ(text.lines[i].y, 7.f + 14.f * static_cast<float>(i));
        }
    }
    setUiTextRenderer(nullptr);
}

// Without a font the label places its lines in its box by its alignments, as the font does: a
// field's label of the field's height is level with the field's text, a caption bar's title with
// its close button. Text taller than the box starts at the top.
TEST_F(LabelTest, WithoutAFontTheTextIsPlacedByTheAlignments) {
    GridText text;
    setUiTextRenderer(&text);
    setDefaultLabelFont(nullptr);
    struct Case {
        const char* layout;
        const char* text;
        float height;
        std::vector<Point2> at;  // each line's corner, relative to the box
    } cases[] = {
        {R"({"verticalTextAlignment": "Middle"})", "abc", 28, {{0, 7}}},
        {R"({"verticalTextAlignment": "Middle"})", "abc", 29, {{0, 7}}},  // whole pixels, rounded down
        {R"({"verticalTextAlignment": "Bottom"})", "abc", 28, {{0, 14}}},
        {R"({})", "abc", 28, {{0, 7}}},  // a label's default is Middle
        {R"({"verticalTextAlignment": "Top"})", "abc", 28, {{0, 0}}},
        {R"({"verticalTextAlignment": "Middle"})", "aaaa bbbb cccc dddd", 40, {{0, 6}, {0, 20}}},
        {R"({"verticalTextAlignment": "Middle"})", "aaaa bbbb cccc dddd eeee ffff", 28, {{0, 0}, {0, 14}, {0, 28}}},
        {R"({"textAlignment": "Center", "verticalTextAlignment": "Middle"})", "abc", 28, {{35, 7}}},
        {R"({"textAlignment": "Right", "verticalTextAlignment": "Top"})", "aaaa bbbb cc", 28, {{10, 0}, {80, 14}}},
    };
    for (const auto& c : cases) {
        TextLabel l;
        read(l, c.layout);
        l.setText(c.text);
        l.widthUnit = l.heightUnit = UnitPx;
        l.width = 100;
        l.height = c.height;
        l.drawnX = 5;
        l.drawnY = 7;
        text.lines.clear();
        l.drawContent();
        ASSERT_EQ(text.lines.size(), c.at.size()) << c.layout << " " << c.text;
        for (size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_FLOAT_EQ(text.lines[i].x, 5 + c.at[i].x) << c.layout << " " << c.text << " line " << i;
            EXPECT_FLOAT_EQ(text.lines[i].y, 7 + c.at[i].y) << c.layout << " " << c.text << " line " << i;
        }
    }
    setUiTextRenderer(nullptr);
}

// Without a font the label's size from the layout still holds: the program's FreeType renderer
// measures a caption, body text, a dialog title and a heading each larger than the one before.
TEST_F(LabelTest, WithoutAFontTheLayoutsFontSizeHolds) {
    FreeTypeUiText text;
    ASSERT_TRUE(text.ok());
    setUiTextRenderer(&text);
    setDefaultLabelFont(nullptr);
    float lastW = 0, lastH = 0;
    for (const char* size : {"12px", "13px", "16px", "19px"}) {
        TextLabel l;
        read(l, std::string(R"({"width": "content", "height": "content", "fontSize": ")") + size + "\"}");
        l.setText("Level the print bed");
        l.width = l.height = -1;
        l.measureContent();
        EXPECT_GT(l.width, lastW) << size;
        EXPECT_GT(l.height, lastH) << size;
        lastW = l.width;
        lastH = l.height;
    }
    // A label that asks for no size keeps the renderer's own.
    TextLabel plain;
    plain.setFontSize(0);
    plain.widthUnit = plain.heightUnit = UnitContent;
    plain.setText("Level the print bed");
    plain.width = plain.height = -1;
    plain.measureContent();
    EXPECT_FLOAT_EQ(plain.width, text.measure("Level the print bed").x);
    setUiTextRenderer(nullptr);
}

// The program's FreeType renderer for measures; draws are kept with the pixel size they asked.
class SizedText : public UiTextRenderer {
public:
    explicit SizedText(int ownSize = 13) : face({}, ownSize) {}
    Point2 measure(const std::string& text, int pixelSize) override { return face.measure(text, pixelSize); }
    void draw(const std::string& text, float x, float y, uint32_t, int pixelSize) override {
        draws.push_back({text, x, y, pixelSize});
    }
    struct Draw {
        std::string text;
        float x, y;
        int pixelSize;
    };
    FreeTypeUiText face;
    std::vector<Draw> draws;
};

// Buttons and fields without a font draw their text at the layout's size: the drawn text fills
// exactly the text box measured for it, for a button, a field's text and an empty field's hint.
TEST_F(LabelTest, WithoutAFontButtonsAndFieldsDrawAtTheLayoutsFontSize) {
    SizedText text;
    ASSERT_TRUE(text.face.ok());
    setUiTextRenderer(&text);
    setDefaultLabelFont(nullptr);
    enum Kind { Button, FieldText, FieldHint };
    for (Kind kind : {Button, FieldText, FieldHint})
        for (const char* size : {"12px", "16px", "19px"}) {
            SCOPED_TRACE(std::to_string(kind) + " at " + size);
            std::shared_ptr<TextButton> w;
            if (kind == Button) w = std::make_shared<TextButton>();
            else w = std::make_shared<TextField>();
            read(*w, std::string(R"({"width": "content", "height": "content", "padding": {"left": 8, "top": 6}, "textAlignment": "Center",)"
                                 R"( "verticalTextAlignment": "Middle", "fontSize": ")") +
                         size + "\"}");
            if (kind == FieldHint) static_cast<TextField&>(*w).hintText = "Width in mm";
            if (kind != FieldHint) w->setText("Level the bed");
            w->width = w->height = -1;
            ASSERT_TRUE(w->resolveSize(0));
            text.draws.clear();
            w->drawContent();
            ASSERT_EQ(text.draws.size(), 1u);
            const SizedText::Draw& d = text.draws[0];
            EXPECT_EQ(d.text, kind == FieldHint ? "Width in mm" : "Level the bed");
            const Point2 drawn = text.face.measure(d.text, d.pixelSize);
            EXPECT_FLOAT_EQ(drawn.x, w->textWidth);
            EXPECT_FLOAT_EQ(drawn.y, w->textHeight);
            EXPECT_FLOAT_EQ(d.x, w->drawnX + 8);
            EXPECT_FLOAT_EQ(d.y, w->drawnY + 6);
        }
    setUiTextRenderer(nullptr);
}

// Menu rows and menu bar titles measure and draw at the menu look's size, whatever size the
// renderer gives texts that ask for none.
TEST_F(LabelTest, MenusDrawAtTheirLooksFontSize) {
    NativeMenuEntry row;
    row.text = "Export the selection to the library\tCtrl+Shift+E";
    const MenuLook saved = menuLook();
    float bodyWidth = 0;
    for (int ownSize : {13, 20}) {
        SizedText text(ownSize);
        ASSERT_TRUE(text.face.ok());
        setUiTextRenderer(&text);
        const float w = menuRowWidth(row);
        if (bodyWidth == 0) bodyWidth = w;
        EXPECT_FLOAT_EQ(w, bodyWidth) << "renderer's own size " << ownSize;
        drawMenuRow(row, 0, 0, w, kMenuRowHeight, false, 1.f);
        ASSERT_EQ(text.draws.size(), 2u);
        for (const SizedText::Draw& d : text.draws) {
            EXPECT_EQ(d.pixelSize, menuLook().fontSize) << d.text;
            // Centred in the row at that size.
            EXPECT_NEAR(d.y + text.face.measure(d.text, d.pixelSize).y / 2, kMenuRowHeight / 2, 0.5f) << d.text;
        }
        // A larger look widens the row.
        MenuLook large = saved;
        large.fontSize = 19;
        setMenuLook(large);
        EXPECT_GT(menuRowWidth(row), bodyWidth);
        setMenuLook(saved);
        setUiTextRenderer(nullptr);
    }
}

TEST_F(LabelTest, DrawPassesAlignmentAndOpacityScaledColour) {
    TextLabel l;
    read(l, R"({"text": "save", "textAlignment": "Right", "verticalTextAlignment": "Bottom"})");
    l.colour = 0xFF112233;
    l.effectiveOpacity = 0.5f;
    l.drawnX = 10;
    l.drawnY = 20;
    l.width = 64;
    l.height = 28;
    l.drawContent();
    const auto& d = font_.draws.back();
    EXPECT_EQ(d.text, "Save");
    EXPECT_EQ(d.hAlign, TextLabel::Right);
    EXPECT_EQ(d.vAlign, TextLabel::Bottom);
    EXPECT_EQ(d.colour, 0x7F112233u);
    EXPECT_FLOAT_EQ(d.position.x, 10);
    EXPECT_FLOAT_EQ(d.box.y, 28);
}

TEST_F(LabelTest, CopiesShareTheCacheAndKeepTheKey) {
    TextLabel l;
    l.setTextKey("save");
    l.setFontSize(15);
    l.width = 32;
    l.height = 16;
    l.drawContent();
    auto c = std::static_pointer_cast<TextLabel>(l.clone());
    EXPECT_EQ(c->textCache(), l.textCache());
    TextLabel target;
    l.copyPropertiesTo(&target);
    EXPECT_EQ(target.textCache(), l.textCache());
    EXPECT_EQ(target.textKey(), "save");
    EXPECT_EQ(target.getFontSize(), 15);
}

class ImageTest : public widgettest::WidgetTest {};

TEST_F(ImageTest, KeepAspectMeasuresFromTheFixedSide) {
    auto tex = std::make_shared<Texture>(0, 100, 50);
    Image wide;
    wide.setTexture(tex);
    wide.widthUnit = UnitContent;
    wide.heightValue = 20;
    wide.width = -1;
    wide.height = 20;
    wide.measureContent();
    EXPECT_FLOAT_EQ(wide.width, 40);
    EXPECT_FLOAT_EQ(wide.height, 20);

    Image tall;
    tall.setTexture(tex);
    tall.heightUnit = UnitContent;
    tall.widthValue = 30;
    tall.measureContent();
    EXPECT_FLOAT_EQ(tall.height, 15);

    Image both;
    both.setTexture(tex);
    both.widthUnit = both.heightUnit = UnitContent;
    both.measureContent();
    EXPECT_FLOAT_EQ(both.width, 100);
    EXPECT_FLOAT_EQ(both.height, 50);
}

TEST_F(ImageTest, OtherModesAndNoTextureMeasureNothing) {
    auto tex = std::make_shared<Texture>(0, 100, 50);
    for (int mode : {Image::None, Image::Stretch, Image::KeepAspectRatio}) {
        Image i;
        if (mode != Image::KeepAspectRatio) i.setTexture(tex);
        i.setScaleMode(mode);
        i.widthUnit = i.heightUnit = UnitContent;
        i.width = 7;
        i.height = 9;
        i.measureContent();
        EXPECT_FLOAT_EQ(i.width, 7) << mode;
        EXPECT_FLOAT_EQ(i.height, 9) << mode;
    }
}

TEST_F(ImageTest, ScaleModeAndMissingFileFromLayout) {
    ui_->setImageFolder("/nonexistent-kvq-images");
    Image i;
    read(i, R"({"file": "nothing", "scaleMode": "Stretch"})");
    EXPECT_EQ(i.scaleMode(), Image::Stretch);
    EXPECT_FALSE(i.texture());
    i.drawContent();  // nothing to draw, no GL touched
}

TEST(FittedRect, CentresTheShorterSide) {
    struct Case {
        int tw, th;
        QuadRect box, expected;
    } cases[] = {
        {200, 100, {0, 0, 100, 100}, {0, 25, 100, 50}},
        {100, 200, {10, 10, 100, 100}, {35, 10, 50, 100}},
        {100, 100, {0, 0, 40, 40}, {0, 0, 40, 40}},
        {0, 100, {0, 0, 40, 40}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        QuadRect r = fittedRect(c.tw, c.th, c.box.x, c.box.y, c.box.w, c.box.h);
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(r.w, c.expected.w) << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(r.h, c.expected.h) << c.tw << "x" << c.th;
    }
}

}  // namespace
