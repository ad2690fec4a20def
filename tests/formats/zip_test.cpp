#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "formats/archive/snap_kit.h"
#include "formats/archive/zip_extractor.h"
#include "log_capture.h"
#include "meshtool_report.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Zip, ExtractionFromFileAndMemory) {
    LogCapture log;
    TempDir dir;
    const std::string zipBytes =
        makeZip({{"icon.png", "PNG"}, {"cat/", "", AE_IFDIR}, {"cat/a.kvq", "doc"}, {"empty/", "", AE_IFDIR}});
    writeFileOrDie(dir.file("kit.kvz"), zipBytes);
    zip::ZipExtractor x;
    ASSERT_TRUE(x.extractZipFromFile(dir.file("kit.kvz"), dir.file("out"), false));  // no final "/"
    EXPECT_EQ(tree(dir.file("out")), (std::vector<std::string>{"cat/", "cat/a.kvq", "empty/", "icon.png"}));
    EXPECT_EQ(readFileOrEmpty(dir.file("out/cat/a.kvq")), "doc");
    ASSERT_TRUE(x.extractZipFromMemory(zipBytes.data(), zipBytes.size(), dir.file("mem") + "/", false));
    EXPECT_EQ(tree(dir.file("mem")), tree(dir.file("out")));

    ASSERT_TRUE(x.extractZipFromMemory(zipBytes.data(), zipBytes.size(), dir.file("thumb.png"), true));
    EXPECT_EQ(readFileOrEmpty(dir.file("thumb.png")), "PNG");
    // Without an icon (one in a sub-folder is none) an icon-only extraction fails and writes nothing.
    const std::string noIcon = makeZip({{"a.kvq", "doc"}, {"cat/icon.png", "deep"}});
    EXPECT_FALSE(x.extractZipFromMemory(noIcon.data(), noIcon.size(), dir.file("none.png"), true));
    EXPECT_FALSE(fs::exists(dir.file("none.png")));
    // Of two icons the first is written and not overwritten by the second.
    const std::string twoIcons = makeZip({{"ICON.PNG", "first"}, {"icon.png", "second"}});
    ASSERT_TRUE(x.extractZipFromMemory(twoIcons.data(), twoIcons.size(), dir.file("first.png"), true));
    EXPECT_EQ(readFileOrEmpty(dir.file("first.png")), "first");
    EXPECT_FALSE(x.extractZipFromMemory("not a zip", 9, dir.file("bad"), false));
    EXPECT_FALSE(x.extractZipFromFile(dir.file("missing.kvz"), dir.file("bad"), false));
}

TEST(Zip, HostileArchivesWriteNothingOutside) {
    LogCapture log;
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"dot-dot", {{"../x", "evil"}}},
        {"absolute", {{"/tmp/kvq-absolute-evil", "evil"}}},
        {"inner dot-dot", {{"a/../../x", "evil"}}},
        {"symlink then a file through it", {{"link", "", AE_IFLNK, ".."}, {"link/x", "evil"}}},
        {"symlink entry alone", {{"link", "", AE_IFLNK, "/etc/passwd"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string zipBytes = makeZip(c.entries);
        const auto before = tree(dir.path());
        zip::ZipExtractor x;
        EXPECT_FALSE(x.extractZipFromMemory(zipBytes.data(), zipBytes.size(), dir.file("kit/inner"), false)) << c.name;
        auto after = tree(dir.path());
        after.erase(std::remove_if(after.begin(), after.end(), [](const std::string& p) { return p.rfind("kit/", 0) == 0; }),
                    after.end());
        after.erase(std::remove(after.begin(), after.end(), "kit/"), after.end());
        EXPECT_EQ(after, before) << c.name;
        EXPECT_TRUE(tree(dir.file("kit/inner")).empty()) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/kvq-absolute-evil"));
    }
    std::string n = "a/./b//c";
    EXPECT_TRUE(zip::cleanEntryName(n));
    EXPECT_EQ(n, "a/b/c");
}

TEST(Zip, CancelStopsWithinOneBlock) {
    LogCapture log;
    TempDir dir;
    const std::string big(32 << 20, 'z');
    const std::string zipBytes = makeZip({{"big.bin", big}});
    zip::ZipExtractor x;
    int blocks = 0;
    x.afterBlock = [&] {
        if (++blocks == 1) x.cancel();
    };
    EXPECT_FALSE(x.extractZipFromMemory(zipBytes.data(), zipBytes.size(), dir.file("out"), false));
    EXPECT_EQ(blocks, 1);
    EXPECT_LT(fs::file_size(dir.file("out/big.bin")), big.size());
}

TEST(Zip, ExtractionStopsAtItsSizeCap) {
    // Two entries of 3 MiB of zeros pack into a few kilobytes; with a cap of 5 MiB the second
    // entry is cut off at the cap and the extraction fails with its reason.
    const std::string part(3 << 20, '\0');
    const std::string zipBytes = makeZip({{"a.bin", part}, {"b.bin", part}});
    ASSERT_LT(zipBytes.size(), 100000u);
    const struct {
        uint64_t cap;
        bool ok;
    } cases[] = {{5u << 20, false}, {6u << 20, true}, {1u << 20, false}};
    for (const auto& c : cases) {
        LogCapture log;
        TempDir dir;
        zip::ZipExtractor x;
        x.maxExtractedBytes = c.cap;
        EXPECT_EQ(x.extractZipFromMemory(zipBytes.data(), zipBytes.size(), dir.file("out"), false), c.ok) << c.cap;
        uint64_t written = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.file("out")))
            if (e.is_regular_file()) written += e.file_size();
        EXPECT_LE(written, c.cap);
        EXPECT_EQ(log.contains("unpacks to more than"), !c.ok) << c.cap;
    }
}

