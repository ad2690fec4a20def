#include <gtest/gtest.h>

#include <sstream>

#include "cloud/index/cloud_index.h"
#include "cloud_test_env.h"
#include "log_capture.h"

namespace {

const char* kLib = "1000000000002||CLOUD_ID_LIBRARY:1000000000002/.";
const char* kRoot = "1000000000006||.";
const char* kFile =
    "11112222333344445555666677778888|_loc=3/device_name=WORKSHOP/"
    "file_hash=da39a3ee5e6b4b0d3255bfef95601890afd80709/file_size=0/keywords=red%2Cbox,toy/"
    "original_id=00112233445566778899|CLOUD_ID_LIBRARY:1000000000002/My "
    "things:123456789012345678901234567890/Box 1%2F2.kvq:11112222333344445555666677778888";
const char* kFolder =
    "123456789012345678901234567890||CLOUD_ID_LIBRARY:1000000000002/My things:123456789012345678901234567890/.";

bool readIndex(CloudIndex& index, const std::string& text, bool hideReplaced = false) {
    std::istringstream in(text);
    return index.read(in, hideReplaced);
}
}  // namespace

TEST(CloudIndexText, ExampleLinesRoundTrip) {
    for (const char* line : {kLib, kRoot, kFile, kFolder}) {
        CloudEntryPtr e = CloudIndex::parseLine(line);
        ASSERT_TRUE(e) << line;
        EXPECT_EQ(e->lineText(), line);
        e->clearCachedLine();
        EXPECT_EQ(e->lineText(), line) << "rebuilt";
    }
    CloudEntryPtr file = CloudIndex::parseLine(kFile);
    EXPECT_EQ(file->displayName, "Box 1/2.kvq");
    EXPECT_EQ(file->property("keywords"), std::string("red,box\0toy", 11));
    CloudEntryPtr root = CloudIndex::parseLine(kRoot);
    EXPECT_EQ(root->kind, FixedFolder);
    EXPECT_EQ(root->pathText, "");
    EXPECT_EQ(root->pathComponents, std::vector<std::string>{"."});
    EXPECT_EQ(root->depth(), 1);
    CloudEntryPtr folder = CloudIndex::parseLine(kFolder);
    EXPECT_EQ(folder->displayName, "My things");
    EXPECT_EQ(folder->depth(), 3);

    CloudIndex index;
    std::string text = std::string(kLib) + "\n" + kRoot + "\n" + kFile + "\n" + kFolder;
    ASSERT_TRUE(readIndex(index, text));
    EXPECT_EQ(index.write(false), text);
    EXPECT_EQ(index.write(true), std::string(kLib) + "\n" + kRoot + "\n" + kFolder);
}

