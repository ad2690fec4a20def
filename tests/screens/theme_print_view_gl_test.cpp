// A live theme switch with the print view up: the printer cards (the selected one and the other)
// and the print toast already shown are drawn as the same cards and toasts built afresh in the
// new theme, both ways.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "design_screen_fixture.h"
#include "free_port.h"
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
    void TearDown() override {
        DesignScreenGl::TearDown();
        unsetenv("KVQ_LINK_PORT");
    }
    // The print view with two ready printers (A1 selected, named nameA1) and a print toast up for A1.
    void showPrintView(const std::string& theme, const std::string& nameA1 = "Kelm") {
        settings_->theme = theme;
        // The printers are the test's alone: the manager looks for its service on a port of this
        // test's, where nothing answers, and stops polling before they are added (the service
        // of another run on the usual port would report its own printers, and silence would
        // disconnect them, at times the drawing cannot foresee).
        setenv("KVQ_LINK_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
        build();
        screen_->printerManager().stopPollTimer();
        screen_->inStartupSequence = false;
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(screen_->setupPrintPanels());
        printing::PrinterManager& m = screen_->printerManager();
        for (const char* id : {"A1", "B2"}) {
            printing::PrinterRecord r = m.defaultKelmPrinter("Kelm", id);
            if (std::string(id) == "A1") r.myPrinterName = nameA1;
            r.status = "ready";
            r.temperature = 25;
            keys_[id] = m.addConnectedPrinter(r);
        }
        m.eraseByKey("Kelm-Disconnected");
        screen_->showPrintPreview();
        auto panels = printing::PrintPanelsManager::instance();
        ASSERT_NE(panels->multiPrintPanel, nullptr);
        ASSERT_NE(panels->printerInfoList, nullptr);
        panels->multiPrintPanel->periodicUpdate(true);
        panels->printerInfoList->selectPrinter(keys_["A1"], false);
        for (const auto& [id, key] : keys_) {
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
    std::map<std::string, std::string> keys_;  // the printers' keys by serial code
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

namespace {

class PrinterCardGl : public ThemePrintViewGl {
protected:
    struct Card {
        Box card, name;
        std::vector<uint32_t> px;  // the card's pixels, the name's box painted over
        std::vector<uint32_t> namePx;
        std::string shownName;
        uint32_t nameColour = 0, headerColour = 0;
    };
    Card drawCard(const std::string& shotName) {
        Card c;
        const testdraw::Drawn d = testdraw::draw(*screen_);
        EXPECT_FALSE(d.px.empty());
        platform::saveRGBAasPNG(::testing::TempDir() + "/" + shotName + ".png", d.px.data(), d.w, d.h);
        const printing::PrinterWidget* w =
            printing::PrintPanelsManager::instance()->printerInfoList->widgetNamed(keys_["A1"]);
        if (!w || !w->printerNameText || !w->header) {
            ADD_FAILURE() << "no card of A1";
            return c;
        }
        c.card = boxOf(w);
        c.name = boxOf(w->printerNameText);
        c.shownName = w->printerNameText->drawnText();
        c.nameColour = w->printerNameText->getColor() & 0xFFFFFFu;
        c.headerColour = w->header->backgroundColour & 0xFFFFFFu;
        for (int y = std::max(0, c.card.y); y < std::min(d.h, c.card.y + c.card.h); ++y)
            for (int x = std::max(0, c.card.x); x < std::min(d.w, c.card.x + c.card.w); ++x) {
                const bool inName = x >= c.name.x && x < c.name.x + c.name.w && y >= c.name.y && y < c.name.y + c.name.h;
                c.px.push_back(inName ? 0u : d.at(x, y));
                if (inName) c.namePx.push_back(d.at(x, y));
            }
        return c;
    }
    // The largest difference of a channel between two colours (packed 0xRRGGBB or 0xBBGGRR alike).
    static int distance(uint32_t a, uint32_t b) {
        int most = 0;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return most;
    }
    static uint32_t swapRB(uint32_t c) { return (c & 0x00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }
};

// A name too long for the card's header is shortened in its middle to one line in the name's own
// box: the rest of the card (status, temperature, buttons) is drawn as a short name's card. The
// selected card's name is drawn in its own colour, as strong as that colour is against the header.
TEST_F(PrinterCardGl, ALongNameIsShortenedInItsBoxAndDrawnInFullContrast) {
    const std::string names[] = {
        "Workshop printer by the north window of the second floor lab",
        "WorkshopPrinterByTheNorthWindowOfTheSecondFloorLaboratory",
    };
    for (const char* theme : {"light", "dark"}) {
        showPrintView(theme);
        ASSERT_FALSE(HasFatalFailure());
        const Card shortCard = drawCard(std::string("card-short-") + theme);
        closeScreen();
        // The strongest ink of the name is its label's colour against the header.
        int strongest = 0;
        for (uint32_t p : shortCard.namePx) strongest = std::max(strongest, distance(p, swapRB(shortCard.headerColour)));
        EXPECT_GT(strongest, distance(shortCard.nameColour, shortCard.headerColour) * 9 / 10)
            << theme << ": the selected card's name is drawn faint";
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(theme) + ": " + name);
            showPrintView(theme, name);
            ASSERT_FALSE(HasFatalFailure());
            const Card longCard = drawCard(std::string("card-long-") + theme);
            closeScreen();
            EXPECT_EQ(longCard.card.w, shortCard.card.w);
            EXPECT_EQ(longCard.card.h, shortCard.card.h);
            EXPECT_EQ(longCard.name.h, shortCard.name.h) << "the name takes more than one line";
            EXPECT_LT(differing(longCard.px, shortCard.px), 0.002) << "the name runs over the rest of the card";
            const std::string full = name + " (A1)";
            const std::string& shown = longCard.shownName;
            const size_t dots = shown.find("...");
            ASSERT_NE(dots, std::string::npos) << shown;
            EXPECT_EQ(full.compare(0, dots, shown, 0, dots), 0) << shown;
            const std::string tail = shown.substr(dots + 3);
            EXPECT_GE(tail.size(), 4u) << shown;
            EXPECT_TRUE(full.size() >= tail.size() && full.compare(full.size() - tail.size(), tail.size(), tail) == 0)
                << shown;
            EXPECT_GT(dots, 8u) << "the name is shortened more than its box needs: " << shown;
        }
    }
}

}  // namespace
