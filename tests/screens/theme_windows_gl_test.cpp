// A live theme switch with the windows open: every label reads against what lies under it, in
// the pixels drawn, both ways, and a window opened again after the switch too.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/core/one_line_text.h"
#include "design_screen_fixture.h"
#include "screen_drawing.h"
#include "ovu/container.h"
#include "ovu/menu.h"
#include "ovu/menu_popup.h"
#include "ovu/ui_text.h"
#include "ovu/module.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/text_field.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "screens/about_dialog.h"
#include "screens/preferences_dialog.h"
#include "screens/recovered_documents_window.h"
#include "screens/startup_windows.h"

namespace {

using testdraw::Drawn;
using testdraw::draw;

// Takes 0xRRGGBB and gives the WCAG relative luminance, 0 for black and 1 for white. The sRGB
// curve is undone before the channels are weighted, so the middle grey 0x808080 gives about 0.22,
// not 0.5.
double luminance(uint32_t rgb) {
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        // The shift is 16, 8 and 0 for i = 0, 1 and 2, so red, green and blue meet their weights
        // in that order. A colour packed the other way round would have red and blue weighted
        // wrongly.
        const double c = ((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
        sum += weight[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}
// The order of the two colours does not matter: the lighter one is put on top. The result runs
// from 1 for equal luminance to 21 for black on white, (1 + 0.05) / (0 + 0.05).
double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of a theme, from the shipped token table.
std::vector<uint32_t> themeColours(const std::string& theme) {
    ovu::Module m("ui/Custom_Widgets/common.json");
    m.themeName = theme;
    // The cache is local, so each call loads the table with an empty one of its own.
    ovu::ModuleCache cache;
    m.load(cache);
    std::vector<uint32_t> out;
    // Only values of the form "#RRGGBB" are taken, so "#3399ff" becomes 0x3399ff. Values of
    // another length or without the "#" are left out of the list.
    for (const auto& [token, value] : m.maps.themeValues)
        if (value.size() == 7 && value[0] == '#') out.push_back(static_cast<uint32_t>(std::stoul(value.substr(1), nullptr, 16)));
    return out;
}
// The largest gap of one channel, 0 to 255: 0x102030 and 0x122530 are 5 apart. Bits above the
// lowest 24 are ignored, and both colours must be packed in the same order.
int distance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

// Each label drawn with text: the most common colour in its box is what lies under it, the
// colour farthest from that is its text; their contrast ratio.
struct Measured {
    std::string label;
    // At least 1, the value of a box drawn in a single colour.
    double ratio;
    // In 0xRRGGBB, the order of the theme's colours it is compared with.
    uint32_t under;
};
// Walks the screen's widgets twice, for the labels and then for the hints of empty fields, and
// measures each box with inBox. The boxes come from the widgets' drawn positions, so d must be the
// latest drawing of s, with no change of layout in between.
std::vector<Measured> labelContrasts(ovu::Screen& s, const Drawn& d) {
    std::vector<Measured> out;
    // The most common colour in the box and the best contrast any other colour there makes with it
    // (1 when nothing else is drawn).
    auto inBox = [&d](int x0, int y0, int x1, int y1) {
        // The map is ordered and only a larger count replaces the leader, so of two equally common
        // colours the lower value is taken as the ground, on every run alike.
        std::map<uint32_t, int> count;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ++count[d.at(x, y)];
        uint32_t under = 0;
        int most = 0;
        for (auto [c, n] : count)
            if (n > most) under = c, most = n;
        double best = 1;
        // Smoothed glyph edges lie between ink and ground, so taking the best ratio picks the full
        // ink. In a box of 80 white, 15 grey and 5 black pixels the ground is white and the result
        // is 21.
        for (auto [c, n] : count) best = std::max(best, contrast(c, under));
        return std::pair<double, uint32_t>{best, under};
    };
    ovu::forEachDescendant(&s, [&](ovu::Widget* w) {
        auto* label = dynamic_cast<ovu::TextLabel*>(w);
        // A label that is partly transparent is blended with what lies under it, so its contrast
        // would not be that of its own colour; it is left out.
        if (!label || label->getText().empty() || label->effectiveOpacity < 1.f) return;
        // One ancestor that is not drawn hides the label too, and the pixels at its place would
        // then belong to something else. The walk starts at the label itself.
        for (ovu::Widget* up = w; up; up = up->getParent())
            if (!up->isDrawn()) return;
        // The box is cut to the drawing, so that no pixel outside it is read. What is left must be
        // at least 4 pixels each way to be measured.
        const int x0 = std::max(0, static_cast<int>(w->drawnX)), y0 = std::max(0, static_cast<int>(w->drawnY));
        const int x1 = std::min(d.w, static_cast<int>(w->drawnX + w->width));
        const int y1 = std::min(d.h, static_cast<int>(w->drawnY + w->height));
        if (x1 - x0 < 4 || y1 - y0 < 4) return;
        const auto [best, under] = inBox(x0, y0, x1, y1);
        // A widget without a name is reported by its text, so that a failure can still be traced
        // to it.
        out.push_back({s.title() + " / " + (w->name.empty() ? label->getText() : w->name), best, under});
    });
    // An empty text field's hint, inside its frame.
    ovu::forEachDescendant(&s, [&](ovu::Widget* w) {
        auto* field = dynamic_cast<ovu::TextField*>(w);
        // The hint counts only while the field holds no text: with text in it, the pixels inside
        // the frame would not be the hint's.
        if (!field || !field->getText().empty() || field->hintText.empty() || field->effectiveOpacity < 1.f) return;
        for (ovu::Widget* up = w; up; up = up->getParent())
            if (!up->isDrawn()) return;
        // Three pixels are taken off each side so the frame's own line is not mistaken for the
        // hint's ink. A field at x 10 and 100 wide is read from 13 up to 107.
        const int x0 = std::max(0, static_cast<int>(w->drawnX) + 3), y0 = std::max(0, static_cast<int>(w->drawnY) + 3);
        const int x1 = std::min(d.w, static_cast<int>(w->drawnX + w->width) - 3);
        const int y1 = std::min(d.h, static_cast<int>(w->drawnY + w->height) - 3);
        if (x1 - x0 < 4 || y1 - y0 < 4) return;
        const auto [best, under] = inBox(x0, y0, x1, y1);
        out.push_back({s.title() + " / hint of " + (w->name.empty() ? field->hintText : w->name), best, under});
    });
    return out;
}

// The main window is built in SetUp and stays open through a test. openWindows puts the other
// windows over it, expectReadable draws and measures whichever it is given, and closeWindows
// closes all but the main one, so that the next openWindows starts afresh.
class ThemeWindowsGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // asked for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        screen_->inStartupSequence = false;
        ovu::UIManager::instance()->addWindowScreen(screen_);
    }
    // Preferences, About, the recovered documents (rows filled from two autosaves), the agreement
    // and the usage-statistics question, open over the main window at once.
    std::vector<ovu::Screen*> openWindows() {
        const std::string autosaves = screen_->localDataFolder() + "/autosaves";
        std::filesystem::create_directories(autosaves);
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before offerRecoveredDocuments is called. A second call writes the same two
        // names again and adds no further autosaves.
        for (const char* name : {"20261217011000-bracket.kvq", "20261217012000-hinge.kvq"})
            std::ofstream(autosaves + "/" + name) << "x";
        choose(screen_->editMenu, "Preferences");
        choose(screen_->helpMenu, "AboutKVQ");
        screen_->offerRecoveredDocuments();
        choose(screen_->helpMenu, "SoftwareLicenseAgreement");
        choose(screen_->helpMenu, "PerformanceImprovementProgram");
        // The pointers do not own the windows: they serve until closeWindows, after which
        // openWindows has to be called again. A window's place in this list is the number in its
        // screenshot's name, 0 being the main window.
        return {screen_.get(), screen_->preferencesDialog.get(), screen_->aboutDialog.get(),
                screen_->recoveredDocumentsWindow.get(), screen_->eulaDialog.get(), screen_->consentDialog.get()};
    }
    void closeWindows() {
        ovu::UIManager& ui = *ovu::UIManager::instance();
        // The list holds shared pointers of its own, so each window lives until the loop is over,
        // even if closing it clears the member it was taken from.
        for (std::shared_ptr<ovu::Screen> s : {std::static_pointer_cast<ovu::Screen>(screen_->preferencesDialog),
                                               std::static_pointer_cast<ovu::Screen>(screen_->aboutDialog),
                                               std::static_pointer_cast<ovu::Screen>(screen_->recoveredDocumentsWindow),
                                               std::static_pointer_cast<ovu::Screen>(screen_->eulaDialog),
                                               std::static_pointer_cast<ovu::Screen>(screen_->consentDialog)})
            if (s) ui.closeScreen(s);
    }
    // Every label reads (contrast 4.5 or more) and lies on a colour of the theme in force.
    void expectReadable(const std::vector<ovu::Screen*>& windows, const std::string& theme, const std::string& when) {
        const std::vector<uint32_t> colours = themeColours(theme);
        // A fatal failure here ends this helper only. The calling test goes on and still closes
        // its windows.
        ASSERT_FALSE(colours.empty());
        for (size_t i = 0; i < windows.size(); ++i) {
            ovu::Screen* s = windows[i];
            ASSERT_TRUE(s->hasNativeWindow()) << s->title();
            const Drawn d = draw(*s);
            ASSERT_FALSE(d.px.empty());
            const std::string shot = ::testing::TempDir() + "/theme-" + when + "-" + std::to_string(i) + ".png";
            platform::saveRGBAasPNG(shot, d.px.data(), d.w, d.h);
            int measured = 0;
            for (const Measured& m : labelContrasts(*s, d)) {
                ++measured;
                EXPECT_GE(m.ratio, 4.5) << when << ": " << m.label << " (" << shot << ")";
                // Begins at the largest distance there is, so the first colour of the theme can
                // only lower it.
                int nearest = 255;
                for (uint32_t c : colours) nearest = std::min(nearest, distance(c, m.under));
                // Contrast alone would pass a window left wholly in the old theme, whose dark text
                // on a light ground reads well. The ground must therefore also match a colour of
                // the new theme, within 3 in each channel.
                EXPECT_LE(nearest, 3) << when << ": " << m.label << " lies on #" << std::hex << m.under
                                      << ", no colour of the theme (" << shot << ")";
            }
            // Without this, a window in which no label was found would pass the loop above with
            // nothing checked.
            EXPECT_GT(measured, 0) << when << ": no label measured in " << s->title();
        }
    }
};

}  // namespace

// Each pass opens the windows in the theme left by the one before, so the second opens them in
// dark and switches them to light while they are up. They are then closed and opened again, which
// checks windows built after the switch.
TEST_F(ThemeWindowsGl, EveryOpenWindowFollowsALiveSwitchBothWaysAndWhenOpenedAgain) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        const auto windows = openWindows();
        // reloadTheme is given no name, so the setting has to be changed first.
        settings_->theme = theme;
        screen_->reloadTheme();
        expectReadable(windows, theme, std::string(theme) + "-live");
        closeWindows();
        expectReadable(openWindows(), theme, std::string(theme) + "-again");
        closeWindows();
    }
}