TEST(CloudIndexText, RefusedLinesLogTheirMessage) {
    struct Row {
        std::string line;
        std::string message;
    } rows[] = {
        {"123", "error deserializing index: empty path in '123'"},
        {"123|", "error deserializing index: empty path in '123|'"},
        {"123456789012345678901234567890||A:1/B:2", "invalid folder path: A:1/B:2"},
        {"42||a:b:42", "error deserializing index: unexpected colon character in '42||a:b:42'"},
        {"42||a:42|x", "error deserializing index: unexpected pipe character in '42||a:42|x'"},
        {"42||A:1//a:42", "empty path item in: 42||A:1//a:42"},
        {"42||A:1/  /a:42", "empty path item in: 42||A:1/  /a:42"},
        {"../x||a:1", "error deserializing index: invalid id in '../x||a:1'"},
        {"/etc||a:1", "error deserializing index: invalid id in '/etc||a:1'"},
        {"1a||a:1", "error deserializing index: invalid id in '1a||a:1'"},
        // "." and ".." as path items: only a folder's final "." is one.
        {"11112222333344445555666677778888||../a:11112222333344445555666677778888",
         "invalid path item in: 11112222333344445555666677778888||../a:11112222333344445555666677778888"},
        {"11112222333344445555666677778888||CLOUD_ID_LIBRARY:1000000000002/../a.kvq:11112222333344445555666677778888",
         "invalid path item in: 11112222333344445555666677778888||CLOUD_ID_LIBRARY:1000000000002/../"
         "a.kvq:11112222333344445555666677778888"},
        {"11112222333344445555666677778888||CLOUD_ID_LIBRARY:1000000000002/..",
         "invalid path item in: 11112222333344445555666677778888||CLOUD_ID_LIBRARY:1000000000002/.."},
        {"11112222333344445555666677778888||CLOUD_ID_LIBRARY:1000000000002/./a:11112222333344445555666677778888",
         "invalid path item in: 11112222333344445555666677778888||CLOUD_ID_LIBRARY:1000000000002/./"
         "a:11112222333344445555666677778888"},
        {"123456789012345678901234567890||CLOUD_ID_LIBRARY:1000000000002/../.",
         "invalid path item in: 123456789012345678901234567890||CLOUD_ID_LIBRARY:1000000000002/../."},
        {"123456789012345678901234567890||../x:123456789012345678901234567890/.",
         "invalid path item in: 123456789012345678901234567890||../x:123456789012345678901234567890/."},
    };
    for (const auto& r : rows) {
        LogCapture log;
        EXPECT_FALSE(CloudIndex::parseLine(r.line)) << r.line;
        EXPECT_EQ(log.errors(), std::vector<std::string>{r.message}) << r.line;
    }
    LogCapture log;
    EXPECT_FALSE(CloudIndex::parseLine("123456789012||a:123456789012"));
    EXPECT_TRUE(log.lines().empty());
    CloudIndex index;
    EXPECT_FALSE(readIndex(index, std::string(kRoot) + "\n123456789012||a:123456789012"));
    EXPECT_EQ(index.size(), 1u);
}

// Every form a path item can take, in a file's and in a folder's line: only items that are a
// name and an id (and a folder's final ".") pass; the id of the line is 9 or 30 digits.
TEST(CloudIndexText, PathItemsAreCheckedNameByName) {
    const std::string lib = "CLOUD_ID_LIBRARY:1000000000002/";
    const std::string folderId = "123456789012345678901234567890";
    struct Row {
        std::string items;  // between the library's item and the entry's own
        std::string name;   // the entry's own item's name
        bool valid;
    } rows[] = {
        {"", "x.kvq", true},
        {"My things:5555/", "x.kvq", true},
        {"a.b:5555/", "..x", true},
        {"...:5555/", "x..", true},
        {"a\\b:5555/", "back\\slash.kvq", true},   // a backslash is a character of a name here
        {"..\\:5555/", "\\..", true},
        {"%2E%2E:5555/", "%2E.kvq", true},           // escaped text is a name, not a dot
        {"..:5555/", "x.kvq", false},
        {".:5555/", "x.kvq", false},
        {"", "..", false},
        {"", ".", false},
        {":5555/", "x.kvq", false},
        {"  :5555/", "x.kvq", false},
        {"a:/", "x.kvq", false},
        {"a:55x5/", "x.kvq", false},
        {"a:-5/", "x.kvq", false},
        {"a:5:5/", "x.kvq", false},
        {"../", "x.kvq", false},
        {"./", "x.kvq", false},
        {"a:5555//", "x.kvq", false},
        {"W\xc3\xbcrfel:5555/", "\xe2\x9c\x93.kvq", true},  // names are UTF-8 text
        {"\xef\xbf\xbd:5555/", "x.kvq", true},
        {"bad\xff:5555/", "x.kvq", false},
        {"", "bad\xff\xfe.kvq", false},
        {"", "\xc0\xaf.kvq", false},
        {"", "cut\xe2\x82", false},
    };
    for (const auto& r : rows) {
        const std::string fileLine = "9||" + lib + r.items + r.name + ":9";
        const std::string folderLine = folderId + "||" + lib + r.items + r.name + ":" + folderId + "/.";
        for (const std::string& line : {fileLine, folderLine}) {
            LogCapture log;
            CloudEntryPtr e = CloudIndex::parseLine(line);
            EXPECT_EQ(static_cast<bool>(e), r.valid) << line;
            if (!r.valid) {
                EXPECT_EQ(log.errors().size(), 1u) << line;
            }
            CloudIndex index;
            EXPECT_EQ(readIndex(index, std::string(kRoot) + "\n" + kLib + "\n" + line), r.valid) << line;
        }
    }
    // The line of the report: a ".." folder named with an id.
    EXPECT_FALSE(CloudIndex::parseLine("9|file_hash=00/file_size=5|CLOUD_ID_LIBRARY:1000000000002/..:5555/x.kvq:9"));
    // A name the reader refuses is one no edit can give.
    for (const char* bad : {"", " ", ".", "..", "bad\xff", "\xed\xa0\x80"}) EXPECT_FALSE(isValidCloudName(bad)) << bad;
    CloudIndex index;
    ASSERT_TRUE(readIndex(index, std::string(kRoot) + "\n" + kLib + "\n" + kFolder));
    CloudEntryPtr folder = index.findById("123456789012345678901234567890");
    const std::string dots = "..";
    EXPECT_FALSE(index.move(folder, *index.findById("1000000000002"), &dots));
    EXPECT_EQ(index.findById("123456789012345678901234567890")->displayName, "My things");
}

