/*
 * Tests the native file dialog functions from filter parsing to the returned paths. For the zenity
 * back end, a test stores the wanted output and exit status in environment variables with
 * answer(), calls a dialog function that runs the fake program, and then checks the result or
 * reads the logged arguments back with argv(). Those variables, PATH and the owner window are
 * process-wide, so the fixture sets them up afresh for each test. One test swaps in a scripted
 * chooser instead, and the last runs the gallery tool as a child process.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ovu/widgets/file_dialog.h"
#include "ovu/widgets/scripted_file_chooser.h"
#include "run_process.h"
#include "temp_xdg.h"

using namespace ovu;

namespace {

// Semicolons separate groups and commas separate the extensions within one. This makes seven
// groups, the first of which joins the eight extensions of the others.
const char* kOpenFilter = "kvq,plenara,plenara3,obj,stl,png,jpg,svg;kvq;plenara,plenara3;obj;stl;png,jpg;svg";

// Names are matched to groups by position, and a group whose name is missing or empty is called by
// its pattern text. "*.*" is added at the end unless the list is null or empty. With "kvq;obj" and
// the single name "One", the first group is "One" and the second "*.obj".
TEST(FileFilters, ParserRows) {
    struct Case {
        const char *list, *names;
        std::vector<std::pair<std::string, std::string>> expected;  // name, pattern text
    } cases[] = {
        {nullptr, nullptr, {}},
        {"", "Ignored", {}},
        {"kvq", nullptr, {{"*.kvq", "*.kvq"}, {"*.*", "*.*"}}},
        {"png,jpg", "Pictures", {{"Pictures", "*.png;*.jpg"}, {"*.*", "*.*"}}},
        {"kvq;obj;stl", "Korvanelle;;", {{"Korvanelle", "*.kvq"}, {"*.obj", "*.obj"}, {"*.stl", "*.stl"}, {"*.*", "*.*"}}},
        {"kvq;obj", "One", {{"One", "*.kvq"}, {"*.obj", "*.obj"}, {"*.*", "*.*"}}},
        {"kvq;;stl", nullptr, {{"*.kvq", "*.kvq"}, {"*.", "*."}, {"*.stl", "*.stl"}, {"*.*", "*.*"}}},
    };
    for (const auto& c : cases) {
        std::vector<FileFilter> f;
        std::string error;
        ASSERT_TRUE(parseFileFilters(c.list, c.names, f, error)) << (c.list ? c.list : "null");
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& e : f) got.emplace_back(e.name, e.patternText);
        EXPECT_EQ(got, c.expected) << (c.list ? c.list : "null");
    }
    // A group's pattern text is cut at 255 bytes; an extension beyond 253 bytes is refused.
    std::string many;
    // Sixty patterns of five bytes ("*.abc") with 59 semicolons between them would take 359 bytes,
    // well past the limit of 255.
    for (int i = 0; i < 60; ++i) many += i ? ",abc" : "abc";
    std::vector<FileFilter> f;
    std::string error;
    ASSERT_TRUE(parseFileFilters(many.c_str(), nullptr, f, error));
    EXPECT_EQ(f[0].patternText.size(), 255u);
    // "*." and 253 bytes of extension just fill the 255, so 254 is the shortest length that is
    // refused.
    EXPECT_FALSE(parseFileFilters(std::string(254, 'x').c_str(), nullptr, f, error));
    EXPECT_EQ(error, "Error parsing filters.");
}

TEST(FileFilters, SpareTextHelpers) {
    char b[4];
    // The result tells whether the text was cut: four bytes hold three characters and the
    // terminator, so "abc" fits and "abcd" loses its last letter.
    EXPECT_FALSE(nfdCopyText(b, "abc", sizeof b));
    EXPECT_STREQ(b, "abc");
    EXPECT_TRUE(nfdCopyText(b, "abcd", sizeof b));
    EXPECT_STREQ(b, "abc");
    // A leading byte order mark is not counted, and a byte outside ASCII gives -1. The literal is
    // split because a, b and c are hex digits and would otherwise be read as part of the \xBF
    // escape.
    EXPECT_EQ(nfdAsciiLength("\xEF\xBB\xBF" "abc"), 3);
    EXPECT_EQ(nfdAsciiLength("ab\xC3\xA9"), -1);
}

// The zenity back end with the committed fake zenity first on PATH (it logs its arguments
// after the program name).
class Zenity : public ::testing::Test {
protected:
    // The fake's folder goes in front of the old PATH so that it is found before an installed
    // zenity. The answer variables and the owner window are cleared because a former test may have
    // left them set, and an owner would add an --attach argument.
    void SetUp() override {
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (std::string(KVQ_SOURCE_DIR "/tests/widgets/fake-zenity:") + oldPath_).c_str(), 1);
        setenv("FAKE_ZENITY_LOG", log().c_str(), 1);
        unsetenv("FAKE_ZENITY_OUT");
        unsetenv("FAKE_ZENITY_STATUS");
        nfdSetOwnerWindow(nullptr);
    }
    // Puts PATH back even after the test that replaces it with the temporary folder alone.
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        unsetenv("FAKE_ZENITY_LOG");
    }
    std::string log() const { return dir_.file("argv.txt"); }
    // Gives one entry per line of the log. The tests compare it with the arguments of the latest
    // dialog, so the log must hold a single run.
    std::vector<std::string> argv() const {
        std::ifstream in(log());
        std::vector<std::string> a;
        for (std::string l; std::getline(in, l);) a.push_back(l);
        return a;
    }
    // The answer stays in the environment for later dialogs until the next call replaces it, which
    // is how one cancel serves the whole of ArgumentVectors.
    void answer(const std::string& out, int status) {
        setenv("FAKE_ZENITY_OUT", out.c_str(), 1);
        setenv("FAKE_ZENITY_STATUS", std::to_string(status).c_str(), 1);
    }
    // Creates the file as well as naming it, since the open dialog refuses an answer that does not
    // exist.
    std::string file(const char* name) {
        const std::string p = dir_.file(name);
        std::ofstream(p) << "x";
        return p;
    }

    TempDir dir_;
    std::string oldPath_;
};

TEST_F(Zenity, ArgumentVectors) {
    char* path = nullptr;
    answer("", 1);
    // The window handle carries a plain id, which must come out in decimal as --attach=4194305.
    nfdSetOwnerWindow(reinterpret_cast<void*>(uintptr_t{4194305}));
    EXPECT_EQ(nfdSaveFileDialog("kvq;obj;stl", dir_.path().c_str(), &path, "Save as",
                                "Korvanelle design;OBJ mesh;STL mesh"),
              NFD_CANCEL);
    // The start folder ends in "/" so that it is taken as a folder and not as a file name to
    // propose. Letters become bracket pairs because the patterns are case-sensitive: "kvq" turns
    // into [kK][vV][qQ].
    EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                "--title=Save as", "--filename=" + dir_.path() + "/",
                                                "--file-filter=Korvanelle design | *.[kK][vV][qQ]",
                                                "--file-filter=OBJ mesh | *.[oO][bB][jJ]",
                                                "--file-filter=STL mesh | *.[sS][tT][lL]", "--file-filter=*.* | *",
                                                "--modal", "--attach=4194305"}));
    // The owner outlasts the call, so it is cleared by hand; the later vectors have --modal but no
    // --attach.
    nfdSetOwnerWindow(nullptr);
    EXPECT_EQ(nfdSaveFileDialog("gcode", nullptr, &path, nullptr, "G-Code File (*.gcode)"), NFD_CANCEL);
    // A dialog without a title gets its kind's, never zenity's own name.
    EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save as",
                                                "--file-filter=G-Code File (*.gcode) | *.[gG][cC][oO][dD][eE]",
                                                "--file-filter=*.* | *", "--modal"}));
    nfdPathSet set;
    EXPECT_EQ(nfdOpenFilesDialog(kOpenFilter, nullptr, &set, nullptr, nullptr), NFD_CANCEL);
    const auto a = argv();
    ASSERT_EQ(a.size(), 13u);  // selection, multiple, separator, title, 7 groups, *.*, modal
    EXPECT_EQ(a[1], "--multiple");
    EXPECT_EQ(a[3], "--title=Open");
    // The label joins the patterns with semicolons, the pattern part with spaces. A digit has no
    // case, so the 3 of plenara3 stays bare.
    EXPECT_EQ(a[4], "--file-filter=*.kvq;*.plenara;*.plenara3;*.obj;*.stl;*.png;*.jpg;*.svg | *.[kK][vV][qQ] "
                    "*.[pP][lL][eE][nN][aA][rR][aA] *.[pP][lL][eE][nN][aA][rR][aA]3 *.[oO][bB][jJ] *.[sS][tT][lL] "
                    "*.[pP][nN][gG] *.[jJ][pP][gG] *.[sS][vV][gG]");
    // Four options come first, so index 4 is the joined group, 5 is kvq and 6 the plenara pair.
    EXPECT_EQ(a[6], "--file-filter=*.plenara;*.plenara3 | *.[pP][lL][eE][nN][aA][rR][aA] "
                    "*.[pP][lL][eE][nN][aA][rR][aA]3");
    // A missing start folder drops folder and title (the kind's title stands in); a title
    // starting with "-" stays one argument.
    EXPECT_EQ(nfdOpenFileDialog(nullptr, "/no/such/folder", &path, "Pick", nullptr), NFD_CANCEL);
    // With a null filter list there is no --file-filter at all, not even the "*.*" entry.
    EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--title=Open", "--modal"}));
    EXPECT_EQ(nfdPickFolderDialog("/no/such/folder", &path, "Pick"), NFD_CANCEL);
    EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Choose a folder",
                                                "--modal"}));
    EXPECT_EQ(nfdPickFolderDialog(nullptr, &path, "--help"), NFD_CANCEL);
    EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--directory", "--title=--help",
                                                "--modal"}));
}

// Exit status 0 means a choice, 1 a cancel, and another status such as 5 an error with its own
// message. A returned path belongs to the caller, who releases it with nfdFree.
TEST_F(Zenity, ExitStatusesAndAnswers) {
    const std::string a = file("a.kvq");
    char* path = reinterpret_cast<char*>(uintptr_t{1});  // untouched unless chosen
    answer(a + "\n", 0);
    ASSERT_EQ(nfdOpenFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_OKAY);
    EXPECT_EQ(std::string(path), a);
    nfdFree(path);

    // Cleared after the free, so that the null checks below show that cancel and error leave the
    // path alone.
    path = nullptr;
    answer("", 1);
    EXPECT_EQ(nfdOpenFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_CANCEL);
    EXPECT_EQ(path, nullptr);

    answer("", 5);
    EXPECT_EQ(nfdOpenFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_ERROR);
    EXPECT_STREQ(nfdGetError(), "File dialog box show failed.");
    EXPECT_EQ(path, nullptr);

    // Relative, missing and empty answers are refused.
    for (const std::string& bad : {std::string("a.kvq\n"), dir_.file("gone.kvq") + "\n", std::string("\n")}) {
        // The status is 0 in all three cases, so the refusal comes from the answer's text or from
        // the missing file.
        answer(bad, 0);
        EXPECT_EQ(nfdOpenFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_ERROR) << bad;
        EXPECT_STREQ(nfdGetError(), "Could not get file path for selected.");
    }
    // A save answer need not exist yet.
    answer(dir_.file("new.kvq") + "\n", 0);
    ASSERT_EQ(nfdSaveFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_OKAY);
    EXPECT_EQ(std::string(path), dir_.file("new.kvq"));
    nfdFree(path);
}

// zenity ends its one answer with a line end; a name holds line ends of its own, anywhere.
TEST_F(Zenity, ANameWithLineEndsIsOnePath) {
    for (const char* leaf : {"doc\nname.kvq", "doc\n", "\nx.kvq", "two\n\nends.kvq", "cr\r"}) {
        const std::string name = dir_.file(leaf);
        SCOPED_TRACE(name);
        char* path = nullptr;
        // Just the one added line end may be taken off: "doc\n" is sent as "doc\n\n" and must come
        // back as "doc\n", and the carriage return of "cr\r" must survive.
        answer(name + "\n", 0);
        ASSERT_EQ(nfdSaveFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_OKAY);
        EXPECT_EQ(std::string(path), name);
        nfdFree(path);
        // The save above ran while the file did not exist yet; the open dialog needs it on disk.
        const std::string existing = file(leaf);
        answer(existing + "\n", 0);
        ASSERT_EQ(nfdOpenFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_OKAY);
        EXPECT_EQ(std::string(path), existing);
        nfdFree(path);
    }
}

TEST_F(Zenity, ThreeFilesMakeOnePathSet) {
    const std::string a = file("a.stl"), b = file("b b.obj"), c = file("c.kvq");
    // The backslashes are doubled, so the variable holds the characters \037 and \n as text and
    // not the control bytes.
    answer(a + "\\037" + b + "\\037" + c + "\\n", 0);
    nfdPathSet set;
    ASSERT_EQ(nfdOpenFilesDialog("stl;obj;kvq", nullptr, &set, nullptr, nullptr), NFD_OKAY);
    ASSERT_EQ(nfdPathSetCount(&set), 3u);
    // The paths lie one after another in a single buffer, each with its terminator. If a had 20
    // bytes and b 22, the offsets would be 0, 21 and 44.
    EXPECT_EQ(set.offsets[0], 0u);
    EXPECT_EQ(set.offsets[1], a.size() + 1);
    EXPECT_EQ(set.offsets[2], a.size() + b.size() + 2);
    EXPECT_STREQ(nfdPathSetPath(&set, 1), b.c_str());
    EXPECT_STREQ(nfdPathSetPath(&set, 2), c.c_str());
    // An index equal to the count is past the end and gives null.
    EXPECT_EQ(nfdPathSetPath(&set, 3), nullptr);
    nfdPathSetFree(&set);
    EXPECT_EQ(set.pathCount, 0u);
}

TEST_F(Zenity, MissingZenityCannotCreateTheDialog) {
    // With the temporary folder as the whole PATH neither the fake nor a real zenity can be found.
    // That failure has its own message, distinct from the one for a bad exit status.
    setenv("PATH", dir_.path().c_str(), 1);
    char* path = nullptr;
    EXPECT_EQ(nfdOpenFileDialog("kvq", nullptr, &path, nullptr, nullptr), NFD_ERROR);
    EXPECT_STREQ(nfdGetError(), "Could not create dialog.");
}

TEST(ScriptedChooser, RecordsTheRequest) {
    ScriptedFileChooser chooser;
    // The back end is a process-wide setting that points at this local object, so it is reset
    // before the function ends.
    setFileDialogBackend(&chooser);
    TempDir dir;
    const std::string f = dir.file("m.obj");
    std::ofstream(f) << "x";
    chooser.answer({f});
    nfdSetOwnerWindow(reinterpret_cast<void*>(uintptr_t{77}));
    char* path = nullptr;
    EXPECT_EQ(nfdOpenFileDialog("obj;stl", dir.path().c_str(), &path, "Import", "Meshes"), NFD_OKAY);
    EXPECT_EQ(std::string(path), f);
    nfdFree(path);
    ASSERT_EQ(chooser.requests.size(), 1u);
    const auto& r = chooser.requests[0];
    EXPECT_EQ(r.title, "Import");
    EXPECT_EQ(r.startFolder, dir.path());
    EXPECT_EQ(r.owner, 77u);
    // Two groups and the added "*.*" make three; the single name goes to the first.
    ASSERT_EQ(r.filters.size(), 3u);
    EXPECT_EQ(r.filters[0].name, "Meshes");
    EXPECT_EQ(nfdOpenFileDialog("obj", nullptr, &path, nullptr, nullptr), NFD_CANCEL);  // queue empty
    setFileDialogBackend(nullptr);
    nfdSetOwnerWindow(nullptr);
}

}  // namespace

namespace {

// The gallery's by-hand mode runs the open dialog with the design screen's filters.
TEST_F(Zenity, GalleryFileDialogModePrintsResultAndPaths) {
    const std::string a = file("a.kvq"), b = file("b.stl");
    answer(a + "\\037" + b + "\\n", 0);
    // The child inherits the environment, so it meets the same fake zenity and the same answer as
    // a direct call would.
    const ProcessResult r = runProcess({KVQ_BINARY_DIR "/tools/ovu-gallery", "--file-dialog", "open"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "result 1\n" + a + "\n" + b + "\n");
    answer("", 1);
    EXPECT_EQ(runProcess({KVQ_BINARY_DIR "/tools/ovu-gallery", "--file-dialog", "save"}).out, "result 2\n");
}

}  // namespace