TEST_F(ThemeWindowsGl, AStoredThemeTheInterfaceDoesNotHaveStartsInTheDefaultTheme) {
    // A hand-edited or foreign settings file: before, a theme name without colours drew the
    // windows black.
    const std::string dark = R"({"theme":"dark"})";
    // Beside an unknown name there are an empty one, a wrong case, a number and a trailing space.
    // Only the exact "dark" among them is expected to take effect.
    for (const std::string& stored : {std::string(R"({"theme":"purple"})"), std::string(R"({"theme":""})"),
                                      std::string(R"({"theme":"Dark"})"), std::string(R"({"theme":42})"),
                                      std::string(R"({"theme":"dark"})"), std::string(R"({"theme":"light "})")}) {
        SCOPED_TRACE(stored);
        const bool isDark = stored == dark;
        // Fresh settings with no earlier theme, so a refused name must leave the default, "light".
        AppSettings read(path(xdg_->stateHome()), path(xdg_->dataHome()));
        read.readUserSettingsText(stored);
        EXPECT_EQ(read.theme, isDark ? "dark" : "light");
        // The windows take the theme read (from the light one and from the dark one).
        for (const char* before : {"light", "dark"}) {
            settings_->theme = before;
            settings_->readUserSettingsText(stored);
            screen_->reloadTheme();
            // A refused name must keep the theme that was set before: "light " read over "dark" is
            // expected to stay dark, which also shows that the space is not trimmed away.
            expectReadable(openWindows(), isDark ? "dark" : before, "stored-" + std::to_string(stored.size()) + before);
            closeWindows();
        }
    }
}

