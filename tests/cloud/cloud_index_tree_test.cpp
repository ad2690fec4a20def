/*
 * Tests the in-memory tree of cloud entries: adding, removing, moving, hiding and searching them,
 * comparing two indexes, and turning the results into JSON. Most tests start from a small tree
 * under the fixed Library folder, change it through the index, then look entries up again by id.
 * Entries are shared pointers that two indexes can hold at once, so several checks compare
 * pointers, and others make a clone before changing an entry. Equality of whole indexes is checked
 * through their written text.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sstream>

#include "cloud/index/cloud_index.h"
#include "cloud_test_env.h"

namespace {

// Builds an id of n equal characters. The tests use 30 digits for folders of the user and 32 for
// the user's own files; other files get short numbers such as 101.
std::string digits(int n, char c) { return std::string(static_cast<size_t>(n), c); }

// A library: fixed folders, a user folder "Work" with a file and a sub-folder "Sub" with a file.
struct Library {
    CloudIndex index;
    CloudEntryPtr lib, work, sub, fileA, fileB;
    Library() {
        // The fixed folders come first because Library is looked up among them. The rest is placed
        // from the top down, since each location is given relative to a parent that needs its own
        // place already.
        index.addFixedFolders();
        lib = index.findById(CloudIds::Library);
        work = createCloudEntry(digits(30, '1'), true);
        work->setLocation(*lib, "Work");
        sub = createCloudEntry(digits(30, '2'), true);
        sub->setLocation(*work, "Sub");
        fileA = createCloudEntry("101", false);
        fileA->setLocation(*work, "a.kvq");
        fileB = createCloudEntry("102", false);
        fileB->setLocation(*sub, "b.kvq");
        for (auto& e : {work, sub, fileA, fileB}) EXPECT_TRUE(index.add(e));
    }
};
}  // namespace

TEST(CloudIndexTree, AddAndFixedFolders) {
    Library l;
    // Seven fixed folders plus Work, Sub and the two files make 11.
    EXPECT_EQ(l.index.size(), 11u);
    (void)l.index.text();
    // The text was built just above, so nothing is pending. The refused add below must leave it
    // that way.
    EXPECT_FALSE(l.index.textChanged());
    // A duplicate is decided by id alone: this entry has another name and folder than fileA, but
    // the same id 101. The entry already held stays.
    CloudEntryPtr dup = createCloudEntry("101", false);
    dup->setLocation(*l.lib, "other");
    EXPECT_FALSE(l.index.add(dup));
    EXPECT_FALSE(l.index.textChanged());
    EXPECT_EQ(l.index.findById("101"), l.fileA);

    // Adding the fixed folders a second time must change nothing, down to the written text.
    const std::string before = l.index.write(false);
    l.index.addFixedFolders();
    EXPECT_EQ(l.index.write(false), before);

    CloudIndex partial;
    partial.addFixedFolders();
    partial.remove(makeIdKey(CloudIds::RecentDownloads));  // fixed: refused
    EXPECT_TRUE(partial.contains(CloudIds::RecentDownloads));
    // A fixed folder cannot be removed through the index, so an index lacking one is made by
    // writing the text, dropping the line that starts with that id and reading the rest back.
    std::istringstream in(partial.write(false));
    std::string text, line;
    while (std::getline(in, line))
        if (line.rfind(CloudIds::RecentDownloads, 0) != 0) text += (text.empty() ? "" : "\n") + line;
    CloudIndex missing;
    std::istringstream in2(text);
    ASSERT_TRUE(missing.read(in2, false));
    EXPECT_EQ(missing.size(), 6u);
    // Only the absent folder is put back, 6 becoming 7, and it must land under Library.
    missing.addFixedFolders();
    EXPECT_EQ(missing.size(), 7u);
    CloudEntryPtr recent = missing.findById(CloudIds::RecentDownloads);
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->isChildOf(*missing.findById(CloudIds::Library)));
}

TEST(CloudIndexTree, RemoveTakesSubtree) {
    Library l;
    EXPECT_FALSE(l.index.remove(l.lib));
    EXPECT_FALSE(l.index.remove(makeIdKey("999")));
    EXPECT_TRUE(l.index.remove(l.work));
    for (const auto& id : {l.work->id, l.sub->id, std::string("101"), std::string("102")})
        EXPECT_FALSE(l.index.contains(id)) << id;
    // Work takes Sub and both files with it: 11 less 4 is 7. The view by path must shrink together
    // with the one by id.
    EXPECT_EQ(l.index.size(), 7u);
    EXPECT_EQ(l.index.entriesByPath().size(), 7u);
}

TEST(CloudIndexTree, MoveRefusals) {
    Library l;
    // A folder can go neither into itself nor into its own sub-folder, which would cut the branch
    // off from the root in a loop.
    EXPECT_FALSE(l.index.move(l.work, *l.work, nullptr));
    EXPECT_FALSE(l.index.move(l.work, *l.sub, nullptr));
    EXPECT_FALSE(l.index.move(l.lib, *l.index.root(), nullptr));
    // A move to the folder and name the entry already has counts as refused, not as a success that
    // did nothing.
    std::string same = "a.kvq";
    EXPECT_FALSE(l.index.move(l.fileA, *l.work, &same));
    EXPECT_EQ(l.index.size(), 11u);
}

TEST(CloudIndexTree, MovingAFolderRepathsItsContent) {
    Library l;
    // Set so that the check of the flags after the move has something to lose: the moved content
    // comes out with no flags.
    l.fileB->setFlag(CloudEntryFlags::Selected);
    CloudEntryPtr bin = l.index.findById(CloudIds::RecycleBin);
    ASSERT_TRUE(l.index.move(l.work, *bin, nullptr));
    // Looked up again by id, so that the checks see what the index holds after the move and not
    // the pointers kept from before it.
    CloudEntryPtr work = l.index.findById(l.work->id);
    CloudEntryPtr sub = l.index.findById(l.sub->id);
    CloudEntryPtr b = l.index.findById("102");
    ASSERT_TRUE(work && sub && b);
    EXPECT_TRUE(work->isChildOf(*bin));
    EXPECT_TRUE(sub->isChildOf(*work));
    EXPECT_TRUE(b->isChildOf(*sub));
    EXPECT_TRUE(l.index.findById("101")->isChildOf(*work));
    EXPECT_EQ(b->flags.load(), 0u);
    EXPECT_EQ(l.index.size(), 11u);

    std::string newName = "Renamed";
    ASSERT_TRUE(l.index.move(work, *bin, &newName));
    CloudEntryPtr b2 = l.index.findById("102");
    // A path is a chain of name:id steps joined by slashes, so renaming the folder must show in
    // the path of a file two levels below it.
    EXPECT_NE(b2->pathText.find("Renamed:" + l.work->id + "/Sub:"), std::string::npos) << b2->pathText;
    // Still 11, so no entry is left behind under its old path.
    EXPECT_EQ(l.index.entriesByPath().size(), 11u);
}

TEST(CloudIndexTree, ReplaceHideAndLocalCopies) {
    Library l;
    // Loads nothing; only the pointer matters, to show that hiding keeps the same thumbnail.
    struct T : Thumbnail {
        bool loadFromMemory(const void*, size_t) override { return true; }
        bool loadFromFile(const std::string&) override { return true; }
    };
    l.fileA->setThumbnail(new T);
    l.fileA->setFlag(CloudEntryFlags::OnScreen);
    Thumbnail* t = l.fileA->thumbnail();
    EXPECT_TRUE(l.index.hide(l.fileA));
    CloudEntryPtr hidden = l.index.findById("101");
    EXPECT_TRUE(hidden->hasFlag(CloudEntryFlags::Hidden | CloudEntryFlags::OnScreen));
    EXPECT_EQ(hidden->thumbnail(), t);
    EXPECT_FALSE(l.index.hide(l.work));

    CloudEntryPtr user = createCloudEntry(digits(32, '3'), false);
    user->setLocation(*l.work, "u.kvq");
    user->setProperty("device_name", "WS");
    ASSERT_TRUE(l.index.add(user));
    // With true as the last argument the replaced entry stays, hidden, and the new one names it in
    // _rep. With false, further down, the old entry is removed and no _rep is written.
    CloudEntryPtr fresh = l.index.addLocalCopy(user, *l.work, nullptr, 10, "hash", true);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(l.index.findById(user->id)->hasFlag(CloudEntryFlags::Hidden));
    EXPECT_EQ(fresh->property("_loc"), "3");
    EXPECT_EQ(fresh->property("_rep"), user->id);

    CloudEntryPtr user2 = createCloudEntry(digits(32, '4'), false);
    user2->setLocation(*l.work, "v.kvq");
    ASSERT_TRUE(l.index.add(user2));
    CloudEntryPtr fresh2 = l.index.addLocalCopy(user2, *l.work, nullptr, 10, "hash", false);
    ASSERT_TRUE(fresh2);
    EXPECT_FALSE(l.index.contains(user2->id));
    EXPECT_FALSE(fresh2->hasProperty("_rep"));
    EXPECT_FALSE(l.index.addLocalCopy(l.fileB, *l.work, nullptr, 1, "h", true));
}

TEST(CloudIndexTree, AssignmentSharesEntriesKeepsOwnRoot) {
    Library l;
    CloudIndex copy;
    copy = l.index;
    EXPECT_EQ(copy.findById("101"), l.fileA);
    // Entries are shared after assignment but the root is not, so code must not compare roots of
    // two indexes by pointer.
    EXPECT_NE(copy.root(), l.index.root());
    EXPECT_EQ(copy.write(false), l.index.write(false));
}

TEST(CloudIndexDiff, ChangesAndApplication) {
    Library base;
    CloudIndex current;
    current = base.index;
    {
        CloudDiff d = CloudIndex::diff(base.index, current);
        EXPECT_TRUE(d.isEmpty());
    }
    std::string name = "renamed.kvq";
    current.replace(current.findById("101")->withChanges(&name, {}));
    current.move(current.findById("102"), *base.work, nullptr);
    // The entry is shared with base, so setting the property on it directly would change both
    // indexes and the diff would show nothing. The clone keeps them apart.
    CloudEntryPtr prop = current.findById(base.work->id)->clone(false);
    prop->setProperty("artist", "me");
    current.replace(prop);
    CloudEntryPtr local = createCloudEntry(digits(32, '5'), false);
    local->setLocation(*base.lib, "l.kvq");
    local->setProperty("_loc", "3");
    current.add(local);
    CloudEntryPtr added = createCloudEntry("555", false);
    added->setLocation(*base.lib, "n.kvq");
    current.add(added);

    CloudDiff d = CloudIndex::diff(base.index, current);
    EXPECT_EQ(d.additions, std::vector<CloudEntryPtr>{added});
    EXPECT_TRUE(d.deletions.empty());
    // A move here means any change to a known entry: the rename of 101, the new folder of 102 and
    // the property set on Work. The entry marked _loc appears in no list.
    ASSERT_EQ(d.moves.size(), 3u);

    CloudIndex synced;
    synced = base.index;
    synced.apply(d);
    const std::string once = synced.write(false);
    // Applying the same diff twice must give the same result as once.
    synced.apply(d);
    EXPECT_EQ(synced.write(false), once);
    // Writing with true leaves out the local-only entry, which current holds and synced does not.
    EXPECT_EQ(once, current.write(true));

    // Without the mark the entry counts as new, so the next diff reports it as an addition.
    local->removeProperty("_loc");
    CloudDiff later = CloudIndex::diff(synced, current);
    EXPECT_EQ(later.additions, std::vector<CloudEntryPtr>{local});

    // A base entry whose id is local-only in current is a deletion.
    CloudIndex cur2;
    cur2 = base.index;
    CloudEntryPtr user = createCloudEntry(digits(32, '6'), false);
    user->setLocation(*base.lib, "x");
    // Added after cur2 was copied, so cur2 does not have this id yet and can take the marked
    // clone.
    base.index.add(user);
    CloudEntryPtr userLocal = user->clone(false);
    userLocal->setProperty("_loc", "1");
    cur2.add(userLocal);
    CloudDiff del = CloudIndex::diff(base.index, cur2);
    EXPECT_EQ(del.deletions, std::vector<CloudEntryPtr>{user});
}

TEST(CloudIndexDiff, CopyForSyncShowsReplacedEntries) {
    Library l;
    CloudEntryPtr user = createCloudEntry(digits(32, '3'), false);
    user->setLocation(*l.work, "u.kvq");
    l.index.add(user);
    CloudEntryPtr fresh = l.index.addLocalCopy(user, *l.work, nullptr, 10, "hash", true);
    ASSERT_TRUE(fresh);
    CloudIndex synced;
    synced.copyForSync(l.index);
    CloudEntryPtr shown = synced.findById(user->id);
    ASSERT_TRUE(shown);
    // The copy shows the replaced entry while the source keeps it hidden, so this entry is not
    // shared between the two.
    EXPECT_FALSE(shown->hasFlag(CloudEntryFlags::Hidden));
    EXPECT_FALSE(synced.contains(fresh->id));
    EXPECT_TRUE(l.index.findById(user->id)->hasFlag(CloudEntryFlags::Hidden));
}

TEST(CloudIndexListing, ChildrenCountsAndHidden) {
    Library l;
    CloudEntryPtr rootFile = createCloudEntry("7", false);
    rootFile->setLocation(*l.index.root(), "top.kvq");
    l.index.add(rootFile);
    auto top = l.index.children(*l.index.root(), true);
    std::vector<std::string> names;
    for (const auto& e : top) names.push_back(e->displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"CLOUD_ID_FONTS", "CLOUD_ID_LIBRARY", "CLOUD_ID_PATTERNS",
                                               "CLOUD_ID_RECYCLE_BIN", "top.kvq"}));

    auto inLib = l.index.children(*l.lib, true);
    ASSERT_EQ(inLib.size(), 3u);
    // Counts files directly inside: a.kvq, but neither Sub nor the file in it.
    EXPECT_EQ(l.work->lowBits(), 1u);

    l.index.hide(l.fileA);
    EXPECT_TRUE(l.index.children(*l.work, false).size() == 1u);  // only Sub
    // Called for its side effect: listing the parent refreshes the count kept on Work.
    l.index.children(*l.lib, true);
    EXPECT_EQ(l.work->lowBits(), 0u);
    EXPECT_FALSE(l.index.findChildByName(*l.work, "a.kvq"));
    // The only name here with an a in it is the hidden file, so search finds hidden entries
    // although the lookup by name does not.
    EXPECT_EQ(l.index.search(*l.work, "a").size(), 1u);
    EXPECT_TRUE(l.index.isDirectChild(makeIdKey("102"), *l.sub));
    EXPECT_FALSE(l.index.isDirectChild(makeIdKey("102"), *l.work));

    // Never added to the index, so listing and searching it give nothing.
    CloudEntryPtr ghost = createCloudEntry(digits(30, '9'), true);
    ghost->setLocation(*l.lib, "Ghost");
    EXPECT_TRUE(l.index.children(*ghost, true).empty());
    EXPECT_TRUE(l.index.search(*ghost, nullptr).empty());
}

TEST(CloudIndexListing, CountSaturates) {
    CloudIndex index;
    index.addFixedFolders();
    CloudEntryPtr lib = index.findById(CloudIds::Library);
    CloudEntryPtr big = createCloudEntry(digits(30, '1'), true);
    big->setLocation(*lib, "Big");
    index.add(big);
    for (int i = 0; i < 70000; ++i) {
        CloudEntryPtr f = createCloudEntry(std::to_string(1000000 + i), false);
        f->setLocation(*big, std::to_string(i).insert(0, 1, 'f'));
        index.add(f);
    }
    index.children(*lib, true);
    // The count stops at the 16-bit maximum. Wrapping round would give 70000 - 65536 = 4464.
    EXPECT_EQ(big->lowBits(), 65535u);
}

TEST(CloudIndexSearch, Table) {
    CloudIndex index;
    index.addFixedFolders();
    CloudEntryPtr lib = index.findById(CloudIds::Library);
    auto addFile = [&](const char* id, const char* name, std::string keywords) {
        CloudEntryPtr f = createCloudEntry(id, false);
        f->setLocation(*lib, name);
        if (!keywords.empty()) f->setProperty("keywords", keywords);
        index.add(f);
        return f;
    };
    // Keywords are separated by zero bytes, so the length is passed; without it the string would
    // end after toy.
    addFile("1", "Red box.kvq", std::string("toy\0red", 7));
    addFile("2", "Blue box crate.kvq", std::string("redbox", 6));
    addFile("3", "Cable.kvq", "");
    addFile("4", "Pet.kvq", "cat");
    addFile("5", "Other.kvq", "c");
    addFile("6", "Caf\xc3\xa9.kvq", "");
    // Words match from their start in names or keywords, ignoring case: ca finds Cable, cat and
    // Café, but not the shorter keyword c. Quotes ask for the phrase as it stands, which drops
    // entry 2. The file ending is not matched, and text with no words in it finds every file.
    struct Row {
        const char* text;
        std::vector<std::string> ids;
    } rows[] = {
        {"red box", {"1", "2"}},
        {"\"red box\"", {"1"}},
        {"ca", {"3", "4", "6"}},
        {"box.kvq", {}},
        {"BOX", {"1", "2"}},
        {"caf\xc3\xa9", {"6"}},
        {" , ; .", {"1", "2", "3", "4", "5", "6"}},
        {"\"\"", {"1", "2", "3", "4", "5", "6"}},
    };
    for (const auto& r : rows) {
        std::vector<std::string> got;
        for (const auto& e : index.search(*lib, r.text)) got.push_back(e->id);
        // The expected ids are in sorted order; the order search returns is not tested here.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.ids) << r.text;
    }
    // With no text at all the folders come too, starting with the searched one.
    auto all = index.search(*index.root(), nullptr);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()->id, CloudIds::Root);
}

TEST(CloudParams, DiffAndIdsJson) {
    CloudDiff empty;
    EXPECT_EQ(serializeParamToJson(empty), "{\"additions\":[],\"deletions\":[],\"moves\":[]}");

    rapidjson::Document doc;
    // Not three lists of lines: refused as a whole.
    for (const char* misshapen : {R"({"additions":["55||A:1/a:55",5],"deletions":[],"moves":[]})",
                                  R"({"additions":["55||A:1/a:55"],"deletions":[]})", R"({"additions":"x","deletions":[],"moves":[]})"}) {
        doc.Parse(misshapen);
        CloudDiff refused;
        EXPECT_FALSE(refused.read(doc)) << misshapen;
    }
    doc.Parse(R"({"additions":["55||A:1/a:55"],"deletions":[],"moves":[]})");
    CloudDiff d;
    EXPECT_TRUE(d.read(doc));
    EXPECT_EQ(d.additions.size(), 1u);
    EXPECT_TRUE(d.moves.empty());

    // A line the reader refuses is left out; the rest is read.
    doc.Parse(R"({"additions":["56||A:1/b:56"],"deletions":["x|bad"],"moves":[]})");
    EXPECT_TRUE(d.read(doc));
    // Reading adds to what the diff already holds: one entry from before plus one now.
    EXPECT_EQ(d.additions.size(), 2u);
    EXPECT_TRUE(d.deletions.empty());

    SerializableIdsParam idsParam;
    idsParam.entries = {makeIdKey("12"), makeIdKey("7"), makeIdKey("12345678901"), makeIdKey("x")};
    // Ids are written as bare numbers. 12345678901 does not fit in 32 bits, and an id that is no
    // number becomes 0.
    EXPECT_EQ(serializeParamToJson(idsParam), "[12,7,12345678901,0]");

    std::map<int32_t, std::string> chunks{{0, "zero"}, {2, "two"}};
    std::vector<int32_t> order{2, 0};
    SerializableDataChunksParam chunkParam(&chunks, &order);
    // The order list decides the sequence, so 2 comes before 0 although the map is sorted the
    // other way.
    EXPECT_EQ(serializeParamToJson(chunkParam), "{\"2\":\"two\",\"0\":\"zero\"}");
    EXPECT_EQ(serializeParamToJson(GCodeDataLog(42)), "{\"gcode_size\":42}");
}
