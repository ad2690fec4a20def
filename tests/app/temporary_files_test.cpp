/*
 * Exercises the emptying of registered temporary folders and the mapping from file names to
 * document kinds. The folder tests build real trees under a temporary directory, register them
 * with add, call removeAll and then list the disk, so both the remover's own list and its effect
 * on files are checked. The kind tests are plain table lookups that touch no files.
 */
#include "app/core/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/core/file_system.h"
#include "temp_xdg.h"

namespace {

TEST(TemporaryFileRemover, KeepsOneEntryPerExactText) {
    TemporaryFileRemover r;
    r.add("/data/temp gcode files");
    r.add("/data/temp gcode files");
    r.add("\\data\\autosaves");
    // Differs from the line before only in its slashes and still counts as a separate entry: four
    // calls leave three texts.
    r.add("/data/autosaves");
    EXPECT_EQ(r.folders(), (std::vector<std::string>{"/data/temp gcode files", "\\data\\autosaves", "/data/autosaves"}));
    EXPECT_EQ(TemporaryFileRemover::instance(), TemporaryFileRemover::instance());
}

TEST(TemporaryFileRemover, RemoveAllEmptiesFoldersAndKeepsThem) {
    TempDir dir;
    TemporaryFileRemover r;
    for (const char* f : {"gcode", "autosaves"}) {
        ::mkdir(dir.file(f).c_str(), 0700);
        ::mkdir((dir.file(f) + "/sub").c_str(), 0700);
        writeFileOrDie(dir.file(f) + "/sub/x", "x");
        writeFileOrDie(dir.file(f) + "/y", "y");
    }
    r.add(dir.file("gcode"));
    // The trailing slash must not stop this folder from being emptied like the other.
    r.add(dir.file("autosaves") + "/");
    // Never created: removeAll has to get past it, and it still counts among the three folders
    // kept.
    r.add(dir.file("missing"));
    r.removeAll();
    for (const char* f : {"gcode", "autosaves"}) {
        std::vector<std::string> names;
        listDirectory(dir.file(f), "", names, false);
        EXPECT_TRUE(names.empty()) << f;
        struct stat st;
        EXPECT_EQ(::stat(dir.file(f).c_str(), &st), 0) << f;
    }
    EXPECT_EQ(r.folders().size(), 3u);
}

// Files another program still reads stay, named by any text for the same file; the rest of the
// folder goes, sub-folders and all.
TEST(TemporaryFileRemover, RemoveAllLeavesKeptFiles) {
    TempDir dir;
    TemporaryFileRemover r;
    const std::string gcode = dir.file("gcode");
    ::mkdir(gcode.c_str(), 0700);
    ::mkdir((gcode + "/sub").c_str(), 0700);
    for (const char* f : {"/held.gcode", "/held.json", "/old.gcode", "/sub/x"}) writeFileOrDie(gcode + f, "x");
    r.add(gcode);
    r.keepFile(gcode + "/held.gcode");
    // Spelled differently from the path that the clean-up walks, so comparing plain text would
    // miss it and delete the file.
    r.keepFile(dir.file("") + "/./gcode//held.json");
    r.keepFile(gcode + "/never-written.gcode");
    r.removeAll();
    std::vector<std::string> names;
    listDirectory(gcode, "", names, false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"held.gcode", "held.json"}));
}

TEST(DocumentKind, ExtensionAndFileNameTable) {
    struct Row {
        std::string name;
        DocumentKind kind;
    };
    // The whole text after the last dot of the last path part decides, in either case.
    // "/a.kvq/model" has its dot in a folder name, and "x.stl.bak" ends in "bak", so both are
    // unknown.
    const Row names[] = {
        {"/home/u/Box.KVQ", kDocKvq}, {"photo.JPEG", kDocImage}, {"a.png", kDocImage}, {"a.jpg", kDocImage},
        {"kit.kvz", kDocDesignKit},   {"env.kve", kDocSnapKit},  {"d.plenara", kDocPlenara},
        {"d.PLENARA3", kDocPlenara3}, {"old.qzt", kDocQzt},      {"m.stl", kDocStl},
        {"m.obj", kDocObj},           {"v.svg", kDocSvg},        {"noextension", kDocUnknown},
        {"trailing.", kDocUnknown},   {"/a.kvq/model", kDocUnknown}, {"", kDocUnknown},
        {"x.gif", kDocUnknown},       {"x.kvqq", kDocUnknown},   {"x.stl.bak", kDocUnknown},
    };
    for (const auto& r : names) EXPECT_EQ(documentKindFromFileName(r.name), r.kind) << r.name;
    EXPECT_EQ(documentKindFromExtension("PLENARA3"), kDocPlenara3);
    EXPECT_EQ(documentKindFromExtension("plenara"), kDocPlenara);
    EXPECT_EQ(documentKindFromExtension("plen"), kDocUnknown);
    EXPECT_EQ(documentKindFromExtension(""), kDocUnknown);
}

}  // namespace
