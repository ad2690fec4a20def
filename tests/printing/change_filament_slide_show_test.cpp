// The filament wizard from the layout module against the simulated printer service: page walks
// and their buttons, the unload and load runs with the poll on the manual clock, closing, a
// missing script and the manual controls opened over the wizard.
#include <SDL.h>
#include <gtest/gtest.h>

#include "ovu/widgets/pages.h"
#include "printer_windows_fixture.h"

using namespace printing;

namespace {

// Walks the filament wizard, taken from the loaded layout, through its unload and load sequences.
// A run sends a script, moves to a waiting page and starts the poll; a tick that finds the printer
// done turns the page and stops the poll again. Most tests press buttons through the fixture's
// helpers, while the button bar test sends real pointer events, which depend on where things were
// last drawn. As in the calibration tests, sentSince returns the commands since its previous call.
class FilamentTest : public pwtest::PrinterWindowsTest {
protected:
    void SetUp() override {
        PrinterWindowsTest::SetUp();
        // The cast gives null if the layout builds this element as another class. The assertion
        // then ends the setup, and the test body is not run.
        w = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(named("changeFilamentDialog"));
        ASSERT_TRUE(w);
        w->attach(&host_);
    }
    std::shared_ptr<ovu::Widget> page() const { return w->currentPage(); }
    // Takes the expected visibility of Back first, then that of Next.
    void expectButtons(int32_t back, int32_t next) {
        EXPECT_EQ(w->backButton->visibility, back);
        EXPECT_EQ(w->nextButton->visibility, next);
    }
    // Unlike the helper of the calibration tests, the result includes the command word, so it can
    // be compared with a sent command directly.
    static std::string script(const char* name) {
        auto t = readGcodeScript(name);
        return t ? "sendgcodebymultiline " + *t : std::string("<missing>");
    }
    // A left click routed by the toolkit as the display delivers it, at a point of the window
    // laid out and drawn.
    void pointerClick(float x, float y) {
        // Drawing first brings the positions up to date, so the press is matched against the page
        // now shown.
        ui_->render(true);
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        // The toolkit finds the target window by this id, so the wizard must be open.
        e.button.windowID = w->window()->id();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        // The cast drops the fraction: 100.7 becomes 100.
        e.button.x = static_cast<int>(x);
        e.button.y = static_cast<int>(y);
        ui_->handleSdlEvent(&e);
        // The same event is reused, so the release falls on the very point of the press and the
        // two make a click.
        e.type = SDL_MOUSEBUTTONUP;
        ui_->handleSdlEvent(&e);
    }
    void pointerClickOn(const std::shared_ptr<ovu::Widget>& b) {
        // The centre comes from the last drawing, before pointerClick draws again, so the button
        // must already have been drawn in its place. A button drawn at 40 with a width of 20 is
        // hit at 50.
        pointerClick(b->drawnX + b->width / 2, b->drawnY + b->height / 2);
    }
    std::shared_ptr<ChangeFilamentSlideShow> w;
};

TEST_F(FilamentTest, TheLayoutClassIsTheWizardWithItsNinePages) {
    ASSERT_NE(w->pages, nullptr);
    const auto& c = w->pages->children();
    const std::vector<std::shared_ptr<ovu::Widget>> order{
        w->navigationPage, w->connectPage,        w->removeFilamentPage, w->removingFilamentPage,
        w->placeSpoolPage, w->threadFilamentPage, w->insertTubePage,     w->loadFilamentPage,
        w->loadingFilamentPage};
    // Fatal, because the loop below indexes order with the child's position.
    ASSERT_EQ(c.size(), order.size());
    for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i], order[i]) << i;
    for (auto* b : {&w->unloadFilamentButton, &w->loadFilamentButton, &w->manualControlsButton, &w->unloadButton,
                    &w->loadButton, &w->backButton, &w->nextButton})
        EXPECT_TRUE(*b);
    EXPECT_TRUE(w->closeButton);
    // A copy shares the elements and has no poll of its own.
    auto copy = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(w->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pages, w->pages);
    EXPECT_EQ(copy->loadButton, w->loadButton);
    // The copy knows the host without an attach call of its own.
    EXPECT_EQ(copy->designScreen, &host_);
    EXPECT_EQ(copy->pollTimer(), 0u);
}

