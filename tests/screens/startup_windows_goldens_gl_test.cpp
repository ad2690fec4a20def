// Pictures of the preferences, start-up, consent, update and recovered-documents windows in their states,
// light and dark, against tests/golden/screens. KVQ_UPDATE_GOLDEN=1 writes them anew.
#include "kvq_build_paths.h"
#include <cstdlib>
#include <functional>

#include "design_screen_fixture.h"
#include "golden_image.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "printing/printer_manager.h"
#include "screens/preferences_dialog.h"
#include "screens/recovered_documents_window.h"
#include "screens/startup_windows.h"
#include "screens/update_dialog.h"

namespace {

// An update check whose answer the test sets by hand. start() does nothing, so the dialog stays in
// its checking state until onCheckResult() is called, and with no failure reported the outcome
// depends on the update field alone.
struct FixedCheck : public UpdateCheck {
    void start() override {}
    bool failed() const override { return false; }
    bool noConnection() const override { return false; }
    bool needsUpdate() const override { return update; }
    std::string manualUpdateUrl() const override { return "https://example.com/download"; }
    bool update = false;
};
// The check made last, not owned here: the unique_ptr handed out by makeCheck owns it. It is null
// until a dialog asks for a check.
FixedCheck* g_check = nullptr;

// The name selects the branch in PictureMatches and, with the theme, forms the file name: "splash"
// and "dark" give screens/splash-dark.png.
struct Picture {
    std::string name;
    std::string theme;
};
// GoogleTest finds this by argument type and prints it for a failing parameter instead of raw
// bytes.
void PrintTo(const Picture& p, std::ostream* os) { *os << p.name << " " << p.theme; }

class StartupWindowGoldens : public DesignScreenGl, public ::testing::WithParamInterface<Picture> {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // makeCheck is static and outlives the test, so the old one is kept for TearDown. The
        // replacement and the theme are both set before build(), so the screen is built with them.
        oldMake_ = UpdateDialog::makeCheck;
        UpdateDialog::makeCheck = [](CloudService*) -> std::unique_ptr<UpdateCheck> {
            auto c = std::make_unique<FixedCheck>();
            g_check = c.get();
            return c;
        };
        settings_->theme = GetParam().theme;
        build();
        ovu::UIManager::instance()->addWindowScreen(screen_);
    }
    void TearDown() override {
        // The windows opened by the test are closed before the base takes down the main screen.
        // The old makeCheck returns only after that, so no real check can be made in between.
        for (auto& w : shown_)
            if (w->hasNativeWindow()) w->closeWindow();
        shown_.clear();
        DesignScreenGl::TearDown();
        UpdateDialog::makeCheck = oldMake_;
        g_check = nullptr;
    }
    // Makes the window known to the manager and keeps it alive in shown_, which TearDown closes.
    void registered(const std::shared_ptr<ovu::Screen>& s) {
        ovu::UIManager::instance()->addWindowScreen(s);
        shown_.push_back(s);
    }
    // Draws the window into an offscreen buffer of its own size, then either stores the picture as
    // the new golden or compares it with the stored one. The window must already exist.
    void expectPicture(ovu::Screen& s) {
        ASSERT_TRUE(s.window());
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ASSERT_TRUE(ui.makeScreenCurrent(&s));
        s.relayoutScreen();
        s.relayoutScreen();
        const int w = s.window()->width(), h = s.window()->height();
        platform::OffscreenFramebuffer fbo;
        ASSERT_TRUE(fbo.create(w, h));
        s.window()->begin2d();
        for (int i = 0; i < 2; ++i) {  // texts turned in the first frame show from the second
            // Cleared in each pass, so the second frame is not blended over the first.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            s.render(ovu::Point2{}, 1.f);
        }
        glFinish();
        const auto px = fbo.capture();
        fbo.release();
        const std::string file = "screens/" + GetParam().name + "-" + GetParam().theme + ".png";
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        // Only the exact value "1" rewrites the golden in the source tree, and then nothing is
        // compared; with any other value the test compares as usual.
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + file, px.data(), w, h));
            return;
        }
        const std::string out = ::testing::TempDir() + "/" + GetParam().name + "-" + GetParam().theme + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), w, h));
        const GoldenResult r = compareWithGolden(out, file);
        EXPECT_TRUE(r.ok) << r.message;
    }

    // Adds the same two printers for every preferences picture, then opens the printers tab for
    // true and the general one for false.
    std::shared_ptr<PreferencesDialog> preferences(bool printers) {
        auto& m = screen_->printerManager();
        for (const char* n : {"Bench", "Workshop"})
            m.addPrinter(printing::fromFormValues("", n, false, {200, 200, 180}, true, 0, "", "", false));
        auto d = screen_->preferencesDialog;
        d->createWindow();
        registered(d);
        d->openOnTab(printers);
        return d;
    }

    std::function<std::unique_ptr<UpdateCheck>(CloudService*)> oldMake_;
    std::vector<std::shared_ptr<ovu::Screen>> shown_;
};

