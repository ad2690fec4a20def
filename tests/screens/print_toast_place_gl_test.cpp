// Where print toasts stand: in the free area of the 3D view, below the document tab strip, clear of
// the left tool bar, the toolpath preview's playback bar and the side panel, in the design view and the print
// preview, at a large and a small window size, one printer's toast alone and several at once, none
// over another.
#include <set>
#include <string>
#include <vector>

#include "design_screen_fixture.h"
#include "free_port.h"
#include "ovu/tween_runtime.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/text_label.h"
#include "platform/gl_utils.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel.h"
#include "printing/print_settings_find.h"
#include "printing/print_job.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "screens/left_toolbar.h"
#include "screens/library_explorer.h"
#include "screen_drawing.h"

namespace print_toast_place {

// A rectangle in whole units: x and y are its top left corner, and its right and bottom edges, x +
// w and y + h, lie just outside it. settle() also uses it as a plain carrier of four integers to
// compare.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    // Boxes that only share an edge do not meet: for 10 wide boxes at x 0 and x 10 the test 10 <
    // 10 fails. Toasts may therefore stand flush against each other or against a bar.
    bool meets(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
    // Edges may coincide here, so a box counts as inside itself and a toast may touch the border
    // of the view.
    bool inside(const Box& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};

// Lets the assertions print a box as size and then place: Box{5, 6, 70, 20} reads 70x20+5+6.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << b.w << "x" << b.h << "+" << b.x << "+" << b.y;
}

// Takes the place from the drawn position, so a draw must come between a change of layout and this
// call; settle() sees to that. The casts cut fractions off, 10.9 becoming 10, and the checks
// compare whole units.
Box boxOf(const ovu::Widget* w) {
    return Box{static_cast<int>(w->drawnX), static_cast<int>(w->drawnY), static_cast<int>(w->width),
               static_cast<int>(w->height)};
}

struct WindowSize {
    int w, h;
};

// Each case runs in one order: open() builds and sizes the screen, raiseToasts() puts toasts up
// and waits until they rest, then the checks read their boxes. The tests themselves close and
// release the screen at the end of a case, so that the next open() starts from a fresh one.
class PrintToastPlaceGl : public DesignScreenGl {
protected:
    // The variable belongs to the whole process, so it is removed here, or later tests would
    // inherit this one's port.
    void TearDown() override {
        DesignScreenGl::TearDown();
        unsetenv("KVQ_LINK_PORT");
    }
    // An ASSERT in a helper leaves only that helper, so callers look at HasFatalFailure() before
    // they use the screen.
    void open(const WindowSize& size) {
        // No link service of another run reports printers here.
        setenv("KVQ_LINK_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
        // The port is already in the environment at this point, so code that reads it while the
        // screen is being built gets the unused one.
        build();
        screen_->printerManager().stopPollTimer();
        screen_->inStartupSequence = false;
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_NE(screen_->window(), nullptr);
        screen_->relayoutScreen();
        screen_->window()->resize(size.w, size.h);
        // The new size may arrive only through window events, so they are processed until the
        // width is right. The bound keeps a resize that is never granted from hanging the test.
        for (int i = 0; i < 100000 && screen_->window()->width() != size.w; ++i)
            ovu::UIManager::instance()->processEvents();
        // The loop also ends at its bound without reporting anything, so both dimensions are
        // asserted before any layout is judged by them.
        ASSERT_EQ(screen_->window()->width(), size.w);
        ASSERT_EQ(screen_->window()->height(), size.h);
        ASSERT_TRUE(screen_->setupPrintPanels());
    }
    // The print preview with a sliced bed: the toolpath preview and its playback bar are shown.
    void showSlicedPrintPreview() {
        screen_->showPrintPreview();
        ASSERT_NE(screen_->gcodePreviewWidget, nullptr);
        screen_->gcodePreviewWidget->visibility = ovu::Visible;
        auto* pages = dynamic_cast<ovu::Container*>(screen_->printBedLayoutPages);
        ASSERT_NE(pages, nullptr);
        auto* beds = pages->findChildRaw<printing::PrintBedLayoutPanel>("printBedLayoutPanel");
        ASSERT_NE(beds, nullptr);
        // The job is made from an empty JSON object and its state is set by hand, so the preview
        // can be tested without slicing a model. at() throws on an index out of range, and a
        // negative one becomes a huge size_t and is caught too.
        const int index = screen_->printerManager().createJob("{}");
        screen_->printerManager().jobs.at(static_cast<size_t>(index))->state = printing::kJobSliced;
        beds->nextUpdateTick = 0;
        beds->update();
    }
    // Raises one print toast per printer and draws until every one has slid in and stays put.
    std::vector<KVQPrintNotification*> raiseToasts(int printers) {
        std::vector<std::string> names;
        for (int i = 0; i < printers; ++i) {
            names.push_back("Kelm-T" + std::to_string(i + 1));
            KVQPrintNotification* t = screen_->notificationManager->showPrintNotification(names.back(), nullptr);
            // News of different lengths: toasts of different heights.
            if (t && t->firstMessage) {
                // With five printers the second and fourth toasts get the two-line text and the
                // other three the single word; a toast alone gets the single word.
                t->firstMessage->setText(i % 2 ? "Print failed: the printer came back without this job.\nNozzle jam"
                                               : "Finished");
                t->firstMessage->visibility = ovu::Visible;
            }
        }
        settle();
        std::vector<KVQPrintNotification*> out;
        for (const auto& n : names) {
            // Toasts are looked up again by name after settling, so one that has gone in the
            // meantime is reported and left out. The result can then be shorter than the number of
            // printers.
            KVQPrintNotification* t = screen_->notificationManager->printNotification(n);
            EXPECT_NE(t, nullptr) << n << "'s toast is not up";
            if (t) out.push_back(t);
        }
        // Only the newest toast has to be visible: older ones may be collapsed while they wait for
        // room, which is no failure.
        if (!out.empty()) EXPECT_NE(out.back()->visibility, ovu::Collapsed) << "the newest toast is not shown";
        return out;
    }
    // Draws until every toast up has slid in and stays put.
    void settle() {
        // Holds the boxes of the previous round; the loop ends when a round yields the same list
        // again.
        std::vector<Box> before;
        for (int i = 0; i < 300; ++i) {
            ovu::UIManager::instance()->processEvents();
            ovu::UIManager::instance()->updateHover(nullptr, 0);
            // The draw comes before the boxes are read, since boxOf() uses drawn positions. The
            // tween step follows the draw, so what it moves shows in those positions only after a
            // later draw.
            testdraw::draw(*screen_);
            ovu::toolkitTweens().update(1.f);  // the slide-in's time passes at once
            std::vector<Box> now;
            for (const auto& w : screen_->notificationManager->toasts)
                if (auto t = w.lock(); t && t->isUp()) {
                    now.push_back(boxOf(t.get()));
                    // Not a rectangle: visibility and compact travel in x and y, so a toast that
                    // changes either one without moving still counts as unsettled.
                    now.push_back(Box{t->visibility, t->compact, 0, 0});
                }
            // The sizes are compared first, which keeps b[k] in range; a toast that comes or goes
            // changes the size by two.
            auto same = [](const std::vector<Box>& a, const std::vector<Box>& b) {
                if (a.size() != b.size()) return false;
                for (size_t k = 0; k < a.size(); ++k)
                    if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].w != b[k].w || a[k].h != b[k].h) return false;
                return true;
            };
            // Rounds 0 to 2 never end the loop, so the earliest exit is in round 3, after four
            // draws. Otherwise a slide-in that has yet to start would look like rest. With no
            // toast up the lists are empty and equal, and it ends there too.
            if (i > 2 && same(now, before)) break;
            before = now;
        }
    }
    // The toasts shown now (up and not waiting for room).
    static std::vector<KVQPrintNotification*> shown(const std::vector<KVQPrintNotification*>& toasts) {
        std::vector<KVQPrintNotification*> out;
        for (KVQPrintNotification* t : toasts)
            if (t->isUp() && t->visibility != ovu::Collapsed) out.push_back(t);
        return out;
    }
    // Closes the top toast shown, again and again: every toast raised is shown, whole or as its
    // header (who and what), in the view and over no other, before the last is closed.
    void readEachInTurn(const std::vector<KVQPrintNotification*>& toasts, const Box& view,
                        const std::vector<std::pair<std::string, const ovu::Widget*>>& parts, const std::string& where) {
        // Keyed by name, so a toast that stays visible over several rounds counts once.
        std::set<std::string> read;
        // One round more than there are toasts: with five, rounds 0 to 4 close one each and round
        // 5 finds none and stops. The bound also ends the loop should a click fail to close its
        // toast.
        for (size_t round = 0; round <= toasts.size(); ++round) {
            const auto now = shown(toasts);
            if (now.empty()) break;
            expectClear(now, view, parts, where + ", round " + std::to_string(round));
            for (KVQPrintNotification* t : now) {
                ASSERT_TRUE(t->title && t->temperature);
                const Box b = boxOf(t);
                // Holds for the compact form as well: a toast reduced to its header must still
                // show its whole title.
                EXPECT_TRUE(boxOf(t->title).inside(b)) << where << ": " << t->name << "'s title is cut off";
                read.insert(t->name);
            }
            ovu::TouchEvent click(ovu::code::Click);
            // The click goes straight to the close icon, so no pointer position has to be worked
            // out.
            click.origin = now.front()->closeIcon.get();
            now.front()->closeIcon->dispatchEvent(&click, 1);
            // Closing a toast can make room for one that was waiting, so positions must come to
            // rest again before the next round reads them.
            settle();
        }
        // raiseToasts() gives every toast a different name, so equal counts mean that each one was
        // seen.
        EXPECT_EQ(read.size(), toasts.size()) << where << ": a toast was never shown";
    }
    // Saves a picture to the test's temporary folder for a person to look at; it asserts nothing,
    // and a draw without pixels writes no file.
    void shoot(const std::string& name) {
        const testdraw::Drawn d = testdraw::draw(*screen_);
        if (!d.px.empty()) platform::saveRGBAasPNG(::testing::TempDir() + "/" + name + ".png", d.px.data(), d.w, d.h);
    }
    // Every toast lies inside the 3D view's area and meets none of the parts named.
    void expectClear(const std::vector<KVQPrintNotification*>& toasts, const Box& view,
                     const std::vector<std::pair<std::string, const ovu::Widget*>>& parts, const std::string& where) {
        ASSERT_GT(view.w, 0) << where;
        ASSERT_GT(view.h, 0) << where;
        for (const KVQPrintNotification* t : toasts) {
            const Box b = boxOf(t);
            // A toast without area at the view's corner would lie inside the view and meet
            // nothing, passing the checks below though nobody could see it.
            ASSERT_GT(b.w, 0) << where;
            ASSERT_GT(b.h, 0) << where;
            EXPECT_TRUE(b.inside(view)) << where << ": " << t->name << "'s toast " << b << " leaves the view " << view;
            // Each toast can be read whole: none lies over another.
            for (const KVQPrintNotification* other : toasts)
                if (other != t)
                    EXPECT_FALSE(b.meets(boxOf(other)))
                        << where << ": " << t->name << "'s toast " << b << " lies over " << other->name << "'s "
                        << boxOf(other);
            for (const auto& [label, part] : parts) {
                ASSERT_NE(part, nullptr) << where << ": no " << label;
                // A hidden part could not be covered, so the comparison below would pass without
                // having tested anything.
                ASSERT_TRUE(part->isShownWithArea()) << where << ": " << label << " is not shown";
                EXPECT_FALSE(b.meets(boxOf(part)))
                    << where << ": " << t->name << "'s toast " << b << " covers the " << label << " " << boxOf(part);
            }
        }
    }
};

