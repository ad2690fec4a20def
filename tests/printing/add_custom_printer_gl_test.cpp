// The custom-printer window under Xvfb: real pointer clicks on its shape buttons and OK, and its
// pictures, light and dark, against golden images (the add_custom_printer_goldens target writes
// them anew).
#include "kvq_build_paths.h"
#include <SDL.h>

#include <cstdlib>

#include "add_custom_printer_fixture.h"
#include "printer_windows_gl_fixture.h"
#include "golden_image.h"
#include "ovu/widgets/selection_list.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"

using namespace printing;

namespace {

// Clicks go in as SDL events and so pass the window lookup and the hit test, unlike the fixture's
// click(), which is handed its widget. Pictures are read from an offscreen framebuffer. Each test
// returns at once when ready_ is false.
class AddCustomPrinterOnScreen : public acptest::AddCustomPrinterFixture<pwtest::PrinterWindowsOnScreen> {
protected:
    // Lays the window out and draws it twice (texts fill their caches in the first frame).
    std::vector<uint8_t> draw(ovu::Screen& s, int& w, int& h) {
        // Creating the framebuffer and drawing both need this window's GL context to be current.
        EXPECT_TRUE(ui_->makeScreenCurrent(&s));
        s.relayoutScreen();
        s.relayoutScreen();
        // Read after the layout, because the framebuffer and the saved PNG both take this size.
        w = s.window()->width(), h = s.window()->height();
        platform::OffscreenFramebuffer fbo;
        // An empty result tells the caller that nothing was drawn; both callers assert on it.
        if (!fbo.create(w, h)) return {};
        s.window()->begin2d();
        // Clearing in each pass keeps the first frame from showing through the second, which is
        // the one captured.
        for (int i = 0; i < 2; ++i) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            s.render(ovu::Point2{}, 1.f);
        }
        glFinish();
        auto px = fbo.capture();
        fbo.release();
        return px;
    }
    // The file name takes theme_ from the last loadModule call, so the theme must be loaded before
    // the window opens: "empty" in dark gives printing/add-custom-printer-empty-dark.png.
    void expectPicture(ovu::Screen& s, const std::string& name) {
        ASSERT_TRUE(s.window());
        int w = 0, h = 0;
        const auto px = draw(s, w, h);
        ASSERT_FALSE(px.empty());
        const std::string file = "printing/add-custom-printer-" + name + "-" + theme_ + ".png";
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        // Only the exact value "1" writes the golden image and skips the comparison; "0" or "true"
        // still compares.
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + file, px.data(), w, h));
            return;
        }
        const std::string out = ::testing::TempDir() + "/add-custom-printer-" + name + "-" + theme_ + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), w, h));
        const GoldenResult r = compareWithGolden(out, file);
        EXPECT_TRUE(r.ok) << r.message;
    }
    // A left click at the middle of a laid-out widget, through the toolkit's pointer dispatch.
    void pointerClick(ovu::Screen& window, ovu::Widget* w) {
        ASSERT_TRUE(w && window.window());
        window.relayoutScreen();
        // The position comes from the last drawing and is cut to whole pixels: drawnX 10 and width
        // 25 give 22.5, so x is 22.
        const int x = static_cast<int>(w->drawnX + w->width / 2), y = static_cast<int>(w->drawnY + w->height / 2);
        for (Uint32 t : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = t;
            e.button.windowID = window.window()->id();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            ui_->handleSdlEvent(&e);
        }
    }
};

TEST_F(AddCustomPrinterOnScreen, PointerClicksChooseTheShapeAndStoreThePrinter) {
    if (!ready_) return;
    auto w = openWindow();
    int pw = 0, ph = 0;
    ASSERT_FALSE(draw(*w, pw, ph).empty());  // drawing places the widgets for the hit test
    EXPECT_EQ(pw, 600);
    EXPECT_EQ(ph, 498);
    fill(*w, "Desk", "200", "150", "180");
    pointerClick(*w, w->circleButton);
    EXPECT_EQ(w->bedShapeChoice, 1);
    auto* shapes = dynamic_cast<ovu::SelectionList*>(w->shapeSelect.get());
    ASSERT_TRUE(shapes);
    // The list's selection and bedShapeChoice are separate records of one choice, so both are
    // checked after each click.
    EXPECT_EQ(shapes->getSelectedName(), "circleButton");
    pointerClick(*w, w->squareButton);
    EXPECT_EQ(w->bedShapeChoice, 0);
    EXPECT_EQ(shapes->getSelectedName(), "squareButton");
    pointerClick(*w, w->heatBed);
    EXPECT_EQ(w->heatBed->getState(), 1);
    pointerClick(*w, w->okButton.get());
    const auto r = manager_->getPrinter("Desk-?");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bedShape, 0);
    EXPECT_TRUE(r->bed);
    EXPECT_FALSE(w->hasNativeWindow());
}

TEST_F(AddCustomPrinterOnScreen, Pictures) {
    if (!ready_) return;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // A window takes its form when it attaches, so the theme has to be loaded before
        // openWindow.
        loadModule(theme);
        auto w = openWindow();
        expectPicture(*w, "empty");
        fill(*w, "Workshop printer", "220", "220", "250");
        auto* shapes = dynamic_cast<ovu::SelectionList*>(w->shapeSelect.get());
        ASSERT_TRUE(shapes);
        // No click is sent here, so the list's selection and the window's own choice are each set
        // by a call.
        shapes->selectItem("circleButton", false);
        w->chooseRoundBed();
        w->heatBed->setState(1);
        w->addWipe->setState(1);
        type(w->startGcodeTextInput, "G28 ; home all axes\nG1 Z5 F3000\nG92 E0\n");
        type(w->endGcodeTextInput, "M104 S0\nM140 S0\nG28 X0\nM84\n");
        expectPicture(*w, "filled");
        w->closeWindow();
    }
}

}  // namespace
