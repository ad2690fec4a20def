/*
 * Runs cloud fonts from folder entry to installed file, with a fake cloud kept in a temporary
 * folder and a scheduler that runs each task on its own thread. A walk collects the entries, lets
 * the group hand out download and font tasks, and is judged by the calls a screen recorder saw,
 * the task codes, the entry properties and the commit count. Files are found by entry id in the
 * cache folder, so a test decides what counts as downloaded by what it copies there first. Later
 * tests hand entries to the installer directly, and the last one checks the access class backed by
 * a real library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "cloud/index/cloud_entry.h"
#include "log_capture.h"
#include "outlines/text_cloud/font_cloud_tasks.h"
#include "outlines/text_cloud/font_installer.h"
#include "ovu/font_catalogue.h"
#include "ovu/ui_manager.h"
#include "scripted_message_box.h"
#include "text_fonts.h"

namespace fs = std::filesystem;

namespace {

// The id matters beyond identity, since FakeCloud uses it as the file's name in the cache; the
// display name is what carries the extension. With no "font_name" in `props`, an entry stands for
// a font whose file has not been read yet.
CloudEntryPtr fontEntry(const std::string& id, const std::string& name,
                        const std::map<std::string, std::string>& props = {}) {
    auto e = std::make_shared<CloudFileEntry>();
    e->id = id;
    e->displayName = name;
    e->properties = props;
    return e;
}

// Downloads by copying a scripted source file into the cache; an empty source fails.
class ScriptedDownload : public CloudTask {
public:
    // The base class gets null for its first two arguments because run() needs nothing but the two
    // paths.
    ScriptedDownload(const CloudEntryPtr& e, std::string source, std::string dest)
        : CloudTask(nullptr, nullptr, TaskDesignToDisk), source_(std::move(source)), dest_(std::move(dest)) {
        entry = e;
    }
    int32_t run() override {
        // The tests ask only that a failed download's code differs from 0, so the exact value is
        // free.
        if (source_.empty()) return -1;
        // Without overwrite_existing, copy_file would throw when the target already exists, and an
        // exception leaving run() would end the process, as it runs on a bare thread.
        fs::copy_file(source_, dest_, fs::copy_options::overwrite_existing);
        return 0;
    }

private:
    std::string source_, dest_;
};

class FakeCloud : public FontCloudAccess {
public:
    explicit FakeCloud(const std::string& root) : root_(root) {
        // copy_file does not create parent folders, so they must exist before cache() or a
        // download writes. Making the fonts folder makes the cache folder above it as well.
        fs::create_directories(cloudFolder());
        fs::create_directories(fontsFolder());
    }
    std::string cloudFolder() const override { return root_ + "/user/cloud"; }
    std::string cacheFolder() const override { return root_ + "/user/cache"; }
    std::string fontsFolder() const override { return cacheFolder() + "/fonts"; }
    CloudLibrary* library() const override { return nullptr; }
    // Returns a copy of the list, so a caller can go through it while replaceEntry swaps pointers
    // in `children`.
    std::vector<CloudEntryPtr> fontFolderChildren() override { return children; }
    std::string entryFilePath(const CloudEntry& e) override {
        // Makes one chosen entry fail with an exception instead of an error code; see the test
        // that sets throwingId.
        if (e.id == throwingId) throw std::runtime_error("path must be relative");
        return cacheFolder() + "/" + e.id;
    }
    // Swaps the pointer held under the same id and leaves the old entry object as it was. Whoever
    // wants the new properties has to read `children` again. An unknown id changes nothing and
    // gives false.
    bool replaceEntry(const CloudEntryPtr& e) override {
        for (CloudEntryPtr& c : children)
            if (c->id == e->id) {
                c = e;
                return true;
            }
        return false;
    }
    void commitIndex() override { ++commits; }
    std::unique_ptr<CloudTask> makeDownloadTask(const CloudEntryPtr& e) override {
        // operator[] adds an empty source for an id that was not scripted, so such a download
        // fails just like one scripted to fail. The target is the path entryFilePath gives, which
        // is where the font task looks next.
        return std::make_unique<ScriptedDownload>(e, downloads[e->id], cacheFolder() + "/" + e->id);
    }
    // Makes an entry count as downloaded before the walk starts, so no download is scripted for
    // it.
    void cache(const std::string& id, const std::string& source) {
        fs::copy_file(source, cacheFolder() + "/" + id, fs::copy_options::overwrite_existing);
    }

    std::vector<CloudEntryPtr> children;
    std::map<std::string, std::string> downloads;  // id -> source file ("" fails)
    std::string throwingId;
    int commits = 0;

private:
    std::string root_;
};

// All three kinds of call go into one list, so a test compares their order too: the clear comes
// first and the refresh after the last added font.
class RecordingScreen : public FontRecordSink {
public:
    void clearFontRecords() override { calls.push_back("clear"); }
    void addFontRecord(const std::string& family, const std::string& file) override {
        calls.push_back("add " + family + " " + file);
    }
    void refreshFontDropDown() override { calls.push_back("refresh"); }
    std::vector<std::string> calls;
};

// Runs a group as the scheduler does: each task's run on a worker thread, its result (or a plain
// one) carrying the code and the task's entry back into nextTask until it returns none.
struct TestScheduler {
    // Parallel lists: index i of both belongs to the i-th task run. They grow over all walks of a
    // test, so a second walk without tasks leaves the sizes unchanged.
    std::vector<int32_t> kinds, codes;
    std::set<std::string> cancelIds;  // pack tasks of these ids get their cancel flag raised

    void run(CloudTaskGroup& group) {
        // Null on the first call, as no task has finished yet; after that, nextTask sees the
        // result of the task before.
        std::unique_ptr<CloudTaskResult> result;
        while (std::unique_ptr<CloudTask> task = group.nextTask(result.get())) {
            // Raised before the thread starts, so the task meets the flag at its first look. The
            // kind is compared as well, so a download for the same id still goes through.
            if (task->entry && cancelIds.count(task->entry->id) && task->kind == kFontTaskKind) task->cancelled = true;
            int32_t code = 0;
            // Joined at once, so tasks never overlap and `code` is read only after the thread has
            // ended. Each task gets a fresh thread, and with it fresh thread-local state.
            std::thread worker([&] { code = task->run(); });
            worker.join();
            kinds.push_back(task->kind);
            codes.push_back(code);
            // Taken out of the task before the loop destroys it, because the result has to live
            // until the next nextTask call.
            result = std::move(task->result);
            if (!result) result = std::make_unique<CloudTaskResult>(task->library, task->kind);
            result->code = code;
            result->entry = task->entry;
        }
    }
};

// The members are built in the order they are declared and destroyed in reverse, so this order
// must stay: the folder comes first and outlives everything working in it, and installer and group
// are built from the cloud and manager above them.
class CloudFontsTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeCloud cloud{dir.path()};
    RecordingScreen screen;
    std::unique_ptr<FontManager> manager = std::make_unique<FontManager>(cloud);
    FontInstaller installer{cloud, *manager};
    DownloadFontsCloudTaskGroup group{cloud, *manager, installer, screen};
    TestScheduler scheduler;
    const std::string quad = text_fonts::generated("quad.ttf");

    // Collecting only gathers the entries; the tasks come out when the scheduler asks for them.
    // Tests call this repeatedly on the same group, so a new walk must start from the folder's
    // present state.
    void walk() {
        group.collectFontEntries();
        scheduler.run(group);
    }
};

// With the family name in the properties and the file in the cache, there is nothing left to
// download or read. The text file is passed over without a task, and with no property changed the
// index is not committed. The registered path "101" is relative to the cache folder.
TEST_F(CloudFontsTest, NamedDownloadedFontRegistersWithoutATask) {
    cloud.children = {fontEntry("101", "Quad.ttf", {{"font_name", "Kvq Quad"}}), fontEntry("102", "notes.txt")};
    cloud.cache("101", quad);
    walk();
    EXPECT_TRUE(scheduler.kinds.empty());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"clear", "add Kvq Quad 101", "refresh"}));
    EXPECT_EQ(cloud.commits, 0);
}

TEST_F(CloudFontsTest, MissingFontIsDownloadedReadAndRegistered) {
    cloud.children = {fontEntry("201", "Slant.ttf")};
    cloud.downloads["201"] = text_fonts::generated("bolditalic.ttf");
    walk();
    ASSERT_EQ(scheduler.kinds.size(), 2u);
    EXPECT_NE(scheduler.kinds[0], kFontTaskKind);
    EXPECT_EQ(scheduler.kinds[1], kFontTaskKind);
    EXPECT_EQ(scheduler.codes, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"clear", "add Kvq Slant 201", "refresh"}));
    EXPECT_EQ(cloud.commits, 1);
    // Read after the walk on purpose: the new properties arrive through replaceEntry, which puts
    // another entry object in this place.
    const CloudEntryPtr& e = cloud.children[0];
    EXPECT_EQ(e->property("font_name"), "Kvq Slant");
    EXPECT_EQ(e->property("font_style"), "Bold Italic");
    EXPECT_EQ(e->property("font_flags"), "3");
    EXPECT_TRUE(e->hasFlag(font_flags::kDownloadRequested));
    EXPECT_EQ(installer.queuedEntries.size(), 1u);
}

// A failed download does not end the entry's chain: the font task still follows, finds no file and
// reports TaskMissingFile. The screen is cleared and refreshed all the same, so it ends up with no
// cloud fonts instead of stale ones.
TEST_F(CloudFontsTest, FailedDownloadIsNotQueuedAndNotRegistered) {
    cloud.children = {fontEntry("301", "Gone.ttf")};
    cloud.downloads["301"] = "";
    walk();
    ASSERT_EQ(scheduler.codes.size(), 2u);
    EXPECT_NE(scheduler.codes[0], 0);
    EXPECT_EQ(scheduler.codes[1], TaskMissingFile);
    EXPECT_TRUE(installer.queuedEntries.empty());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"clear", "refresh"}));
    EXPECT_EQ(cloud.commits, 0);
}

// Four walks over one pack: the first extracts it, the second finds all in place, the third
// repairs a deleted file, and the fourth is cancelled. The two lists of the scheduler keep growing
// across them.
TEST_F(CloudFontsTest, PacksAreExtractedRegisteredAndExtractedAgainWhenFilesGo) {
    cloud.children = {fontEntry("401", "Set.font.zip")};
    {
        // The zip is made from the font manager test's approach: Python's zipfile.
        const std::string zip = cloud.cacheFolder() + "/401";
        // The zip is written straight to the entry's cache path, so the walk needs one font task
        // and no download.
        const ProcessResult r = runProcess({testPython(), "-c",
                                            "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                            "z.write(sys.argv[2],'F/q.ttf')\nz.close()",
                                            zip, quad});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
    walk();
    EXPECT_EQ(scheduler.codes, (std::vector<int32_t>{0}));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"clear", "add Kvq Quad fonts/401/F/q.ttf", "refresh"}));
    // The marker line "401/." says that the pack was extracted, and the next line pairs a file
    // with its family. Paths here are relative to the fonts folder, while the screen gets the same
    // file as "fonts/401/F/q.ttf", relative to the cache folder.
    EXPECT_EQ(readFileOrEmpty(manager->listFilePath()), "401/.\r\n401/F/q.ttf\tKvq Quad\r\n");

    walk();  // everything in place: no task
    EXPECT_EQ(scheduler.codes.size(), 1u);
    // The list still holds the marker and the font line, so only a look at the disk can tell that
    // the pack needs extracting again.
    fs::remove(cloud.fontsFolder() + "/401/F/q.ttf");
    walk();  // extracted again
    EXPECT_EQ(scheduler.codes.size(), 2u);
    EXPECT_TRUE(fs::exists(cloud.fontsFolder() + "/401/F/q.ttf"));

    fs::remove(cloud.fontsFolder() + "/401/F/q.ttf");
    scheduler.cancelIds = {"401"};
    screen.calls.clear();
    walk();
    EXPECT_EQ(scheduler.codes.back(), kFontTaskCancelled);
    // A cancelled walk stops before the refresh, and the marker must be gone too, or the pack
    // would pass for extracted with its font missing.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"clear"}));
    EXPECT_FALSE(manager->hasPackMarker(fontEntryRef(*cloud.children[0])));
}

TEST_F(CloudFontsTest, ThrowingPathStepEndsTheTaskWithAFailure) {
    cloud.children = {fontEntry("501", "Quad.ttf"), fontEntry("502", "Other.ttf")};
    cloud.cache("501", quad);
    cloud.cache("502", quad);
    cloud.throwingId = "501";
    LogCapture log;
    // The walk's own presence check asks for the path too; only the task's run is under test.
    LoadFontsPropertiesCloudTask task(cloud, cloud.children[0]);
    // Run on bare threads, where an exception leaving run() would call std::terminate. The task
    // has to catch it, log its text and return a code; the second task shows that the next entry
    // is unaffected.
    int32_t code = 0;
    std::thread([&] { code = task.run(); }).join();
    EXPECT_EQ(code, TaskMissingFile);
    EXPECT_TRUE(log.contains("path must be relative"));
    LoadFontsPropertiesCloudTask other(cloud, cloud.children[1]);
    std::thread([&] { code = other.run(); }).join();
    EXPECT_EQ(code, 0);
}

TEST_F(CloudFontsTest, EachWorkerThreadMakesOneFreeTypeLibrary) {
    cloud.cache("601", quad);
    // The counter covers the whole process and earlier tests have raised it, so only the
    // difference counts. The new thread starts without a library, and its three tasks must share
    // the one made by the first.
    const int before = fontTaskLibrariesMade();
    std::thread([&] {
        for (int i = 0; i < 3; ++i) {
            LoadFontsPropertiesCloudTask task(cloud, fontEntry("601", "Quad.ttf"));
            EXPECT_EQ(task.run(), 0);
        }
    }).join();
    EXPECT_EQ(fontTaskLibrariesMade(), before + 1);
}

// Five entries take the different ways through processFontEntry: two missing families are staged,
// one family is already installed, one name would leave the work folder, and one has no family
// name yet. Only the last returns false and waits; true means the entry is dealt with, staged or
// not.
TEST_F(CloudFontsTest, InstallerStagesMissingFamiliesAndInstallsOnQuit) {
    TempXdg xdg;
    // The path leads nowhere, which shows that being in this list is enough for a family to count
    // as installed.
    std::vector<SystemFontRecord> catalogue = {SystemFontRecord("Kvq Cubic", "/nowhere/cubic.otf", 1)};
    setSystemFontList(catalogue);
    cloud.cache("701", quad);
    cloud.cache("702", text_fonts::generated("bolditalic.ttf"));
    cloud.cache("703", text_fonts::generated("cubic.otf"));
    cloud.cache("704", quad);
    const CloudEntryPtr a = fontEntry("701", "Quad.ttf", {{"font_name", "Kvq Quad"}, {"font_style", "Regular"}});
    const CloudEntryPtr b = fontEntry("702", "Slant.ttf", {{"font_name", "Kvq Slant"}, {"font_style", "Bold Italic"}});
    const CloudEntryPtr installed = fontEntry("703", "Cubic.otf", {{"font_name", "Kvq Cubic"}, {"font_style", "Regular"}});
    const CloudEntryPtr hostile = fontEntry("704", "../x.ttf", {{"font_name", "Kvq Other"}});
    const CloudEntryPtr unnamed = fontEntry("705", "Later.ttf");
    LogCapture log;
    for (const CloudEntryPtr& e : {a, b, installed, hostile}) EXPECT_TRUE(installer.processFontEntry(e));
    EXPECT_FALSE(installer.processFontEntry(unnamed));
    EXPECT_EQ(installer.waitingEntries.size(), 1u);
    EXPECT_EQ(installer.stagedEntries.size(), 2u);
    EXPECT_TRUE(log.contains("../x.ttf"));
    EXPECT_EQ(installer.workFolder(), dir.path() + "/user/tempfonts");
    std::set<std::string> staged;
    for (const auto& f : fs::directory_iterator(installer.workFolder())) staged.insert(f.path().filename());
    EXPECT_EQ(staged, (std::set<std::string>{"Quad.ttf", "Slant.ttf"}));
    // Joined to the work folder "user/tempfonts", the name "../x.ttf" would end up at exactly this
    // path.
    EXPECT_FALSE(fs::exists(dir.path() + "/user/x.ttf"));

    // A different file of the same name already installed is kept.
    const std::string target = xdg.dataHome() + "/fonts/Korvanelle 3D";
    fs::create_directories(target);
    std::ofstream(target + "/Slant.ttf") << "older";

    ovu::UIManager ui;
    ScriptedMessageBoxes boxes;
    // The box has to be scripted before the install, which shows its message from inside
    // installPendingFonts.
    boxes.expectBox(0);
    installer.installPendingFonts();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message, std::string(ui.translations().get("tAboutToInstallFonts")));
    EXPECT_EQ(readFileOrEmpty(target + "/Quad.ttf"), readFileOrEmpty(quad));
    EXPECT_EQ(readFileOrEmpty(target + "/Slant.ttf"), "older");
    // ... and the new font of that name is installed beside it, not dropped.
    EXPECT_TRUE(readFileOrEmpty(target + "/Slant-2.ttf") == readFileOrEmpty(text_fonts::generated("bolditalic.ttf")));
    // The font list is shared by the whole process, so it is emptied for the tests that follow.
    clearSystemFontList();
}

// Fonts that share a file name (two folders of one pack, or a pack and a single font) are each
// staged and installed as a file of their own; the same font twice stays one file.
TEST_F(CloudFontsTest, FontsOfOneFileNameAreEachInstalled) {
    TempXdg xdg;
    // With no family known to the system, nothing is held back as already installed.
    setSystemFontList({});
    const std::string slant = text_fonts::generated("bolditalic.ttf");
    {
        const ProcessResult r = runProcess({testPython(), "-c",
                                            "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                            "z.write(sys.argv[2],'a/Font.ttf')\nz.write(sys.argv[3],'b/Font.ttf')\n"
                                            "z.write(sys.argv[2],'c/Font.ttf')\nz.close()",
                                            cloud.cacheFolder() + "/801", quad, slant});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
    const CloudEntryPtr pack = fontEntry("801", "Two.font.zip");
    cloud.children = {pack};
    // The pack is extracted first, so its fonts are on disk before the installer is handed the
    // entry.
    walk();
    ASSERT_EQ(scheduler.codes, (std::vector<int32_t>{0}));
    cloud.cache("802", text_fonts::generated("cubic.otf"));
    const CloudEntryPtr single = fontEntry("802", "Font.ttf", {{"font_name", "Kvq Cubic"}, {"font_style", "Regular"}});
    EXPECT_TRUE(installer.processFontEntry(pack));
    EXPECT_TRUE(installer.processFontEntry(single));
    // Each file named by the font its bytes are.
    const std::map<std::string, std::string> fonts = {{readFileOrEmpty(quad), "quad"},
                                                      {readFileOrEmpty(slant), "slant"},
                                                      {readFileOrEmpty(text_fonts::generated("cubic.otf")), "cubic"}};
    // Tells fonts apart by their bytes, so the checks do not depend on which file got which
    // changed name. A damaged copy shows up as "other".
    auto filesIn = [&](const std::string& folder) {
        std::map<std::string, std::string> out;  // file -> font
        for (const auto& f : fs::directory_iterator(folder)) {
            const auto font = fonts.find(readFileOrEmpty(f.path()));
            out[f.path().filename()] = font == fonts.end() ? "other" : font->second;
        }
        return out;
    };
    const std::map<std::string, std::string> staged = filesIn(installer.workFolder());
    // A multiset, because a plain set would hide a second copy of the quad font. Four files go in
    // (quad, slant, quad again, cubic) and three must come out.
    std::multiset<std::string> stagedFonts;
    for (const auto& [name, font] : staged) stagedFonts.insert(font);
    EXPECT_EQ(stagedFonts, (std::multiset<std::string>{"cubic", "quad", "slant"}));

    ovu::UIManager ui;
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    installer.installPendingFonts();
    const std::string target = xdg.dataHome() + "/fonts/Korvanelle 3D";
    EXPECT_EQ(filesIn(target), staged);
    clearSystemFontList();
}

}  // namespace

#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "outlines/text_cloud/cloud_library_font_access.h"

namespace {

// The font has to be placed under the fixed fonts folder and added to the index before the access
// can list it. Paths are compared with those of the service, so both must lead to the same cache
// file.
TEST(CloudLibraryFontAccessTest, ReachesTheLibrarysFontsFolderIndexAndTasks) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    CloudLibrary library(service, "me@example.com", false);
    library.index.addFixedFolders();
    CloudEntryPtr fonts = library.index.findById(kFontsFolderId);
    ASSERT_TRUE(fonts);
    auto font = std::make_shared<CloudFileEntry>();
    font->id = "900";
    font->kind = UserFile;
    font->setLocation(*fonts, "Quad.ttf");
    ASSERT_TRUE(library.index.add(font));

    CloudLibraryFontAccess access(library);
    EXPECT_EQ(access.fontsFolder(), access.cacheFolder() + "/fonts");
    const auto children = access.fontFolderChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->id, "900");
    EXPECT_EQ(access.entryFilePath(*font), service.cachePathOf(*font).toString());
    EXPECT_EQ(access.cachePathOf(fontEntryRef(*font)), service.cachePathOf(*font).toString());

    // withChanges gives a new entry with the same id, and the id is what replaceEntry goes by;
    // "901" is not in the index and is refused.
    CloudEntryPtr named = font->withChanges(nullptr, {{"font_name", "Kvq Quad"}});
    EXPECT_TRUE(access.replaceEntry(named));
    EXPECT_EQ(library.index.findById("900")->property("font_name"), "Kvq Quad");
    EXPECT_FALSE(access.replaceEntry(fontEntry("901", "Other.ttf")));

    // Committing the index asks the library for one sync (a sign-in first while signed out).
    library.credentialsValid = true;
    // Checked before the commit as well, so the pending state seen afterwards can only come from
    // commitIndex.
    EXPECT_FALSE(library.machine().hasPending);
    access.commitIndex();
    EXPECT_TRUE(library.machine().hasPending);
    EXPECT_EQ(library.machine().pending, CloudLibraryState::Login);

    const std::unique_ptr<CloudTask> download = access.makeDownloadTask(named);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->kind, TaskDesignToDisk);
    EXPECT_EQ(download->entry, named);
}

}  // namespace