TEST_F(FilamentTest, ConnectedOpeningShowsTheNavigationPage) {
    connect();
    w->open(kPrinter);
    EXPECT_TRUE(w->hasNativeWindow());
    EXPECT_EQ(page(), w->navigationPage);
    EXPECT_EQ(w->manualControlsButton->visibility, ovu::Visible);
    expectButtons(ovu::Hidden, ovu::Collapsed);
    // Opening alone starts no poll and sends no command, unlike the calibration wizard, which
    // clears the printer; here the poll belongs to a running script.
    EXPECT_EQ(w->pollTimer(), 0u);
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(FilamentTest, DisconnectedOpeningAsksForTheConnection) {
    w->open(kPrinter);
    EXPECT_EQ(page(), w->connectPage);
    expectButtons(ovu::Visible, ovu::Collapsed);
    EXPECT_EQ(w->manualControlsButton->visibility, ovu::Collapsed);
    // No page asked for this connection, so Back goes to the navigation page.
    clickEvent(w->backButton);
    EXPECT_EQ(page(), w->navigationPage);
}

TEST_F(FilamentTest, PageWalksOfBothSequences) {
    connect();
    w->open(kPrinter);
    click(w->unloadFilamentButton);
    EXPECT_EQ(page(), w->removeFilamentPage);
    expectButtons(ovu::Visible, ovu::Collapsed);
    EXPECT_EQ(w->unloadButton->visibility, ovu::Visible);
    clickEvent(w->backButton);
    EXPECT_EQ(page(), w->navigationPage);

    click(w->loadFilamentButton);
    // The three preparing pages offer Next and keep the load button away; it appears on the page
    // after them, where Next is gone.
    for (const auto& expected : {w->placeSpoolPage, w->threadFilamentPage, w->insertTubePage}) {
        EXPECT_EQ(page(), expected);
        expectButtons(ovu::Visible, ovu::Visible);
        EXPECT_EQ(w->loadButton->visibility, ovu::Collapsed);
        clickEvent(w->nextButton);
    }
    EXPECT_EQ(page(), w->loadFilamentPage);
    expectButtons(ovu::Visible, ovu::Collapsed);
    EXPECT_EQ(w->loadButton->visibility, ovu::Visible);
    EXPECT_EQ(w->unloadButton->visibility, ovu::Collapsed);
    // Two steps back from the load page pass the tube page and land on the threading page.
    clickEvent(w->backButton);
    clickEvent(w->backButton);
    EXPECT_EQ(page(), w->threadFilamentPage);
    clickEvent(w->backButton);
    EXPECT_EQ(page(), w->placeSpoolPage);
    clickEvent(w->backButton);
    EXPECT_EQ(page(), w->navigationPage);
    EXPECT_TRUE(sentSince().empty());
}

// A click on the button bar's free area reaches none of its buttons, hidden or shown; only a
// click on a shown Back or Next turns the page.
TEST_F(FilamentTest, AClickInTheButtonBarWhileAScriptRunsStaysOnItsPage) {
    connect();
    w->open(kPrinter);
    click(w->unloadFilamentButton);
    click(w->unloadButton);
    settle();  // the script has reached the service before the test sets its status
    ASSERT_EQ(page()->id, w->removingFilamentPage->id);
    ui_->render(true);
    // The bar is reached through the parent of Back, and its area is needed to work out the points
    // to click.
    const ovu::Widget* bar = w->backButton->getParent();
    ASSERT_TRUE(bar && bar->isShownWithArea());
    const float barY = bar->drawnY + bar->height / 2;
    // Four points: near the left end, on the middle of the hidden Back, in the middle of the bar
    // and near the right end. For a bar drawn at 100 with a width of 400, the outer two are 104
    // and 496 and the middle is 300.
    for (float x : {bar->drawnX + 4, w->backButton->drawnX + w->backButton->width / 2, bar->drawnX + bar->width / 2,
                    bar->drawnX + bar->width - 4}) {
        SCOPED_TRACE(x);
        pointerClick(x, barY);
        EXPECT_EQ(page()->id, w->removingFilamentPage->id);
    }
    expectButtons(ovu::Hidden, ovu::Collapsed);

    // With Back shown, the bar's free area still does nothing and Back itself goes back.
    setPrinter(R"({"status": "ready"})");
    advancePoll();
    ASSERT_EQ(page()->id, w->placeSpoolPage->id);
    // The page has turned and its buttons have changed, so the positions read below need a fresh
    // drawing.
    ui_->render(true);
    pointerClick(bar->drawnX + bar->width / 2, barY);
    EXPECT_EQ(page()->id, w->placeSpoolPage->id);
    pointerClickOn(w->nextButton);
    EXPECT_EQ(page()->id, w->threadFilamentPage->id);
    pointerClickOn(w->backButton);
    EXPECT_EQ(page()->id, w->placeSpoolPage->id);
}

TEST_F(FilamentTest, UnloadRunsUntilReadyThenLeadsIntoLoading) {
    connect();
    w->open(kPrinter);
    click(w->unloadFilamentButton);
    click(w->unloadButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{script("UnloadFilament.gcode")});
    EXPECT_EQ(page(), w->removingFilamentPage);
    expectButtons(ovu::Hidden, ovu::Collapsed);
    EXPECT_NE(w->pollTimer(), 0u);
    // An error or a lost connection does not end the run: the wizard keeps its page and goes on
    // polling until the printer is ready.
    for (const char* status : {"printing", "error", "disconnected"}) {
        SCOPED_TRACE(status);
        setPrinter(std::string(R"({"status": ")") + status + "\"}");
        advancePoll();
        EXPECT_EQ(page(), w->removingFilamentPage);
        EXPECT_NE(w->pollTimer(), 0u);
    }
    setPrinter(R"({"status": "ready"})");
    advancePoll();
    EXPECT_EQ(page(), w->placeSpoolPage);
    EXPECT_EQ(w->pollTimer(), 0u);
    // Checks the toolkit's own count too, so a timer that was forgotten rather than stopped would
    // be noticed.
    EXPECT_EQ(ui_->pendingTimers(), 0u);
    expectButtons(ovu::Visible, ovu::Visible);
    advancePoll();
    EXPECT_EQ(page(), w->placeSpoolPage);
    // An unload ends without a further command, whereas a finished load switches the heater off.
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(FilamentTest, LoadRunsUntilFinishedThenTurnsTheHeaterOffOnce) {
    connect();
    w->open(kPrinter);
    click(w->loadFilamentButton);
    // Passes the spool, threading and tube pages to reach the one with the load button.
    for (int i = 0; i < 3; ++i) clickEvent(w->nextButton);
    click(w->loadButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{script("LoadFilament.gcode")});
    EXPECT_EQ(page(), w->loadingFilamentPage);
    expectButtons(ovu::Hidden, ovu::Collapsed);
    refresh();
    // The service's clock has not moved yet, so the run is not over and the tick must leave the
    // page alone.
    advancePoll();
    EXPECT_EQ(page(), w->loadingFilamentPage);
    svc_.server->advance(900);  // heats, feeds and finishes
    refresh();
    ASSERT_EQ(manager_->getPrinter(kPrinter)->status, "finished");
    advancePoll();
    EXPECT_EQ(page(), w->navigationPage);
    // M104 S0 sets the nozzle's target temperature to zero. It goes out in the same tick that
    // leaves the loading page.
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline M104 S0"});
    // Further ticks with the printer still finished must not send the heater command again.
    for (int i = 0; i < 3; ++i) advancePoll();
    EXPECT_TRUE(sentSince().empty());
    EXPECT_EQ(w->pollTimer(), 0u);
}

TEST_F(FilamentTest, ADisconnectedPrinterAtUnloadAsksAndReturns) {
    connect();
    w->open(kPrinter);
    click(w->unloadFilamentButton);
    // The connection is lost after the page was opened, so the unload button has to check it at
    // the moment of the click.
    setPrinter(R"({"lasterror": "jam"})");
    click(w->unloadButton);
    EXPECT_EQ(page(), w->connectPage);
    EXPECT_TRUE(sentSince().empty());
    EXPECT_EQ(w->pollTimer(), 0u);
    // Back returns to the page that asked for the connection, so the user can try the unload
    // again.
    clickEvent(w->backButton);
    EXPECT_EQ(page(), w->removeFilamentPage);
}

TEST_F(FilamentTest, ClosingStopsThePollAndReopeningStartsNone) {
    connect();
    w->open(kPrinter);
    click(w->unloadFilamentButton);
    click(w->unloadButton);
    // Discards the unload script, so the last check covers closing and reopening alone.
    sentSince();
    ASSERT_NE(w->pollTimer(), 0u);
    click(w->closeButton);
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_EQ(w->pollTimer(), 0u);
    EXPECT_EQ(page(), w->navigationPage);
    // This status would have ended the run and turned to the spool page; with the poll stopped on
    // closing, the tick changes nothing.
    setPrinter(R"({"status": "ready"})");
    advancePoll();
    EXPECT_EQ(page(), w->navigationPage);
    w->open(kPrinter);
    EXPECT_TRUE(w->hasNativeWindow());
    EXPECT_EQ(page(), w->navigationPage);
    EXPECT_EQ(w->pollTimer(), 0u);
    advancePoll();
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(FilamentTest, AMissingScriptWarnsAndSendsNothing) {
    connect();
    w->open(kPrinter);
    click(w->unloadFilamentButton);
    TempDir empty;
    // The folder is switched before the click, because that is when the wizard looks for its
    // script.
    ui_->setResourceFolder(empty.path());
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    click(w->unloadButton);
    EXPECT_EQ(page(), w->removeFilamentPage);
    EXPECT_EQ(w->unloadButton->visibility, ovu::Visible);
    // The failed start leaves no poll behind; a tick could otherwise turn the page for a run that
    // never began.
    EXPECT_EQ(w->pollTimer(), 0u);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].message.find("UnloadFilament.gcode"), std::string::npos);
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(FilamentTest, ManualControlsOpenOverTheWizardAndBackReturnsToIt) {
    connect();
    auto controls = std::make_shared<ManualPrinterControls>();
    controls->attach(&host_);
    // The lambda refers to the local controls, so it may run only while this test body does. It
    // passes on the parent screen, which ties the controls to the wizard.
    host_.manualControlsOpener = [&](const std::string& name, ovu::Screen* parent) { controls->open(name, parent); };
    w->open(kPrinter);
    click(w->manualControlsButton);
    ASSERT_TRUE(controls->hasNativeWindow());
    EXPECT_EQ(controls->getParent(), w.get());
    EXPECT_EQ(controls->backButton->visibility, ovu::Visible);
    // The test toolkit's windows are fakes that expose their enabled flag. The wizard must already
    // be open for there to be a window to look at.
    auto* wizardWindow = static_cast<ovutest::FakeWindow*>(w->window());
    // The wizard stays open but takes no input while the controls lie over it; closing them must
    // enable it again.
    EXPECT_FALSE(wizardWindow->enabled);
    click(controls->backButton);
    EXPECT_FALSE(controls->hasNativeWindow());
    EXPECT_TRUE(wizardWindow->enabled);
    EXPECT_TRUE(w->hasNativeWindow());
}

}  // namespace
