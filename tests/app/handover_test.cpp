#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/instance_handover.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "unix_socket.h"

namespace {
struct Recorder : HandOverTarget {
    std::vector<std::string> calls;
    bool openDocument(const std::string& p, bool recent, const std::string* hint) override {
        calls.push_back("open:" + p + ":" + (recent ? "1" : "0") + ":" + (hint ? *hint : std::string("null")));
        return true;
    }
    void refuseDocument(const std::string& p, HandOverRefusal why, int error) override {
        calls.push_back("refuse:" + p +
                        (why == HandOverRefusal::Unreadable ? ":" + std::string(std::strerror(error)) : ":not the same"));
    }
    void restoreOrRaise() override { calls.push_back("raise"); }
    void setNeedsLayout() override { calls.push_back("layout"); }
};
std::string data(const std::string& text) { return text + std::string(1, '\0'); }
}  // namespace

// The main window is raised before the document opens, so what opening shows (an import wizard,
// a message) stands above it.
TEST(Handover, TakingMessages) {
    struct Row {
        uint32_t tag;
        std::string bytes;
        bool taken;
        std::vector<std::string> calls;
    } rows[] = {
        {kHandOverTag, data("cookiecutter|drawing.plenara"), true,
         {"raise", "open:drawing.plenara:1:cookiecutter", "layout"}},
        {kHandOverTag, data("|"), true, {"raise", "layout"}},
        {kHandOverTag, data("jewelbox|a.plenara|b.kvq"), true, {"raise", "open:a.plenara:1:jewelbox", "layout"}},
        {kHandOverTag, data("/home/u/plain.kvq"), true, {"raise", "open:/home/u/plain.kvq:1:null", "layout"}},
        {kHandOverTag, data("|x.kvq"), true, {"raise", "open:x.kvq:1:null", "layout"}},
        // Hint and path parted by a NUL: bars in either are their own.
        {kHandOverTag, data(std::string("cookiecutter\0odd|name.svg", 25)), true,
         {"raise", "open:odd|name.svg:1:cookiecutter", "layout"}},
        {kHandOverTag, data(std::string("\0|a|b.stl", 9)), true, {"raise", "open:|a|b.stl:1:null", "layout"}},
        {kHandOverTag, std::string("a\0b\0c\0", 6), false, {}},
        {0x12345678, data("|x.kvq"), false, {}},
        {kHandOverTag, std::string("abc\0\0", 5), false, {}},
        {kHandOverTag, "no terminator", false, {}},
        {kHandOverTag, std::string(70000, 'a') + std::string(1, '\0'), false, {}},
    };
    for (const auto& r : rows) {
        Recorder rec;
        EXPECT_EQ(onCopyDataMessage(r.tag, r.bytes, rec), r.taken) << r.bytes.substr(0, 40);
        EXPECT_EQ(rec.calls, r.calls) << r.bytes.substr(0, 40);
    }
}

TEST(Handover, AnyHintAndPathSurviveTheText) {
    // Seeded random hints and paths built of bars, separators, spaces and UTF-8 letters.
    std::mt19937 rng(20261214);
    const std::vector<std::string> pieces = {"a", "|", "/", " ", "\xC3\xA9", "\xE5\x90\x8D", ".stl", "||", "-", "\\"};
    auto make = [&] {
        std::string s;
        for (int n = int(rng() % 6); n > 0; --n) s += pieces[rng() % pieces.size()];
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string hint = make(), documentPath = make();
        const std::string text = handOverTextFor(hint, documentPath);
        const auto received = decodeHandOverFrame(encodeHandOverFrame(text));
        ASSERT_TRUE(received) << hint << " / " << documentPath;
        Recorder rec;
        ASSERT_TRUE(onCopyDataMessage(kHandOverTag, *received, rec)) << hint << " / " << documentPath;
        // A path that names no file here (most of them) is refused by its name as sent.
        std::vector<std::string> expected = {"raise", "layout"};
        struct stat st{};
        if (!documentPath.empty()) {
            const bool there = ::stat(documentPath.c_str(), &st) == 0;
            const std::string why = there ? std::string() : std::strerror(errno);
            expected.insert(expected.begin() + 1, there ? "open:" + documentPath + ":1:" + (hint.empty() ? "null" : hint)
                                                        : "refuse:" + documentPath + ":" + why);
        }
        ASSERT_EQ(rec.calls, expected) << hint << " / " << documentPath;
        // A path travels with the file it names, parted by zeros, which a build that splits at
        // bars refuses.
        EXPECT_EQ(received->find('\0') + 1 != received->size(), !documentPath.empty());
    }
}

