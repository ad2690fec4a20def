/*
 * Runs the file helpers against real files in a temporary folder and checks both the result and
 * what is left on disk. Failing calls matter as much as working ones: caller data must stay as it
 * was, old content must survive, and no partial or temporary file may remain. Some tests change
 * state belonging to the whole process, such as the umask or the working directory, and put it
 * back before going on. One test forks, so that a child can give up root while the parent keeps
 * it. Deletion tests share a fixture whose link leads out of the deleted folder.
 */
#include "app/core/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "log_capture.h"
#include "platform/fd_io.h"
#include "temp_xdg.h"
#include "unix_socket.h"

namespace {

using Strings = std::vector<std::string>;

// Uses lstat, so a link that leads to a folder does not count as one, and a missing path gives
// false.
bool isDir(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// A dangling link still counts as present, which lets the deletion tests tell whether the link
// itself is gone.
bool existsNoFollow(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

TEST(FileSystem, ListDirectoryTable) {
    TempDir dir;
    writeFileOrDie(dir.file("b.json"), "{}");
    writeFileOrDie(dir.file("A.JSON"), "{}");
    writeFileOrDie(dir.file("notes.txt"), "x");
    ::mkdir(dir.file("old").c_str(), 0700);
    ::mkdir(dir.file("kit.json").c_str(), 0700);
    struct Row {
        const char* what;
        std::string suffix;
        bool filesOnly;
        Strings want;
    };
    // A matching file loses its suffix whatever its case, so "A.JSON" becomes "A", while the
    // folder "kit.json" keeps its full name and gains a slash. The lists are compared element by
    // element, so the order is checked too.
    const Row rows[] = {
        {"suffix in any case, cut from names", ".json", false, {"A", "b", "kit.json/"}},
        {"suffix, files only", ".json", true, {"A", "b"}},
        {"everything, folders with slash", "", false, {"A.JSON", "b.json", "kit.json/", "notes.txt", "old/"}},
        {"files only", "", true, {"A.JSON", "b.json", "notes.txt"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The entry already present shows that results are appended: for ".json" with files only,
        // the outcome must be "kept", "A", "b".
        Strings out{"kept"};
        EXPECT_EQ(listDirectory(dir.path(), r.suffix, out, r.filesOnly), 0);
        Strings want{"kept"};
        want.insert(want.end(), r.want.begin(), r.want.end());
        EXPECT_EQ(out, want);
        Strings withSlash;
        // A trailing slash on the folder must not change the names found.
        listDirectory(dir.path() + "/", r.suffix, withSlash, r.filesOnly);
        EXPECT_EQ(withSlash, r.want);
    }
    // Listing a missing folder must add nothing and must not clear what the caller had.
    Strings out{"kept"};
    listDirectory(dir.file("missing"), "", out, false);
    EXPECT_EQ(out, Strings{"kept"});
}

TEST(FileSystem, WholeFileReadWrite) {
    TempDir dir;
    writeFileOrDie(dir.file("empty"), "");
    // Starts with a stale byte, so reading an empty file has to clear the vector as well as
    // succeed.
    std::vector<uint8_t> bytes{9};
    EXPECT_TRUE(readWholeFile(dir.file("empty"), bytes));
    EXPECT_TRUE(bytes.empty());
    // After a failed read the old byte must still be there, hence the 7 checked below.
    bytes = {7};
    EXPECT_FALSE(readWholeFile(dir.file("missing"), bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{7});

    // Holds a zero and 0xFF, so code treating the data as a C string would stop at the first byte.
    const uint8_t data[] = {0, 1, 2, 0xFF};
    EXPECT_FALSE(writeBytes(dir.file("no/such/folder.bin"), data, 4));
    EXPECT_FALSE(isDir(dir.file("no")));
    EXPECT_TRUE(writeBytes(dir.file("d.bin"), data, 4));
    EXPECT_TRUE(readWholeFile(dir.file("d.bin"), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2, 0xFF}));

    // Line ends pass through unchanged in both directions here. The joined read instead drops them
    // and puts the separator after each line, the unterminated last one included: "a\r\nb" gives
    // "a|b|".
    EXPECT_TRUE(writeTextFile(dir.file("t.txt").c_str(), "a\r\nb"));
    EXPECT_EQ(readTextFile(dir.file("t.txt").c_str()), "a\r\nb");
    EXPECT_EQ(readTextFile(dir.file("missing").c_str()), "");
    EXPECT_EQ(readFileJoined(dir.file("t.txt"), "|"), "a|b|");
}

TEST(FileSystem, FullDiskIsReportedAndLeavesNoPartialFile) {
    if (!existsNoFollow("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    EXPECT_FALSE(writeTextFile("/dev/full", std::string(100000, 'x')));
    // Three bytes can sit in an output buffer without any error, so success may be reported only
    // once they have reached the device.
    EXPECT_FALSE(writeBytes("/dev/full", "abc", 3));
    writeFileOrDie(dir.file("src"), std::string(200000, 'y'));
    EXPECT_FALSE(copyFile(dir.file("src"), "/dev/full"));
    // The device stays: only regular files are removed after a failed write.
    EXPECT_TRUE(existsNoFollow("/dev/full"));

    // /dev/zero as a source never ends; a reader failing mid-copy must not leave a partial
    // destination. A source that cannot be read (a folder) shows it.
    EXPECT_FALSE(copyFile(dir.path(), dir.file("dest")));
    EXPECT_FALSE(existsNoFollow(dir.file("dest")));
}

TEST(FileSystem, CopyAndMove) {
    TempDir dir;
    EXPECT_FALSE(copyFile(dir.file("missing"), dir.file("dest")));
    EXPECT_FALSE(existsNoFollow(dir.file("dest")));
    // Since 7 is odd, the pattern runs through all 256 byte values, zeros included, before
    // repeating, so the copy has to be exact for binary data.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    writeFileOrDie(dir.file("big"), big);
    EXPECT_TRUE(copyFile(dir.file("big"), dir.file("copy")));
    EXPECT_EQ(readFileOrEmpty(dir.file("copy")), big);

    writeFileOrDie(dir.file("new"), "new");
    writeFileOrDie(dir.file("old"), "old");
    EXPECT_TRUE(moveFileReplace(dir.file("new"), dir.file("old")));
    EXPECT_EQ(readFileOrEmpty(dir.file("old")), "new");
    EXPECT_FALSE(existsNoFollow(dir.file("new")));
    // The source went away with the first move, so a second one has nothing to move and must
    // report failure.
    EXPECT_FALSE(moveFileReplace(dir.file("new"), dir.file("old")));
}

TEST(FileSystem, ReplacingWriteKeepsOldFileOnFailure) {
    TempDir dir;
    const std::string target = dir.file("settings.ini");
    writeFileOrDie(target, "old");
    ::chmod(target.c_str(), 0640);
    EXPECT_TRUE(writeFileReplacing(target, "new content"));
    EXPECT_EQ(readFileOrEmpty(target), "new content");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The replacement is a new file renamed into place, so the old permissions survive only if
    // they are carried over to it.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file stays behind.
    Strings names;
    listDirectory(dir.path(), "", names, false);
    EXPECT_EQ(names, Strings{"settings.ini"});
    // A folder that does not exist: nothing written, reported.
    EXPECT_FALSE(writeFileReplacing(dir.file("missing/x.ini"), "x"));
    // A folder standing where the file should go cannot be replaced; its content survives.
    ::mkdir(dir.file("busy").c_str(), 0700);
    // The inner file keeps the folder from being empty and shows afterwards whether its content
    // was touched.
    writeFileOrDie(dir.file("busy/inner"), "keep");
    EXPECT_FALSE(writeFileReplacing(dir.file("busy"), "x"));
    EXPECT_EQ(readFileOrEmpty(dir.file("busy/inner")), "keep");
    // The vector has to be emptied first because listing appends. A temporary file left by the
    // failed attempts would show up as a further name.
    names.clear();
    listDirectory(dir.path(), "", names, false);
    EXPECT_EQ(names, (Strings{"busy/", "settings.ini"}));
}

// Replacing renames over the file, which its own mode does not stop: the writer itself leaves a
// file alone that the user may not write. Run as an ordinary user (a child that drops to
// "nobody") in a folder anyone may add files to, so only the file's own mode can say no.
TEST(FileSystem, ReplacingWriteLeavesAFileTheUserMayNotWrite) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const uid_t nobody = 65534;
    // Only the first matching permission class counts: with 0464 the owner may only read, although
    // the group, which the child is also in, may write. The last row is the reverse, where a
    // stranger may write through the bits for others.
    const struct {
        const char* name;
        mode_t mode;
        bool owned;  // by the user who saves
        bool replaced;
    } cases[] = {
        {"own, writable", 0644, true, true},
        {"own, read-only", 0444, true, false},
        {"own, write bit of the group only", 0464, true, false},
        {"another user's, readable by all", 0644, false, false},
        {"another user's, writable by all", 0666, false, true},
    };
    const bool asRoot = ::geteuid() == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three letters of the name plus the mode in decimal keep the files apart: "own, writable"
        // with 0644 gives "own420", and the stranger's file with the same mode gives "ano420".
        const std::string file = dir.file(std::string(c.name).substr(0, 3) + std::to_string(c.mode));
        writeFileOrDie(file, "old");
        if (asRoot) {
            ASSERT_EQ(::chown(file.c_str(), c.owned ? nobody : 0, c.owned ? nobody : 0), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (!asRoot && !c.owned) continue;  // no other user's file to make
        // The identity change cannot be undone by the process that makes it, so a child makes it
        // and the parent stays able to prepare the next row.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Status 3 keeps a failed switch apart from the writer's 0 and 1, and _exit
            // skips the exit handlers and buffered output inherited from the parent.
            if (asRoot && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) _exit(3);
            _exit(writeFileReplacing(file, "new") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an ordinary user";
        EXPECT_EQ(WEXITSTATUS(status), c.replaced ? 0 : 1);
        EXPECT_EQ(readFileOrEmpty(file), c.replaced ? "new" : "old");
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    // Nothing but the files themselves is left in the folder.
    Strings names;
    listDirectory(dir.path(), "", names, false);
    // The files made above begin with "own" or "ano", so a leading dot marks a leftover.
    for (const auto& n : names) EXPECT_NE(n[0], '.') << n;
}

// Small pieces are gathered in the writer's buffer and large ones go to the file as they are:
// the file holds every piece in the order written.
TEST(FileSystem, ReplacingWriteKeepsTheOrderOfSmallAndLargePieces) {
    TempDir dir;
    std::string big(100000, '\0'), mid(20000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    for (size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<char>(i * 3 + 1);
    // Small and large pieces alternate, so text still gathered in the buffer must reach the file
    // before the next large piece does.
    const std::vector<std::string> pieces = {"head", big, "between", std::string(16383, 'a'), mid, "tail"};
    const std::string target = dir.file("pieces.bin");
    // The callback's result hands the stream's state back, so a failed write inside it is not
    // taken for a finished file.
    ASSERT_TRUE(writeFileReplacing(target, [&](std::ostream& out) {
        for (const std::string& p : pieces) out.write(p.data(), static_cast<std::streamsize>(p.size()));
        return static_cast<bool>(out);
    }));
    std::string expect;
    for (const std::string& p : pieces) expect += p;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary strings of 136398
    // bytes.
    EXPECT_TRUE(readFileOrEmpty(target) == expect);
}

TEST(FileSystem, FormatCurrentTimeUsesClockAndClassicNames) {
    FakeClock clock;
    // This is 14 November 2023, 22:13:20 UTC, far enough from either end of the month for the year
    // and month checks to hold in any time zone.
    clock.setWallSeconds(1700000000);
    std::string stamp = formatCurrentTime("%Y-%m-%d_%H-%M-%S");
    EXPECT_EQ(stamp.size(), 19u);
    const std::string shape = "dddd-dd-dd_dd-dd-dd";  // as date +%Y-%m-%d_%H-%M-%S
    for (size_t i = 0; i < shape.size() && i < stamp.size(); ++i) {
        if (shape[i] == 'd')
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
        else
            EXPECT_EQ(stamp[i], shape[i]) << stamp;
    }
    // The stamp follows the program clock, not the system time.
    EXPECT_EQ(formatCurrentTime("%Y"), "2023");
    // 200 days after the epoch is 20 July 1970, so no zone offset can move the year to 1969.
    clock.setWallSeconds(0 + 86400 * 200);
    EXPECT_EQ(formatCurrentTime("%Y"), "1970");
    // Month names come out in English (classic locale).
    clock.setWallSeconds(1700000000);
    EXPECT_EQ(formatCurrentTime("%b"), "Nov");
}

TEST(FileSystem, CreateSharedDirectoryIsPrivate) {
    TempDir dir;
    const std::string p = dir.file("com.dravenholt.kvq");
    // With the umask cleared, mkdir applies its mode unreduced, so 0700 has to come from the
    // function itself.
    mode_t old = ::umask(0);
    EXPECT_TRUE(createSharedDirectory(p));
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(p.c_str(), 0750);
    // An existing folder that others can enter is refused, and its mode is left at 0750 rather
    // than tightened.
    EXPECT_FALSE(createSharedDirectory(p));
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_FALSE(createSharedDirectory(dir.file("missing/parent")));
}

TEST(FileSystem, CreateDirectoryTreeMakesEveryLevel) {
    TempDir dir;
    // Doubled and trailing slashes must not stop the walk or add levels.
    createDirectoryTree((dir.path() + "/a/b//c/").c_str());
    EXPECT_TRUE(isDir(dir.file("a/b/c")));
}

// Builds "work" with a file, a subfolder and a link to "outside", which lies beside it. A deletion
// that followed the link would destroy "precious", so that file's content is the witness.
class Deletion : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(dir.file("work").c_str(), 0700);
        ::mkdir(dir.file("work/sub").c_str(), 0700);
        writeFileOrDie(dir.file("work/a.gcode"), "g");
        writeFileOrDie(dir.file("work/sub/b"), "b");
        ::mkdir(dir.file("outside").c_str(), 0700);
        writeFileOrDie(dir.file("outside/precious"), "keep");
        ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("work/link").c_str()), 0);
    }
    void expectEmptiedWork() {
        EXPECT_TRUE(isDir(dir.file("work")));
        Strings names;
        listDirectory(dir.file("work"), "", names, false);
        EXPECT_EQ(names, Strings{});
        EXPECT_EQ(readFileOrEmpty(dir.file("outside/precious")), "keep");
    }
    TempDir dir;
};

TEST_F(Deletion, ContentsOnlyKeepsFolderAndLinkTargets) {
    // True deletes only what is inside the folder; false, used further down, removes the folder as
    // well.
    EXPECT_TRUE(deleteWithShell(dir.file("work"), true));
    expectEmptiedWork();
}

TEST_F(Deletion, TrailingSeparatorWorksTheSame) {
    EXPECT_TRUE(deleteWithShell(dir.file("work") + "/", true));
    expectEmptiedWork();
}

TEST_F(Deletion, WholeTreeAndLinkAsLink) {
    EXPECT_TRUE(deleteWithShell(dir.file("work/link"), false));
    EXPECT_FALSE(existsNoFollow(dir.file("work/link")));
    EXPECT_EQ(readFileOrEmpty(dir.file("outside/precious")), "keep");
    EXPECT_TRUE(deleteWithShell(dir.file("work"), false));
    EXPECT_FALSE(existsNoFollow(dir.file("work")));
    EXPECT_FALSE(deleteWithShell(dir.file("work"), true));  // missing now
}

TEST_F(Deletion, RefusesEmptyRootAndRelativeTexts) {
    LogCapture log;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // From inside the temporary folder, "work" and "./work" name something that exists, so a false
    // result means refusal and not merely a missing path.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    for (const char* bad : {"", "/", "//", "work", "./work", "work/sub"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(deleteWithShell(bad, true));
        EXPECT_FALSE(deleteWithShell(bad, false));
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_TRUE(isDir(dir.file("work/sub")));
    EXPECT_TRUE(existsNoFollow(dir.file("work/a.gcode")));
    EXPECT_TRUE(log.contains("Refusing to delete"));
}

}  // namespace

// Opening a FIFO for reading normally blocks until a writer appears, and reading /dev/zero never
// reaches an end, so the check has to come before any ordinary open or read.
TEST(FileSystem, OnlyRegularFilesAreOpenedAndNothingElseIsWaitedFor) {
    TempDir dir;
    const std::string fifo = dir.file("pipe"), socket = dir.file("socket"), file = dir.file("file");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int listening = boundUnixSocket(socket, 1);
    ASSERT_GE(listening, 0);
    writeFileOrDie(file, "bytes");
    // Before, opening the FIFO waited for a writer for ever.
    for (const std::string& special : {fifo, socket, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(special);
        EXPECT_TRUE(platform::isSpecialFile(special));
        // Cleared so that EINVAL must come from this call and not from an earlier one.
        errno = 0;
        EXPECT_EQ(platform::openRegularFile(special), -1);
        EXPECT_EQ(errno, EINVAL);
        std::string out;
        EXPECT_FALSE(readFileToString(special, out));
    }
    EXPECT_FALSE(platform::isSpecialFile(dir.path()));
    EXPECT_FALSE(platform::isSpecialFile(file));
    // A missing path is not special, so it can still be reported as an ordinary missing file.
    EXPECT_FALSE(platform::isSpecialFile(dir.file("missing")));
    const int fd = platform::openRegularFile(file);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // reads block as usual
    ::close(fd);
    std::string out;
    EXPECT_TRUE(readFileToString(file, out));
    EXPECT_EQ(out, "bytes");
    ::close(listening);
}