TEST_F(ThemeWindowsGl, LongOpenRecentEntriesStayInTheWindowKeepingTheirStartAndFileName) {
    // Before, the entry of a 3,782-byte path drew as a black bar and long entries ran past the
    // window's edge.
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 3770) deep += "/a-folder-with-a-long-name";
    // Cut to exactly 3,770 bytes whatever the length of the temporary folder's path, then 9 more
    // for the file name: 3,779 in all. The paths are used as text only; the test creates none of
    // these files.
    deep = deep.substr(0, 3770) + "/part.stl";
    std::string middle = dir.path();
    while (middle.size() < 290) middle += "/projects";
    middle += "/bracket.kvq";
    const std::vector<std::string> files = {deep, middle, dir.path() + "/box.stl"};
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        settings_->theme = theme;
        screen_->reloadTheme();
        for (const auto& f : files) screen_->addRecentFile(f);
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ASSERT_TRUE(ui.makeScreenCurrent(screen_.get()));
        ASSERT_NE(ovu::showMenuPopup(screen_->fileMenu->nativeMenu(), 0, 8, 8), nullptr);
        const auto sub = ovu::showSubmenuPopup(screen_->openRecentMenu->nativeMenu(), 8, 208, 60);
        ASSERT_NE(sub, nullptr);
        const Drawn d = draw(*screen_);
        ASSERT_FALSE(d.px.empty());
        const std::string shot = ::testing::TempDir() + "/open-recent-" + theme + ".png";
        platform::saveRGBAasPNG(shot, d.px.data(), d.w, d.h);
        EXPECT_GE(sub->drawnX, 0.f) << shot;
        EXPECT_LE(sub->drawnX + sub->width, static_cast<float>(d.w)) << shot;
        const uint32_t abgr = ovu::menuLook().surface;
        // The menu's colour has red in its lowest byte and the drawing has it in the highest of
        // three, so the two are swapped and alpha is dropped: 0xff332211 becomes 0x112233.
        const uint32_t surface = (abgr & 0xFF) << 16 | (abgr & 0xFF00) | (abgr >> 16 & 0xFF);
        int rows = 0;
        for (const auto& row : sub->children()) {
            if (row->height < ovu::kMenuRowHeight) continue;  // a separator
            ++rows;
            const int x0 = std::max(0, static_cast<int>(row->drawnX)), y0 = static_cast<int>(row->drawnY);
            const int x1 = std::min(d.w, static_cast<int>(row->drawnX + row->width)), y1 = static_cast<int>(row->drawnY + row->height);
            int background = 0, all = 0;
            // Counts the row's pixels and those within 3 of the menu's surface. A row of 200 by 20
            // has 4,000 pixels and needs more than 2,000 of surface but fewer than 4,000: a solid
            // bar fails the first check, an empty row the second.
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++all) background += distance(d.at(x, y), surface) <= 3;
            // Text on the menu's own surface: mostly surface, some text.
            EXPECT_GT(background, all / 2) << "row at y " << y0 << " (" << shot << ")";
            EXPECT_LT(background, all) << "row at y " << y0 << " draws nothing (" << shot << ")";
        }
        EXPECT_EQ(rows, static_cast<int>(files.size()));
        ui.closePopup();
        // The entries are taken out again so that the pass in the other theme also starts without
        // them and the count of rows holds.
        for (const auto& f : files) screen_->removeRecentFile(f);
    }
    // What the long entry shows: its start and its file name, within the width asked.
    const int size = ovu::menuLook().fontSize;
    for (float room : {300.f, 600.f, 900.f}) {
        const std::string shown = ovu::elideMiddle(deep, room, size);
        EXPECT_LE(ovu::uiTextRenderer().measure(shown, size).x, room);
        EXPECT_EQ(shown.substr(0, 8), deep.substr(0, 8)) << shown;
        // Nine bytes are the length of "/part.stl", so the file name must survive whole, with its
        // slash, even in the narrowest room.
        EXPECT_EQ(shown.substr(shown.size() - 9), "/part.stl") << shown;
        EXPECT_NE(shown.find("..."), std::string::npos);
    }
    // Text that fits comes back unchanged, without dots.
    EXPECT_EQ(ovu::elideMiddle("box.stl", 900, size), "box.stl");
}