TEST(Zip, PackingAPackage) {
    LogCapture log;
    TempDir dir;
    fs::create_directories(dir.file("kit/cat"));
    writeFileOrDie(dir.file("kit/icon.png"), "icon");
    writeFileOrDie(dir.file("kit/cat/box.kvq"), std::string(10000, 'b'));
    zip::ZipExtractor x;
    std::string error;
    EXPECT_FALSE(x.packSnapKitFolder(dir.file("kit"), {"icon.png", "cat/missing.kvq"}, dir.file("kit.kvz"), error));
    EXPECT_EQ(error.rfind("Cannot open " + dir.file("kit/cat/missing.kvq") + ": ", 0), 0u) << error;
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"kit/", "kit/cat/", "kit/cat/box.kvq", "kit/icon.png"}));

    error.clear();
    ASSERT_TRUE(x.packSnapKitFolder(dir.file("kit"), {"icon.png", "cat/box.kvq"}, dir.file("kit.kvz"), error)) << error;
    const ProcessResult t = runProcess({"unzip", "-t", dir.file("kit.kvz")});
    EXPECT_EQ(t.exitStatus, 0) << t.out;
    const ProcessResult l = runProcess({"unzip", "-Z1", dir.file("kit.kvz")});
    EXPECT_EQ(l.out, "icon.png\ncat/box.kvq\n");
    ASSERT_TRUE(x.extractZipFromFile(dir.file("kit.kvz"), dir.file("back"), false));
    EXPECT_EQ(readFileOrEmpty(dir.file("back/cat/box.kvq")), std::string(10000, 'b'));
}

