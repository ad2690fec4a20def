#include <gtest/gtest.h>

#include "app/command_line.h"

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
    EXPECT_EQ(parseCommandLine({"-i", "cookiecutter", "drawing.plenara"}).handOverText(), "cookiecutter|drawing.plenara");
    EXPECT_EQ(parseCommandLine({"drawing.plenara"}).handOverText(), "|drawing.plenara");
    EXPECT_EQ(parseCommandLine({}).handOverText(), "|");
}
