// Hebrew and Arabic in the toolkit's text: a label (as a tab title is) draws a word as hb-view
// draws it (right to left, Arabic joined), and a text field puts its caret and selection at the
// visual place of the logical index, the first letter rightmost.
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <unistd.h>

#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "ovu_gl_fixture.h"
#include "run_process.h"

using namespace ovu;

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 20;

// Ink of a picture cut to its bounding box.
struct Ink {
    int w = 0, h = 0;
    std::vector<uint8_t> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[static_cast<size_t>(y) * w + x]; }
};

template <typename Lit>
Ink inkOf(int w, int h, Lit lit) {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (lit(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    Ink ink;
    if (x1 < 0) return ink;
    ink.w = x1 - x0 + 1;
    ink.h = y1 - y0 + 1;
    ink.on.resize(static_cast<size_t>(ink.w) * ink.h);
    for (int y = 0; y < ink.h; ++y)
        for (int x = 0; x < ink.w; ++x) ink.on[static_cast<size_t>(y) * ink.w + x] = lit(x + x0, y + y0);
    return ink;
}

// Agreement of two inks laid over each other at their top-left corners: the share of inked
// pixels of either with ink of the other within a pixel (hinted against unhinted strokes).
double overlap(const Ink& a, const Ink& b) {
    auto near = [](const Ink& in, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (in.at(x + dx, y + dy)) return true;
        return false;
    };
    int matched = 0, inked = 0;
    for (const auto& [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (int y = 0; y < from->h; ++y)
            for (int x = 0; x < from->w; ++x)
                if (from->at(x, y)) ++inked, matched += near(*to, x, y);
    return inked ? static_cast<double>(matched) / inked : 0.0;
}

// hb-view's picture of a word, white on black.
Ink hbView(const std::string& word) {
    char path[] = "/tmp/kvq-hbview-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    const ProcessResult r = runProcess({"hb-view", "--font-size=" + std::to_string(kSize), "--margin=0",
                                        "--background=000000", "--foreground=ffffff", "-O", "png",
                                        "-o", path, kFace, "--", word});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    SDL_Surface* s = IMG_Load(path);
    std::remove(path);
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    const Ink ink = inkOf(rgba->w, rgba->h, [&](int x, int y) {
        return static_cast<const uint8_t*>(rgba->pixels)[y * rgba->pitch + x * 4] > 110;
    });
    SDL_FreeSurface(rgba);
    return ink;
}

class TextDirection : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(text_.ok());
        setUiTextRenderer(&text_);
    }
    void TearDown() override {
        setUiTextRenderer(nullptr);
        OvuGl::TearDown();
    }
    Ink drawnInk(uint32_t colour) const {
        return inkOf(kW, kH, [&](int x, int y) {
            const uint32_t p = at(x, y);
            return colour == kWhite ? (p & 0xFF) > 110 : p == colour;
        });
    }
    FreeTypeUiText text_{kFace, kSize};
};

// A label, as a tab title is, draws a word in its reading order and joined, as hb-view does; the
// same letters drawn apart from left to right overlap hb-view's picture far less.
TEST_F(TextDirection, ALabelDrawsHebrewAndArabicWordsAsHbViewDoes) {
    auto label = std::make_shared<TextLabel>();
    label->setFont(nullptr);
    label->setFontSize(kSize);
    label->widthUnit = label->heightUnit = UnitContent;
    label->margin.left = 6;
    label->margin.top = 30;
    label->colour = kWhite;
    screen_->addChild(label);
    for (const char* word : {"שלום", "עברית", "سلام", "لا بأس", "مرحبا"}) {
        SCOPED_TRACE(word);
        label->setText(word);
        draw();
        const Ink ours = drawnInk(kWhite), oracle = hbView(word);
        ASSERT_GT(ours.w, 10);
        ASSERT_GT(oracle.w, 10);
        EXPECT_NEAR(ours.w, oracle.w, 2);
        EXPECT_GT(overlap(ours, oracle), 0.9);
    }
}

// The caret before the first letter stands at the right end of a Hebrew word and after the last
// at its left end; a selection of the first letter lies over its right end; a click at the
// right end puts the caret before the first letter.
TEST_F(TextDirection, AFieldsCaretAndSelectionSitWhereTheLettersAre) {
    auto field = std::make_shared<TextField>();
    field->widthUnit = field->heightUnit = UnitPx;
    field->widthValue = 100;
    field->heightValue = 26;
    field->margin.left = 10;
    field->margin.top = 30;
    field->colour = kWhite;
    field->setFontSize(kSize);
    field->caretColor = kGreen;
    field->selectionColor = kBlue;
    screen_->addChild(field);
    ui_->setFocusedWindow(win_->id());
    ui_->setFocus(field);
    field->setText("אבגד");
    for (const char* arabic : {"", "سلام"}) {
        if (*arabic) field->setText(arabic);
        SCOPED_TRACE(field->getText());
        field->setCaret(0);
        field->anchor = 0;
        draw();
        const Ink letters = drawnInk(kWhite);
        int inkLeft = kW, inkRight = -1, caretX = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if ((at(x, y) & 0xFF) > 110 && at(x, y) != kGreen) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
                if (at(x, y) == kGreen) caretX = x;
            }
        ASSERT_GT(letters.w, 10);
        ASSERT_GE(caretX, 0);
        EXPECT_GE(caretX, inkRight - 1) << "the caret before the first letter is not at the right end";
        const int n = 4;
        field->setCaret(n);
        field->anchor = n;
        draw();
        int endX = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(x, y) == kGreen) endX = x;
        ASSERT_GE(endX, 0);
        EXPECT_LE(endX, inkLeft + 1) << "the caret after the last letter is not at the left end";
        // The first letter selected: its bar at the right end, over less than half the word.
        field->setCaret(1);
        field->anchor = 0;
        draw();
        int selLeft = kW, selRight = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(x, y) == kBlue) selLeft = std::min(selLeft, x), selRight = std::max(selRight, x);
        ASSERT_GE(selRight, 0) << "no selection drawn";
        EXPECT_GE(selRight, inkRight - 1);
        EXPECT_GT(selLeft, (inkLeft + inkRight) / 2);
        // Clicks at either end of the word.
        for (const auto& [x, index] : {std::pair{inkRight, 0}, std::pair{inkLeft, n}}) {
            TouchEvent press;
            press.buttons = 1;
            press.x = x;
            press.y = static_cast<int32_t>(field->drawnY) + 13;
            field->pointerPressed(press);
            EXPECT_EQ(field->caret, index) << "a click at x " << x;
        }
    }
}

}  // namespace
