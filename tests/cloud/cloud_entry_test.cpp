/*
 * Tests the entries of the cloud index and the text encodings used beside them. An entry is made
 * from an id, whose length helps to decide its kind, and then placed under a parent, from which
 * its path, depth and ancestry follow. Further tests cover the properties that mark local files,
 * the number packed beside the flags, and what passes from an entry to its copies. Time zone and
 * collation transform are settings of the whole process, so the tests that change them set them
 * again before they end.
 */
#include <gtest/gtest.h>

#include "cloud/encodings.h"
#include "cloud/index/cloud_entry.h"
#include "cloud_test_env.h"
#include "log_capture.h"

namespace {

// Counts its living instances, so that a test can tell whether a thumbnail handed from entry to
// entry is freed in the end.
struct CountingThumb : Thumbnail {
    bool loadFromMemory(const void*, size_t) override { return true; }
    bool loadFromFile(const std::string&) override { return true; }
    static int alive;
    CountingThumb() { ++alive; }
    ~CountingThumb() override { --alive; }
};
int CountingThumb::alive = 0;

std::string ids(int n, char c = '1') { return std::string(static_cast<size_t>(n), c); }
}  // namespace

// The folder flag settles what the length leaves open: 32 characters make a user folder with it
// and a user file without it. Lengths 13 and 30 are folders even without the flag, and 5 becomes
// one through it.
TEST(CloudEntry, KindFromIdLength) {
    struct Row {
        int len;
        bool asFolder;
        int kind;
        bool folder;
    } rows[] = {
        {13, false, FixedFolder, true}, {32, true, UserFolder, true}, {0, false, OtherFile, false},
        {11, false, Design, false},     {12, false, OtherFile, false}, {30, false, UserFolder, true},
        {32, false, UserFile, false},   {5, true, UserFolder, true},
    };
    for (const auto& r : rows) {
        CloudEntryPtr e = createCloudEntry(ids(r.len), r.asFolder);
        EXPECT_EQ(e->kind, r.kind) << r.len;
        EXPECT_EQ(e->isFolder(), r.folder) << r.len;
        // The object's class has to agree with isFolder(), or a cast to the folder type made on
        // its word would go wrong.
        EXPECT_EQ(dynamic_cast<CloudFolderEntry*>(e.get()) != nullptr, r.folder) << r.len;
    }
}

TEST(CloudEntry, LocationComponentsPathAndDepth) {
    CloudRootEntry root;
    CloudEntryPtr lib = makeFixedFolderEntry(root, "1000000000002", "CLOUD_ID_LIBRARY");
    CloudEntryPtr folder = createCloudEntry("123456789012345678901234567890", true);
    folder->setLocation(*lib, "My things");
    CloudEntryPtr file = createCloudEntry("11112222333344445555666677778888", false);
    file->setLocation(*folder, "Box 1.kvq");
    // Each level adds "name:id", so two entries of one name under the same parent still have
    // different paths.
    EXPECT_EQ(file->pathComponents,
              (std::vector<std::string>{"CLOUD_ID_LIBRARY:1000000000002", "My things:123456789012345678901234567890",
                                        "Box 1.kvq:11112222333344445555666677778888"}));
    EXPECT_EQ(file->pathText,
              "CLOUD_ID_LIBRARY:1000000000002/My things:123456789012345678901234567890/"
              "Box 1.kvq:11112222333344445555666677778888");
    EXPECT_EQ(folder->pathText, "CLOUD_ID_LIBRARY:1000000000002/My things:123456789012345678901234567890/");
    // A folder closes its own components with ".", where a file has its name and id; in the path
    // text a trailing slash stands there instead.
    EXPECT_EQ(folder->pathComponents.back(), ".");

    EXPECT_EQ(root.depth(), 1);
    EXPECT_EQ(lib->depth(), 2);
    CloudEntryPtr rootFile = createCloudEntry("42", false);
    rootFile->setLocation(root, "a");
    EXPECT_EQ(rootFile->depth(), 2);
    // Root 1, library 2, folder 3, file 4.
    EXPECT_EQ(file->depth(), 4);

    EXPECT_TRUE(file->isChildOf(*folder));
    EXPECT_FALSE(file->isChildOf(*lib));
    EXPECT_TRUE(file->isUnder(*lib));
    EXPECT_TRUE(file->isUnder(root));
    // An entry counts as under itself, whereas isChildOf asks for the direct parent: the file is
    // no child of the library two levels up.
    EXPECT_TRUE(folder->isUnder(*folder));
    // The entry's own name is left out and the slash after the last folder kept, so a direct
    // parent gives an empty text.
    EXPECT_EQ(file->relativeParentPath(*lib), "My things:123456789012345678901234567890/");
    EXPECT_EQ(file->relativeParentPath(*folder), "");

    CloudEntryPtr odd = createCloudEntry("7", false);
    odd->setLocation(root, "a/b:c");
    // Slash parts the levels and colon parts name from id, so both are escaped within a name.
    EXPECT_EQ(odd->pathComponents.back(), "a%2Fb%3Ac:7");
}

