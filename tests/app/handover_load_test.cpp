// The hand-over between copies when the running copy is busy, stuck or pestered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/instance_handover.h"
#include "program_run.h"
#include "temp_xdg.h"
#include "unix_socket.h"

namespace {

struct Opener : HandOverTarget {
    bool succeeds = true;
    std::vector<std::string> opened;
    bool openDocument(const std::string& p, bool, const std::string*) override {
        opened.push_back(p);
        return succeeds;
    }
    void refuseDocument(const std::string& p, HandOverRefusal, int) override { refused.push_back(p); }
    void restoreOrRaise() override {}
    void setNeedsLayout() override {}
    std::vector<std::string> refused;
};

// A connected socket that never sends anything.
int silentPeer(const std::string& sock) {
    const int fd = connectedUnixSocket(sock);
    EXPECT_GE(fd, 0);
    return fd;
}

// Sends text from another copy's thread while this thread (the UI's part) polls the receiver.
HandOverResult handOverWhilePolling(HandOverReceiver& receiver, Opener& target, const std::string& sock,
                                    const std::string& text, int ackMs = 5000) {
    std::atomic<bool> done{false};
    HandOverResult result = HandOverResult::NoReceiver;
    std::thread sender([&] {
        result = sendHandOver(sock, text, ackMs);
        done = true;
    });
    while (!done) {
        receiver.poll(&target);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sender.join();
    return result;
}

}  // namespace

// Each test has its own folders, hence its own socket; a receiver on it when the test starts one.
class HandoverLoad : public ::testing::Test {
protected:
    void startReceiver() {
        ASSERT_TRUE(receiver.bind(sock));
        receiver.start();
    }
    TempXdg xdg;
    const std::string sock = handOverSocketPath();  // after xdg: the path comes from its folders
    HandOverReceiver receiver;                      // stops with the test
};

TEST_F(HandoverLoad, SilentPeersHoldUpNoSender) {
    startReceiver();
    ASSERT_FALSE(HasFatalFailure());
    // Each silent peer used to hold the receiver for its whole read time-out, one after another.
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(silentPeer(sock));
    Opener target;
    EXPECT_EQ(handOverWhilePolling(receiver, target, sock, "|a.kvq", 6000), HandOverResult::Taken);
    EXPECT_EQ(target.opened, std::vector<std::string>{"a.kvq"});
    for (int fd : silent) ::close(fd);
}

TEST_F(HandoverLoad, TheAnswerIsTheOpensResult) {
    startReceiver();
    ASSERT_FALSE(HasFatalFailure());
    for (bool succeeds : {true, false}) {
        Opener target;
        target.succeeds = succeeds;
        EXPECT_EQ(handOverWhilePolling(receiver, target, sock, "|b.kvq"),
                  succeeds ? HandOverResult::Taken : HandOverResult::Rejected);
        EXPECT_EQ(target.opened.size(), 1u);
    }
    // A copy busy for long (still starting, or asking its user something): the sender waits for
    // the open, reporting as it waits, and has the open's result in the end.
    Opener busy;
    std::atomic<int> reports{0};
    HandOverResult result = HandOverResult::NoReceiver;
    std::thread sender([&] { result = sendHandOver(sock, "|c.kvq", 5000, [&](int) { ++reports; }, 20); });
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return reports >= 5; }, 20000));
    EXPECT_TRUE(busy.opened.empty());
    while (receiver.poll(&busy) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sender.join();
    EXPECT_EQ(result, HandOverResult::Taken);
    EXPECT_EQ(busy.opened, std::vector<std::string>{"c.kvq"});
}

TEST_F(HandoverLoad, AStuckCopyIsToldApartFromNoCopy) {
    // A copy that holds the socket but never takes a connection (hung before its listener ran).
    const int stuck = boundUnixSocket(sock, 4);
    ASSERT_GE(stuck, 0);
    EXPECT_EQ(sendHandOver(sock, "|d.kvq", 300), HandOverResult::TimedOut);
    // And a copy starting now does not become a second receiver beside it.
    HandOverReceiver second;
    EXPECT_FALSE(second.bind(sock));
    EXPECT_TRUE(second.ownedByAnother());
    ::close(stuck);
    ::unlink(sock.c_str());
    HandOverReceiver fresh;
    EXPECT_TRUE(fresh.bind(sock));
    EXPECT_FALSE(fresh.ownedByAnother());
}

TEST_F(HandoverLoad, ACopyEndingBeforeItOpensTheDocumentLeavesItToTheSender) {
    startReceiver();
    ASSERT_FALSE(HasFatalFailure());
    // The frame is queued (the running copy waits on a start-up question), then that copy ends
    // without opening it: the sender must not take that as "queued there" or as a refusal, but
    // carry on as the running copy itself, with the socket free for it.
    HandOverResult result = HandOverResult::Taken;
    std::thread sender([&] { result = sendHandOver(sock, "|e.kvq"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    receiver.stop();
    sender.join();
    EXPECT_EQ(result, HandOverResult::NoReceiver);
    HandOverReceiver next;
    EXPECT_TRUE(next.bind(sock));
    EXPECT_FALSE(next.ownedByAnother());
}

TEST_F(HandoverLoad, EverySenderIsTakenHoweverManyWaitAndHoweverLongTheCopyIsBusy) {
    startReceiver();
    ASSERT_FALSE(HasFatalFailure());
    // Silent peers and 50 senders at once, while the running copy opens nothing (it asks its user
    // something) for seconds. Before, a receiver holding 16 connections closed every further one
    // unread, and those senders had their documents opened nowhere.
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(silentPeer(sock));
    constexpr int kSenders = 50;
    std::vector<HandOverResult> results(kSenders, HandOverResult::NoReceiver);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] { results[size_t(i)] = sendHandOver(sock, "|doc" + std::to_string(i) + ".kvq"); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int fd : silent) ::close(fd);
    Opener target;
    int opened = 0;
    ProgramRun::waitUntil(
        [&] {
            opened += receiver.poll(&target);
            return opened == kSenders;
        },
        60000);
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(opened, kSenders);
    std::vector<std::string> expected;
    for (int i = 0; i < kSenders; ++i) {
        EXPECT_EQ(results[size_t(i)], HandOverResult::Taken) << i;
        expected.push_back("doc" + std::to_string(i) + ".kvq");
    }
    std::sort(target.opened.begin(), target.opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(target.opened, expected);
}
