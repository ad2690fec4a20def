/*
 * Runs argument lists through the command line parser and compares the resulting fields, then
 * turns parsed results into hand-over text and reads that back. The second half shows that the
 * import hint and document path survive the trip, along with the outcome of checking the file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>

#include "app/command_line.h"
#include "app/instance_handover.h"

// The last plain argument becomes the document, even an empty one: "a.kvq" followed by "" leaves
// no document. -d does not take a value that starts with a dash, so "-d -l" sets no folder and
// still turns logging on. When -i is given twice, the later value stays.
TEST(CommandLine, Table) {
    struct Row {
        std::vector<std::string> args;
        std::string document, resources, hint;
        bool log, autotest;
    } rows[] = {
        {{"a.kvq", "b.kvq"}, "b.kvq", "", "", false, false},
        {{"x.kvq", "-d"}, "x.kvq", "", "", false, false},
        {{"-d", "-l"}, "", "", "", true, false},
        {{"-log"}, "", "", "", true, false},
        {{"-x", "drawing.kvq"}, "drawing.kvq", "", "", false, false},
        {{"-D", "AUTOTEST"}, "", "", "", false, true},
        {{"-D", "other", "f.kvq"}, "f.kvq", "", "", false, false},
        {{"a.kvq", ""}, "", "", "", false, false},
        {{"-", "a.kvq"}, "a.kvq", "", "", false, false},
        {{"-d", "/res", "-i", "cookiecutter", "drawing.plenara"}, "drawing.plenara", "/res", "cookiecutter", false, false},
        {{"-i", "one", "-i", "two"}, "", "", "two", false, false},
    };
    for (const auto& r : rows) {
        CommandLine cl = parseCommandLine(r.args);
        std::string joined;
        for (const auto& a : r.args) joined += "[" + a + "]";
        EXPECT_EQ(cl.documentPath, r.document) << joined;
        EXPECT_EQ(cl.resourceFolder, r.resources) << joined;
        EXPECT_EQ(cl.importHint, r.hint) << joined;
        EXPECT_EQ(cl.logToFile, r.log) << joined;
        EXPECT_EQ(cl.autotest, r.autotest) << joined;
    }
    // The hint and the path, with the file the path names here: none, so the reason it cannot be
    // opened goes along (the running copy words it), and nothing without a path.
    for (const auto& [args, hint, document] : std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
             {{"-i", "cookiecutter", "drawing.plenara"}, "cookiecutter", "drawing.plenara"},
             {{"drawing.plenara"}, "", "drawing.plenara"},
             {{}, "", ""}}) {
        const std::optional<HandOverFields> handed = readHandOverText(parseCommandLine(args).handOverText());
        ASSERT_TRUE(handed) << document;
        EXPECT_EQ(handed->hint, hint);
        EXPECT_EQ(handed->documentPath, document);
        EXPECT_EQ(handed->checked, !document.empty());
        // Relies on there being no drawing.plenara in the working directory. ENOENT is 2 on Linux,
        // so the expected id is "errno:2".
        EXPECT_EQ(handed->fileId, document.empty() ? std::string() : "errno:" + std::to_string(ENOENT));
    }
    // Without a hint or a path the text is still one bar, not empty; the last row above shows that
    // it reads back.
    EXPECT_EQ(parseCommandLine({}).handOverText(), "|");
}