TEST(Handover, FrameCoding) {
    const std::string frame = encodeHandOverFrame("a|b");
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(frame.substr(0, 4), "Open");
    EXPECT_EQ(decodeHandOverFrame(frame), std::optional<std::string>(data("a|b")));
    std::string wrongTag = frame;
    wrongTag[0] = 'X';
    EXPECT_FALSE(decodeHandOverFrame(wrongTag));
    EXPECT_FALSE(decodeHandOverFrame(frame.substr(0, 10)));
    EXPECT_FALSE(decodeHandOverFrame(frame + "more"));
    EXPECT_TRUE(encodeHandOverFrame(std::string(70000, 'a')).empty());
}

TEST(Handover, SocketRoundTripStaleSocketAndOneReceiver) {
    TempXdg xdg;
    const std::string sock = handOverSocketPath();
    ASSERT_FALSE(sock.empty());
    struct stat st{};
    ASSERT_EQ(::stat((xdg.runtimeDir() + "/korvanelle3d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(sendHandOver(sock, "|a.kvq"), HandOverResult::NoReceiver);
    // A stale socket file left by a killed copy is replaced.
    {
        const int fd = boundUnixSocket(sock);
        ASSERT_GE(fd, 0);
        ::close(fd);  // the file stays, nobody listens
    }
    HandOverReceiver receiver;
    ASSERT_TRUE(receiver.bind(sock));
    HandOverReceiver second;
    EXPECT_FALSE(second.bind(sock)) << "only one receiver";
    receiver.start();

    Recorder rec;
    const std::string longPath = "/" + std::string(5000, 'p') + ".kvq";
    HandOverResult result = HandOverResult::TimedOut;
    std::thread sender([&] { result = sendHandOver(sock, "|" + longPath); });
    for (int i = 0; i < 500 && receiver.poll(&rec) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sender.join();
    EXPECT_EQ(result, HandOverResult::Taken);
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[1], "open:" + longPath + ":1:null");
    receiver.stop();
    EXPECT_NE(::access(sock.c_str(), F_OK), 0);

    // Only a socket is stale: a file of the user's in its place is neither replaced nor removed,
    // neither at bind nor when a copy that bound the name ends after the file took its place.
    writeFileOrDie(sock, "mine");
    HandOverReceiver refused;
    EXPECT_FALSE(refused.bind(sock));
    EXPECT_EQ(readFileOrEmpty(sock), "mine");
    ASSERT_EQ(::unlink(sock.c_str()), 0);
    HandOverReceiver replaced;
    ASSERT_TRUE(replaced.bind(sock));
    ASSERT_EQ(::rename(xdg.runtimeDir().c_str(), (xdg.runtimeDir() + ".kept").c_str()), 0);
    ASSERT_EQ(::mkdir(xdg.runtimeDir().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((xdg.runtimeDir() + "/korvanelle3d").c_str(), 0700), 0);
    writeFileOrDie(sock, "mine");
    replaced.stop();
    EXPECT_EQ(readFileOrEmpty(sock), "mine");
}

namespace {
// Sets environment variables (an empty value unsets one) and puts back what was there.
class EnvFor {
public:
    explicit EnvFor(const std::vector<std::pair<std::string, std::string>>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvFor() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
}  // namespace

TEST(Handover, OneSocketPerDisplayAndSessionFolderInAPrivateFolder) {
    TempXdg xdg;
    TempDir tmp;
    const std::string homeA = tmp.file("home a"), homeB = tmp.file("home b"), runA = tmp.file("run a"),
                      runB = tmp.file("run b"), runGone = tmp.file("run gone"), runShut = tmp.file("run shut"),
                      runFile = tmp.file("run file"), runLong = tmp.file(std::string(90, 'r'));
    for (const std::string& d : {homeA, homeB, runA, runB, runShut, runLong}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    writeFileOrDie(runFile, "x");
    const std::string fallback = tmp.path() + "/korvanelle3d-" + std::to_string(::getuid());
    struct Start {
        const char* display;
        std::string wayland;
        std::string home, runtime;
        int session;  // starts of one session share one socket, every other start has its own
    };
    const std::vector<Start> starts = {
        {":82", "", homeA, "", 0},        {":82.0", "", homeA + "/", "", 0}, {":83", "", homeA, "", 1},
        {":82", "", homeB, "", 2},        {":83", "", homeB, "", 3},         {":82", "wayland-1", homeA, "", 4},
        {"", "wayland-1", homeA, "", 5},  {":82", "", homeA, runA, 6},       {":82", "", homeB, runA + "/", 6},
        {":83", "", homeA, runA, 7},      {":82", "", homeA, runB, 8},       {"host:82.1", "", homeA, "", 9},
        // Every spelling of the local socket's display 82 (as Xlib reads them; xdpyinfo opens each
        // on a running server) is that one server: before, each started a copy of its own.
        {"unix:82", "", homeA, "", 0},    {"unix:82.0", "", homeA, "", 0},   {"unix/:82", "", homeA, "", 0},
        {":082.1", "", homeA, "", 0},     {"unix/host:82", "", homeA, "", 0}, {"host:82", "", homeA, "", 9},
        // Through the network a port may lead elsewhere (ssh forwards its displays to localhost).
        {"localhost:82", "", homeA, "", 10}, {":820", "", homeA, "", 11},
        // A Wayland socket named alone lies in the runtime folder.
        {":82", "wayland-1", homeA, runA, 12}, {":82", runA + "/wayland-1", homeA, runA + "/", 12},
        // A runtime folder that takes no folder of ours (missing, shut, a file): the socket lies in
        // the fallback, one per such session; before, there was none and every start opened a copy.
        {":82", "", homeA, runGone, 13}, {":82", "", homeB, runGone, 13}, {":83", "", homeA, runGone, 14},
        {":82", "", homeA, runShut, 15}, {":82", "", homeA, runFile, 16},
        // One whose socket path would not fit an address: before, no copy could bind and each
        // start opened its own.
        {":82", "", homeA, runLong, 17}, {":82", "", homeB, runLong, 17},
    };
    std::vector<std::string> socketOf(18);
    const bool shut = ::chmod(runShut.c_str(), 0500) == 0 && ::access(runShut.c_str(), W_OK) != 0;
    for (const Start& s : starts) {
        SCOPED_TRACE(std::string(s.display) + " " + s.wayland + " " + s.home + " " + s.runtime);
        EnvFor env({{"DISPLAY", s.display},
                    {"WAYLAND_DISPLAY", s.wayland},
                    {"HOME", s.home},
                    {"XDG_RUNTIME_DIR", s.runtime},
                    {"TMPDIR", tmp.path()}});
        const std::string sock = handOverSocketPath();
        ASSERT_FALSE(sock.empty());
        const std::string folder = sock.substr(0, sock.rfind('/'));
        std::string runtime = s.runtime;
        if (!runtime.empty() && runtime.back() == '/') runtime.pop_back();
        const bool usable = !runtime.empty() && runtime != runGone && runtime != runFile && runtime != runLong &&
                            (runtime != runShut || !shut);
        EXPECT_EQ(folder, usable ? runtime + "/korvanelle3d" : fallback);
        struct stat st{};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_LT(sock.size(), sizeof(sockaddr_un{}.sun_path));
        if (socketOf[s.session].empty()) {
            for (const std::string& other : socketOf) EXPECT_NE(sock, other) << "another session's socket";
            socketOf[s.session] = sock;
        } else {
            EXPECT_EQ(sock, socketOf[s.session]) << "a start in the same session";
        }
    }
    // The fallback folder is ours alone: loose modes are taken back, anything else in its place is refused.
    EnvFor env({{"DISPLAY", ":82"}, {"HOME", homeA}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", tmp.path()}});
    ASSERT_EQ(::chmod(fallback.c_str(), 0755), 0);
    EXPECT_EQ(handOverSocketPath(), socketOf[0]);
    struct stat st{};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::rename(fallback.c_str(), tmp.file("elsewhere").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("elsewhere").c_str(), fallback.c_str()), 0);
    EXPECT_EQ(handOverSocketPath(), "") << "a link in the folder's place";
    ASSERT_EQ(::unlink(fallback.c_str()), 0);
    writeFileOrDie(fallback, "x");
    EXPECT_EQ(handOverSocketPath(), "") << "a file in the folder's place";
}

TEST(Handover, PeersOfAnotherUserAreClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string sock = dir.path() + "/instance.sock";
    HandOverReceiver receiver;
    ASSERT_TRUE(receiver.bind(sock));
    ::chmod(sock.c_str(), 0777);
    receiver.start();
    const std::string client =
        "import socket,struct,sys\n"
        "s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
        "t=b'|x.kvq\\0'; s.settimeout(3)\n"
        // The receiver may close the peer before the request is fully written.
        "try:\n  s.sendall(b'Open'+struct.pack('<I',len(t))+t)\n  a=s.recv(1)\nexcept Exception:\n  a=b''\n"
        "print(a.decode() or 'none')\n";
    std::thread poller([&] {
        Recorder rec;
        for (int i = 0; i < 300; ++i) {
            receiver.poll(&rec);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(rec.calls.empty());
    });
    ProcessResult r = runProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", client, sock},
                                 10000);
    poller.join();
    EXPECT_EQ(r.out, "none\n") << r.err;
    receiver.stop();
}

TEST(Handover, ACheckedPathOpensOnlyTheFileTheSenderMeant) {
    // The sender names the file it means by device and inode: a path that names another file here
    // is refused (never read), its resolved path opens where that one is the file.
    TempDir dir;
    const std::string a = dir.file("a.stl"), b = dir.file("b.stl"), link = dir.file("link.stl");
    writeFileOrDie(a, "a");
    writeFileOrDie(b, "b");
    ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
    const std::string loop = dir.file("loop.stl"), loopBack = dir.file("loop-back.stl");
    ASSERT_EQ(::symlink(loopBack.c_str(), loop.c_str()), 0);
    ASSERT_EQ(::symlink(loop.c_str(), loopBack.c_str()), 0);
    const std::string tooLong = dir.file(std::string(300, 'n') + ".stl");
    auto idOf = [](const std::string& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    auto text = [](const std::string& path, const std::string& id, const std::string& resolved) {
        const std::string nul(1, '\0');
        return nul + path + nul + id + nul + resolved;
    };
    const struct {
        const char* what;
        std::string text;
        std::string call;
    } rows[] = {
        {"as this process names it", handOverTextFor("", a), "open:" + a + ":1:null"},
        {"a link keeps its own name", handOverTextFor("", link), "open:" + link + ":1:null"},
        {"another file of that name", text(b, idOf(a), ""), "refuse:" + b + ":not the same"},
        {"another file, the resolved path the sender's", text(b, idOf(a), a), "open:" + a + ":1:null"},
        {"another file, the resolved path another still", text(b, idOf(a), link + "-gone"), "refuse:" + b + ":not the same"},
        // The sender's reason for finding no file goes along, whatever is here.
        {"no file for the sender", handOverTextFor("", dir.file("none.stl")),
         "refuse:" + dir.file("none.stl") + ":" + std::strerror(ENOENT)},
        {"a link loop", handOverTextFor("", loop), "refuse:" + loop + ":" + std::strerror(ELOOP)},
        {"a name too long", handOverTextFor("", tooLong), "refuse:" + tooLong + ":" + std::strerror(ENAMETOOLONG)},
        {"a file for a folder", handOverTextFor("", a + "/inner.stl"),
         "refuse:" + a + "/inner.stl:" + std::strerror(ENOTDIR)},
        {"not allowed for the sender, one here", text(b, "errno:13", ""), "refuse:" + b + ":" + std::strerror(EACCES)},
        {"no reason from an older sender, one here", text(b, "", ""), "refuse:" + b + ":" + std::strerror(ENOENT)},
        {"an unreadable reason", text(b, "errno:x", ""), "refuse:" + b + ":" + std::strerror(ENOENT)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Recorder rec;
        bool opened = true;
        ASSERT_TRUE(onCopyDataMessage(kHandOverTag, data(r.text), rec, &opened));
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"raise", r.call, "layout"}));
        EXPECT_EQ(opened, r.call.rfind("open:", 0) == 0);
    }
}