TEST_F(ThemeWindowsGl, ALongRecoveredListScrollsInsideItsFrame) {
    // Sixteen autosaves: before, the rows past the frame were drawn over the buttons below it.
    const std::string folder = screen_->localDataFolder() + "/autosaves";
    std::filesystem::create_directories(folder);
    // 10 + i runs from 10 to 25, always two digits, so each name starts with a stamp of 14 digits,
    // from 20261217011000 to 20261217012500.
    for (int i = 0; i < 16; ++i)
        std::ofstream(folder + "/2026121701" + std::to_string(10 + i) + "00-design" + std::to_string(i) + ".kvq") << "x";
    screen_->offerRecoveredDocuments();
    RecoveredDocumentsWindow& w = *screen_->recoveredDocumentsWindow;
    ASSERT_TRUE(w.hasNativeWindow());
    ASSERT_NE(w.recoveredList, nullptr);
    ASSERT_EQ(w.recoveredList->children().size(), 16u);
    auto* frame = dynamic_cast<ovu::Container*>(w.recoveredList->getParent());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(w.discardAllButton, nullptr);
    // More rows than the frame shows: a scroll bar stands beside it, as tall as the frame.
    const ovu::Widget* bar = nullptr;
    // The bar is looked for beside the frame, not in it, and may stay null until it is checked
    // below. The frame and the bar are found once and used after each reloadTheme, so the test
    // relies on a switch keeping these widgets.
    if (auto* pane = dynamic_cast<ovu::Container*>(frame->getParent()))
        for (const auto& c : pane->children())
            if (dynamic_cast<const ovu::SolidScrollbar*>(c.get())) bar = c.get();
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        settings_->theme = theme;
        screen_->reloadTheme();
        for (const char* end : {"top", "bottom"}) {
            // The wheel, all the way up or down.
            for (int i = 0; i < 100; ++i) {
                // A hundred turns are meant to be far more than sixteen rows need, so the list
                // rests at its end wherever it stood before. The second theme starts with the list
                // at the bottom, where the first left it.
                ovu::TouchEvent e(ovu::code::Wheel);
                e.wheelDelta = std::string(end) == "top" ? 1.f : -1.f;
                frame->dispatchEvent(&e, 1);
            }
            const Drawn d = draw(w);
            ASSERT_FALSE(d.px.empty());
            const std::string shot = ::testing::TempDir() + "/recovered-" + theme + "-" + end + ".png";
            platform::saveRGBAasPNG(shot, d.px.data(), d.w, d.h);
            // Between the frame and the buttons, and beside the button: the window's own colour only.
            const int x0 = static_cast<int>(frame->drawnX), x1 = static_cast<int>(frame->drawnX + frame->width);
            const int y0 = static_cast<int>(frame->drawnY + frame->height) + 1;
            const int y1 = std::min(d.h, static_cast<int>(w.discardAllButton->drawnY + w.discardAllButton->height));
            const int bx = static_cast<int>(w.discardAllButton->drawnX + w.discardAllButton->width) + 2;
            // An empty strip would give no stray pixels and prove nothing.
            ASSERT_LT(y0, y1);
            const uint32_t ground = d.at(x1 - 1, y0);
            int stray = 0;
            // With a frame ending at y 200 and a button at 210 to 240 whose right edge is x 120,
            // rows 201 to 208 are checked over the frame's full width, and rows 209 to 239 only
            // right of x 122, so the button itself is not counted.
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if ((y < static_cast<int>(w.discardAllButton->drawnY) - 1 || x > bx) && distance(d.at(x, y), ground) > 3)
                        ++stray;
            EXPECT_EQ(stray, 0) << end << ": rows drawn outside their frame (" << shot << ")";
            // The end reached is inside the frame.
            const auto& rows = w.recoveredList->children();
            const ovu::Widget& shown = std::string(end) == "top" ? *rows.front() : *rows.back();
            // One pixel of play is left at either edge for positions that are not whole.
            EXPECT_GE(shown.drawnY, frame->drawnY - 1) << end << " (" << shot << ")";
            EXPECT_LE(shown.drawnY + shown.height, frame->drawnY + frame->height + 1) << end << " (" << shot << ")";
            ASSERT_NE(bar, nullptr) << "no scroll bar beside the list";
            EXPECT_TRUE(bar->isShownOnScreen()) << "the scroll bar is not shown (" << shot << ")";
            EXPECT_GE(bar->drawnX, frame->drawnX + frame->width - 1);
            EXPECT_GE(bar->height, frame->height - 2);
        }
    }
    w.closeWindow();
}

