/*
 * Pins down the text helpers: UTF-8 and UTF-16 conversion, splitting, in-place editing, number
 * parsing, base64, line reading and the one-line display form. Most tests are tables of input and
 * expected result, with the odd inputs (empty, cut short, unmatched, ill-formed) beside the plain
 * ones. The tests are independent of each other, except that the locale test changes a
 * process-wide setting and has to put it back.
 */
#include "app/core/one_line_text.h"
#include "app/core/text.h"

#include <gtest/gtest.h>

#include <locale>

#include "temp_xdg.h"
#include "utf8_cases.h"

namespace {

using Strings = std::vector<std::string>;

TEST(Text, OneDecoderReadsIllFormedUtf8AsReplacementCharacters) {
    for (const Utf8Case& c : utf8Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToCodePoints(c.bytes), std::u32string(c.codePoints.begin(), c.codePoints.end()));
        // The UTF-16 conversion reads the same characters.
        std::u16string wide;
        for (uint32_t cp : c.codePoints) {
            if (cp >= 0x10000) {
                // A code point above 0xFFFF takes two units. For 0x1F600 the rest is 0xF600: its
                // upper bits 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00.
                wide.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                wide.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                wide.push_back(char16_t(cp));
            }
        }
        EXPECT_EQ(utf8ToWide(c.bytes), wide);
    }
}