TEST(CloudEntry, FontAndKitTests) {
    CloudRootEntry root;
    CloudEntryPtr fonts = makeFixedFolderEntry(root, "1000000000000", "CLOUD_ID_FONTS");
    CloudEntryPtr lib = makeFixedFolderEntry(root, "1000000000002", "CLOUD_ID_LIBRARY");
    // The ending decides without regard to case, and a plain .zip is not enough. The folder
    // matters for a name without a dot, which is a font only among the fonts; a .kvq file there is
    // still none.
    struct Row {
        const char* name;
        bool inFonts;
        bool font;
    } rows[] = {
        {"Sans.TTF", false, true},  {"x.otf", false, true},     {"pack.font.zip", false, true},
        {"pack.FONT.ZIP", false, true}, {"pack.zip", false, false}, {"NoDot", true, true},
        {"NoDot", false, false},    {"a.kvq", true, false},
    };
    for (const auto& r : rows) {
        CloudEntryPtr e = createCloudEntry("99", false);
        e->setLocation(r.inFonts ? *fonts : *lib, r.name);
        EXPECT_EQ(e->isFont(), r.font) << r.name << " in fonts " << r.inFonts;
    }
    CloudEntryPtr kit = createCloudEntry("98", false);
    kit->setLocation(*lib, "set.KVZ");
    EXPECT_TRUE(kit->isKit());
}

TEST(CloudEntry, LocalBits) {
    CloudRootEntry root;
    CloudEntryPtr e = createCloudEntry(ids(32), false);
    e->setLocation(root, "f.kvq");
    e->setProperty("_loc", "3");
    e->setProperty("_rep", "77");
    // The value 3 holds two bits. Clearing with false takes off 1 and leaves "2", and the result
    // true says that a bit remains. Clearing with true then takes off the last one, which gives
    // false and removes both _loc and _rep.
    EXPECT_TRUE(e->clearLocalBit(false));
    EXPECT_EQ(e->property("_loc"), "2");
    EXPECT_FALSE(e->clearLocalBit(true));
    EXPECT_FALSE(e->hasProperty("_loc"));
    EXPECT_FALSE(e->hasProperty("_rep"));

    // With no bit to clear, be it zero, absent (the empty text here) or not a number, the
    // properties stay as they were.
    for (const char* v : {"0", "", "x"}) {
        CloudEntryPtr f = createCloudEntry(ids(32), false);
        f->setLocation(root, "g");
        if (*v) f->setProperty("_loc", v);
        auto before = f->properties;
        EXPECT_FALSE(f->clearLocalBit(false)) << v;
        EXPECT_FALSE(f->clearLocalBit(true)) << v;
        EXPECT_EQ(f->properties, before) << v;
    }
    CloudEntryPtr design = createCloudEntry("5", false);
    design->setProperty("_loc", "3");
    // This entry has _loc set to 3 as well, yet reports no local bit: the property alone does not
    // make a file local.
    EXPECT_FALSE(design->hasLocalBit(false));
    EXPECT_FALSE(design->clearLocalBit(false));
}

