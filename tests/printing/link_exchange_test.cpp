/*
 * Tests the client side of the printer link against a service that can be told to misbehave.
 * QTRLink makes one exchange and returns the command, the reply and an error text that is empty on
 * success; QTRLinkQueue runs such exchanges in the background and hands out numbers with which the
 * results are taken. The tests set a fault on the server first, so that the next exchange meets
 * it, and then check the reply, the error or the time it took. Where an exchange hangs, it has to
 * be released before the test's threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "fake_clock.h"
#include "printing/printer_link.h"
#include "printing_test_util.h"

using gqtr::Fault;
using printing::QTRLinkCommand;
using printing::QTRLinkQueue;
using printing_test::Service;

namespace {

struct FaultCase {
    const char* name;
    Fault fault;
    // Size of the pieces in which a chunked reply is sent; the other faults get 1.
    int chunk;
    // May hold several accepted beginnings separated by '|'.
    std::string errorPrefix;  // empty: the exchange succeeds
    // Looked at only in rows that expect an error: whether the text received so far is still
    // handed to the caller.
    bool replyKept;
};

TEST(LinkExchange, FaultTable) {
    // The length is taken as a signed 32-bit number, which is why 0xFFFFFFFF is reported as -1.
    // When the server closes early, either the send or the first receive may be the one that
    // notices, so that row accepts two errors.
    const FaultCase cases[] = {
        {"reply in 1-byte chunks", Fault::Chunked, 1, "", true},
        {"body in five chunks", Fault::Chunked, 30, "", true},
        {"split magic", Fault::Chunked, 2, "", true},
        {"wrong magic is accepted", Fault::WrongMagic, 1, "", true},
        {"length 0", Fault::LenZero, 1, "E: Reponce pass error", false},
        {"length 0xFFFFFFFF", Fault::LenFFFFFFFF, 1, "E:recv failed len: -1", false},
        {"length 0x7FFFFFFF", Fault::Len7FFFFFFF, 1, "E:recv failed len: 2147483647", false},
        {"invalid JSON", Fault::InvalidJson, 1, "E: Reponce pass error", true},
        {"close after accept", Fault::CloseAfterAccept, 1, "SDLNet_TCP_Send: |E:recv failed magic: ", false},
    };
    Service svc({"A1", "B2"});
    ASSERT_TRUE(svc.ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault applies to one exchange, so each row starts with a service that behaves
        // normally.
        svc.server->addFault(c.fault, 1, 0, c.chunk);
        auto r = svc.send("kelmprops");
        EXPECT_EQ(r.command, "kelmprops");
        if (c.errorPrefix.empty()) {
            EXPECT_EQ(r.error, "");
            EXPECT_NE(r.reply.find("\"A1\""), std::string::npos) << r.reply;
            EXPECT_NE(r.reply.find("\"B2\""), std::string::npos);
        } else {
            bool matched = false;
            size_t start = 0;
            // Tries each alternative as a prefix of the error. "a|b" is cut into "a" and then "b";
            // the loop ends at the part that no bar follows.
            while (start <= c.errorPrefix.size()) {
                size_t bar = c.errorPrefix.find('|', start);
                std::string alt = c.errorPrefix.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                matched = matched || r.error.rfind(alt, 0) == 0;
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
            EXPECT_TRUE(matched) << r.error;
            if (c.replyKept)
                EXPECT_EQ(r.reply, "{\"response\":");
            else
                EXPECT_EQ(r.reply, "");
        }
    }
    // The service still answers normally after the faults.
    EXPECT_EQ(svc.send("kelmprops").error, "");
}

TEST(LinkExchange, NoServiceIsAnOpenFailure) {
    // Nothing listens on the free port, so the exchange fails before anything is sent.
    auto r = printing::QTRLink(printing_test::freePort()).exchange(QTRLinkCommand{"kelmprops", "", "", ""});
    EXPECT_EQ(r.error.rfind("SDLNet_TCP_Open: ", 0), 0u) << r.error;
    // The prefix alone isn't enough: the reason from the library must follow it.
    EXPECT_GT(r.error.size(), std::string("SDLNet_TCP_Open: ").size());
    EXPECT_EQ(r.reply, "");
}

TEST(LinkExchange, NeverAnsweringServiceTimesOut) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.server->addFault(Fault::Hang, 1);
    // The bound of 200 ms keeps the test short; the server would hold the request until
    // releaseHung.
    auto r = svc.link(200).exchange(QTRLinkCommand{"kelmprops", "", "", ""});
    EXPECT_EQ(r.error, "E:timeout: recv magic");
    svc.server->releaseHung();
}

// The reply's bound holds for the whole exchange: a reply whose every piece comes well within it,
// but whose whole takes longer, fails like one that never comes.
TEST(LinkExchange, TrickledReplyPastTheBoundTimesOut) {
    Service svc({"A1", "B2"});
    ASSERT_TRUE(svc.ok);
    // Single bytes, 40 ms apart: about ten of them fit into the 400 ms bound, far fewer than a
    // status reply has. Each wait is short, so a limit that restarted with every piece would never
    // fire.
    svc.server->addFault(Fault::Chunked, 1, 40, 1);
    auto r = svc.link(400).exchange(QTRLinkCommand{"kelmprops", "", "", ""});
    EXPECT_EQ(r.error.rfind("E:timeout: recv", 0), 0u) << r.error << " " << r.reply;
    // The same pieces within the bound make a whole reply.
    svc.server->addFault(Fault::Chunked, 1, 1, 40);
    auto whole = svc.link(5000).exchange(QTRLinkCommand{"kelmprops", "", "", ""});
    EXPECT_EQ(whole.error, "");
    EXPECT_NE(whole.reply.find("\"B2\""), std::string::npos) << whole.reply;
}

TEST(LinkExchange, DelayedReplyWithinBoundSucceeds) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.server->addFault(Fault::Delay, 1, 50);
    EXPECT_EQ(svc.send("kelmprops").error, "");
}

TEST(LinkQueue, SlotZeroHoldsTheFirstStatusRequest) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    // Creating the queue already sends a kelmprops request under number 0, so take(0) has
    // something to wait for without a push.
    QTRLinkQueue q(svc.link());
    auto r = q.take(0);
    EXPECT_EQ(r.command, "kelmprops");
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.reply.find("\"A1\""), std::string::npos);
    // Taken: a second take returns the preset at once.
    auto again = q.take(0);
    EXPECT_EQ(again.command, "");
    EXPECT_EQ(again.reply, "{}");
    EXPECT_EQ(again.error, "");
    // Numbers are never reused.
    int a = q.push(QTRLinkCommand{"kelmprops", "", "", ""});
    int b = q.push(QTRLinkCommand{"kelmprops", "", "", ""});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    q.take(a);
    // Number 1 is free again after its take, yet the next push gets 3. A late take with an old
    // number can therefore not receive another request's reply.
    EXPECT_EQ(q.push(QTRLinkCommand{"kelmprops", "", "", ""}), 3);
    // replace is the exception: it puts a new request under the given number and returns that
    // number.
    EXPECT_EQ(q.replace(QTRLinkCommand{"kelmprops", "", "", ""}, 0), 0);
    EXPECT_EQ(q.take(0).command, "kelmprops");
}

TEST(LinkQueue, OtherCallersProceedWhileATakeWaits) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    // The long bound keeps the hung exchange from timing out during the test.
    QTRLinkQueue q(svc.link(30000));
    // The first status request must be finished before the fault is set, or it would be the one to
    // hang.
    q.take(0);
    svc.server->addFault(Fault::Hang, 1);
    int hung = q.push(QTRLinkCommand{"kelmprops", "", "", ""});
    // Two requests seen by the server mean that the hung one has arrived and used up the fault, so
    // the exchanges below are answered normally.
    ASSERT_TRUE(printing_test::waitUntil([&] { return svc.server->requests().size() == 2; }));

    std::latch started(1);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        started.count_down();
        auto r = q.take(hung);
        returned = true;
    });
    // Makes sure that the second thread is running; it may still be just short of its take.
    started.wait();
    // The queue stays usable from this thread while the other waits.
    int id = q.push(QTRLinkCommand{"kelmclear", "", "", "A1"});
    EXPECT_EQ(q.take(id).command, "kelmclear");
    EXPECT_EQ(q.replace(QTRLinkCommand{"kelmprops", "", "", ""}, 0), 0);
    EXPECT_EQ(q.take(0).error, "");
    // Still false after two complete exchanges from this thread: neither of them had to wait for
    // the hung one.
    EXPECT_FALSE(returned.load());
    // Must come before the join, which would otherwise last until the 30 s bound ends the
    // exchange.
    svc.server->releaseHung();
    waiter.join();
    EXPECT_TRUE(returned.load());
}

// Closing the program never waits for the service: a queue going away ends its exchanges, here
// one the service will hold for as long as the test does.
TEST(LinkQueue, DestructionDoesNotWaitForAHungExchange) {
    // Its link gets a bound of 60 s, so an early end of the destruction cannot be explained by a
    // timeout.
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto q = std::make_unique<QTRLinkQueue>(svc.link(60000));
    q->take(0);
    svc.server->addFault(Fault::Hang, 1);
    q->push(QTRLinkCommand{"kelmstart", "", "", "A1"});
    ASSERT_TRUE(printing_test::waitUntil([&] { return svc.server->requests().size() == 2; }));
    std::atomic<bool> destroyed{false};
    // The queue is destroyed on its own thread, so a destructor that blocks makes the check fail
    // instead of stopping the whole test.
    std::thread closer([&] {
        q.reset();
        destroyed = true;
    });
    // The result is taken before the release. Afterwards even a destructor that waits would
    // finish, and the check would prove nothing.
    const bool beforeRelease = printing_test::waitUntil([&] { return destroyed.load(); });
    svc.server->releaseHung();
    closer.join();
    EXPECT_TRUE(beforeRelease) << "the queue's destruction waited for the hung exchange";
}

TEST(LinkQueue, StorageStaysBounded) {
    FakeClock clock;
    const uint16_t port = printing_test::freePort();  // every exchange fails fast
    QTRLinkQueue q{printing::QTRLink(port)};
    q.take(0);
    // Taking a result frees its slot, so 10000 requests leave nothing stored.
    for (int i = 0; i < 10000; ++i) q.take(q.push(QTRLinkCommand{"kelmprops", "", "", ""}));
    EXPECT_EQ(q.storedSlots(), 0u);

    std::vector<int> ids;
    for (int i = 0; i < 10000; ++i) ids.push_back(q.push(QTRLinkCommand{"kelmstop", "", "", "A1"}));
    // Let every exchange finish, then let a minute pass.
    for (int id : ids) ASSERT_TRUE(printing_test::waitUntil([&] { return q.isReady(id); }));
    clock.advance(QTRLinkQueue::kUntakenLifetimeMs + 2000);
    // The push is what clears out the expired results, so at most the new request is still stored.
    int last = q.push(QTRLinkCommand{"kelmstop", "", "", "A1"});
    EXPECT_LE(q.storedSlots(), 1u);
    // An expired number behaves like one already taken: the preset comes back instead of an
    // endless wait.
    EXPECT_EQ(q.take(ids.front()).reply, "{}");
    EXPECT_EQ(q.take(last).command, "kelmstop");
}

}  // namespace
