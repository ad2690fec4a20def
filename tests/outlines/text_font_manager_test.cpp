/*
 * Checks how font packs are unpacked from the cache into a folder per pack id, how FreeType names
 * the fonts found, and how the list of extracted packs is read and written. Packs are built with
 * Python's zipfile, extracted, and compared with the returned map, the files on disk and the
 * stored list. Failed, cancelled and refused packs must leave neither files nor list entries
 * behind. The last test has one thread extract while another looks up the same pack.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "log_capture.h"
#include "outlines/text/text_font_manager.h"
#include "text_fonts.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" as it is, which the list checks rely on. A file that cannot be opened
// reads as an empty string.
std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so a
// manager made afterwards sees the full text.
void writeAll(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The folder tree with its folders made.
class FakeFolders : public FontFolderTree {
public:
    explicit FakeFolders(const std::string& root) : FontFolderTree(root) {
        fs::create_directories(cloudFolder());
        fs::create_directories(fontsFolder());
    }
};

// One zip member: a name and either a file to copy, a text, or (link) a symbolic-link target.
struct Member {
    std::string name;
    // Used when it is not empty and the member is no link; otherwise the content comes from
    // `text`.
    std::string source;
    std::string text;
    bool link;
};
Member fileMember(const std::string& name, const std::string& source) {
    return {name, source, "", false};
}
Member textMember(const std::string& name, const std::string& text) {
    return {name, "", text, false};
}
// A zip stores a symbolic link as a member whose content is the target path, so the target travels
// in `text`.
Member linkMember(const std::string& name, const std::string& target) {
    return {name, "", target, true};
}

// Writes the zip with Python's zipfile, members in the given order.
void makeZip(const std::string& zip, const std::vector<Member>& members) {
    // Names and contents reach Python as arguments, not as parts of the script, so quotes, line
    // breaks or non-ASCII letters in them need no escaping.
    std::string py = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    // The empty third item keeps the place of the script, which is filled in once all members have
    // added their lines.
    std::vector<std::string> argv = {testPython(), "-c", "", zip};
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        argv.push_back(m.name);
        argv.push_back(m.link ? m.text : m.source.empty() ? m.text : m.source);
        // With -c, sys.argv[0] is "-c" itself and sys.argv[1] the zip, so member 0 has its name at
        // 2 and its value at 3, member 1 at 4 and 5.
        const std::string n = "sys.argv[" + std::to_string(2 + 2 * i) + "]", v = "sys.argv[" + std::to_string(3 + 2 * i) + "]";
        // create_system 3 means Unix, where the upper 16 bits of external_attr hold the file mode;
        // 0o120777 is a symbolic link with full permissions.
        if (m.link)
            py += "i=zipfile.ZipInfo(" + n + ");i.create_system=3;i.external_attr=(0o120777<<16);z.writestr(i," + v + ")\n";
        else if (!m.source.empty())
            py += "z.writestr(" + n + ",open(" + v + ",'rb').read())\n";
        else
            py += "z.writestr(" + n + "," + v + ")\n";
    }
    py += "z.close()\n";
    argv[2] = py;
    const ProcessResult r = runProcess(argv);
    // ASSERT needs a function returning void, and it leaves only this function: a caller goes on
    // after a failed zip, with the failure recorded.
    ASSERT_EQ(r.exitStatus, 0) << r.err;
}

// The FreeType library belongs to the test's thread. A thread that works at the same time as
// another user of it needs a library of its own.
class FontPackTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeFolders folders{dir.path()};
    FT_Library ft = nullptr;
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&ft), 0); }
    void TearDown() override { FT_Done_FreeType(ft); }

    // The zip goes to the cache folder under the bare id, which is where the manager looks for the
    // pack of the returned reference.
    FontEntryRef pack(const std::string& id, const std::vector<Member>& members) {
        FontEntryRef e{id, "Pack font.zip"};
        makeZip(folders.cacheFolder() + "/" + id, members);
        return e;
    }
    std::string fonts() const { return folders.fontsFolder(); }
};

TEST(FontList, ParsesMarkersFontsAndLineEnds) {
    struct Case {
        const char* name;
        std::string file;
        FontManager::FontMap expected;
    };
    // Each line is split at tabs with empty pieces left out: "\tName" therefore gives the key
    // "Name" and no family, and "X\tmore" after a path keeps only "X". A line with a single piece
    // is a marker with an empty value.
    const std::vector<Case> cases = {
        {"crlf", "12/.\r\n12/Fonts/A.ttf\tAlpha Bold\r\n", {{"12/.", ""}, {"12/Fonts/A.ttf", "Alpha Bold"}}},
        {"lf, no last break", "12/.\n12/Fonts/A.ttf\tAlpha Bold", {{"12/.", ""}, {"12/Fonts/A.ttf", "Alpha Bold"}}},
        {"empty lines", "\n\r\n7/x.otf\tX\n\n", {{"7/x.otf", "X"}}},
        {"leading tab", "\tName\n", {{"Name", ""}}},
        {"first key wins", "7/x.otf\tFirst\n7/x.otf\tSecond\n", {{"7/x.otf", "First"}}},
        {"extra tokens", "7/x.otf\tX\tmore\n", {{"7/x.otf", "X"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FakeFolders folders(dir.path());
        writeAll(folders.cloudFolder() + "/fontslist", c.file);
        FontManager m(folders);
        EXPECT_EQ(m.listSnapshot(), c.expected) << c.name;
        // Loading is no change, even where a duplicate or an extra token was dropped, so the file
        // is not rewritten just for having been read.
        EXPECT_FALSE(m.changed()) << c.name;
    }
}

TEST(FontList, WriteOnlyWhenChangedAndNeverOverAGoodFile) {
    TempDir dir;
    FakeFolders folders(dir.path());
    const std::string list = folders.cloudFolder() + "/fontslist";
    writeAll(list, "9/.\nsomething odd\n");
    {
        // The inner block ends the manager's life before the last check. The file has bare "\n"
        // ends, while the manager writes "\r\n", so any rewrite would show in the bytes.
        FontManager m(folders);
        EXPECT_FALSE(m.writeList());
        EXPECT_EQ(readAll(list), "9/.\nsomething odd\n");
    }
    EXPECT_EQ(readAll(list), "9/.\nsomething odd\n");  // the destructor wrote nothing either
}

TEST_F(FontPackTest, ExtractsNamesTheFontsAndWritesTheList) {
    const std::string quad = text_fonts::generated("quad.ttf");
    const FontEntryRef e = pack("12", {fileMember("Fonts/a.TTF", quad), textMember("readme.txt", "hello")});
    FontManager m(folders);
    FontManager::FontMap out;
    ASSERT_TRUE(m.extractFontPack(e, ft, out, nullptr));
    // The result maps family to a path relative to the cache folder, whereas the list maps a path
    // relative to the fonts folder to its family. The upper-case extension counts as a font, and
    // the text file is extracted but not listed.
    EXPECT_EQ(out, (FontManager::FontMap{{"Kvq Quad", "fonts/12/Fonts/a.TTF"}}));
    EXPECT_EQ(readAll(fonts() + "/12/readme.txt"), "hello");
    EXPECT_EQ(readAll(fonts() + "/12/Fonts/a.TTF"), readAll(quad));
    EXPECT_TRUE(m.hasPackMarker(e));
    EXPECT_TRUE(m.changed());

    ASSERT_TRUE(m.writeList());
    EXPECT_EQ(readAll(m.listFilePath()), "12/.\r\n12/Fonts/a.TTF\tKvq Quad\r\n");
    // The successful write cleared the changed flag, so a second call has nothing to do and
    // returns false.
    EXPECT_FALSE(m.writeList());

    FontManager::FontMap checked;
    EXPECT_TRUE(m.checkEntryFonts(e, checked));
    EXPECT_EQ(checked, out);
    EXPECT_FALSE(m.checkEntryFonts(FontEntryRef{"99", "x font.zip"}, checked));
}

TEST_F(FontPackTest, FirstFontOfANameWinsAndPacksWithPrefixIdsStayApart) {
    const std::string quad = text_fonts::generated("quad.ttf"), cubic = text_fonts::generated("cubic.otf");
    // The archive order is the reverse of the alphabetical one, so the result shows that the first
    // member stored wins, not the first by name.
    const FontEntryRef a = pack("12", {fileMember("z-first.ttf", quad), fileMember("a-second.ttf", quad)});
    // "12" is the beginning of "123", so a lookup comparing ids without the slash would give pack
    // 12 the fonts of pack 123.
    const FontEntryRef b = pack("123", {fileMember("c.otf", cubic)});
    FontManager m(folders);
    FontManager::FontMap out;
    ASSERT_TRUE(m.extractFontPack(a, ft, out, nullptr));
    EXPECT_EQ(out, (FontManager::FontMap{{"Kvq Quad", "fonts/12/z-first.ttf"}}));
    ASSERT_TRUE(m.extractFontPack(b, ft, out, nullptr));
    EXPECT_EQ(m.installedFontsOfEntry(a), (FontManager::FontMap{{"Kvq Quad", "fonts/12/z-first.ttf"}}));
    EXPECT_EQ(m.installedFontsOfEntry(b), (FontManager::FontMap{{"Kvq Cubic", "fonts/123/c.otf"}}));

    // A deleted file of pack 12 drops pack 12 only.
    fs::remove(fonts() + "/12/z-first.ttf");
    FontManager::FontMap checked;
    // The check does more than report: on a missing file it drops the pack's marker and fonts from
    // the list, so the pack is extracted afresh.
    EXPECT_FALSE(m.checkEntryFonts(a, checked));
    EXPECT_FALSE(m.hasPackMarker(a));
    EXPECT_TRUE(m.installedFontsOfEntry(a).empty());
    EXPECT_TRUE(m.checkEntryFonts(b, checked));

    // The file replaced by a folder counts as missing too.
    fs::remove(fonts() + "/123/c.otf");
    // The path exists again, but only a regular file counts as a font in place.
    fs::create_directory(fonts() + "/123/c.otf");
    EXPECT_FALSE(m.checkEntryFonts(b, checked));
}

// Refusing one member does not fail the pack: the good font beside it is still extracted and the
// result is true. It is false when no font remains or the id itself cannot name a folder.
TEST_F(FontPackTest, HostilePacksWriteNothingOutsideTheirFolder) {
    const std::string quad = text_fonts::generated("quad.ttf");
    struct Case {
        const char* name;
        std::string id;
        std::vector<Member> members;
        bool result;
    };
    const std::vector<Case> cases = {
        {"dot-dot", "20", {fileMember("../evil.ttf", quad), fileMember("good.ttf", quad)}, true},
        {"absolute", "21", {textMember("/abs.ttf", "x"), fileMember("good.ttf", quad)}, true},
        // Holds no font once its entries are refused, so it is not taken as extracted.
        {"symbolic link", "22", {linkMember("link", "../../outside"), textMember("link/through.txt", "x")}, false},
        {"bad id", "../x", {fileMember("good.ttf", quad)}, false},
        {"empty id", "", {fileMember("good.ttf", quad)}, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new manager but the folders are shared, so the ids must differ to keep
        // the cases apart.
        FontManager m(folders);
        FontEntryRef e{c.id, "p font.zip"};
        // An id with a slash or without any text cannot serve as a file name in the cache, so that
        // zip is stored elsewhere.
        if (!c.id.empty() && c.id.find('/') == std::string::npos) {
            pack(c.id, c.members);
        } else {
            makeZip(dir.file("hostile.zip"), c.members);
        }
        LogCapture log;
        FontManager::FontMap out;
        EXPECT_EQ(m.extractFontPack(e, ft, out, nullptr), c.result) << c.name;
        EXPECT_FALSE(fs::exists(folders.cacheFolder() + "/evil.ttf")) << c.name;
        EXPECT_FALSE(fs::exists(fonts() + "/evil.ttf")) << c.name;
        EXPECT_FALSE(fs::exists("/abs.ttf")) << c.name;
        EXPECT_FALSE(fs::exists(dir.file("outside"))) << c.name;
        EXPECT_FALSE(fs::exists(folders.cacheFolder() + "/x")) << c.name;
        if (c.result) {
            // In the cases that succeed, member 1 is the good font, so exactly one family is
            // expected.
            EXPECT_EQ(out.size(), c.members[1].source.empty() ? 0u : 1u) << c.name;
            EXPECT_FALSE(log.errors().empty()) << c.name;  // each refused entry is logged
        }
    }
}

// The program runs under the "C" character type, where the archive library cannot turn a UTF-8 entry name into the
// locale's character set; such names must still be read whole.
TEST_F(FontPackTest, UnicodeNamedFontsAreExtractedUnderTheirNames) {
    const std::string quad = text_fonts::generated("quad.ttf");
    // Non-ASCII letters appear in folder and file names, from two-byte letters up to a four-byte
    // emoji, and once with an upper-case extension.
    const std::vector<std::string> names = {"\u0428\u0440\u0438\u0444\u0442\u044b/\u5b57\u4f53 \U0001F642.ttf",
                                            "caf\u00e9/\u00c9t\u00e9.TTF", "\u5b57\u4f53.ttf"};
    int id = 50;
    for (const std::string& name : names) {
        const FontEntryRef e = pack(std::to_string(id++), {fileMember(name, quad)});
        FontManager m(folders);
        FontManager::FontMap out;
        std::vector<std::string> refused;
        ASSERT_TRUE(m.extractFontPack(e, ft, out, nullptr, &refused)) << name;
        EXPECT_TRUE(refused.empty()) << name;
        EXPECT_EQ(out, (FontManager::FontMap{{"Kvq Quad", "fonts/" + e.id + "/" + name}})) << name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole font files.
        EXPECT_TRUE(readAll(fonts() + "/" + e.id + "/" + name) == readAll(quad)) << name;
        EXPECT_TRUE(m.hasPackMarker(e)) << name;
    }
}

// A pack that yields no font is not taken as installed, so it is tried again later.
TEST_F(FontPackTest, PackWithoutAFontIsNotMarkedExtracted) {
    // "bad.ttf" has a font's extension but FreeType cannot read it, so the name alone does not
    // make it a font. The extracted readme has to go as well, since the whole pack folder is
    // removed.
    const FontEntryRef e = pack("60", {textMember("readme.txt", "hello"), textMember("bad.ttf", "not a font")});
    FontManager m(folders);
    FontManager::FontMap out;
    LogCapture log;
    EXPECT_FALSE(m.extractFontPack(e, ft, out, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(m.hasPackMarker(e));
    EXPECT_FALSE(fs::exists(fonts() + "/60"));
    EXPECT_TRUE(log.contains("holds no font"));
}

TEST_F(FontPackTest, TooManyEntriesFailAndLeaveNothing) {
    std::vector<Member> members;
    // The `<=` makes one member more than the limit: a limit of 3 would give 0.bin to 3.bin, four
    // entries.
    for (size_t i = 0; i <= kFontPackMaxEntries; ++i) members.push_back(textMember(std::to_string(i) + ".bin", "x"));
    const FontEntryRef e = pack("30", members);
    FontManager m(folders);
    FontManager::FontMap out;
    EXPECT_FALSE(m.extractFontPack(e, ft, out, nullptr));
    EXPECT_FALSE(m.hasPackMarker(e));
    EXPECT_FALSE(fs::exists(fonts() + "/30"));
}

TEST_F(FontPackTest, CancelledOrBrokenPacksListNothingAndLeaveNoFile) {
    const FontEntryRef e = pack("40", {fileMember("a.ttf", text_fonts::generated("quad.ttf"))});
    FontManager m(folders);
    // Raised before the call, so extraction has to stop without touching the list; changed() stays
    // false and no rewrite follows.
    std::atomic<bool> cancel{true};
    FontManager::FontMap out;
    EXPECT_FALSE(m.extractFontPack(e, ft, out, &cancel));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(m.listSnapshot().empty());
    EXPECT_FALSE(m.changed());
    EXPECT_FALSE(fs::exists(fonts() + "/40"));

    // One cache file that is no archive and one that does not exist: both are plain failures that
    // leave the list empty.
    writeAll(folders.cacheFolder() + "/41", "not a zip at all");
    EXPECT_FALSE(m.extractFontPack(FontEntryRef{"41", "b font.zip"}, ft, out, nullptr));
    EXPECT_FALSE(m.extractFontPack(FontEntryRef{"42", "missing font.zip"}, ft, out, nullptr));
    EXPECT_TRUE(m.listSnapshot().empty());
}

TEST_F(FontPackTest, CancelDuringTheFirstFileRemovesEverything) {
    // 40 MB of zeros first, so the copy of the first file is under way when the flag goes up.
    const std::string zip = folders.cacheFolder() + "/45";
    // Zeros compress to almost nothing, so the zip is quick to make, yet 41,943,040 bytes have to
    // be written out, which leaves time to cancel in the middle.
    const ProcessResult r = runProcess(
        {testPython(), "-c",
         "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
         "z.writestr('big.ttf', bytes(40*1024*1024))\nz.write(sys.argv[2],'a.ttf')\nz.close()",
         zip, text_fonts::generated("quad.ttf")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    FontManager m(folders);
    const std::string first = fonts() + "/45/big.ttf";
    bool cancelledInside = false;
    // Whether the flag arrives in time is a race between two threads, so a missed attempt is
    // repeated, up to five times.
    for (int attempt = 0; attempt < 5 && !cancelledInside; ++attempt) {
        // New flags for each attempt, shared with the worker by reference; the join below must
        // come before they go out of scope.
        std::atomic<bool> cancel{false}, returned{false};
        bool result = true;
        std::thread worker([&] {
            FontManager::FontMap out;
            result = m.extractFontPack(FontEntryRef{"45", "p font.zip"}, ft, out, &cancel);
            // Set after `result`, as the last act of the worker. `result` is a plain bool and is
            // read only after the join.
            returned = true;
        });
        while (!returned && !fs::exists(first)) std::this_thread::yield();
        cancel = true;
        // Read after the flag is raised: if the worker has not returned by now, the cancel reached
        // a running extraction.
        cancelledInside = !returned;
        worker.join();
        if (!cancelledInside) continue;  // the whole pack was done before the flag went up
        EXPECT_FALSE(result);
        EXPECT_TRUE(m.listSnapshot().empty());
        EXPECT_FALSE(fs::exists(fonts() + "/45"));
    }
    // Fails the test if no attempt caught the extraction under way, as the checks in the loop
    // would then have been skipped.
    EXPECT_TRUE(cancelledInside);
}

TEST_F(FontPackTest, FailedWriteKeepsTheOldFileAndTheFlag) {
    const FontEntryRef e = pack("50", {fileMember("a.ttf", text_fonts::generated("quad.ttf"))});
    FontManager m(folders);
    FontManager::FontMap out;
    ASSERT_TRUE(m.extractFontPack(e, ft, out, nullptr));
    // A folder where the list file belongs makes the write fail whatever rights the user has, and
    // the file in it shows that nothing was cleared away to make room.
    fs::create_directory(m.listFilePath());
    writeAll(m.listFilePath() + "/keep", "k");
    EXPECT_FALSE(m.writeList());
    // writeList also returns false when there is nothing to write, so the flag is what tells a
    // failure. As it stays up, the later call succeeds without a new change.
    EXPECT_TRUE(m.changed());
    EXPECT_EQ(readAll(m.listFilePath() + "/keep"), "k");
    fs::remove_all(m.listFilePath());
    EXPECT_TRUE(m.writeList());
}

TEST_F(FontPackTest, WorkerExtractsWhileTheUiThreadLooksUp) {
    const FontEntryRef e = pack("60", {fileMember("a.ttf", text_fonts::generated("quad.ttf")), fileMember("b.otf", text_fonts::generated("cubic.otf"))});
    FontManager m(folders);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // FreeType does not allow one library object to be used by several threads at once, so the
        // worker makes its own.
        FT_Library own = nullptr;
        FT_Init_FreeType(&own);
        // From the second round on, the pack's files already exist, so extraction must also
        // succeed over an earlier one.
        for (int i = 0; i < 5; ++i) {
            FontManager::FontMap out;
            EXPECT_TRUE(m.extractFontPack(e, own, out, nullptr));
        }
        FT_Done_FreeType(own);
        done = true;
    });
    // The answers are not checked here, because they depend on how far the worker is. What counts
    // is that the calls can overlap: checkEntryFonts may drop a pack from the list while the
    // worker is adding to it.
    while (!done) {
        FontManager::FontMap checked;
        m.installedFontsOfEntry(e);
        m.hasPackMarker(e);
        m.checkEntryFonts(e, checked);
    }
    worker.join();
    FontManager::FontMap checked;
    // Asked once more after the join, when the state is settled: both files are in place, each
    // with its own family.
    EXPECT_TRUE(m.checkEntryFonts(e, checked));
    EXPECT_EQ(checked.size(), 2u);
}

}  // namespace