TEST_P(StartupWindowGoldens, PictureMatches) {
    const std::string name = GetParam().name;
    std::shared_ptr<ovu::Screen> target;
    if (name == "preferences-general") {
        target = preferences(false);
    } else if (name == "preferences-printers") {
        auto d = preferences(true);
        d->printerList->selectItem("Bench-?", false);
        d->onPrinterSelected();
        target = d;
    } else if (name == "preferences-add-printer") {
        auto d = preferences(true);
        d->showAddPrinterPage();
        target = d;
    } else if (name == "preferences-custom-form") {
        auto d = preferences(true);
        d->showAddPrinterPage();
        d->printerChoiceList->selectItem("mAddCustom", false);
        // Fills the form from the chosen entry, so the test's own name and width are typed in
        // afterwards, where the filling cannot replace them.
        d->fillFormFromChoice();
        d->printerNameTextInput->setText("Workshop printer");
        d->widthTextInput->setText("220");
        target = d;
    } else if (name == "splash") {
        ovu::ModuleCache cache;
        auto splash = std::make_shared<SplashScreen>();
        // loadWidgets() also creates the splash window, so there is no createWindow() call here as
        // for the other windows.
        splash->loadWidgets(cache);
        registered(splash);
        target = splash;
    } else if (name == "agreement-accept" || name == "agreement-read") {
        auto eula = std::make_shared<EULADialog>();
        eula->show(screen_.get(), name == "agreement-accept");
        registered(eula);
        target = eula;
    } else if (name == "slides-first" || name == "slides-last") {
        auto slides = std::dynamic_pointer_cast<StartupSlideShow>(screen_->startupSlideShow);
        ASSERT_NE(slides, nullptr);
        slides->show(false);
        // Stops on reaching the last page, because one more onNext() there would close the window.
        if (name == "slides-last")
            while (slides->pages->getCurrentPage() != slides->lastPage) slides->onNext();
        registered(slides);
        target = slides;
    } else if (name == "update-checking" || name == "update-new" || name == "update-none") {
        auto d = screen_->updateDialog;
        d->createWindow();
        registered(d);
        d->start(false);
        ASSERT_NE(g_check, nullptr);
        // Set before the result is delivered, since onCheckResult() is what makes the dialog read
        // it. The checking picture gets no result at all.
        g_check->update = name == "update-new";
        if (name != "update-checking") d->onCheckResult();
        target = d;
    } else if (name == "consent") {
        // The first run's question: the toggle on "take part", the button "continue".
        screen_->inStartupSequence = true;
        // The start-up flag has to be set before this call: outside start-up the same dialog shows
        // "ok" in place of "continue".
        screen_->showUsageStatisticsPrompt();
        ASSERT_NE(screen_->consentDialog, nullptr);
        shown_.push_back(screen_->consentDialog);
        target = screen_->consentDialog;
    } else if (name == "recovered-rows" || name == "recovered-question") {
        auto w = screen_->recoveredDocumentsWindow;
        // Files that are not there: the rows keep the template's time text, so the picture holds.
        w->fill({"20240305090700-Robot.kvq", "20240306101500-Phone stand.kvq", "Untitled 2.kvq"});
        w->createWindow();
        registered(w);
        target = w;
        if (name == "recovered-question") {
            w->relayoutScreen();
            w->onDiscardAll();
            ASSERT_NE(w->confirmation, nullptr);
            shown_.push_back(w->confirmation);
            // The picture is of the question, not of the list behind it; both are in shown_ and
            // get closed.
            target = w->confirmation;
        }
    }
    // A name in pictures() that matches no branch above ends here with a null target.
    ASSERT_NE(target, nullptr) << name;
    expectPicture(*target);
}

// Each of the 15 names in both themes, which makes 30 pictures. A new name needs a branch in
// PictureMatches and a golden for each theme.
std::vector<Picture> pictures() {
    std::vector<Picture> out;
    for (const char* theme : {"light", "dark"})
        for (const char* n : {"preferences-general", "preferences-printers", "preferences-add-printer",
                              "preferences-custom-form", "splash", "agreement-accept", "agreement-read",
                              "slides-first", "slides-last", "update-checking", "update-new", "update-none",
                              "recovered-rows", "recovered-question", "consent"})
            out.push_back({n, theme});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, StartupWindowGoldens, ::testing::ValuesIn(pictures()),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                             // GoogleTest wants unique case names without hyphens or dots, so the
                             // file name goes through goldenCaseName; the theme keeps the light
                             // and dark cases apart.
                             return goldenCaseName(info.param.name + "-" + info.param.theme + ".png");
                         });

}  // namespace
