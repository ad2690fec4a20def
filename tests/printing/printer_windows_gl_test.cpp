// The printer windows drawn under Xvfb in their main states, light and dark, against golden
// pictures (KVQ_UPDATE_GOLDEN=1 writes them anew).
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "golden_image.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "printer_windows_gl_fixture.h"

using namespace printing;

namespace {

class PrinterWindowsPictures : public pwtest::PrinterWindowsOnScreen {
protected:
    // The layout module in a theme; the windows of a picture take their widgets from it.
    void useTheme(const std::string& theme) {
        themed_ = std::make_unique<ovu::Module>("ui/printer_windows.json");
        themed_->themeName = theme;
        ovu::ModuleCache cache;
        ASSERT_TRUE(themed_->load(cache));
        host_.widgets = themed_->maps.namedWidgets;
        theme_ = theme;
    }
    template <class W>
    std::shared_ptr<W> make() {
        auto w = std::make_shared<W>();
        w->attach(&host_);
        windows_.push_back(w);
        return w;
    }
    void expectPicture(ovu::Screen& s, const std::string& name) {
        ASSERT_TRUE(s.window());
        ASSERT_TRUE(ui_->makeScreenCurrent(&s));
        s.relayoutScreen();
        s.relayoutScreen();
        const int w = s.window()->width(), h = s.window()->height();
        ASSERT_GT(w, 100);
        ASSERT_GT(h, 100);
        platform::OffscreenFramebuffer fbo;
        ASSERT_TRUE(fbo.create(w, h));
        s.window()->begin2d();
        for (int i = 0; i < 2; ++i) {  // texts fill their caches in one frame and show from the next
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            s.render(ovu::Point2{}, 1.f);
        }
        glFinish();
        const auto px = fbo.capture();
        fbo.release();
        const std::string file = "printing/printer-" + name + "-" + theme_ + ".png";
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + file, px.data(), w, h));
            return;
        }
        const std::string out = ::testing::TempDir() + "/printer-" + name + "-" + theme_ + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), w, h));
        const GoldenResult r = compareWithGolden(out, file);
        EXPECT_TRUE(r.ok) << r.message;
    }
    // Every button of the filament window, and a walk through its pages (the remove step taken
    // from the navigation page first) with check(page name) on each.
    static std::vector<std::shared_ptr<ovu::Widget>> filamentButtons(ChangeFilamentSlideShow& fil) {
        return {fil.backButton,           fil.nextButton, fil.unloadFilamentButton, fil.loadFilamentButton,
                fil.manualControlsButton, fil.unloadButton, fil.loadButton};
    }
    void walkFilamentPages(ChangeFilamentSlideShow& fil, const std::function<void(const char*)>& check) {
        check("navigation");
        click(fil.unloadFilamentButton);
        check("remove");
        for (auto [page, name] : {std::pair{fil.removingFilamentPage, "removing"}, {fil.placeSpoolPage, "place spool"},
                                  {fil.threadFilamentPage, "thread"}, {fil.insertTubePage, "insert tube"},
                                  {fil.loadFilamentPage, "load"}, {fil.loadingFilamentPage, "loading"},
                                  {fil.navigationPage, "navigation again"}, {fil.connectPage, "connect"}}) {
            fil.showPage(page);
            fil.updateButtons();
            check(name);
        }
    }
    static void pick(ovu::SelectionList* list, const char* row) {
        ASSERT_NE(list, nullptr);
        list->selectItem(row, false);
    }

    std::unique_ptr<ovu::Module> themed_;
    std::string theme_;
};