// Both size-driven tests run each size in two themes with one and with five printers, which makes
// eight cases per test.
const WindowSize kSizes[] = {{1600, 900}, {1024, 600}};

TEST_F(PrintToastPlaceGl, ToastsStandBelowTheTabStripClearOfTheSidePanelInTheDesignView) {
    for (const WindowSize& size : kSizes)
        for (const std::string theme : {"light", "dark"})
            for (int printers : {1, 5}) {
                const std::string where = "design view " + std::to_string(size.w) + "x" + std::to_string(size.h) + " " +
                                          theme + ", " + std::to_string(printers) + " toast(s)";
                SCOPED_TRACE(where);
                settings_->theme = theme;
                // Set before open() builds the screen, because expectClear() requires the side
                // panel to be shown.
                settings_->libraryPanelExpanded = true;
                open(size);
                ASSERT_FALSE(HasFatalFailure());
                const auto toasts = raiseToasts(printers);
                shoot("toast-design-" + std::to_string(size.w) + "-" + theme + "-" + std::to_string(printers));
                const ovu::Widget* library = screen_->libraryExplorer;
                const std::vector<std::pair<std::string, const ovu::Widget*>> parts{
                    {"document tab strip", screen_->objectTabBarContainer},
                    {"left tool bar", screen_->leftToolbar},
                    {"side panel", library}};
                // Toasts waiting for room are filtered out, as they have no place to check yet;
                // readEachInTurn() reaches them once others are closed.
                expectClear(shown(toasts), boxOf(screen_->canvas), parts, where);
                readEachInTurn(toasts, boxOf(screen_->canvas), parts, where);
                // The window is closed while screen_ still holds the screen; only then is the
                // screen released and the cache emptied for the next case.
                ovu::UIManager::instance()->closeScreen(screen_);
                screen_.reset();
                cache_.clear();
            }
}

