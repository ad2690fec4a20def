/*
 * Checks the code that meets the operating system: folder lookup, temporary files, message boxes
 * and the system's name. Folder and file tests create a TempXdg first and take their expected
 * paths from it, changing environment variables only afterwards. Message box tests go through a
 * replaceable provider, either scripted or writing to stderr, so no test waits for a click. The
 * system name tests feed fixed strings to the parsers and then compare the live values with the
 * same parsers.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "log_capture.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/os_description.h"
#include "platform/temp_files.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"

namespace {

// The fonts and documents folders end in a slash and the others do not, so callers must join names
// accordingly.
TEST(KnownFolders, FollowXdgVariables) {
    TempXdg xdg;
    EXPECT_EQ(appDataFolder(true), xdg.dataHome());
    EXPECT_EQ(appDataFolder(false), xdg.configHome());
    EXPECT_EQ(commonAppDataFolder(), xdg.stateHome());
    EXPECT_EQ(cacheFolder(), xdg.cacheHome());
    EXPECT_EQ(runtimeFolder(), xdg.runtimeDir());
    EXPECT_EQ(fontsFolder(), xdg.dataHome() + "/fonts/");
    EXPECT_EQ(systemFontsFolder(), fontsFolder());
    EXPECT_EQ(documentsFolder(), xdg.home() + "/Documents/");
    EXPECT_EQ(homeFolder(), xdg.home());

    setenv("XDG_DATA_HOME", (xdg.dataHome() + "/").c_str(), 1);
    EXPECT_EQ(appDataFolder(true), xdg.dataHome());  // no trailing separator
}

TEST(KnownFolders, FallBackUnderHomeWhenUnsetOrRelative) {
    TempXdg xdg;
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(appDataFolder(true), xdg.home() + "/.local/share");
    EXPECT_EQ(appDataFolder(false), xdg.home() + "/.config");
    EXPECT_EQ(commonAppDataFolder(), xdg.home() + "/.local/state");
    EXPECT_EQ(cacheFolder(), xdg.home() + "/.cache");

    unsetenv("HOME");
    // With HOME unset as well, the home folder comes from the user's password database entry.
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    std::string home = pw->pw_dir;
    EXPECT_EQ(homeFolder(), home);
    // A home of "/" must not lead to "//.local/share", so it counts as an empty prefix.
    EXPECT_EQ(appDataFolder(true), (home == "/" ? "" : home) + "/.local/share");
}

TEST(KnownFolders, DocumentsFromUserDirs) {
    TempXdg xdg;
    struct Row {
        std::string line, want;
    };
    // $HOME is expanded, UTF-8 bytes are kept, and the result ends in a single slash whether or
    // not the file has one. Comments and other keys are passed over. A relative path, or a key
    // that merely starts with the right name, falls back to Documents under the home folder.
    const Row rows[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente \xc3\xa4\"", xdg.home() + "/Dokumente \xc3\xa4/"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/srv/docs/"},
        {"XDG_DOCUMENTS_DIR=\"relative\"", xdg.home() + "/Documents/"},
        {"XDG_DOCUMENTS_DIRX=\"/wrong\"", xdg.home() + "/Documents/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // The file is rewritten for each row within one process, so a result cached from an
        // earlier row would fail here.
        writeFileOrDie(xdg.configHome() + "/user-dirs.dirs", r.line + "\n");
        EXPECT_EQ(documentsFolder(), r.want);
    }
}

TEST(TemporaryFiles, InMemoryAndOnDisk) {
    TempXdg xdg;
    auto mem = platform::TemporaryFile::inMemory("slice");
    ASSERT_NE(mem, nullptr);
    // Writes append, and readAll() returns the content from the start, not from the current write
    // position.
    EXPECT_TRUE(mem->write("hello "));
    EXPECT_TRUE(mem->write("world"));
    EXPECT_EQ(mem->readAll(), "hello world");
    // The path is read back only when the object reports a real in-memory file. The object is
    // still open, so its writes must already be visible to another reader.
    if (mem->inMemoryFile()) {
        std::ifstream in(mem->path());
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), "hello world");
    }

    std::string kept;
    {
        auto disk = platform::TemporaryFile::onDisk(".gcode");
        ASSERT_NE(disk, nullptr);
        const std::string& p = disk->path();
        // rfind() with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(p.rfind(xdg.cacheHome() + "/korvanelle3d/", 0), 0u) << p;
        EXPECT_EQ(p.substr(p.size() - 6), ".gcode");
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // Only the owner may read or write the file, and only the owner may list or enter its
        // folder.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((xdg.cacheHome() + "/korvanelle3d").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        disk->write("G1 X0");
        EXPECT_EQ(readFileOrEmpty(p), "G1 X0");
        // The path is copied because it is needed after the object has gone.
        kept = p;
    }
    EXPECT_NE(::access(kept.c_str(), F_OK), 0);  // removed with its object

    auto keep = platform::TemporaryFile::onDisk();
    ASSERT_NE(keep, nullptr);
    // keep() turns off the removal that was just checked, so the file must outlive reset().
    keep->keep();
    kept = keep->path();
    keep.reset();
    EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
    // A suffix that would lead out of the folder gives null instead of a file.
    EXPECT_EQ(platform::TemporaryFile::onDisk("/../x"), nullptr);
}

TEST(MessageBoxes, ScriptedProviderAnswersAndRecords) {
    ScriptedMessageBoxes boxes;
    // The answer is scripted before the box is requested. It is a button's id, here that of No,
    // not a position in the list.
    boxes.expectBox(2);
    platform::MessageBoxRequest req;
    req.icon = platform::MessageBoxIcon::Warning;
    req.title = "Korvanelle 3D";
    req.message = "Save changes?";
    req.buttons = {{1, "Yes", true, false}, {2, "No", false, true}};
    EXPECT_EQ(platform::showMessageBox(req), 2);
    auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);
    EXPECT_EQ(shown[0].title, "Korvanelle 3D");
    EXPECT_EQ(shown[0].message, "Save changes?");
    EXPECT_EQ(shown[0].buttons.size(), 2u);
}

// A command-line tool's boxes: written to stderr and answered at once with the escape button.
TEST(MessageBoxes, ConsoleBoxesSayWhyAndAnswerWithTheCancel) {
    platform::MessageBoxRequest req;
    req.title = "Load image error";
    req.message = "Unsupported image format";
    // The last flag marks the escape button. Cancel carries it, so the answer is its id 9,
    // although it is neither the first nor the last button.
    req.buttons = {{7, "Replace", true, false}, {9, "Cancel", false, true}, {4, "Help", false, false}};
    testing::internal::CaptureStderr();
    platform::useConsoleMessageBoxes("sometool");
    const int answer = platform::showMessageBox(req);
    // Without buttons there is no id to return, so the answer is -1, but the text is still
    // written.
    req.buttons.clear();
    const int none = platform::showMessageBox(req);
    // No object in this test undoes useConsoleMessageBoxes() on leaving scope, so the provider is
    // reset by hand.
    platform::setMessageBoxProvider(nullptr);
    EXPECT_EQ(answer, 9);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sometool: Load image error: Unsupported image format\nsometool: Load image error: Unsupported image format\n");
}

TEST(MessageBoxes, UnexpectedBoxFailsTheTest) {
    // The macro passes only if the block yields exactly one non-fatal failure containing the text.
    // The inner EXPECT_EQ must therefore hold: an answer other than -1 would add a second failure.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedMessageBoxes boxes;
            platform::MessageBoxRequest req;
            req.title = "Oops";
            EXPECT_EQ(platform::showMessageBox(req), -1);
        },
        "unexpected message box \"Oops\"");
    // The reverse case: a scripted answer that no box used is reported when boxes goes out of
    // scope.
    EXPECT_NONFATAL_FAILURE({ ScriptedMessageBoxes boxes; boxes.expectBox(1); }, "never shown");
}

}  // namespace

namespace {

TEST(OsDescription, ReleaseAndMachineTables) {
    struct Row {
        const char *in, *want;
    };
    const Row releases[] = {
        {"6.1.0-18-amd64", "Linux 6.1.0"}, {"5.15.153.1-microsoft-standard-WSL2", "Linux 5.15.153"},
        {"6.8", "Linux 6.8.0"},            {"4", "Linux 4.0.0"},
        {"", ""},                          {"custom", ""},
    };
    for (const auto& r : releases) EXPECT_EQ(platform::osInfoFromRelease(r.in), r.want) << r.in;
    // Unknown machines give an empty string. "i786" is among them, so the i386 and i686 entries do
    // not stand for a general pattern.
    const Row machines[] = {{"x86_64", "x64"}, {"aarch64", "ARM64"}, {"i686", "x86"}, {"i386", "x86"},
                            {"armv7l", "ARM"}, {"riscv64", ""},      {"ppc64le", ""}, {"i786", ""}};
    for (const auto& r : machines) EXPECT_EQ(platform::osArchFromMachine(r.in), r.want) << r.in;

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Comparing against the parsers rather than fixed text lets this hold on machines the tables
    // do not know.
    EXPECT_EQ(platform::osInfoText(), platform::osInfoFromRelease(u.release));
    EXPECT_EQ(platform::osArchText(), platform::osArchFromMachine(u.machine));
}

}  // namespace