TEST(CloudIndexText, ValuesSurviveWriteAndRead) {
    CloudRootEntry root;
    CloudEntryPtr e = createCloudEntry("77", false);
    e->setLocation(root, "we,ird|na=me%2C:x\n");
    const std::string value = std::string("a,b\0c\nd\re%f%2C", 15);
    e->setProperty("description", value);
    CloudEntryPtr back = CloudIndex::parseLine(e->lineText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->property("description"), value);
    EXPECT_EQ(back->displayName, "we,ird|na=me%2C:x\n");
    EXPECT_EQ(back->lineText(), e->lineText());
}

TEST(CloudIndexText, DuplicateKeysKeptInLineLastWins) {
    const std::string line = "42|a=1/a=2/bad/x=y=z/|A:1/n:42";
    CloudEntryPtr e = CloudIndex::parseLine(line);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->property("a"), "2");
    EXPECT_FALSE(e->hasProperty("x"));
    EXPECT_EQ(e->lineText(), line);
}

TEST(CloudIndexText, WholeTextReading) {
    CloudIndex a, b;
    EXPECT_TRUE(readIndex(a, std::string(kRoot) + "\n" + kLib + "\n"));
    EXPECT_TRUE(readIndex(b, std::string(kRoot) + "\n" + kLib));
    EXPECT_EQ(a.write(false), b.write(false));
    CloudIndex empty;
    EXPECT_TRUE(readIndex(empty, ""));
    EXPECT_EQ(empty.size(), 0u);

    CloudIndex dup;
    EXPECT_FALSE(readIndex(dup, std::string(kRoot) + "\n" + kLib + "\n" + kLib));
    EXPECT_EQ(dup.size(), 2u);

    const std::string local = "11112222333344445555666677778888|_loc=0|A:1/x.kvq:11112222333344445555666677778888";
    CloudIndex withLocal;
    ASSERT_TRUE(readIndex(withLocal, std::string(kRoot) + "\n" + local));
    EXPECT_EQ(withLocal.write(true), kRoot);
}

TEST(CloudIndexText, HideReplacedHidesTargets) {
    const std::string old = "55||CLOUD_ID_LIBRARY:1000000000002/a.kvq:55";
    const std::string repl =
        "11112222333344445555666677778888|_loc=3/_rep=55|CLOUD_ID_LIBRARY:1000000000002/a.kvq:"
        "11112222333344445555666677778888";
    for (bool hide : {false, true}) {
        CloudIndex index;
        ASSERT_TRUE(readIndex(index, std::string(kLib) + "\n" + old + "\n" + repl, hide));
        EXPECT_EQ(index.findById("55")->hasFlag(CloudEntryFlags::Hidden), hide);
    }
}