TEST_F(PrintToastPlaceGl, ToastsStandClearOfThePlaybackBarAndThePrintPanelsInThePrintPreview) {
    for (const WindowSize& size : kSizes)
        for (const std::string theme : {"light", "dark"})
            for (int printers : {1, 5}) {
                const std::string where = "print preview " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                                          " " + theme + ", " + std::to_string(printers) + " toast(s)";
                SCOPED_TRACE(where);
                settings_->theme = theme;
                open(size);
                ASSERT_FALSE(HasFatalFailure());
                showSlicedPrintPreview();
                ASSERT_FALSE(HasFatalFailure());
                const auto toasts = raiseToasts(printers);
                shoot("toast-preview-" + std::to_string(size.w) + "-" + theme + "-" + std::to_string(printers));
                auto panels = printing::PrintPanelsManager::instance();
                // Looked up by name among the preview's descendants; if it is not found, the null
                // pointer fails in expectClear() with the part's label.
                const ovu::Widget* bar = printing::findDescendant(screen_->gcodePreviewWidget, "GCODEpreviewControls");
                const std::vector<std::pair<std::string, const ovu::Widget*>> parts{
                    {"playback bar", bar},
                    {"print panel", panels->currentPanel()},
                    {"printer list", panels->printerInfoList}};
                // The toasts are held to the toolpath preview's area here, not to the canvas as in
                // the design view.
                expectClear(shown(toasts), boxOf(screen_->gcodePreviewWidget), parts, where);
                readEachInTurn(toasts, boxOf(screen_->gcodePreviewWidget), parts, where);
                ovu::UIManager::instance()->closeScreen(screen_);
                screen_.reset();
                cache_.clear();
            }
}

}  // namespace print_toast_place