TEST_F(PrinterWindowsPictures, ManualControls) {
    if (!ready_) return;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        useTheme(theme);
        auto w = make<ManualPrinterControls>();
        setPrinter(R"({"temperature": 25})");
        w->open(kPrinter, nullptr);
        ASSERT_TRUE(w->active);
        w->refreshStatus();
        expectPicture(*w, "controls-cool");
        click(w->heaterOnButton);
        setPrinter(R"({"temperature": 200})");
        w->refreshStatus();
        expectPicture(*w, "controls-heating");
        setPrinter(R"({"lasterror": "cable"})");
        w->refreshStatus();
        expectPicture(*w, "controls-disconnected");
        setPrinter(R"({"lasterror": "", "temperature": 25})");
        // The service stops answering: the printer is disconnected and its temperature unknown.
        svc_.server->addFault(gqtr::Fault::CloseAfterAccept, kAbsentPollsToDisconnect);
        for (int i = 0; i < kAbsentPollsToDisconnect; ++i) refresh();
        ASSERT_EQ(manager_->getPrinter(kPrinter)->status, "disconnected");
        ASSERT_TRUE(std::isnan(manager_->getPrinter(kPrinter)->temperature));
        w->refreshStatus();
        expectPicture(*w, "controls-unknown");
        for (int i = 0; i < 5 && manager_->getPrinter(kPrinter)->status == "disconnected"; ++i) refresh();
        ASSERT_NE(manager_->getPrinter(kPrinter)->status, "disconnected");
        w->closeWindow();
    }
}

TEST_F(PrinterWindowsPictures, CalibrationPages) {
    if (!ready_) return;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        useTheme(theme);
        auto w = make<CalibrationSlideShow>();
        w->open(kPrinter);
        expectPicture(*w, "calibration-start");
        w->showPage(w->troubleshootPage);
        pick(w->leftAnswers, "hard");
        pick(w->rightAnswers, "normal");
        click(w->troubleshootNextButton);
        ASSERT_TRUE(w->overlay());
        expectPicture(*w, "calibration-please-select");
        click(w->selectNoticeOk);
        pick(w->backAnswers, "easy");
        w->onAnswer(w->leftAnswers);
        expectPicture(*w, "calibration-answers");
        click(w->troubleshootNextButton);
        expectPicture(*w, "calibration-front-left");
        w->showPage(w->completePage);
        expectPicture(*w, "calibration-complete");
        w->onFinish();
    }
}

TEST_F(PrinterWindowsPictures, FilamentPages) {
    if (!ready_) return;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        useTheme(theme);
        auto w = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(host_.widgets["changeFilamentDialog"]);
        ASSERT_TRUE(w);
        w->attach(&host_);
        windows_.push_back(w);
        w->open(kPrinter);
        expectPicture(*w, "filament-navigation");
        click(w->unloadFilamentButton);
        expectPicture(*w, "filament-remove");
        w->startLoadSequence();
        w->showPage(w->loadingFilamentPage);
        w->updateButtons();
        expectPicture(*w, "filament-loading");
        w->onCloseRequest();
        w->closeWindow();
    }
}

// The lowest bottom edge, in window coordinates, of the leaf widgets laid out under w outside
// `skip`: shown ones and hidden ones that keep their place.
float lowestLaidOutEdge(const ovu::Widget& w, const ovu::Widget* skip = nullptr) {
    if (w.visibility == ovu::Collapsed || &w == skip) return 0;
    const auto* c = dynamic_cast<const ovu::Container*>(&w);
    float low = 0;
    if (c)
        for (const auto& k : c->children()) low = std::max(low, lowestLaidOutEdge(*k, skip));
    return low > 0 || (c && !c->children().empty()) ? low : w.layoutY + w.height;
}

