/*
 * Drives the UI manager with a hand-moved clock and fake windows, and checks when it draws,
 * sleeps, delivers timers and shows tooltips, popups and message boxes. The base fixture supplies
 * the manager and the clock. The tests advance that clock and call frame(), render() or
 * processEvents() themselves, so expected times are exact numbers and not tolerances. Timer
 * handlers are plain functions that write to file-level records, which have to be reset before a
 * test reads them. The text renderer and the message box provider are installed as raw pointers to
 * test objects, and are set back to null at the end of their use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "ovu/default_tooltip.h"
#include "ovu/ui_text.h"
#include "ovu_fixture.h"
#include "platform/message_box.h"

using namespace ovu;
using ovutest::box;

// ---- frame pacing ----

class Pacing : public ovutest::UiTest {
protected:
    // Runs passes until the clock reaches `until`, advancing 1 ms when a pass did not sleep.
    std::vector<uint64_t> run(uint64_t until) {
        // Returns the clock times at which frame() reported a frame. The end is exclusive: a frame
        // due exactly at `until` is left out, which is why callers add 1 to the last time they
        // expect.
        std::vector<uint64_t> draws;
        while (clock_->now() < until) {
            // Taken before the call, since frame() may itself move the clock by sleeping.
            const uint64_t before = clock_->now();
            if (ui_->frame()) draws.push_back(before);
            // Without this step a pass that neither slept nor moved the clock would repeat at the
            // same time for good.
            if (clock_->now() == before) clock_->advance(1);
        }
        return draws;
    }
    // The differences between neighbouring times: n draws give n - 1 gaps, and none or one draw
    // gives an empty list.
    static std::vector<uint64_t> gaps(const std::vector<uint64_t>& t) {
        std::vector<uint64_t> g;
        for (size_t i = 1; i < t.size(); ++i) g.push_back(t[i] - t[i - 1]);
        return g;
    }
};

TEST_F(Pacing, IdleFramesAre66ApartAndInputIsProcessedWithoutDrawing) {
    auto s = addScreen(1);
    int pumps = 0;
    ui_->hooks().pumpEvents = [&] { ++pumps; };
    // Ends at 1199, just past the fourth frame: 1000, 1066, 1132 and 1198. That makes three gaps
    // and four swaps.
    auto draws = run(1000 + 66 * 3 + 1);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.front(), 1000u);  // the first pass draws
    EXPECT_EQ(gaps(draws), (std::vector<uint64_t>{66, 66, 66}));
    EXPECT_EQ(fake(s)->swaps, 4);
    EXPECT_GT(pumps, 4 * 10);  // every pass polls input
}

// Each reason for the faster pace is switched on and off in turn. The frame already due keeps its
// time on either switch; the new interval counts from that frame on.
TEST_F(Pacing, ActiveFramesAre16Apart) {
    struct Case {
        const char* name;
        std::function<void()> start, stop;
    };
    const Case cases[] = {
        {"animating flag", [&] { ui_->setAnimating(true); }, [&] { ui_->setAnimating(false); }},
        {"held button",
         [&] {
             // Both the fixture's button state and the manager are told of the press. The stop
             // step clears the state alone, so the manager has to notice the release by itself for
             // the pace to drop again.
             buttons_ = 1;
             ui_->noteMouseButtons(true);
         },
         [&] { buttons_ = 0; }},
        {"running tween", [&] { ui_->hooks().stepTweens = [](uint64_t) { return true; }; },
         [&] { ui_->hooks().stepTweens = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(1000);
        addScreen(1);
        // Draws at 1000 and leaves the clock at 1001, with the next idle frame due at 1066.
        run(clock_->now() + 1);  // first frame, idle
        c.start();
        // Runs to 1116: the idle frame at 1066 comes first, then active ones at 1082, 1098 and
        // 1114.
        auto draws = run(clock_->now() + 66 + 16 * 3 + 1);
        EXPECT_EQ(gaps(draws), (std::vector<uint64_t>{16, 16, 16}));
        c.stop();
        // Starts at 1116. The frame at 1130 was still set by the active pace; 1196 and 1262 follow
        // at the idle one, before the end at 1265.
        draws = run(clock_->now() + 16 + 66 * 2 + 1);
        EXPECT_EQ(gaps(draws), (std::vector<uint64_t>{66, 66}));
    }
}

// A widget with a picture left to finish asks for a frame soon: it comes an active interval after
// the request, and an earlier frame already due is not put off.
TEST_F(Pacing, AFrameAskedForSoonComesAfterAnActiveInterval) {
    addScreen(1);
    run(1001);  // drawn at 1000, the next idle frame due at 1066
    ui_->requestFrameSoon();
    // The request at 1001 brings the frame forward from 1066 to 1017. The one after it is an idle
    // interval later, at 1083.
    auto draws = run(1001 + 16 + 66 + 1);
    EXPECT_EQ(draws, (std::vector<uint64_t>{1017, 1083}));
    run(1140);
    // A frame 16 ms from here would fall at 1156, later than the one already due, so the earlier
    // time wins.
    ui_->requestFrameSoon();  // at 1140: the frame due at 1149 stays
    draws = run(1150);
    EXPECT_EQ(draws, (std::vector<uint64_t>{1149}));
}

// Neither early pass draws. The 1 ms sleep keeps a waiting loop from spinning, while close to the
// due time the pass returns without sleeping so that the frame is not missed.
TEST_F(Pacing, EarlyPassesSleepOnlyWhenMoreThan3msEarly) {
    addScreen(1);
    ASSERT_TRUE(ui_->frame());  // at 1000, next frame due at 1066
    clock_->advance(62);        // 4 ms early
    EXPECT_FALSE(ui_->frame());
    EXPECT_EQ(clock_->now(), 1063u);  // slept 1 ms
    clock_->advance(1);               // 2 ms early
    EXPECT_FALSE(ui_->frame());
    EXPECT_EQ(clock_->now(), 1064u);
}

TEST_F(Pacing, NothingDrawableSleeps20AndTicksPast32BitsKeepCadence) {
    // 70 ms below 2^32, so that the 300 ms run crosses the point where a 32-bit tick count would
    // wrap to zero and spoil the gaps.
    start((uint64_t{1} << 32) - 70);
    auto s = addScreen(1);
    fake(s)->minimized = true;
    const uint64_t t0 = clock_->now();
    // True although nothing was swapped: the result tells that a frame was run, not that a window
    // was drawn.
    EXPECT_TRUE(ui_->frame());
    EXPECT_EQ(clock_->now(), t0 + 20);
    EXPECT_EQ(fake(s)->swaps, 0);
    fake(s)->minimized = false;
    auto draws = run(t0 + 300);
    ASSERT_GE(draws.size(), 3u);
    EXPECT_GT(draws.back(), uint64_t{1} << 32);
    for (auto g : gaps(draws)) EXPECT_EQ(g, 66u);
}

// A minimised window is skipped but stays registered, so it alone keeps the program running. A
// dead window is dropped during render(), and the quit request comes once the last one is gone.
TEST_F(Pacing, RenderSkipsMinimisedDropsDeadWindowsAndQuitsWhenNoneLeft) {
    auto a = addScreen(1), b = addScreen(2);
    fake(b)->minimized = true;
    ui_->render();
    EXPECT_EQ(fake(a)->swaps, 1);
    EXPECT_EQ(fake(b)->swaps, 0);
    fake(a)->alive = false;
    ui_->render();
    EXPECT_EQ(ui_->windowScreens().count(1), 0u);
    EXPECT_FALSE(ui_->quitRequested());
    fake(b)->alive = false;
    ui_->render();
    EXPECT_TRUE(ui_->windowScreens().empty());
    EXPECT_TRUE(ui_->quitRequested());
}

TEST_F(Pacing, RelayoutRunsBeforeDrawingAScreenThatNeedsIt) {
    auto s = addScreen(1, 300, 200);
    // The fill units override the 1 x 1 size at layout, so a child of 300 x 200 proves that
    // render() did the layout first.
    auto child = box(1, 1, UnitFill, UnitFill);
    s->addChild(child);
    ui_->render();
    EXPECT_FALSE(s->needsLayout);
    EXPECT_FLOAT_EQ(child->width, 300);
    EXPECT_FLOAT_EQ(child->height, 200);
}

// ---- window screens and paths ----

class Screens : public ovutest::UiTest {};

TEST_F(Screens, MakeScreenCurrentOfUnregisteredScreenChangesNothing) {
    auto a = addScreen(5);
    EXPECT_TRUE(ui_->makeScreenCurrent(a.get()));
    EXPECT_EQ(fake(a)->madeCurrent, 1);
    // Has no window and was not registered, so the call must fail and leave both the current
    // screen and its window as they were.
    Screen stranger;
    EXPECT_FALSE(ui_->makeScreenCurrent(&stranger));
    EXPECT_EQ(ui_->currentScreen(), a);
    EXPECT_TRUE(ui_->makeScreenCurrent(a.get()));
    // The count stays at 1: asking for the current screen again succeeds without another switch.
    EXPECT_EQ(fake(a)->madeCurrent, 1);  // already current
}

// A child screen with its own window acts as a modal dialog. While it is open the owner's window
// is disabled and keys sent to that window have no target; closing it undoes both and unregisters
// the child.
TEST_F(Screens, ShownChildDisablesItsOwnerUntilClosed) {
    auto owner = addScreen(1);
    auto child = std::make_shared<Screen>();
    child->setWindow(std::make_shared<ovutest::FakeWindow>(2));
    owner->addChild(child);
    ui_->addWindowScreen(child);
    EXPECT_FALSE(fake(owner)->enabled);
    EXPECT_EQ(ui_->keyTargetForWindow(1), nullptr);
    ui_->closeScreen(child);
    EXPECT_TRUE(fake(owner)->enabled);
    EXPECT_EQ(ui_->windowScreens().count(2), 0u);
    EXPECT_EQ(ui_->keyTargetForWindow(1), owner);
}

// A name is rooted if it starts with a slash, a backslash or a drive letter, and then the base is
// ignored. Otherwise one separator is put between the parts unless the base already ends in one.
// An empty base adds no separator, as that would turn a relative name into a rooted one.
TEST(ResolvePath, JoinsUnlessTheNameIsRooted) {
    struct Case {
        const char *base, *rel, *expected;
    } cases[] = {
        {"/opt/kvq/", "ui/x.json", "/opt/kvq/ui/x.json"},
        {"/opt/kvq", "ui/x.json", "/opt/kvq/ui/x.json"},
        {"C:\\kvq\\", "a.png", "C:\\kvq\\a.png"},
        {"/opt/kvq", "/EditHandles.ashape", "/EditHandles.ashape"},
        {"/opt/kvq", "\\share\\a", "\\share\\a"},
        {"/opt/kvq", "D:/fonts/a.ttf", "D:/fonts/a.ttf"},
        {"", "rel/a", "rel/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolvePath(c.base, c.rel), c.expected) << c.base << " + " << c.rel;
}

// ---- timers ----

namespace {
// What the timer handlers saw. Both handlers append to the same `order`, so deliveries to
// different widgets can be compared; `lateness` is filled by record() alone.
struct Received {
    std::vector<int> order;
    std::vector<uint64_t> lateness;
};
Received g_rx;
void record(Event* e) {
    // The tag is a small integer carried in the handler's user data pointer; it is not an address
    // and must not be dereferenced.
    g_rx.order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(e->userData)));
    // At delivery `due` holds how many milliseconds late the timer is, not the time it was set
    // for.
    g_rx.lateness.push_back(static_cast<TimerEvent*>(e)->due);
}
// Takes its tag from the receiving widget, where styleSerial merely serves as a label for the
// test.
void tagged(Event* e) {
    g_rx.order.push_back(static_cast<Widget*>(e->current)->styleSerial);
}
}  // namespace

class Timers : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The record outlives each test, so results of an earlier one would otherwise be counted
        // here.
        g_rx = {};
    }
};

TEST_F(Timers, DueTimersFireOnceInOrderAdded) {
    auto w = std::make_shared<Widget>();
    w->handlers().add(code::Timer, record, reinterpret_cast<void*>(1));
    auto other = std::make_shared<Widget>();
    other->styleSerial = 2;
    other->handlers().add(code::Timer, tagged, nullptr);
    ui_->addTimer(30, w.get(), std::make_shared<TimerEvent>());
    ui_->addTimer(10, other.get(), std::make_shared<TimerEvent>());
    clock_->advance(29);
    ui_->processEvents();
    EXPECT_EQ(g_rx.order, std::vector<int>{2});  // only the 10 ms timer so far
    clock_->advance(40);
    ui_->processEvents();
    // A second pass at the same time shows that a delivered timer is gone and does not fire again.
    ui_->processEvents();
    EXPECT_EQ(g_rx.order, (std::vector<int>{2, 1}));
    // The 30 ms timer was delivered at 29 + 40 = 69 ms, which is 39 late.
    EXPECT_EQ(g_rx.lateness.back(), 39u);  // delivered with its lateness
    EXPECT_EQ(ui_->pendingTimers(), 0u);
}

// b is due at 20 and a at 5, and both are overdue at 25. They arrive in the order they were added,
// b first, not in order of due time.
TEST_F(Timers, TwoDueInOnePassKeepTheirOrder) {
    auto a = std::make_shared<Widget>(), b = std::make_shared<Widget>();
    a->styleSerial = 1;
    b->styleSerial = 2;
    a->handlers().add(code::Timer, tagged, nullptr);
    b->handlers().add(code::Timer, tagged, nullptr);
    ui_->addTimer(20, b.get(), std::make_shared<TimerEvent>());
    ui_->addTimer(5, a.get(), std::make_shared<TimerEvent>());
    clock_->advance(25);
    ui_->processEvents();
    EXPECT_EQ(g_rx.order, (std::vector<int>{2, 1}));
}

TEST_F(Timers, ZeroDelayTimerFromWorkerFiresOnNextPass) {
    auto w = std::make_shared<Widget>();
    w->handlers().add(code::Timer, record, reinterpret_cast<void*>(9));
    // The join makes sure the timer is queued before the pass below looks for it.
    std::thread([&] { ui_->startTimer(0, w.get(), std::make_unique<TimerEvent>()); }).join();
    ui_->processEvents();
    EXPECT_EQ(g_rx.order, std::vector<int>{9});
}

// The last argument decides what happens to a timer already pending for the widget: false keeps
// its due time, true counts the delay afresh. Neither adds a second timer.
TEST_F(Timers, EnsureTimerKeepsOrMovesTheDueTime) {
    auto w = std::make_shared<Widget>();
    w->handlers().add(code::Timer, record, nullptr);
    ui_->ensureTimer(100, w.get(), false);
    clock_->advance(50);
    ui_->ensureTimer(100, w.get(), false);
    EXPECT_EQ(ui_->pendingTimers(), 1u);
    clock_->advance(50);
    ui_->processEvents();
    EXPECT_EQ(g_rx.order.size(), 1u);  // the first due time held

    ui_->ensureTimer(100, w.get(), true);
    clock_->advance(60);
    ui_->ensureTimer(100, w.get(), true);
    // Now 120 ms after the first call, but the second call at 60 moved the due time to 160, so
    // nothing may fire until the last 40 ms have passed.
    clock_->advance(60);
    ui_->processEvents();
    EXPECT_EQ(g_rx.order.size(), 1u);  // moved forward
    clock_->advance(40);
    ui_->processEvents();
    EXPECT_EQ(g_rx.order.size(), 2u);
}

TEST_F(Timers, KeepAliveOnlyForStartTimer) {
    auto parent = std::make_shared<Container>();
    auto kept = std::make_shared<Widget>();
    kept->handlers().add(code::Timer, record, reinterpret_cast<void*>(1));
    parent->addChild(kept);
    // startTimer() holds the widget until delivery, so this one still receives its event after the
    // parent and the test have let go of it.
    ui_->startTimer(10, kept.get(), std::make_unique<TimerEvent>());
    auto weak = std::make_shared<Widget>();
    weak->handlers().add(code::Timer, record, reinterpret_cast<void*>(2));
    parent->addChild(weak);
    // addTimer() does not keep its widget alive. The manager has to detect that the widget is gone
    // before it delivers.
    ui_->addTimer(10, weak.get(), std::make_shared<TimerEvent>());
    parent->removeAllChildren();
    kept.reset();
    weak.reset();  // destroyed: its timer must deliver nothing
    clock_->advance(10);
    ui_->processEvents();
    EXPECT_EQ(g_rx.order, std::vector<int>{1});
}

namespace {
// Carries who sent the event and its place in that sender's sequence, so that lost, repeated or
// reordered timers show up.
struct SeqTimer : TimerEvent {
    int producer = 0, seq = 0;
};
// One row per producer. The rows must exist before the first delivery, as the handler indexes them
// without a check.
std::vector<std::vector<int>> g_seq;
void seqHandler(Event* e) {
    // The cast holds because this handler's widget is sent nothing but SeqTimer events.
    auto* t = static_cast<SeqTimer*>(e);
    g_seq[t->producer].push_back(t->seq);
}
}  // namespace

// Passes run while eight threads add timers. Order is promised within one producer, not between
// producers, so each row is checked by itself against 0 to 999.
TEST_F(Timers, EightProducersDeliverEveryTimerOnceInProducerOrder) {
    constexpr int kProducers = 8, kEach = 1000;
    g_seq.assign(kProducers, {});
    auto w = std::make_shared<Widget>();
    w->handlers().add(code::Timer, seqHandler, nullptr);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                auto t = std::make_unique<SeqTimer>();
                t->producer = p;
                t->seq = i;
                ui_->startTimer(0, w.get(), std::move(t));
            }
            // Counted after the thread's last timer is queued, so the loop of passes below runs as
            // long as anyone is still adding.
            ++done;
        });
    while (done < kProducers) ui_->processEvents();
    for (auto& t : threads) t.join();
    // Timers queued after the loop's last pass are still waiting. With the producers joined, none
    // of them can hold the timer mutex and make these passes skip the step.
    ui_->processEvents();
    ui_->processEvents();
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(g_seq[p].size(), static_cast<size_t>(kEach)) << "producer " << p;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(g_seq[p][i], i) << "producer " << p;
    }
}

// The UI thread must not wait for a worker that holds the timer mutex. The pass skips its timers
// and counts the skip, and the due timer stays queued for the next pass.
TEST_F(Timers, PassSkipsTheStepWhileAnotherThreadHoldsTheMutex) {
    auto w = std::make_shared<Widget>();
    w->handlers().add(code::Timer, record, nullptr);
    ui_->addTimer(0, w.get(), std::make_shared<TimerEvent>());
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        // Held until the thread ends: waiting on the condition variable gives up `m` but not this
        // lock.
        std::lock_guard<std::mutex> timers(ui_->timerMutex());
        std::unique_lock<std::mutex> lk(m);
        held = true;
        cv.notify_all();
        cv.wait(lk, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lk(m);
        // Makes sure the mutex is really taken before the pass runs. The predicate also covers a
        // notification sent before this wait began.
        cv.wait(lk, [&] { return held; });
    }
    ui_->processEvents();  // must not block
    EXPECT_EQ(ui_->timerSkips(), 1u);
    EXPECT_TRUE(g_rx.order.empty());
    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
    }
    cv.notify_all();
    // After the join the timer mutex is free again, so the next pass cannot skip.
    holder.join();
    ui_->processEvents();
    EXPECT_EQ(g_rx.order.size(), 1u);
}

// ---- tooltips ----

namespace {
// Measures 8 px per character and 14 px in height whatever the size asked for, so tooltip sizes
// can be worked out by hand: "same" is 32 x 14.
struct FixedText : UiTextRenderer {
    Point2 measure(const std::string& t, int) override { return {8.f * static_cast<float>(t.size()), 14.f}; }
};
}  // namespace

class ToolTips : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        setUiTextRenderer(&text_);
        screen_ = addScreen(1, 400, 300);
        ui_->makeScreenCurrent(screen_.get());
        // Two widgets share a text and the third differs, because moving to a neighbour is handled
        // differently in the two cases.
        a_ = box(50, 20);
        a_->toolTip = "same";
        b_ = box(50, 20);
        b_->toolTip = "same";
        c_ = box(50, 20);
        c_->toolTip = "different";
        for (auto& w : {a_, b_, c_}) screen_->addChild(w);
    }
    void TearDown() override {
        // The renderer is a member of this fixture, so the pointer must be withdrawn before the
        // fixture is destroyed.
        setUiTextRenderer(nullptr);
        UiTest::TearDown();
    }
    // Does by hand what pointer movement onto a widget would cause. The tip takes its place from
    // the pointer set here.
    void hover(const std::shared_ptr<Widget>& w, int x, int y) {
        ui_->setHovered(w, 1);
        ui_->setPointer(x, y);
        ui_->scheduleToolTip(w.get(), screen_.get());
    }
    // Where the tooltip stands after the screen's layout (layout position plus draw offset).
    Point2 tipAt() {
        // The tip gets its place during layout, so reading it earlier would give a stale one. Some
        // tests call this for the layout alone and ignore the result.
        screen_->relayoutScreen();
        auto t = ui_->toolTip();
        return {t->layoutX + t->drawOffsetX, t->layoutY + t->drawOffsetY};
    }
    // The tooltip may not exist yet, or may exist but be hidden.
    bool tipShown() { return ui_->toolTip() && ui_->toolTip()->isDrawn(); }

    FixedText text_;
    std::shared_ptr<Screen> screen_;
    std::shared_ptr<Widget> a_, b_, c_;
};

TEST_F(ToolTips, ShownAfterRestingASecond32PxBelowThePointer) {
    bool faded = false;
    ui_->hooks().toolTipFade = [&](Widget*, bool start) { faded = faded || start; };
    hover(a_, 100, 50);
    clock_->advance(999);
    ui_->processEvents();
    EXPECT_FALSE(tipShown());
    clock_->advance(1);
    ui_->processEvents();
    ASSERT_TRUE(tipShown());
    auto* t = dynamic_cast<TextKeyed*>(ui_->toolTip().get());
    EXPECT_EQ(t->shownText(), "same");
    EXPECT_TRUE(faded);
    Point2 p = tipAt();
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 82);
    // The measured text of 32 x 14 plus 8 in width and 2 in height gives 40 x 16.
    EXPECT_FLOAT_EQ(ui_->toolTip()->width, 8 * 4 + 8);
    EXPECT_FLOAT_EQ(ui_->toolTip()->height, 14 + 2);
}

TEST_F(ToolTips, NeighbourShowsAtOnceWithOrWithoutFade) {
    hover(a_, 100, 50);
    clock_->advance(1000);
    ui_->processEvents();
    tipAt();
    hover(b_, 160, 50);
    // Not a real time but a mark, 1 for the same text and 2 for a different one. Both lie well
    // before the current clock, so the next pass shows the tip without the one-second rest.
    EXPECT_EQ(ui_->toolTipDue(), 1u);
    EXPECT_FALSE(tipShown());  // hidden until the next pass
    ui_->processEvents();
    EXPECT_TRUE(tipShown());
    tipAt();
    hover(c_, 220, 50);
    EXPECT_EQ(ui_->toolTipDue(), 2u);
}

TEST_F(ToolTips, MovesPushBackAndPressClears) {
    hover(a_, 10, 10);
    clock_->advance(800);
    // Moves the due time from 1000 to 1800 ms after the hover began, so the pass at 1700 still
    // shows nothing.
    ui_->toolTipPointerMoved();
    EXPECT_EQ(ui_->toolTipDue(), clock_->now() + 1000);
    clock_->advance(900);
    ui_->processEvents();
    EXPECT_FALSE(tipShown());
    ui_->clearToolTipDue();  // a press
    clock_->advance(2000);
    ui_->processEvents();
    EXPECT_FALSE(tipShown());
}

TEST_F(ToolTips, StaysInsideTheScreen) {
    // The tip is 40 x 16 on a 400 x 300 screen. At y 280 it would span 312 to 328, so it is raised
    // by 16 + 48 to 248. At x 380 it would end at 420, so it moves left by 21 to 359 and ends at
    // 399.
    struct Case {
        const char* name;
        int x, y;
        float ex, ey;
    } cases[] = {
        {"bottom edge: above the pointer", 100, 280, 100, 280 + 32 - (16 + 48)},
        {"right edge: left by the overflow plus one", 380, 50, 380 - (380 + 40 - 400 + 1), 82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui_->showToolTip("same", c.x, c.y, false);
        Point2 p = tipAt();
        EXPECT_FLOAT_EQ(p.x, c.ex);
        EXPECT_FLOAT_EQ(p.y, c.ey);
    }
}

// ---- popups ----

class Popups : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screen_ = addScreen(1, 400, 300);
        ui_->makeScreenCurrent(screen_.get());
        other_ = box(100, 100);
        screen_->addChild(other_);
        // Counts presses in the widget's own userData, since a handler without captures has no
        // other place to keep them.
        other_->handlers().add(code::Press, [](Event* e) { ++static_cast<Widget*>(e->current)->userData; }, nullptr);
    }
    std::shared_ptr<Widget> popup(float x) {
        auto p = box(50, 50);
        p->visibility = Overlapping;
        // The left margin places the popup: popup(300) covers x 300 to 350, clear of the 100 px
        // wide widget at the left.
        p->margin.left = x;
        return p;
    }
    void press(int x, int y) {
        // Layout and drawing come first so that the hit test sees a popup added since the last
        // frame at its place.
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        TouchEvent e(code::Press);
        e.x = x;
        e.y = y;
        std::shared_ptr<Widget> hit, cap;
        screen_->hitTest(&e, hit, cap, 0);
    }
    std::shared_ptr<Screen> screen_;
    std::shared_ptr<Widget> other_;
};

TEST_F(Popups, SecondPopupClosesFirstAndPressesInsideKeepIt) {
    auto p1 = popup(200), p2 = popup(300);
    ui_->showPopup(p1);
    EXPECT_EQ(ui_->openPopup(), p1);
    ui_->showPopup(p2);
    EXPECT_EQ(ui_->openPopup(), p2);
    EXPECT_EQ(p1->getParent(), nullptr);
    press(310, 10);
    EXPECT_EQ(ui_->openPopup(), p2);
    press(10, 10);  // elsewhere: closed, and the press still reaches the widget there
    EXPECT_EQ(ui_->openPopup(), nullptr);
    EXPECT_EQ(p2->getParent(), nullptr);
    // One press and not two: the press inside the popup did not count here, and the one that
    // closed it was not swallowed.
    EXPECT_EQ(other_->userData, 1u);
    // Closing leaves no handlers behind on the popup, so showing it again would not pile them up.
    EXPECT_EQ(p2->handlers().count(), 0);
}

// ---- message box ----

namespace {
// Stands in for the system's message box: keeps a copy of the request for checking and returns the
// index of the button to be "pressed".
struct ScriptedBox : platform::MessageBoxProvider {
    int answer = 0;
    platform::MessageBoxRequest last;
    int show(const platform::MessageBoxRequest& r) override {
        last = r;
        return answer;
    }
};
}  // namespace

TEST_F(Screens, MessageBoxButtonsIconsAndResults) {
    ScriptedBox box;
    platform::setMessageBoxProvider(&box);
    struct Case {
        // The low hex digit picks the buttons and the next one the icon. The result names the
        // answer and not its position: OK 0, Cancel 1, Yes 2, No 3. So in 0x22 button 1 is No and
        // gives 3, while in 0x31 button 1 is Cancel and gives 1.
        uint32_t flags;
        int answer;
        std::vector<std::string> labels;
        platform::MessageBoxIcon icon;
        int result;
    } cases[] = {
        {0x22, 1, {"Yes", "No"}, platform::MessageBoxIcon::Warning, 3},
        {0x10, 0, {"OK"}, platform::MessageBoxIcon::Error, 0},
        {0x03, 2, {"Yes", "No", "Cancel"}, platform::MessageBoxIcon::Information, 1},
        {0x03, 0, {"Yes", "No", "Cancel"}, platform::MessageBoxIcon::Information, 2},
        {0x31, 1, {"OK", "Cancel"}, platform::MessageBoxIcon::Information, 1},
    };
    for (const auto& c : cases) {
        box.answer = c.answer;
        EXPECT_EQ(ui_->showMessageBox(c.flags, "msg", "Title"), c.result) << std::hex << c.flags;
        std::vector<std::string> labels;
        for (size_t i = 0; i < box.last.buttons.size(); ++i) {
            labels.push_back(box.last.buttons[i].label);
            EXPECT_EQ(box.last.buttons[i].id, static_cast<int>(i));
            // Return takes the first answer, Escape the last (the one that changes nothing).
            EXPECT_EQ(box.last.buttons[i].returnKeyDefault, i == 0);
            // A lone OK button is first and last at once, so it answers both keys.
            EXPECT_EQ(box.last.buttons[i].escapeKeyDefault, i + 1 == box.last.buttons.size());
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(box.last.icon, c.icon);
        EXPECT_EQ(box.last.title, "Title");
    }
    // The provider reports failure with -1. It is logged and handed on to the caller unchanged,
    // not mapped to a button.
    box.answer = -1;
    LogCapture log;
    EXPECT_EQ(ui_->showMessageBox(0, "msg"), -1);
    EXPECT_TRUE(log.contains("error displaying message box"));
    // The provider is a local of this test, so the pointer to it must not stay installed.
    platform::setMessageBoxProvider(nullptr);
}

TEST_F(Screens, MessageBoxLabelsAreTranslated) {
    ScriptedBox box;
    platform::setMessageBoxProvider(&box);
    auto t = std::make_unique<Translations>();
    t->loadText("key\ten\tde\nYes\tYes\tJa\nNo\tNo\tNein\n");
    t->setLanguageCode("de");
    ui_->setTranslations(std::move(t));
    auto s = addScreen(3);
    s->setWindowTitleText("Screen title");
    ui_->makeScreenCurrent(s.get());
    // No title is passed, so the box takes that of the current screen. The button labels are
    // looked up as language keys, which turns Yes and No into the German column's words.
    ui_->showMessageBox(0x02, "msg");
    ASSERT_EQ(box.last.buttons.size(), 2u);
    EXPECT_EQ(box.last.buttons[0].label, "Ja");
    EXPECT_EQ(box.last.buttons[1].label, "Nein");
    EXPECT_EQ(box.last.title, "Screen title");
    platform::setMessageBoxProvider(nullptr);
}
