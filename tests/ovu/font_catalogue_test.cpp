/*
 * Checks the system font catalogue against a small fixed set of fonts: how records are listed and
 * looked up, how names reduce to family keys, and which file and record the UI gets for a
 * language. The fixture points FONTCONFIG_FILE at its own config and clears the catalogue, so the
 * next systemFontList call reads that config. Two tests then use the installed fonts, while two
 * others put a hand-made list in place with setSystemFontList. Catalogue, finder and environment
 * are shared by the whole process, so TearDown puts them back for later tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ovu/font_catalogue.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// Debian's DejaVu, Liberation and WenQuanYi Micro Hei (a two-face collection) only; the cache is
// kept beside the test so it is built once per build tree.
class FixtureFonts : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into saved_ because the setenv below may invalidate the pointer
        // getenv returned. hadOld_ keeps an unset variable apart from an empty one, which saved_
        // alone cannot. Both are set before the first assertion, so TearDown restores correctly
        // even if SetUp stops early.
        const char* old = std::getenv("FONTCONFIG_FILE");
        saved_ = old ? old : "";
        hadOld_ = old != nullptr;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        std::string conf =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
            "<dir>/usr/share/fonts/truetype/liberation</dir>\n"
            "<dir>/usr/share/fonts/truetype/wqy</dir>\n<cachedir>";
        conf.append(cwd);
        conf.append("/fc-cache</cachedir>\n"
                    "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                    "</fontconfig>\n");
        writeFileOrDie(dir_.file("fonts.conf"), conf);
        setenv("FONTCONFIG_FILE", dir_.file("fonts.conf").c_str(), 1);
        // Must follow setenv: a list built between the two calls would still hold the fonts of the
        // old configuration.
        clearSystemFontList();
    }
    void TearDown() override {
        if (hadOld_)
            setenv("FONTCONFIG_FILE", saved_.c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        clearSystemFontList();
        setLanguageFontFinder(nullptr);
    }
    TempDir dir_;
    std::string saved_;
    bool hadOld_ = false;
};

const SystemFontRecord* byName(const std::string& name) {
    // The result points into the catalogue's own list, so it must not be used after
    // clearSystemFontList or setSystemFontList. Names must match exactly, including case.
    for (const auto& r : systemFontList())
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

using FontCatalogue = FixtureFonts;

TEST_F(FontCatalogue, ListsTheInstalledFacesWithCollections) {
    const auto& list = systemFontList();
    ASSERT_FALSE(list.empty());
    struct Expect {
        const char* name;
        const char* key;
        bool bold, italic;
        int face;
    } expected[] = {
        {"Liberation Sans", "liberationsans", false, false, 0},
        {"Liberation Sans Bold", "liberationsans", true, false, 0},
        {"Liberation Sans Italic", "liberationsans", false, true, 0},
        {"Liberation Sans Bold Italic", "liberationsans", true, true, 0},
        {"WenQuanYi Micro Hei", "wenquanyimicrohei", false, false, 0},
        {"WenQuanYi Micro Hei Mono", "wenquanyimicroheimono", false, false, 1},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const SystemFontRecord* r = byName(e.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->familyKey, e.key);
        EXPECT_EQ(r->bold, e.bold);
        EXPECT_EQ(r->italic, e.italic);
        EXPECT_EQ(r->faceIndex, e.face);
        EXPECT_EQ(r->installed, 1);
        EXPECT_EQ(r->file.front(), '/');
    }
    // Both faces live in one collection file, so only the face index tells them apart.
    // systemFontFile carries that index as a suffix: face 1 gives the path plus "?1", while face
    // 0, as for Liberation Sans Bold, gives the bare path.
    EXPECT_EQ(byName("WenQuanYi Micro Hei")->file, byName("WenQuanYi Micro Hei Mono")->file);
    const std::string mono = systemFontFile("WenQuanYi Micro Hei Mono");
    EXPECT_EQ(mono, byName("WenQuanYi Micro Hei Mono")->file + "?1");
    EXPECT_EQ(systemFontFile("Liberation Sans Bold"), byName("Liberation Sans Bold")->file);

    // Sorted ignoring case; every record is a face fontconfig lists.
    for (size_t i = 1; i < list.size(); ++i) {
        std::string a = list[i - 1].name, b = list[i].name;
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        EXPECT_LE(a, b);
    }
    // The doubled backslash leaves the newline escape for fc-list itself to expand, giving one
    // file:index pair per line.
    const ProcessResult fc = runProcess({"fc-list", "-f", "%{file}:%{index}\\n"});
    ASSERT_EQ(fc.exitStatus, 0) << fc.err;
    std::set<std::string> listed;
    std::istringstream lines(fc.out);
    for (std::string line; std::getline(lines, line);) listed.insert(line);
    // Checked one way only: a face that fc-list knows but the catalogue leaves out does not fail
    // here.
    for (const auto& r : list) EXPECT_TRUE(listed.count(r.file + ":" + std::to_string(r.faceIndex))) << r.name;
}

TEST_F(FontCatalogue, FindByFamilyStyleAndPrefix) {
    EXPECT_EQ(findSystemFont("Liberation Sans", true, false).name, "Liberation Sans Bold");
    EXPECT_EQ(findSystemFont("Liberation Sans", true, true).name, "Liberation Sans Bold Italic");
    EXPECT_EQ(findSystemFont("Liberation Serif", false, true).name, "Liberation Serif Italic");
    // A miss comes back as a record with installed 0 and an empty name.
    EXPECT_EQ(findSystemFont("Nowhere Sans", false, false).installed, 0);
    EXPECT_EQ(findSystemFont("Nowhere Sans", false, false).name, "");
    // The family lookup ignores case but needs the whole name: "Liberation" alone finds nothing,
    // although several names start with it.
    EXPECT_EQ(findSystemFontByFamily("liberation sans BOLD").name, "Liberation Sans Bold");
    EXPECT_EQ(findSystemFontByFamily("Liberation").name, "");
    EXPECT_EQ(findSystemFontByPrefix("Liberation Mono").name.rfind("Liberation Mono", 0), 0u);
    EXPECT_EQ(findSystemFontByPrefix("liberation").name, "");  // prefix is case-sensitive
    EXPECT_EQ(systemFontFile("Nowhere"), "");
}

TEST(FontNames, FamilyKeysAndDisplayNames) {
    struct KeyCase {
        const char* name;
        const char* key;
        bool bold, italic;
    } keys[] = {
        {"Arial Bold Italic", "arial", true, true},
        {"Segoe UI Semibold", "segoeuisemi", true, false},
        {"Franklin Gothic Demi", "franklingothic", true, false},
        {"Times New Roman Regular", "timesnewroman", false, false},
        {"Bold Sans", "boldsans", false, false},  // a style word at the very start stays
        {"Italic Bold Italic", "italic", true, true},
        {"DejaVu Sans", "dejavusans", false, false},
    };
    // Style words come off the end, and blanks and capitals go: "Arial Bold Italic" loses two
    // words, sets both flags and leaves "arial". The ending is matched even inside a word, so
    // "Semibold" loses only "bold" and leaves "segoeuisemi". "Regular" is dropped without setting
    // a flag.
    for (const auto& k : keys) {
        bool bold = false, italic = false;
        EXPECT_EQ(fontFamilyKey(k.name, bold, italic), k.key) << k.name;
        EXPECT_EQ(bold, k.bold) << k.name;
        EXPECT_EQ(italic, k.italic) << k.name;
    }
    bool bold = true, italic = true;  // flags are only ever set
    fontFamilyKey("Arial", bold, italic);
    EXPECT_TRUE(bold && italic);

    struct NameCase {
        const char* family;
        const char* style;
        const char* name;
    } names[] = {{"Arial", "Regular", "Arial"}, {"Arial", "medium", "Arial"}, {"Arial", "Bold", "Arial Bold"},
                 {"Arial", "", "Arial "}};
    // "Regular" and "medium" are left out of the display name. An empty style is still joined with
    // a blank, hence the trailing space in "Arial ".
    for (const auto& n : names) EXPECT_EQ(fontDisplayName(n.family, n.style), n.name);
}

namespace {

std::string g_jaFont, g_koFont;
// Answers to "ja" and "ko" only, while the table below also passes "jp", "jpn" and "kor", so a hit
// shows that the language was mapped to its two-letter code first.
std::string fakeFinder(const std::string& lang) {
    if (lang == "ja") return g_jaFont;
    if (lang == "ko") return g_koFont;
    return "";
}

}  // namespace

TEST_F(FontCatalogue, UiFontFileDecisionTable) {
    const std::string segoe = dir_.file("segoeui.ttf"), arial = dir_.file("arial.ttf"), yu = dir_.file("YuGothM.ttc"),
                      malgun = dir_.file("malgun.ttf");
    // The files have to exist, as a record whose file is gone yields no path. One byte is enough,
    // because only names and paths are compared.
    for (const auto& f : {segoe, arial, yu, malgun}) writeFileOrDie(f, "x");
    auto record = [](const char* name, const std::string& file, int face = 0) {
        SystemFontRecord r(name, file, 1);
        r.faceIndex = face;
        return r;
    };
    setLanguageFontFinder(fakeFinder);
    g_jaFont = "/fonts/cjk.ttc?1";

    struct Case {
        const char* what;
        const char* language;
        const char* systemFace;
        bool otherIn;
        bool haveYu;     // the catalogue has a "Yu Gothic UI" face
        bool haveKorean; // fontconfig has a Korean face
        std::string result;
        // The flag goes in and out through one variable. It comes back true only in rows where it
        // went in true and the file found is for the requested language; German with Segoe UI
        // turns true into false.
        bool otherOut;
        const char* recordName;  // "=": the record is left as it was
    } cases[] = {
        {"system language", "en", "Segoe UI", false, true, false, segoe, false, "Arial"},
        {"system language in the table", "jp", "Segoe UI", false, true, false, segoe, false, "Segoe UI"},
        {"Japanese face from the catalogue", "jp", "Segoe UI", true, true, false, yu + "?1", true, "Yu Gothic UI"},
        {"Japanese face from fontconfig", "jpn", "Segoe UI", true, false, false, "/fonts/cjk.ttc?1", true, "Arial"},
        {"other language keeps the system file", "de", "Segoe UI", true, true, false, segoe, false, "Arial"},
        {"no system face and no Korean face", "ko", "", true, true, false, "", false, "Arial"},
        {"row taken for the system face only", "en", "Malgun Gothic UI", true, true, true, "/fonts/korean.ttf", false,
         "="},
        {"system face is the row's face", "kor", "Malgun Gothic UI", true, true, true, "/fonts/korean.ttf", true,
         "Malgun Gothic"},
        {"unknown system face, no candidate", "en", "Nowhere UI", true, true, true, "", false, "Arial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SystemFontRecord> list = {record("Segoe UI", segoe), record("Arial", arial),
                                              record("Malgun Gothic", malgun)};
        if (c.haveYu) list.push_back(record("Yu Gothic UI", yu, 1));
        setSystemFontList(list);
        g_koFont = c.haveKorean ? "/fonts/korean.ttf" : "";
        // A fresh sentinel per row shows whether the call wrote the record at all.
        SystemFontRecord out("sentinel", "", 7);
        bool other = c.otherIn;
        EXPECT_EQ(uiFontFileForLanguage(c.language, c.systemFace, other, out), c.result);
        EXPECT_EQ(other, c.otherOut);
        EXPECT_EQ(out.name, std::string(c.recordName) == "=" ? std::string("sentinel") : std::string(c.recordName));
    }

    // A record whose file is gone gives no file.
    const std::string gone = dir_.file("gone.ttf");
    writeFileOrDie(gone, "x");
    setSystemFontList({record("Lost Sans", gone)});
    // "Lost" reaches "Lost Sans" by prefix. The list is not touched after the file is removed, so
    // the second lookup shows that the file is checked at lookup time, not just when the list is
    // set.
    EXPECT_EQ(systemFontFile("Lost"), gone);
    std::remove(gone.c_str());
    EXPECT_EQ(systemFontFile("Lost"), "");
}

TEST_F(FontCatalogue, UiFontRecordFallbacks) {
    auto record = [](const char* name) { return SystemFontRecord(name, "/f/" + std::string(name), 1); };
    // Nothing is written under /f, so records are picked by name alone. Arial Black stands in for
    // a missing Arial; the table in the test above picks Arial from second place, so the last
    // resort is not simply the first record.
    setSystemFontList({record("Arial Black"), record("Segoe Regular"), record("Segoe"), record("Tahoma UI Wide")});
    struct Case {
        const char* face;
        const char* name;
    } cases[] = {
        {"Segoe UI", "Segoe Regular"},  // short name + " Regular" first
        {"Tahoma UI Wide", "Tahoma UI Wide"},
        {"Tahoma", "Tahoma UI Wide"},  // by prefix of the short name
        {"", "Arial Black"},
        {"Missing Face", "Arial Black"},
    };
    for (const auto& c : cases) {
        SystemFontRecord out("sentinel", "", 0);
        uiFontRecord(c.face, out);
        EXPECT_EQ(out.name, c.name) << c.face;
    }
}