// Every page of both wizards, in the order a user meets them: the window keeps one height, the
// button row (the filament wizard's Back and Next, else the page's own) ends a dialog margin above
// the window's bottom edge and a button met on several pages sits at the same place on each (a user clicking Next page after page finds it where
// it was), and no band wider than that margin opens between a page's content and the button row.
TEST_F(PrinterWindowsPictures, WizardWindowsKeepOneHeightWithTheirButtonsStill) {
    if (!ready_) return;
    useTheme("light");
    constexpr float kMargin = 16;
    int windowHeight = 0;
    std::map<const ovu::Widget*, std::pair<float, float>> placed;
    auto expectStill = [&](ovu::Screen& s, ovu::PagesContainer* pages, const ovu::Widget* rowBelow,
                           const std::vector<std::shared_ptr<ovu::Widget>>& buttons, const char* page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(ui_->makeScreenCurrent(&s));
        ui_->render(true);
        ASSERT_TRUE(s.window() && pages && pages->getCurrentPage());
        EXPECT_EQ(s.window()->width(), 480);
        const int h = s.window()->height();
        if (windowHeight == 0) windowHeight = h;
        EXPECT_EQ(h, windowHeight);
        const ovu::Widget* row = rowBelow && rowBelow->takesSpace() ? rowBelow : nullptr;
        for (const auto& b : buttons) {
            if (!b || !b->isShownOnScreen()) continue;
            if (!row) row = b->getParent();
            if (b->getParent() == row) {
                EXPECT_NEAR(b->drawnY + b->height, static_cast<float>(h) - kMargin, 1.f) << b->name;
            }
            const auto [it, first] = placed.emplace(b.get(), std::pair{b->drawnX, b->drawnY});
            if (!first) {
                EXPECT_EQ(b->drawnX, it->second.first) << b->name;
                EXPECT_EQ(b->drawnY, it->second.second) << b->name;
            }
        }
        ASSERT_NE(row, nullptr);
        const float band = row->layoutY - lowestLaidOutEdge(*pages->getCurrentPage(), row);
        EXPECT_LE(band, kMargin + 1) << "content ends " << band << " px above the button row";
        EXPECT_GE(band, 0.f);
    };
    auto cal = make<CalibrationSlideShow>();
    cal->open(kPrinter);
    const auto calButtons = {cal->connectNextButton,         cal->startButton,           cal->troubleshootBackButton,
                             cal->troubleshootTestAgainButton, cal->troubleshootNextButton, cal->troubleshootFinishButton,
                             cal->frontLeft.testAgainButton,   cal->frontLeft.nextButton,   cal->completeRetestButton,
                             cal->completeNextButton};
    for (auto [page, name] : {std::pair{cal->startPage, "start"}, {cal->troubleshootPage, "troubleshoot"},
                              {cal->frontLeft.page, "front left"}, {cal->completePage, "complete"},
                              {cal->connectPage, "connect"}, {cal->startPage, "start again"}}) {
        cal->showPage(page);
        expectStill(*cal, cal->pages, nullptr, calButtons, name);
    }
    cal->onFinish();

    windowHeight = 0;
    auto fil = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(host_.widgets["changeFilamentDialog"]);
    ASSERT_TRUE(fil);
    fil->attach(&host_);
    windows_.push_back(fil);
    fil->open(kPrinter);
    const ovu::Widget* nav = fil->backButton->getParent();
    const auto filButtons = filamentButtons(*fil);
    walkFilamentPages(*fil, [&](const char* name) { expectStill(*fil, fil->pages, nav, filButtons, name); });
    fil->onCloseRequest();
    fil->closeWindow();
}

// The widget a pointer at (x, y) in window coordinates reaches, as the toolkit's hit test finds it.
std::shared_ptr<ovu::Widget> widgetAt(ovu::Screen& s, float x, float y) {
    ovu::TouchEvent e(ovu::code::Move);
    e.x = static_cast<int>(x);
    e.y = static_cast<int>(y);
    std::shared_ptr<ovu::Widget> hit, captured;
    s.hitTest(&e, hit, captured, 0);
    return hit;
}