namespace print_toast_place {

// A tool hint shares the one stack with print toasts: raised before them or after them it stands
// over none and none over it, inside the 3D view and clear of the left tool bar; once it has faded out, the toasts below it move
// up into its place.
TEST_F(PrintToastPlaceGl, AToolHintStandsInTheStackWithPrintToasts) {
    for (const std::string theme : {"light", "dark"})
        for (const bool hintFirst : {true, false}) {
            const std::string where = theme + (hintFirst ? ", hint before the print toasts" : ", hint after them");
            SCOPED_TRACE(where);
            settings_->theme = theme;
            open({1600, 900});
            ASSERT_FALSE(HasFatalFailure());
            NotificationManager& m = *screen_->notificationManager;
            // An ASSERT inside the lambda returns from the lambda alone, hence the
            // HasFatalFailure() checks after it is called.
            auto hint = [&] {
                ASSERT_TRUE(m.showToolInfo("align"));
                settle();
            };
            if (hintFirst) hint();
            ASSERT_FALSE(HasFatalFailure());
            const auto prints = raiseToasts(2);
            if (!hintFirst) hint();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(prints.size(), 2u);
            // This shared pointer keeps the hint alive after it leaves the stack, so its parent
            // can still be asked for below.
            std::shared_ptr<KVQNotification> tip = m.toolInfoToast;
            ASSERT_TRUE(tip && tip->isUp() && tip->visibility != ovu::Collapsed) << "the hint is not shown";
            shoot("toast-hint-" + theme + (hintFirst ? "-first" : "-last"));
            const Box view = boxOf(screen_->canvas);
            std::vector<const KVQNotification*> all{tip.get()};
            all.insert(all.end(), prints.begin(), prints.end());
            for (const KVQNotification* t : all) {
                const Box b = boxOf(t);
                ASSERT_GT(b.w, 0);
                ASSERT_GT(b.h, 0);
                EXPECT_TRUE(b.inside(view)) << b << " leaves the view " << view;
                EXPECT_FALSE(b.meets(boxOf(screen_->leftToolbar))) << b << " covers the left tool bar";
                for (const KVQNotification* other : all)
                    if (other != t)
                        EXPECT_FALSE(b.meets(boxOf(other))) << (t == tip.get() ? "the hint " : "a print toast ") << b
                                                            << " lies over " << boxOf(other);
            }
            // The hint fades out by itself; the print toasts then stand from the stack's top down.
            const Box first = boxOf(hintFirst ? static_cast<const KVQNotification*>(tip.get()) : prints.front());
            // settle() cannot do this waiting, as it stops once the boxes stop moving, and a hint
            // at rest already meets that. Each round advances the tweens by one step until the
            // hint has no parent, for at most 30 rounds.
            for (int i = 0; i < 30 && tip->getParent(); ++i) {
                ovu::toolkitTweens().update(1.f);
                ovu::UIManager::instance()->processEvents();
                testdraw::draw(*screen_);
            }
            ASSERT_EQ(tip->getParent(), nullptr) << "the hint did not fade out";
            settle();
            EXPECT_EQ(boxOf(prints.front()).y, first.y) << "the stack did not close up where the hint stood";
            EXPECT_FALSE(boxOf(prints.back()).meets(boxOf(prints.front())));
            // Given up before the screen is closed, so the test does not keep the hint alive
            // beyond its screen.
            tip.reset();
            ovu::UIManager::instance()->closeScreen(screen_);
            screen_.reset();
            cache_.clear();
        }
}

}  // namespace print_toast_place