TEST(CloudEntry, DateAndItemCount) {
    CloudEntryPtr e = createCloudEntry("5", false);
    e->setFlag(CloudEntryFlags::Selected);
    // Days are counted from 2017-01-01, which is 1483228800. An earlier time is held at 0, and
    // date() gives that back as an all-zero date.
    e->setDate(1000);  // 1970
    EXPECT_EQ(e->lowBits(), 0u);
    std::tm zero = e->date();
    EXPECT_EQ(zero.tm_year, 0);
    EXPECT_EQ(zero.tm_mday, 0);
    e->setDate(1483228800 + 10 * 86400 + 3600);  // 2017-01-11 01:00 UTC
    // Ten days and an hour after the start gives 10, which reads back as 11 January since day 0 is
    // the 1st.
    EXPECT_EQ(e->lowBits(), 10u);
    std::tm d = e->date();
    EXPECT_EQ(d.tm_year, 117);
    EXPECT_EQ(d.tm_mon, 0);
    EXPECT_EQ(d.tm_mday, 11);
    EXPECT_TRUE(e->hasFlag(CloudEntryFlags::Selected));

    e->setItemCount(70000);
    // The count takes the same 16 bits as the day number. 70000 stops at 65535; wrapping would
    // give 4464, and spilling over would disturb the flags checked next.
    EXPECT_EQ(e->lowBits(), 65535u);
    EXPECT_TRUE(e->hasFlag(CloudEntryFlags::Selected));
}

TEST(CloudEntry, DayNumbersFollowLocalTime) {
    // 2017-01-06 20:00 UTC is already 2017-01-07 in Tokyo.
    const time_t t = 1483228800 + 5 * 86400 + 20 * 3600;
    // The C library takes up a changed TZ reliably only after tzset(). Tokyo is nine hours ahead,
    // so 20:00 on the 6th is 05:00 on the 7th, day 6 instead of 5.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    CloudEntryPtr e = createCloudEntry("5", false);
    e->setDate(t);
    const uint32_t tokyo = e->lowBits();
    setenv("TZ", "UTC", 1);
    tzset();
    e->setDate(t);
    EXPECT_EQ(e->lowBits(), 5u);
    EXPECT_EQ(tokyo, 6u);
}

TEST(CloudEntry, ClonesAndCopies) {
    CloudRootEntry root;
    CloudEntryPtr lib = makeFixedFolderEntry(root, "1000000000002", "CLOUD_ID_LIBRARY");
    CloudEntryPtr e = createCloudEntry(ids(32), false);
    e->setLocation(*lib, "a.kvq");
    auto* thumb = new CountingThumb;
    // The entry takes ownership of the raw pointer; nothing in this test deletes it.
    e->setThumbnail(thumb);
    e->setThumbnailUrl("http://x/t.png");
    e->setFlag(CloudEntryFlags::DownloadRequested);
    e->setDate(1483228800 + 5 * 86400);
    (void)e->lineText();

    // The clone takes the thumbnail away from its source, so that it has one owner, while the
    // address of the picture is copied and stays with both.
    CloudEntryPtr c = e->clone(true);
    EXPECT_EQ(c->thumbnail(), thumb);
    EXPECT_EQ(e->thumbnail(), nullptr);
    ASSERT_TRUE(e->thumbnailUrl() && c->thumbnailUrl());
    EXPECT_EQ(*c->thumbnailUrl(), "http://x/t.png");
    EXPECT_TRUE(c->hasFlag(CloudEntryFlags::DownloadRequested));

    // A moved copy keeps the name but starts without flags, thumbnail or thumbnail address.
    CloudEntryPtr moved = c->movedCopy(root, nullptr);
    EXPECT_EQ(moved->flags.load(), 0u);
    EXPECT_EQ(moved->thumbnail(), nullptr);
    EXPECT_FALSE(moved->thumbnailUrl().has_value());
    EXPECT_EQ(moved->displayName, "a.kvq");
    EXPECT_EQ(moved->depth(), 2);

    (void)c->sortKey();
    std::string newName = "b.kvq";
    // The id stays while name and properties change. The line text and sort key were already asked
    // of the source entries, so the copy must give its own, not theirs.
    CloudEntryPtr renamed = c->withChanges(&newName, {{"artist", "me"}});
    EXPECT_EQ(renamed->pathComponents.back(), "b.kvq:" + ids(32));
    EXPECT_EQ(renamed->property("artist"), "me");
    EXPECT_EQ(renamed->lineText().find("artist=me") != std::string::npos, true);
    EXPECT_NE(renamed->sortKey(), c->sortKey());
    EXPECT_EQ(c->thumbnail(), nullptr);
    EXPECT_EQ(renamed->thumbnail(), thumb);

    CloudEntryPtr design = createCloudEntry("5", false);
    EXPECT_EQ(design->copyAsLocalFile(*lib, nullptr, 1, "h", nullptr, nullptr), nullptr);
    renamed->setProperty("device_name", "WS");
    renamed->setProperty("original_id", "abc");
    // The local copy is a file in its own right: a new id of 32 characters, both local bits set
    // and the size given here, with the other properties checked below carried over.
    CloudEntryPtr local = renamed->copyAsLocalFile(*lib, nullptr, 12, "hash", nullptr, nullptr);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->displayName, "b.kvq");
    EXPECT_EQ(local->property("_loc"), "3");
    EXPECT_EQ(local->property("original_id"), "abc");
    EXPECT_EQ(local->property("file_size"), "12");
    EXPECT_EQ(local->property("artist"), "me");
    EXPECT_NE(local->id, renamed->id);
    EXPECT_EQ(local->id.size(), 32u);

    // The other entries are still alive at this point, so a count of zero shows that the renamed
    // one was the sole owner.
    renamed.reset();
    EXPECT_EQ(CountingThumb::alive, 0);
}