// Every button a wizard shows, walked through in the order a user meets its pages: a pointer at
// the centre of each one drawn reaches that button (none lies outside its row or under another).
TEST_F(PrinterWindowsPictures, WizardButtonsTakeThePointerWhereTheyAreDrawn) {
    if (!ready_) return;
    useTheme("light");
    auto expectReachable = [&](ovu::Screen& s, const std::vector<std::shared_ptr<ovu::Widget>>& buttons,
                               const char* page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(ui_->makeScreenCurrent(&s));
        ui_->render(true);
        for (const auto& b : buttons) {
            if (!b || !b->isShownOnScreen()) continue;
            EXPECT_EQ(widgetAt(s, b->drawnX + b->width / 2, b->drawnY + b->height / 2), b)
                << b->name << " drawn at " << b->drawnX << "," << b->drawnY << " " << b->width << "x" << b->height;
        }
    };
    auto cal = make<CalibrationSlideShow>();
    cal->open(kPrinter);
    const auto calButtons = {cal->connectNextButton,          cal->startButton,
                             cal->troubleshootBackButton,     cal->troubleshootTestAgainButton,
                             cal->troubleshootNextButton,     cal->troubleshootFinishButton,
                             cal->frontLeft.testAgainButton,  cal->frontLeft.nextButton,
                             cal->frontRight.testAgainButton, cal->frontRight.nextButton,
                             cal->back.testAgainButton,       cal->back.nextButton,
                             cal->completeRetestButton,       cal->completeNextButton};
    for (auto [page, name] : {std::pair{cal->startPage, "start"}, {cal->troubleshootPage, "troubleshoot"},
                              {cal->frontLeft.page, "front left"}, {cal->frontRight.page, "front right"},
                              {cal->back.page, "back"}, {cal->completePage, "complete"},
                              {cal->connectPage, "connect"}, {cal->startPage, "start again"}}) {
        cal->showPage(page);
        expectReachable(*cal, calButtons, name);
    }
    cal->onFinish();

    auto fil = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(host_.widgets["changeFilamentDialog"]);
    ASSERT_TRUE(fil);
    fil->attach(&host_);
    windows_.push_back(fil);
    fil->open(kPrinter);
    const auto all = filamentButtons(*fil);
    walkFilamentPages(*fil, [&](const char* name) { expectReachable(*fil, all, name); });
    fil->onCloseRequest();
    fil->closeWindow();
}

}  // namespace

// The filament wizard opened just after the calibration wizard closed: the frame that shows it
// first lays it out and draws it, so a click the moment it shows reaches the button under it
// (a closed window's entry once ended that frame before the new window was drawn).
TEST_F(PrinterWindowsPictures, WizardOpenedAfterTheOtherClosedIsDrawnAtItsFirstFrame) {
    if (!ready_) return;
    useTheme("light");
    auto cal = make<CalibrationSlideShow>();
    cal->open(kPrinter);
    ui_->render(true);
    cal->onFinish();
    ASSERT_FALSE(cal->hasNativeWindow());

    auto fil = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(host_.widgets["changeFilamentDialog"]);
    ASSERT_TRUE(fil);
    fil->attach(&host_);
    windows_.push_back(fil);
    fil->open(kPrinter);
    ui_->render(true);  // the first frame
    const auto buttons = {fil->unloadFilamentButton, fil->loadFilamentButton, fil->manualControlsButton};
    std::vector<std::pair<float, float>> first;
    for (const auto& b : buttons) {
        ASSERT_TRUE(b && b->isShownOnScreen()) << b->name;
        first.emplace_back(b->drawnX, b->drawnY);
        EXPECT_EQ(widgetAt(*fil, b->drawnX + b->width / 2, b->drawnY + b->height / 2), b) << b->name;
    }
    ui_->render(true);
    size_t i = 0;
    for (const auto& b : buttons) {
        EXPECT_EQ(b->drawnX, first[i].first) << b->name << " moved after the first frame";
        EXPECT_EQ(b->drawnY, first[i].second) << b->name << " moved after the first frame";
        ++i;
    }
    fil->onCloseRequest();
    fil->closeWindow();
}