TEST_F(ThemeWindowsGl, LongRecoveredNamesKeepToTheirLineWithTheirStartAndEnd) {
    // Before, a long name wrapped onto a second line drawn over the time below it.
    const std::string folder = screen_->localDataFolder() + "/autosaves";
    std::filesystem::create_directories(folder);
    const std::string stamp = "20261217011000-";
    // The stamp has 15 bytes, the extension 4 and each letter added 2. Starting from one
    // single-byte letter makes the sum come out at exactly 254 (15 + 235 + 4); from an empty
    // string it would step over to 255.
    std::string cyrillic = "a";
    while (stamp.size() + cyrillic.size() + 4 < 254) cyrillic += "\xd0\xb6";  // ж
    const std::vector<std::string> names = {
        "plate.kvq",
        cyrillic + ".kvq",                                  // a 254-byte file name
        std::string(254 - stamp.size() - 4, 'W') + ".kvq",  // the widest letters
        "two\nlines, each long enough to fill the row on its own and then a good deal more.kvq",
    };
    for (const std::string& n : names) std::ofstream(folder + "/" + stamp + n) << "x";
    screen_->offerRecoveredDocuments();
    RecoveredDocumentsWindow& w = *screen_->recoveredDocumentsWindow;
    ASSERT_TRUE(w.hasNativeWindow());
    ASSERT_NE(w.recoveredList, nullptr);
    ASSERT_EQ(w.recoveredList->children().size(), names.size());
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        settings_->theme = theme;
        screen_->reloadTheme();
        for (const auto& row : w.recoveredList->children()) {
            const std::string name = RecoveredDocumentsWindow::displayName(row->name);
            SCOPED_TRACE(name);
            auto* info = dynamic_cast<ovu::Container*>(dynamic_cast<ovu::Container*>(row.get())->getChild("fileInformation").get());
            ASSERT_NE(info, nullptr);
            auto* label = info->findChildRaw<ovu::TextLabel>("filename");
            ASSERT_NE(label, nullptr);
            // The name's pixels are found by drawing the window twice, with the label's text and
            // without it, and comparing. Other labels and the row's ground cancel out, so ink that
            // has left the label's box is seen as well.
            const Drawn with = draw(w);
            ASSERT_FALSE(with.px.empty());
            const std::string shot = ::testing::TempDir() + "/recovered-long-" + theme + ".png";
            platform::saveRGBAasPNG(shot, with.px.data(), with.w, with.h);
            // The same window without this name: what the name draws is the difference.
            const std::string shown = label->getText();
            label->setText("");
            const Drawn without = draw(w);
            // The text is put back before the checks that can end the test, from a copy made
            // before it was cleared.
            label->setText(shown.c_str());
            ASSERT_EQ(without.w, with.w);
            ASSERT_EQ(without.h, with.h);
            // Rounded outwards, so a pixel the box covers in part counts as inside: a label at x
            // 10.4 and 100.2 wide spans 10 to 111.
            const int x0 = static_cast<int>(label->drawnX), x1 = static_cast<int>(std::ceil(label->drawnX + label->width));
            const int y0 = static_cast<int>(label->drawnY), y1 = static_cast<int>(std::ceil(label->drawnY + label->height));
            int inside = 0, outside = 0, right = x0;
            for (int y = 0; y < with.h; ++y)
                for (int x = 0; x < with.w; ++x) {
                    if (distance(with.at(x, y), without.at(x, y)) <= 3) continue;
                    // The right edge allows one more column, but the lower edge does not: y1
                    // itself already counts as outside, since the time stands below.
                    if (x >= x0 && x <= x1 && y >= y0 && y < y1) {
                        ++inside;
                        right = std::max(right, x);
                    } else {
                        ++outside;
                    }
                }
            EXPECT_GT(inside, 0) << "the name is not drawn (" << shot << ")";
            EXPECT_EQ(outside, 0) << "the name drawn outside its line, over the time below (" << shot << ")";
            // A name wider than the row fills its line, its start and its end kept about "...".
            const bool wide = label->lineWidth(name) > label->width;
            // The three long names must really be too wide for the row, or the checks of the
            // shortening would be passed over unnoticed.
            EXPECT_EQ(wide, name != "plate.kvq");
            const std::string& drawn = label->drawnText();
            if (wide) {
                // The last letter that no longer fits may leave a gap, so the ink has to reach
                // only 85 percent of the width: 170 pixels in a label of 200.
                EXPECT_GE(right, x0 + static_cast<int>(label->width * 0.85f)) << shot;
                EXPECT_NE(drawn.find("..."), std::string::npos) << drawn;
                // Three bytes end on a whole character in the Cyrillic name too: one for "a" and
                // two for the letter after it.
                EXPECT_EQ(drawn.substr(0, 3), name.substr(0, 3)) << drawn;
                // Five bytes are the extension and one byte before it, so some of the name's own
                // end has to be kept along with ".kvq".
                EXPECT_TRUE(drawn.ends_with(name.substr(name.size() - 5))) << drawn;
            } else {
                EXPECT_EQ(drawn, name);
            }
            // The label keeps the whole name, on one line as every outside name is shown.
            EXPECT_EQ(label->getText(), oneLineText(name));
        }
    }
    w.closeWindow();
}

