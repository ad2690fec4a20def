// The print view's bed keeps the G-code preview's own look when a printer's card is pressed, with
// the real design screen, print panel and printer list, in the light and the dark theme: pressing
// the card of a printer whose bed is the one the preview shows changes nothing on screen (the
// design canvas, whose bed looks otherwise, gives the preview none of its colours).
#include "kvq_build_paths.h"

#include <algorithm>

#include "design_screen_fixture.h"
#include "ovu/widgets/text_label.h"
#include "printing/gcode_preview.h"
#include "printing/multi_print_panel.h"
#include "printing/printer_widgets.h"
#include "screens/design_screen_preview.h"

namespace {

class PrintPreviewBedGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settings_->theme = "light";
        buildWithPrintPanels();
        if (HasFatalFailure()) return;
        // Two printers of the round bed the preview starts with: 130 mm across and high.
        for (const char* name : {"Round A", "Round B"}) {
            printing::PrinterRecord r;
            r.myPrinterName = name;
            r.mySerialCode = "1";
            r.bedShape = 1;
            r.bedX = r.bedY = r.bedZ = 130;
            r.centerOrigin = true;
            r.status = "ready";
            r.temperature = 25;
            screen_->printerManager().addConnectedPrinter(r);
        }
        list()->refresh();
        screen_->showPrintPreview();
        preview_ = dynamic_cast<printing::GCODEModelsWidget*>(screen_->gcodePreviewWidget);
        ASSERT_NE(preview_, nullptr);
        preview_->visibility = ovu::Visible;  // as the print panel shows it once a bed is sliced
    }
    void TearDown() override {
        printing::PrintPanelsManager::instance()->setCurrentPanel(nullptr);
        DesignScreenGl::TearDown();
    }

    printing::PrinterInfoList* list() { return printing::PrintPanelsManager::instance()->printerInfoList; }

    // The preview's pixels above its playback controls, as the main window draws them.
    std::vector<uint8_t> bedPicture() {
        DesignScreen& s = *screen_;
        ovu::UIManager::instance()->makeScreenCurrent(&s);
        s.relayoutScreen();
        s.relayoutScreen();
        const int w = s.window()->width(), h = s.window()->height();
        platform::OffscreenFramebuffer fbo;
        if (!fbo.create(w, h)) {
            ADD_FAILURE() << "no off-screen buffer";
            return {};
        }
        s.window()->begin2d();
        for (int i = 0; i < 2; ++i) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            s.render(ovu::Point2{}, 1.f);
        }
        const std::vector<uint8_t> px = fbo.capture();
        fbo.release();
        const float controls = preview_->controls ? preview_->controls->height : 0.f;
        const int x0 = std::max(0, static_cast<int>(preview_->drawnX)), y0 = std::max(0, static_cast<int>(preview_->drawnY));
        const int x1 = std::min(w, static_cast<int>(preview_->drawnX + preview_->width));
        const int y1 = std::min(h, static_cast<int>(preview_->drawnY + preview_->height - controls));
        std::vector<uint8_t> out;
        for (int y = y0; y < y1; ++y)
            out.insert(out.end(), px.begin() + (static_cast<ptrdiff_t>(y) * w + x0) * 4,
                       px.begin() + (static_cast<ptrdiff_t>(y) * w + x1) * 4);
        return out;
    }
    // Pixels that differ from the preview's background: the bed drawn.
    size_t bedPixels(const std::vector<uint8_t>& px) const {
        const uint32_t bg = preview_->backgroundColour;
        size_t n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += std::abs(px[i] - int(bg & 0xff)) + std::abs(px[i + 1] - int((bg >> 8) & 0xff)) +
                     std::abs(px[i + 2] - int((bg >> 16) & 0xff)) >
                 24;
        return n;
    }
    static size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
        size_t n = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4) n += !std::equal(&a[i], &a[i] + 3, &b[i]);
        return n;
    }
    // A press on the card's status text, as a click there makes it.
    void pressCard(const std::string& key) {
        printing::PrinterWidget* card = list()->widgetNamed(key);
        ASSERT_NE(card, nullptr) << key;
        ASSERT_NE(card->printerStatusText, nullptr);
        ovu::TouchEvent e(ovu::code::Press);
        e.buttons = 1;
        e.origin = card->printerStatusText;
        card->printerStatusText->dispatchEvent(&e, 1);
        for (ovu::Widget* p = card->printerStatusText->getParent(); p && e.status == 0; p = p->getParent())
            p->dispatchEvent(&e, 2);
        ASSERT_EQ(screen_->printerManager().selectedPrinterName(), key);
    }

    printing::GCODEModelsWidget* preview_ = nullptr;
};

TEST_F(PrintPreviewBedGl, PressingTheCardOfAPrinterOfTheSameBedChangesNothingOnScreen) {
    const struct {
        const char* theme;
        const char* printer;
    } passes[] = {{"light", "Round A-1"}, {"dark", "Round B-1"}};
    for (const auto& p : passes) {
        SCOPED_TRACE(p.theme);
        if (settings_->theme != p.theme) {
            settings_->theme = p.theme;
            screen_->reloadTheme();
        }
        const std::vector<uint8_t> before = bedPicture();
        ASSERT_FALSE(before.empty());
        EXPECT_GT(bedPixels(before), 2000u) << "no bed is drawn";
        pressCard(p.printer);
        const std::vector<uint8_t> after = bedPicture();
        EXPECT_EQ(differing(before, after), 0u);
    }
}

}  // namespace