static bool failingCollation(const std::string&, std::string&) { return false; }

TEST(CloudEntry, CollationFailureFallsBackAndLogsOnce) {
    LogCapture log;
    setCollationTransform(&failingCollation);
    CloudEntryPtr e = createCloudEntry("5", false);
    e->displayName = "Zebra";
    // The fallback key is the name in lower case. The second call must give the same key without
    // another log line, as the exact list below demands.
    EXPECT_EQ(e->sortKey(), "zebra");
    EXPECT_EQ(e->sortKey(), "zebra");
    // Later tests in this process would otherwise sort with the failing transform.
    setCollationTransform(nullptr);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"SetDisplayName failed for Zebra\n"});
}

TEST(CloudEncodings, Table) {
    EXPECT_EQ(base64EncodeString("", 0), "");
    EXPECT_EQ(base64EncodeString("ab", 2), "YWI=");
    EXPECT_EQ(base64EncodeString("a", 1), "YQ==");
    EXPECT_EQ(base64EncodeString("abc", 3), "YWJj");
    std::string out;
    EXPECT_FALSE(base64DecodeString("YW*=", out));
    EXPECT_FALSE(base64DecodeString("YWJ", out));     // not a multiple of 4
    EXPECT_FALSE(base64DecodeString("YQ==YWJj", out));  // padding before the end
    EXPECT_FALSE(base64DecodeString("Y===", out));
    ASSERT_TRUE(base64DecodeString("YWI=", out));
    EXPECT_EQ(out, "ab");
    ASSERT_TRUE(base64DecodeString("YWJjYQ==", out));
    EXPECT_EQ(out, "abca");
    unsigned char small[2];
    // Four characters hold three bytes, one more than the buffer takes, so the call reports -1.
    EXPECT_EQ(base64Decode(small, sizeof small, "YWJj", 4), -1);
    std::string bytes57;
    // The products run up to 392 and wrap within a byte, which brings in values above 127. 57
    // bytes are 19 groups of three, hence 76 characters with no padding or line break.
    for (int i = 0; i < 57; ++i) bytes57.push_back(static_cast<char>(i * 7));
    std::string enc = base64EncodeString(bytes57.data(), bytes57.size());
    EXPECT_EQ(enc.size(), 76u);
    ASSERT_TRUE(base64DecodeString(enc, out));
    EXPECT_EQ(out, bytes57);
    std::string h = randomHexString(16);
    // The argument counts bytes, two digits each; randomDigits counts characters.
    EXPECT_EQ(h.size(), 32u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string d = randomDigits(30);
    EXPECT_EQ(d.size(), 30u);
    EXPECT_EQ(d.find_first_not_of("0123456789"), std::string::npos);

    EXPECT_EQ(fileExtensionOf("a.b.kvq"), ".kvq");
    // A missing extension gives "." just as a trailing dot does, not an empty text.
    EXPECT_EQ(fileExtensionOf("name"), ".");
    EXPECT_EQ(fileExtensionOf("name."), ".");
    EXPECT_FALSE(stringEndsWith("a", "ab"));
    EXPECT_TRUE(stringEndsWith("abc", ""));
    EXPECT_EQ(formUrlEncode("a b&c~"), "a+b%26c~");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // An odd digit at the end is dropped.
    EXPECT_EQ(hexToBytes("0aff1"), (std::vector<unsigned char>{0x0a, 0xff}));
    // Starts at 7 to show that a failed parse overwrites the value with 0.
    int32_t v = 7;
    EXPECT_FALSE(parseInt32("x", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(parseInt32("-12", v));
    EXPECT_EQ(v, -12);
}
