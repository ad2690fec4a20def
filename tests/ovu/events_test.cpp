/*
 * Pins down the event codes, the order and removal rules of handler lists, and how an event's
 * status steers it between handlers and widgets. Handlers append to one shared trace, which each
 * test that reads it clears first, and the expected strings give the exact call order. An entry
 * such as "A:7:1" means recA ran with user data 7 in phase 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/events.h"

using namespace ovu;

namespace {
std::vector<std::string> g_eventTrace;

void recA(Event* e) {
    g_eventTrace.push_back("A:" + std::to_string(reinterpret_cast<intptr_t>(e->userData)) + ":" +
                      std::to_string(e->phase));
}
void recB(Event* e) {
    g_eventTrace.push_back("B:" + std::to_string(reinterpret_cast<intptr_t>(e->userData)) + ":" +
                      std::to_string(e->phase));
}
void set101(Event* e) {
    g_eventTrace.push_back("set101");
    e->status = kHandled;
}
void set102(Event* e) {
    g_eventTrace.push_back("set102");
    e->status = kConsumed;
}
// Packs a small number into the user data pointer; recA and recB only cast it back and never
// dereference it.
void* d(intptr_t v) {
    return reinterpret_cast<void*>(v);
}
}  // namespace

// Read from the lowest byte up, 0x43554F54 is 54 4F 55 43, the ASCII letters TOUC.
TEST(EventCodes, TagsSpellTheirBytes) {
    EXPECT_EQ(code::Press, 0x43554F54);
    EXPECT_EQ(code::Click, 0x43554F63);
    EXPECT_EQ(code::CloseRequest, 0x444E4958);
    EXPECT_EQ(code::FileDrop, 0x444C4946);
    EXPECT_EQ(code::TweenEnd, 0x45455755);
}

TEST(HandlerList, AddMovesIdenticalHandlerToTheEndAndRemoveIgnoresData) {
    HandlerList l;
    // add returns the number of nodes in the list afterwards, across all codes.
    EXPECT_EQ(l.add(code::Press, recA, d(1)), 1);
    EXPECT_EQ(l.add(code::Press, recB, d(1)), 2);
    EXPECT_EQ(l.add(code::Press, recA, d(1)), 2);  // same triple: one node, now last
    auto n = l.nodes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].fn, &recB);
    EXPECT_EQ(n[1].fn, &recA);

    EXPECT_EQ(l.add(code::Press, recA, d(2)), 3);  // other data: a second node
    EXPECT_EQ(l.add(code::Move, recA, d(1)), 4);   // other code: kept apart
    // Matches code and function only, so both recA nodes for Press go, with data 1 and 2, while
    // the Move node stays: 4 - 2 = 2.
    l.remove(code::Press, recA);
    n = l.nodes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].fn, &recB);
    EXPECT_EQ(n[1].code, code::Move);
}

TEST(HandlerList, HandlerRemovedDuringDispatchDoesNotRunAndListStaysIntact) {
    static HandlerList* list;
    HandlerList l;
    list = &l;
    g_eventTrace.clear();
    // Runs first and removes recB while the dispatch is under way; recB must be skipped and recA,
    // behind it, still reached. The static pointer lets a lambda without captures get at the local
    // list.
    l.add(code::Press, [](Event*) { list->remove(code::Press, recB); }, nullptr);
    l.add(code::Press, recB, d(1));
    l.add(code::Press, recA, d(1));
    Event e(code::Press);
    l.dispatch(&e);
    EXPECT_EQ(g_eventTrace, std::vector<std::string>{"A:1:1"});
    EXPECT_EQ(l.count(), 2);
}

TEST(EventStatus, HandledFinishesTheWidgetButStopsBubbling) {
    struct Case {
        HandlerFn first;
        std::vector<std::string> expected;
    };
    // Phase 1 marks the widget's own handlers and phase 2 an ancestor's. recB leaves the status
    // alone, so only its case reaches the parent's entry "A:9:2".
    const Case cases[] = {
        {set101, {"set101", "A:7:1"}},  // 101: own handlers finish, no ancestor
        {set102, {"set102"}},           // 102: stop at once
        {recB, {"B:7:1", "A:7:1", "A:9:2"}},
    };
    for (const auto& c : cases) {
        g_eventTrace.clear();
        auto parent = std::make_shared<Container>();
        auto child = std::make_shared<Widget>();
        parent->addChild(child);
        child->handlers().add(code::Press, c.first, d(7));
        child->handlers().add(code::Press, recA, d(7));
        parent->handlers().add(code::Press, recA, d(9));
        TouchEvent e(code::Press);
        child->bubbleEvent(&e);
        EXPECT_EQ(g_eventTrace, c.expected);
        EXPECT_EQ(e.origin, child.get());
    }
}

// The child has no handlers, so the origin stays null even though both ancestors' handlers run;
// current still names the widget whose handler is running.
TEST(EventStatus, BubbleFromWidgetWithoutHandlersKeepsNullOrigin) {
    g_eventTrace.clear();
    auto grand = std::make_shared<Container>();
    auto parent = std::make_shared<Container>();
    auto child = std::make_shared<Widget>();
    grand->addChild(parent);
    parent->addChild(child);
    grand->handlers().add(code::Click, recA, d(3));
    Widget* seenCurrent = nullptr;
    static Widget** seen;
    seen = &seenCurrent;
    parent->handlers().add(code::Click, [](Event* e) { *seen = e->current; }, nullptr);
    TouchEvent e(code::Click);
    child->bubbleEvent(&e);
    EXPECT_EQ(e.origin, nullptr);
    EXPECT_EQ(seenCurrent, parent.get());
    EXPECT_EQ(g_eventTrace, std::vector<std::string>{"A:3:2"});
}

TEST(EventStatus, ContainerHandleEventPassesDownUntilConsumed) {
    g_eventTrace.clear();
    auto c = std::make_shared<Container>();
    auto a = std::make_shared<Widget>(), b = std::make_shared<Widget>();
    c->addChild(a);
    c->addChild(b);
    c->handlers().add(code::KeyDown, recA, d(0));
    a->handlers().add(code::KeyDown, set102, nullptr);
    b->handlers().add(code::KeyDown, recB, d(2));
    KeyboardEvent e(code::KeyDown);
    c->handleEvent(&e);
    // The container's own handler runs first, in phase 0, then the children in order. a consumes
    // the event, so b's recB never runs.
    EXPECT_EQ(g_eventTrace, (std::vector<std::string>{"A:0:0", "set102"}));
    EXPECT_EQ(e.origin, a.get());  // the container's phase-0 run does not set the origin
}
