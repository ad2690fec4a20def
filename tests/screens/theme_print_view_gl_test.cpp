// A live theme switch with the print view up: the printer cards (the selected one and the other)
// and the print toast already shown are drawn as the same cards and toasts built afresh in the
// new theme, both ways.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "design_screen_fixture.h"
#include "ovu/tween_runtime.h"
#include "ovu/widgets/notifications.h"
#include "platform/gl_utils.h"
#include "printing/multi_print_panel.h"
#include "printing/print_panel.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "screen_drawing.h"

namespace {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// The pixels of each part, by name, as drawn.
using Parts = std::map<std::string, std::vector<uint32_t>>;

class ThemePrintViewGl : public DesignScreenGl {
protected:
    // The print view with two ready printers (A1 selected) and a print toast up for each.
    void showPrintView(const std::string& theme) {
        settings_->theme = theme;
        build();
        screen_->inStartupSequence = false;
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(screen_->setupPrintPanels());
        printing::PrinterManager& m = screen_->printerManager();
        for (const char* id : {"A1", "B2"}) {
            printing::PrinterRecord r = m.defaultKelmPrinter("Kelm", id);
            r.status = "ready";
            r.temperature = 25;
            m.addConnectedPrinter(r);
        }
        m.eraseByKey("Kelm-Disconnected");
        screen_->showPrintPreview();
        auto panels = printing::PrintPanelsManager::instance();
        ASSERT_NE(panels->multiPrintPanel, nullptr);
        ASSERT_NE(panels->printerInfoList, nullptr);
        panels->multiPrintPanel->periodicUpdate(true);
        panels->printerInfoList->selectPrinter("Kelm-A1", false);
        for (const char* key : {"Kelm-A1", "Kelm-B2"}) {
            printing::PrinterWidget* w = panels->printerInfoList->widgetNamed(key);
            ASSERT_NE(w, nullptr) << key;
            w->showStatus(nullptr, nullptr);
        }
        // A failed print's toast (its news keeps its own colour).
        ASSERT_NE(screen_->notificationManager, nullptr);
        NotificationManager& toasts = *screen_->notificationManager;
        ASSERT_NE(toasts.showPrintNotification("Kelm-A1", nullptr), nullptr);
        toasts.updatePrintNotification("Kelm-A1", "Print failed", printing::PrinterWidget::kFailedColour);
        settle();
    }
    // Draws until the toast has slid in and stays where it is.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            const Box before = toastBox();
            ovu::UIManager::instance()->processEvents();
            // The pointer of a shared display may lie anywhere: no part is drawn hovered.
            ovu::UIManager::instance()->updateHover(nullptr, 0);
            testdraw::draw(*screen_);
            ovu::toolkitTweens().update(1.f);  // the slide-in's time passes at once
            const Box now = toastBox();
            if (i > 2 && now.w > 0 && now.x == before.x && now.y == before.y) return;
        }
        ADD_FAILURE() << "the toast did not settle";
    }
    Box toastBox() const {
        const KVQPrintNotification* t = screen_->notificationManager->printNotification("Kelm-A1");
        return t ? boxOf(t) : Box{};
    }
    static Box boxOf(const ovu::Widget* w) {
        return Box{static_cast<int>(w->drawnX), static_cast<int>(w->drawnY), static_cast<int>(w->width),
                   static_cast<int>(w->height)};
    }
    Parts drawParts(const std::string& shotName) {
        const testdraw::Drawn d = testdraw::draw(*screen_);
        EXPECT_FALSE(d.px.empty());
        platform::saveRGBAasPNG(::testing::TempDir() + "/" + shotName + ".png", d.px.data(), d.w, d.h);
        std::map<std::string, Box> boxes;
        auto* list = printing::PrintPanelsManager::instance()->printerInfoList;
        for (const char* key : {"Kelm-A1", "Kelm-B2"}) {
            if (const printing::PrinterWidget* w = list->widgetNamed(key)) boxes[std::string("card ") + key] = boxOf(w);
            if (const KVQPrintNotification* t = screen_->notificationManager->printNotification(key))
                boxes[std::string("toast ") + key] = boxOf(t);
        }
        EXPECT_EQ(boxes.size(), 3u) << "a card or the toast is missing";
        Parts out;
        for (const auto& [name, b] : boxes) {
            EXPECT_GT(b.w, 0) << name;
            EXPECT_GT(b.h, 0) << name;
            std::vector<uint32_t>& px = out[name];
            for (int y = std::max(0, b.y); y < std::min(d.h, b.y + b.h); ++y)
                for (int x = std::max(0, b.x); x < std::min(d.w, b.x + b.w); ++x) px.push_back(d.at(x, y));
        }
        return out;
    }
    // Closes the window; the next one is built from the layout files again, not the loaded modules.
    void closeScreen() {
        ovu::UIManager::instance()->closeScreen(screen_);
        screen_.reset();
        cache_.clear();
    }
    // The share of pixels of two pictures of one part that differ visibly (1 when the sizes differ).
    static double differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size() || a.empty()) return 1;
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)));
            n += most > 24;
        }
        return static_cast<double>(n) / static_cast<double>(a.size());
    }
    void switchesLikeAFreshBuild(const std::string& from, const std::string& to) {
        showPrintView(from);
        ASSERT_FALSE(HasFatalFailure());
        const Parts before = drawParts("print-view-" + from);
        settings_->theme = to;
        screen_->reloadTheme();
        settle();
        const Parts live = drawParts("print-view-" + from + "-to-" + to);
        closeScreen();
        showPrintView(to);
        ASSERT_FALSE(HasFatalFailure());
        const Parts fresh = drawParts("print-view-" + to);
        for (const auto& [name, px] : fresh) {
            // The themes differ in this part: a part that never changed would prove nothing.
            EXPECT_GT(differing(before.at(name), px), 0.3) << name << " looks alike in both themes";
            EXPECT_LT(differing(live.at(name), px), 0.01)
                << name << " after the switch from " << from << " is not drawn as a fresh one in " << to;
        }
    }
};

TEST_F(ThemePrintViewGl, CardsAndToastsUpFollowASwitchToDark) { switchesLikeAFreshBuild("light", "dark"); }

TEST_F(ThemePrintViewGl, CardsAndToastsUpFollowASwitchToLight) { switchesLikeAFreshBuild("dark", "light"); }

}  // namespace