// Names the unpacking reads as one path (a backslash is a folder level to the zip reader, "." and
// empty levels are dropped, the icon is found in any case and a kit may land on a disk that folds
// case) are never packed side by side: the pack fails, names the file and writes no kit, where
// unpacking would have replaced one file with another. A package that holds such names anyway
// is unpacked with the replacement told.
TEST(Zip, NamesThatUnpackAsOnePathAreNotPackedSideBySide) {
    TempDir dir;
    const struct {
        std::vector<std::string> files;  // made in the folder; the last is the refused one
        bool throughTool;                // packed by meshtool from the folder, else listed as given
        const char* told;                // and, but for a backslash, both names are given
    } cases[] = {
        {{"x/y.txt", "x\\y.txt"}, true, "x\\y.txt: a backslash in a name is read as a folder level"},
        {{"Big\\wheel.kvq"}, true, "Big\\wheel.kvq: a backslash in a name is read as a folder level"},
        {{"cat/A.kvq", "cat/a.kvq"}, true, "it unpacks onto the same file as"},
        {{"ICON.PNG", "icon.png"}, true, "it unpacks onto the same file as"},
        {{"X", "x/y.kvq"}, true, "'X' is a file where it needs a folder"},
        {{"a.kvq", "./a.kvq"}, false, "it unpacks onto the same file as 'a.kvq'"},
        {{"cat/a.kvq", "cat//a.kvq"}, false, "it unpacks onto the same file as 'cat/a.kvq'"},
        {{"cat/a.kvq", "cat/./a.kvq"}, false, "it unpacks onto the same file as 'cat/a.kvq'"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = dir.file("kit" + std::to_string(++n));
        SCOPED_TRACE(c.files.back());
        for (const std::string& f : c.files) {
            fs::create_directories(fs::path(folder + "/" + f).parent_path());
            if (!fs::exists(folder + "/" + f)) writeFileOrDie(folder + "/" + f, f);
        }
        const std::string kit = folder + ".kvz";
        std::string error;
        if (c.throughTool) {
            const ProcessResult r = runProcess({kMeshtool, "pack", folder, kit});
            EXPECT_NE(r.exitStatus, 0);
            error = r.err;
        } else {
            zip::ZipExtractor x;
            EXPECT_FALSE(x.packSnapKitFolder(folder, c.files, kit, error));
        }
        EXPECT_NE(error.find(c.told), std::string::npos) << error;
        if (std::string(c.told).find("backslash") == std::string::npos)
            for (const std::string& f : c.files) EXPECT_NE(error.find(f), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(kit));
    }
    // Written by another packer: the later entry replaces the earlier, and the unpacking says so.
    for (const char* alike : {"x\\y.txt", "./x/y.txt", "x//y.txt"}) {
        SCOPED_TRACE(alike);
        writeFileOrDie(dir.file("alike.zip"), makeZip({{"x/y.txt", "first"}, {alike, "second"}}));
        const ProcessResult r = runProcess({kMeshtool, "unpack", dir.file("alike.zip"), dir.file("alike")});
        EXPECT_NE(r.err.find("'x/y.txt' more than once"), std::string::npos) << r.err;
        EXPECT_EQ(tree(dir.file("alike")), (std::vector<std::string>{"x/", "x/y.txt"}));
        fs::remove_all(dir.file("alike"));
    }
}

// Packages written by another program (Python's zipfile) in every compression method it has,
// with an empty entry first, in the middle and last, unpack to exactly the files that program
// reads back from them.
TEST(Zip, MeshtoolUnpacksEveryMethodAsPythonReadsIt) {
    TempDir dir;
    const std::string script = KVQ_SOURCE_DIR "/tests/formats/zip_methods.py";
    const ProcessResult built = runProcess({testPython(), script, "build", dir.path()});
    ASSERT_EQ(built.exitStatus, 0) << built.err;
    std::istringstream names(built.out);
    std::string name;
    bool any = false;
    while (std::getline(names, name)) {
        any = true;
        const std::string out = dir.file(name + ".out");
        const ProcessResult r = runProcess({kMeshtool, "unpack", dir.file(name), out});
        EXPECT_EQ(r.exitStatus, 0) << name << ": " << r.err;
        const ProcessResult same = runProcess({testPython(), script, "compare", dir.file(name), out});
        EXPECT_EQ(same.exitStatus, 0) << name << ":\n" << same.out << same.err;
    }
    EXPECT_TRUE(any) << "the script wrote no package";
}

// Names beyond ASCII, as other programs write them (flagged as UTF-8 in several scripts, code page
// 437 without the flag, a name held twice), unpack to the files and names Python's zipfile reads;
// a name held twice is told. A 3MF whose first part has such a name still gives its model.
TEST(Zip, MeshtoolUnpacksNamesBeyondAsciiAsPythonReadsThem) {
    TempDir dir;
    const std::string script = KVQ_SOURCE_DIR "/tests/formats/zip_methods.py";
    const ProcessResult built = runProcess({testPython(), script, "names", dir.path()});
    ASSERT_EQ(built.exitStatus, 0) << built.err;
    const struct {
        const char* package;
        const char* told;  // what the tool's messages must hold, or nothing
    } cases[] = {
        {"utf8-scripts.zip", nullptr},
        {"utf8-only-latin.zip", nullptr},
        {"cp437.zip", nullptr},
        {"twice.zip", "'same.txt' more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        const std::string out = dir.file(std::string(c.package) + ".out");
        const ProcessResult r = runProcess({kMeshtool, "unpack", dir.file(c.package), out});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const ProcessResult same = runProcess({testPython(), script, "compare", dir.file(c.package), out});
        EXPECT_EQ(same.exitStatus, 0) << same.out << same.err;
        if (c.told) {
            EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        }
    }
    const ProcessResult info = runProcess({kMeshtool, "info", dir.file("utf8-part-first.3mf")});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(reportNumber(info.out, "triangles"), 12) << info.out;
}

// A package that fails part-way leaves no half-unpacked folder where the tool made it.
TEST(Zip, MeshtoolLeavesNoPartialTreeOnFailure) {
    TempDir dir;
    std::string noise(4000, '\0');  // does not compress, so the cut falls inside the data
    unsigned seed = 1;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    std::string bytes = makeZip({{"a.txt", noise}, {"b.txt", noise}});
    const size_t second = bytes.find("b.txt");
    ASSERT_NE(second, std::string::npos);
    bytes.resize(second + 40);  // the second entry's data is cut short
    writeFileOrDie(dir.file("cut.zip"), bytes);
    const ProcessResult r = runProcess({kMeshtool, "unpack", dir.file("cut.zip"), dir.file("out")});
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_FALSE(fs::exists(dir.file("out"))) << "partial tree: " << ::testing::PrintToString(tree(dir.file("out")));
}

// Every meshtool command fails on a missing or empty input, says so, and writes no output.
TEST(Zip, MeshtoolRefusesMissingAndEmptyInputs) {
    TempDir dir;
    fs::create_directories(dir.file("empty"));
    fs::create_directories(dir.file("only-folders/a/b"));
    writeFileOrDie(dir.file("plain.txt"), "text");
    writeFileOrDie(dir.file("void.stl"), "");
    const struct {
        std::vector<std::string> args;
        const char* output;  // relative to dir: must not appear
    } cases[] = {
        {{"pack", dir.file("missing"), dir.file("out.kvz")}, "out.kvz"},
        {{"pack", dir.file("empty"), dir.file("out.kvz")}, "out.kvz"},
        {{"pack", dir.file("only-folders"), dir.file("out.kvz")}, "out.kvz"},
        {{"pack", dir.file("plain.txt"), dir.file("out.kvz")}, "out.kvz"},
        {{"unpack", dir.file("missing.kvz"), dir.file("unpacked")}, "unpacked"},
        {{"info", dir.file("missing.stl")}, nullptr},
        {{"convert", dir.file("missing.stl"), dir.file("out.obj")}, "out.obj"},
        {{"convert", dir.file("missing.obj"), dir.file("out.stl")}, "out.stl"},
        {{"convert", dir.file("missing.ply"), dir.file("out.stl")}, "out.stl"},
        {{"convert", dir.file("missing.3mf"), dir.file("out.stl")}, "out.stl"},
        {{"convert", dir.file("void.stl"), dir.file("out.obj")}, "out.obj"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{kMeshtool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string label = c.args[0] + " " + c.args[1];
        const ProcessResult r = runProcess(argv);
        EXPECT_NE(r.exitStatus, 0) << label;
        EXPECT_NE(r.err.find(c.args[1]), std::string::npos) << label << ": the message names the input: " << r.err;
        if (c.output) {
            EXPECT_FALSE(fs::exists(dir.file(c.output))) << label;
        }
    }
}

// A pack that cannot write (here the file-size limit, as a full disk) says "write error" and why,
// not "read error", and leaves no package.
TEST(Zip, PackingThatCannotWriteSaysWriteError) {
    TempDir dir;
    fs::create_directories(dir.file("kit"));
    writeFileOrDie(dir.file("kit/icon.png"), "icon");
    std::string noise(1 << 20, '\0');
    uint32_t seed = 12345;
    for (char& ch : noise) ch = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    writeFileOrDie(dir.file("kit/big.kvq"), noise);
    // SIGXFSZ ignored, so the over-long write fails with EFBIG instead of ending the tool.
    const ProcessResult r = runProcess(
        {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 256 && exec \"$0\" pack \"$1\" \"$2\"", kMeshtool, dir.file("kit"),
         dir.file("kit.kvz")});
    EXPECT_NE(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("write error: " + std::string(std::strerror(EFBIG))), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("read error"), std::string::npos) << r.err;
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"kit/", "kit/big.kvq", "kit/icon.png"})) << "no partial package";
}
