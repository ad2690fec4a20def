// The printer windows drawn under Xvfb in their main states, light and dark, against golden
// pictures (KVQ_UPDATE_GOLDEN=1 writes them anew).
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

// The lowest bottom edge, in window coordinates, of the leaf widgets laid out in a window: shown
// ones and hidden ones that keep their place.
float lowestLaidOutEdge(const ovu::Widget& w) {
    if (w.visibility == ovu::Collapsed) return 0;
    const auto* c = dynamic_cast<const ovu::Container*>(&w);
    float low = 0;
    if (c)
        for (const auto& k : c->children()) low = std::max(low, lowestLaidOutEdge(*k));
    return low > 0 ? low : w.layoutY + w.height;
}

// Every page of both wizards: the pages end one dialog margin below the shown page's last row and
// the window one margin below its own last row (no empty band under a short page); the width stays.
TEST_F(PrinterWindowsPictures, WizardWindowsEndOneMarginBelowEveryPage) {
    if (!ready_) return;
    useTheme("light");
    auto expectFits = [&](ovu::Screen& s, ovu::PagesContainer* pages, const char* page) {
        SCOPED_TRACE(page);
        ui_->render(true);
        ASSERT_TRUE(s.window() && pages && pages->getCurrentPage());
        EXPECT_EQ(s.window()->width(), 480);
        EXPECT_NEAR(pages->layoutY + pages->height - lowestLaidOutEdge(*pages->getCurrentPage()), 16.f, 1.f);
        EXPECT_NEAR(static_cast<float>(s.window()->height()) - lowestLaidOutEdge(s), 16.f, 1.f);
    };
    auto cal = make<CalibrationSlideShow>();
    cal->open(kPrinter);
    for (auto [page, name] : {std::pair{cal->startPage, "start"}, {cal->troubleshootPage, "troubleshoot"},
                              {cal->frontLeft.page, "front left"}, {cal->completePage, "complete"},
                              {cal->connectPage, "connect"}, {cal->startPage, "start again"}}) {
        cal->showPage(page);
        expectFits(*cal, cal->pages, name);
    }
    cal->onFinish();

    auto fil = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(host_.widgets["changeFilamentDialog"]);
    ASSERT_TRUE(fil);
    fil->attach(&host_);
    windows_.push_back(fil);
    fil->open(kPrinter);
    expectFits(*fil, fil->pages, "navigation");
    click(fil->unloadFilamentButton);
    expectFits(*fil, fil->pages, "remove");
    for (auto [page, name] : {std::pair{fil->placeSpoolPage, "place spool"}, {fil->loadFilamentPage, "load"},
                              {fil->loadingFilamentPage, "loading"}, {fil->navigationPage, "navigation again"}}) {
        fil->showPage(page);
        fil->updateButtons();
        expectFits(*fil, fil->pages, name);
    }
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
    auto expectReachable = [&](ovu::Screen& s, std::initializer_list<std::shared_ptr<ovu::Widget>> buttons,
                               const char* page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(ui_->makeScreenCurrent(&s));
        ui_->render(true);
        s.render(ovu::Point2{}, 1.f);  // a window opened just now waits for its first frame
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
    const auto all = {fil->backButton,        fil->nextButton,          fil->unloadFilamentButton,
                      fil->loadFilamentButton, fil->manualControlsButton, fil->unloadButton,
                      fil->loadButton};
    expectReachable(*fil, all, "navigation");
    click(fil->unloadFilamentButton);
    expectReachable(*fil, all, "remove");
    for (auto [page, name] : {std::pair{fil->removingFilamentPage, "removing"}, {fil->placeSpoolPage, "place spool"},
                              {fil->threadFilamentPage, "thread"}, {fil->insertTubePage, "insert tube"},
                              {fil->loadFilamentPage, "load"}, {fil->loadingFilamentPage, "loading"},
                              {fil->navigationPage, "navigation again"}, {fil->connectPage, "connect"}}) {
        fil->showPage(page);
        fil->updateButtons();
        expectReachable(*fil, all, name);
    }
    fil->onCloseRequest();
    fil->closeWindow();
}

}  // namespace