TEST(Text, SplittingTable) {
    struct Row {
        const char* what;
        Strings got, want;
    };
    auto tok = [](const std::string& t, const std::string& d) {
        // Starts with one entry to show that tokenize appends to the list and does not clear it.
        Strings out{"kept"};
        tokenize(t, out, d);
        return out;
    };
    // The splitters differ at the edges. splitOnTabs gives nothing for text without a tab and
    // drops an empty first field but keeps an empty last one; splitOn keeps both and gives one
    // empty piece for empty text. splitCommaList removes quotes, even an unpaired one, and keeps
    // empty pieces.
    const Row rows[] = {
        {"tabs: none", splitOnTabs("no tab here"), {}},
        {"tabs: key, text, text, CR", splitOnTabs("key\ttext\tsecond\r"), {"key", "text", "second"}},
        {"tabs: two tabs between", splitOnTabs("a\t\tb"), {"a", "b"}},
        {"tabs: trailing tab", splitOnTabs("name\t"), {"name", ""}},
        {"tabs: leading tab", splitOnTabs("\tname"), {"name"}},
        {"splitOn: empty", splitOn("", "|"), {""}},
        {"splitOn: trailing", splitOn("name|", "|"), {"name", ""}},
        {"splitOn: leading", splitOn("|name", "|"), {"", "name"}},
        {"splitOn: three", splitOn("a&b&c", "&"), {"a", "b", "c"}},
        {"tokenize: runs of blanks", tok("  one   two  ", " "), {"kept", "one", "two"}},
        {"tokenize: delimiters only", tok("   ", " "), {"kept"}},
        {"commaList", splitCommaList("\"a\",b,,\"c"), {"a", "b", "", "c"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.got, r.want);
    }
}

TEST(Text, ReplaceTrimCaseTable) {
    struct Row {
        const char* what;
        std::string got, want;
    };
    // Takes the text by value, so an in-place editor can run on a literal and its result can stand
    // in a table row.
    auto edit = [](std::string s, auto fn) {
        fn(s);
        return s;
    };
    // Replaced or joined text is not scanned again: "%1" inside "<%1>" stays, and "XXYY" without
    // its middle "XY" leaves a new "XY" standing. A tag needs a "<" with a ">" after it, so a ">"
    // that comes earlier is ordinary text.
    const Row rows[] = {
        {"replaceAll does not re-replace", edit("%1 and %1", [](std::string& s) { replaceAll(s, "%1", "<%1>"); }),
         "<%1> and <%1>"},
        {"replaceAll empty pattern", edit("abc", [](std::string& s) { replaceAll(s, "", "x"); }), "abc"},
        {"replaceFirst", edit("a-b-c", [](std::string& s) { EXPECT_TRUE(replaceFirst(s, "-", "+")); }), "a+b-c"},
        {"replaceFirst absent", edit("abc", [](std::string& s) { EXPECT_FALSE(replaceFirst(s, "%2", "x")); }),
         "abc"},
        {"eraseAll", edit("aXXbXc", [](std::string& s) { eraseAll(s, "X"); }), "abc"},
        {"eraseAll one pass", edit("XXYY", [](std::string& s) { eraseAll(s, "XY"); }), "XY"},
        {"trim keeps tabs and line ends", edit("  \tx\n  ", trimSpaces), "\tx\n"},
        {"trim all blanks", edit("    ", trimSpaces), ""},
        {"lower keeps non-ASCII", edit("A\xc3\x84Z.STL", toLowerInPlace), "a\xc3\x84z.stl"},
        {"upper keeps non-ASCII", edit("a\xc3\xa4z", toUpperInPlace), "A\xc3\xa4Z"},
        {"removeSuffixNoCase", edit("Part.STL", [](std::string& s) { EXPECT_TRUE(removeSuffixNoCase(s, ".stl")); }),
         "Part"},
        {"removeSuffixNoCase short",
         edit("tl", [](std::string& s) { EXPECT_FALSE(removeSuffixNoCase(s, ".stl")); }), "tl"},
        {"stripTags", edit("<b>bold</b> text", stripTags), "bold text"},
        {"stripTags > before <", edit(">a<b", stripTags), ">a<b"},
        {"stripTags > before <tag>", edit("x>a<i>b", stripTags), "x>ab"},
        {"stripTags unclosed", edit("a<b", stripTags), "a<b"},
        {"wordAfterBlank", wordAfterBlank("set size 12", 0), "size"},
        {"wordAfterBlank none", wordAfterBlank("single", 0), ""},
        {"intToString", intToString(-2147483647), "-2147483647"},
        {"floatToString", floatToString(2.5f), "2.5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.got, r.want);
    }
}

// Edits over long text with a match every few bytes (a 4 MiB pasted or read file) finish in one
// pass: each edit used to move the rest of the text once per match.
TEST(Text, EditsOverLongTextWithDenseMatches) {
    // About a million matches: the first text grows from 3 MiB to 5 MiB. No time limit is checked,
    // so an edit that moves the tail once per match shows up as a very long run.
    const size_t n = size_t(1) << 20;
    auto repeat = [n](const std::string& unit) {
        std::string s;
        s.reserve(n * unit.size());
        for (size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    std::string s = repeat("%1.");
    replaceAll(s, "%1", "%1%1");
    EXPECT_EQ(s, repeat("%1%1."));
    s = repeat("ab<i>");
    stripTags(s);
    EXPECT_EQ(s, repeat("ab"));
    s = repeat("<a>") + "<tail";
    stripTags(s);
    EXPECT_EQ(s, "<tail");
    s = repeat("xY");
    eraseAll(s, "Y");
    EXPECT_EQ(s, repeat("x"));
}

TEST(Text, PrefixSuffixAndNoCaseTests) {
    EXPECT_TRUE(endsWithNoCase("MODEL.STL", ".stl"));
    EXPECT_FALSE(endsWithNoCase("tl", ".stl"));
    EXPECT_TRUE(endsWith("a.kvq", ".kvq"));
    EXPECT_FALSE(endsWith("a.KVQ", ".kvq"));
    EXPECT_TRUE(startsWith("en_US", "en"));
    EXPECT_FALSE(startsWith("e", "en"));
    // A prefix test, not an equality test: the second text must begin the first, so "Deja" fails
    // against the longer "DejaVu".
    EXPECT_TRUE(compareNoCase("DejaVu Sans Bold", "dejavu sans"));
    EXPECT_FALSE(compareNoCase("Deja", "DejaVu"));
    EXPECT_TRUE(isBlank(" \t\r\n"));
    EXPECT_FALSE(isBlank(" x"));
    // Digits with at most one dot pass, which lets a lone dot through; a sign or empty text does
    // not.
    EXPECT_TRUE(isNumber("."));
    EXPECT_TRUE(isNumber("12.5"));
    EXPECT_FALSE(isNumber("1.2.3"));
    EXPECT_FALSE(isNumber(""));
    EXPECT_FALSE(isNumber("-1"));
}

// A decimal comma locale for the global C++ locale; parseFloat must ignore it.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(Text, ParseFloatUsesClassicLocale) {
    // The locale object owns the new facet and deletes it. The checks below are EXPECT and not
    // ASSERT, so a failure still reaches the last line, which restores the old locale for later
    // tests.
    std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    float v = -1;
    // Parsing ends at the comma and gives 1; under the comma locale it would have given 1.5.
    EXPECT_TRUE(parseFloat(&v, "1,5"));
    EXPECT_EQ(v, 1.0f);
    EXPECT_TRUE(parseFloat(&v, " 2.5mm"));
    EXPECT_EQ(v, 2.5f);
    // A failed parse overwrites the earlier 2.5 with 0.
    EXPECT_FALSE(parseFloat(&v, "abc"));
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(floatToString(1.5f), "1.5");
    std::locale::global(saved);
}

TEST(Text, Utf8EncodingTable) {
    struct Row {
        uint32_t cp;
        std::string bytes;
    };
    // Zero, surrogates and values above 0x10FFFF append nothing, so the "x" already in the output
    // stays alone.
    const Row rows[] = {
        {0x41, "A"},           {0x20AC, "\xe2\x82\xac"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0xD800, ""},          {0xDFFF, ""},             {0x110000, ""},
        {0, ""},               {0xE9, "\xc3\xa9"},
    };
    for (const auto& r : rows) {
        std::string out = "x";
        utf8EncodeCodePoint(out, r.cp);
        EXPECT_EQ(out, "x" + r.bytes) << std::hex << r.cp;
    }
    std::string b64;
    // Three bytes fill four characters exactly; two bytes need one "=" and a single byte needs
    // two.
    base64Append(b64, "abc", 3);
    EXPECT_EQ(b64, "YWJj");
    b64.clear();
    base64Append(b64, "ab", 2);
    EXPECT_EQ(b64, "YWI=");
    b64.clear();
    base64Append(b64, "a", 1);
    EXPECT_EQ(b64, "YQ==");
    EXPECT_STREQ(latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
}

TEST(Text, Utf8SteppingAndCounting) {
    const char* text = "a\xc3\xa9\xf0\x9f\x98\x80z";  // a, e-acute, emoji, z
    // The second argument counts characters and the result counts bytes: 1 + 2 = 3. Asking for
    // more characters than there are stops at the end.
    EXPECT_EQ(utf8PrefixBytes("a\xc3\xa9", 2), 3);
    EXPECT_EQ(utf8PrefixBytes("a\xc3\xa9", 5), 3);
    EXPECT_EQ(utf8CharIndex(text, 3), 2);
    EXPECT_EQ(utf8Length(text), 4);
    int i = 7;
    utf8StepBack(text, i);
    EXPECT_EQ(i, 3);  // back over the four-byte character
    utf8StepForward(text, i);
    EXPECT_EQ(i, 7);
    i = 0;
    EXPECT_EQ(utf8NextChar(text, i), 0x61u);
    EXPECT_EQ(utf8NextChar(text, i), 0xE9u);
    EXPECT_EQ(utf8NextChar(text, i), 0x1F600u);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(utf8DecodeChar("\xe2\x82\xac"), 0x20AC);
    EXPECT_EQ(utf8DecodeChar("\x82"), 0);
    // The first byte alone decides the length. A stray continuation byte counts as 1, so a caller
    // that steps by this length still moves on.
    EXPECT_EQ(utf8SequenceLength("\xf0"), 4);
    EXPECT_EQ(utf8SequenceLength("\xbf"), 1);
    EXPECT_EQ(utf8SequenceLength("\xfc"), 6);
}

TEST(Text, MalformedUtf8NeverLeavesTheBuffer) {
    // Heap copies so ASan sees any read past the end.
    const std::string cases[] = {"\x80\x80\x80\x80\x80\x80\x80", "\xf0\x9f", "\xe2", "a\xbf\xbf\xbf\xbf\xbf\xbf\xbf\xbf",
                                 "\xc0\x80x"};
    for (const auto& c : cases) {
        std::vector<char> buf(c.begin(), c.end());
        buf.push_back('\0');
        const char* t = buf.data();
        const int len = static_cast<int>(c.size());
        int i = len;
        // Twenty steps are more than the longest case has bytes (nine), so the index must stop at
        // 0 here and at the terminator below.
        for (int n = 0; n < 20; ++n) utf8StepBack(t, i);
        EXPECT_EQ(i, 0);
        for (int n = 0; n < 20; ++n) utf8StepForward(t, i);
        EXPECT_EQ(i, len);
        i = 0;
        while (t[i]) utf8NextChar(t, i);
        // Trusting the lead byte of "\xf0\x9f" would step four bytes and jump over the terminator.
        EXPECT_EQ(i, len);
        EXPECT_LE(utf8PrefixBytes(t, 100), len);
        EXPECT_LE(utf8Length(t), len);
        utf8DecodeChar(t + len - 1);
    }
}

TEST(Text, WideConversionsReplaceInvalidInput) {
    EXPECT_EQ(utf8ToWide(""), u"");
    EXPECT_EQ(utf8ToWide("a\xf0\x9f\x98\x80"), u"a\U0001F600");
    EXPECT_EQ(utf8ToWide("a\xff" "b"), u"a\uFFFDb");
    // Each byte here gets its own U+FFFD because 0xA0 cannot follow 0xED. The two bytes cut short
    // below do begin a valid sequence and share one.
    EXPECT_EQ(utf8ToWide("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(utf8ToWide("x\xe2\x82"), u"x\uFFFD");                // cut short
    EXPECT_EQ(wideToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xef\xbf\xbd" "a");
    EXPECT_EQ(toWideString("caf\xc3\xa9"), u"caf\u00e9");
    // The length is given explicitly, since a conversion that stops at the first zero character
    // would lose the "b".
    const std::u16string withNul(u"a\0b", 3);
    EXPECT_EQ(wideToUtf8(withNul), std::string("a\0b", 3));
    EXPECT_EQ(utf8ToWide(std::string("a\0b", 3)), withNul);
}

TEST(Text, ReadLinesDropsCarriageReturns) {
    TempDir dir;
    // The blank line stays as an empty entry, and the last line counts without a line end.
    writeFileOrDie(dir.file("crlf.txt"), "one\r\ntwo\r\n\r\nlast");
    EXPECT_EQ(readLines(dir.file("crlf.txt").c_str()), (Strings{"one", "two", "", "last"}));
    EXPECT_TRUE(readLines(dir.file("missing.txt").c_str()).empty());
}

}  // namespace

TEST(OneLineText, EachLineBreakTabAndControlShowsWhereItIsOnOneLine) {
    // Line breaks show as U+23CE, a tab as a space, other controls and ill-formed UTF-8 as U+FFFD;
    // printable text, U+23CE and U+FFFD typed as themselves are kept.
    const std::string ret = "\xE2\x8F\x8E", bad = "\xEF\xBF\xBD";
    // Replacement goes by character, not by byte: the two bytes of NEL give one mark, while CR LF
    // gives two. Of an escape sequence just the ESC itself is replaced, and "[31m" stays as
    // readable text.
    const struct {
        std::string in, out;
    } rows[] = {
        {"plain name.stl", "plain name.stl"},
        {"a\nb", "a" + ret + "b"},
        {"a\r\nb", "a" + ret + ret + "b"},
        {"a\vb\fc", "a" + ret + "b" + ret + "c"},
        {"a\xC2\x85" "b", "a" + ret + "b"},          // NEL
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a" + ret + "b" + ret},  // line and paragraph separators
        {"a\tb", "a b"},
        {std::string("a\0b", 3), "a" + bad + "b"},
        {"a\x1b[31mb", "a" + bad + "[31mb"},
        {"a\x7f" "b", "a" + bad + "b"},
        {"a\xC2\x9B" "b", "a" + bad + "b"},          // C1 CSI
        {"a\xFF" "b", "a" + bad + "b"},              // not UTF-8
        {"caf\xC3\xA9 \xE5\x90\x8D", "caf\xC3\xA9 \xE5\x90\x8D"},
        {"typed " + ret + bad, "typed " + ret + bad},
    };
    for (const auto& r : rows) EXPECT_EQ(oneLineText(r.in), r.out) << testing::PrintToString(r.in);
}
