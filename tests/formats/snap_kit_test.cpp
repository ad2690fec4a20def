/*
 * Runs snap kits through their whole path: a folder of sources is converted and checked, packed
 * into one package, and unpacked again by a background import job. Conversion and picture making
 * go through callbacks, which the folder test replaces with doubles that log their calls. The
 * import tests drive the job's worker thread directly, either joining it before they look at its
 * results or pausing it through the extractor's block hook. Each test works in its own temporary
 * folders, and most of the kit files are placeholders of which only name and place matter.
 */
#include "formats/archive/snap_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "formats/document/kvq_png.h"
#include "kvq_test_util.h"
#include "log_capture.h"
#include "temp_xdg.h"

namespace fs = std::filesystem;

namespace {

// Converter and picture maker doubles: write a minimal document / a 1x1 PNG, fail for listed
// names, record the calls in order.
struct FakeCallbacks {
    // Holds full paths, temporary folder included; the test strips that part before comparing.
    std::vector<std::string> calls;
    // Matched against the bare file name, so an entry applies in whatever folder the source lies.
    std::set<std::string> failing;

    // The extractor keeps a plain pointer to this object, so it must stay alive and in place while
    // conversions run. The lambdas capture nothing and reach their state through the user
    // argument.
    void attach(zip::ZipExtractor& x) {
        x.user = this;
        x.converter = [](const std::string& obj, const std::string& doc, void* user) {
            auto* self = static_cast<FakeCallbacks*>(user);
            // Logged before the failure check, so a failing conversion also leaves its call in the
            // list.
            self->calls.push_back("convert " + obj + " -> " + doc);
            if (self->failing.count(fs::path(obj).filename().string())) return false;
            MeshPool pool;
            Scene scene;
            kvq::KvqDocumentContext ctx;
            // Saves an empty scene, so that a successful conversion leaves a real file at the
            // target path.
            return kvq::saveKvqDocumentToFile(ctx, doc, pool, scene, "", false, "");
        };
        x.iconMaker = [](const std::string& doc, const std::string& png, void* user) {
            auto* self = static_cast<FakeCallbacks*>(user);
            self->calls.push_back("picture " + doc + " -> " + png);
            const uint8_t px[3] = {9, 9, 9};
            writeFileOrDie(png, kvq::encodePng(1, 1, 3, px));
            return true;
        };
    }
};

// Creates missing parent folders first, so a test can name a nested file without preparing its
// directory.
void touch(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    writeFileOrDie(path, text);
}

}  // namespace

TEST(SnapKit, FolderConversion) {
    LogCapture log;
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the kit folder
        std::set<std::string> failing;
        // The expected return value; a false one can still come with a filled file list, as in the
        // case without an icon.
        bool result;
        // Compared in full and in order, with paths relative to the kit. The comparison is skipped
        // for cases with a failing converter.
        std::vector<std::string> packed;
        // Searched for as substrings, so the report may say more than what is listed.
        std::vector<std::string> reportLines;  // each must appear
        // An empty list means the calls are not compared, not that none are expected.
        std::vector<std::string> calls;        // relative tails, in order
    };
    // In the example folder box.obj gains a document and a picture, so three files are packed, and
    // the two ignored ones are box.obj and box.mtl. The last case needs a file system that tells
    // a.obj from a.OBJ; elsewhere the two would be one file and could not clash.
    const Case cases[] = {
        {"example folder", {"icon.png", "cat/box.obj", "cat/box.mtl"}, {}, true,
         {"cat/box.kvq", "cat/box.png", "icon.png"},
         {"Generated missing icon for 'box' (warning)\n", "1 files(s) converted (info)\n",
          "2 file(s) ignored (warning)\n"},
         {"convert /cat/box.obj -> /cat/box.kvq", "picture /cat/box.kvq -> /cat/box.png"}},
        {"no icon", {"cat/a.kvq", "cat/a.png"}, {}, false, {"cat/a.kvq", "cat/a.png"}, {"'icon.png' not found\n"}, {}},
        {"sub-folder and lone picture ignored", {"icon.png", "cat/a.kvq", "cat/a.png", "cat/deep/b.kvq", "cat/lone.png"},
         {}, true, {"cat/a.kvq", "cat/a.png", "icon.png"},
         {"1 file(s) ignored (warning)\n", "1 sub-folder(s) ignored (warning)\n"}, {}},
        {"environments", {"icon.png", "_environ/room.obj"}, {}, true, {"_environ/room.kve", "_environ/room.png", "icon.png"},
         {"1 files(s) converted (info)\n"},
         {"convert /_environ/room.obj -> /_environ/room.kve", "picture /_environ/room.kve -> /_environ/room.png"}},
        {"real names", {"icon.png", "cat/Box.OBJ"}, {}, true, {"cat/Box.kvq", "cat/Box.png", "icon.png"}, {},
         {"convert /cat/Box.OBJ -> /cat/Box.kvq", "picture /cat/Box.kvq -> /cat/Box.png"}},
        {"failing converter", {"icon.png", "cat/bad.obj"}, {"bad.obj"}, false, {}, {"Conversion of '"}, {}},
        {"two sources of one document", {"icon.png", "cat/a.obj", "cat/a.OBJ"}, {}, false, {"icon.png"},
         {"would both become 'a.kvq'"}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string kit = dir.file("kit");
        for (const auto& f : c.files) touch(kit + "/" + f);
        zip::ZipExtractor x;
        FakeCallbacks fakes;
        fakes.failing = c.failing;
        fakes.attach(x);
        std::vector<std::string> packed;
        std::string report;
        EXPECT_EQ(x.convertSnapKitFolder(kit, packed, report), c.result) << c.name << "\n" << report;
        if (c.failing.empty()) {
            EXPECT_EQ(packed, c.packed) << c.name;
        }
        for (const auto& l : c.reportLines) EXPECT_NE(report.find(l), std::string::npos) << c.name << ": " << l << "\n" << report;
        std::vector<std::string> calls;
        for (std::string call : fakes.calls) {
            // Both paths in a call start with the kit folder, so erasing repeats until none is
            // left. What remains reads like "convert /cat/box.obj -> /cat/box.kvq".
            for (size_t p; (p = call.find(kit)) != std::string::npos;) call.erase(p, kit.size());
            calls.push_back(call);
        }
        if (!c.calls.empty()) {
            EXPECT_EQ(calls, c.calls) << c.name;
        }
        if (c.result) {
            // On success each listed file must be on disk, including the documents and pictures
            // the callbacks have just made.
            for (const auto& f : packed) EXPECT_TRUE(fs::exists(kit + "/" + f)) << c.name << ": " << f;
        }
    }
}

// The kit check and the icon-only extraction of the packed kit agree on which picture is the
// icon: a kit that passes the check gives its icon back, one that fails gives none.
TEST(SnapKit, TheCheckAndTheIconExtractionAgreeOnTheIcon) {
    LogCapture log;
    const struct {
        std::vector<std::string> pictures;  // besides cat/a.kvq and cat/a.png
        bool hasIcon;
        // Each picture holds its own file name as content, so the extracted bytes tell which file
        // was taken as the icon. Null means no icon is expected.
        const char* iconBytes;
    } cases[] = {
        {{"icon.png"}, true, "icon.png"},
        {{"icon.PNG"}, true, "icon.PNG"},
        {{"ICON.png"}, true, "ICON.png"},
        {{"Icon.pNg"}, true, "Icon.pNg"},
        {{"icon.png.png"}, false, nullptr},
        {{"icon.jpg"}, false, nullptr},
        {{"icons.png"}, false, nullptr},
        {{"cat/icon.png"}, false, nullptr},
    };
    for (const auto& c : cases) {
        const std::string label = c.pictures[0];
        TempDir dir;
        const std::string kit = dir.file("kit");
        touch(kit + "/cat/a.kvq");
        touch(kit + "/cat/a.png");
        for (const auto& f : c.pictures) touch(kit + "/" + f, fs::path(f).filename().string());
        zip::ZipExtractor x;
        std::vector<std::string> files;
        std::string report;
        // No callbacks are attached: the document and its picture are already there, so nothing
        // has to be converted.
        const bool checked = x.convertSnapKitFolder(kit, files, report);
        EXPECT_EQ(checked, c.hasIcon) << label << "\n" << report;
        // Without an icon the message must stand at position 0, at the very start of the report.
        EXPECT_EQ(report.find("'icon.png' not found"), c.hasIcon ? std::string::npos : 0u) << label << "\n" << report;
        std::string error;
        // Packed even when the check failed, so that the extraction also meets packages without an
        // icon.
        ASSERT_TRUE(x.packSnapKitFolder(kit, files, dir.file("kit.kvz"), error)) << label << ": " << error;
        const std::string thumb = dir.file("thumb.png");
        EXPECT_EQ(x.extractZipFromFile(dir.file("kit.kvz"), thumb, true), c.hasIcon) << label;
        // A missing icon is compared with an empty string, so a failed extraction must not leave
        // any bytes in the picture file.
        EXPECT_EQ(readFileOrEmpty(thumb), c.iconBytes ? c.iconBytes : "") << label;
    }
}

TEST(SnapKit, ImportJob) {
    LogCapture log;
    TempDir dir;
    // A package made by converting and packing a folder.
    const std::string src = dir.file("src");
    touch(src + "/icon.png");
    touch(src + "/top.kvq");
    touch(src + "/cat/a.kvq");
    touch(src + "/cat/a.png");
    touch(src + "/_environ/room.kve");
    zip::ZipExtractor packer;
    std::string error;
    ASSERT_TRUE(packer.packSnapKitFolder(src, {"icon.png", "top.kvq", "cat/a.kvq", "cat/a.png", "_environ/room.kve"},
                                         dir.file("kit.kvz"), error));

    {
        // With neither a package nor an installed folder there is nothing to do: start refuses and
        // no thread is created.
        zip::SnapKitData none("none", dir.file("absent.kvz"), dir.file("absent"));
        EXPECT_FALSE(none.start());
        EXPECT_EQ(none.state, zip::SnapKitData::kNothing);
        EXPECT_FALSE(none.worker.joinable());
    }
    {
        touch(dir.file("installed/old.kvq"));  // replaced by the package's content
        zip::SnapKitData kit("kit", dir.file("kit.kvz"), dir.file("installed"));
        // Atomic because the hook runs on the worker. The -1 remains if the hook is not called, so
        // the later comparison also shows that it ran.
        std::atomic<int> stateDuringExtraction{-1};
        // Set before start, so the worker does not read the hook while it is being assigned.
        kit.extractor.afterBlock = [&] { stateDuringExtraction = kit.state.load(); };
        ASSERT_TRUE(kit.start());
        // After the join the worker no longer writes, so the lists can be read without a lock.
        kit.worker.join();
        EXPECT_EQ(stateDuringExtraction, zip::SnapKitData::kExtracting);
        EXPECT_EQ(kit.state, zip::SnapKitData::kListed);
        // A successful import removes the package, so the second start below has only the
        // installed folder to work from.
        EXPECT_FALSE(fs::exists(dir.file("kit.kvz")));
        // Documents at the top level are listed under an empty folder name, and documents go
        // without their extension. The _environ folder is kept out of this list and has its own
        // fields.
        ASSERT_EQ(kit.folders.size(), 2u);
        EXPECT_EQ(kit.folders[0].name, "");
        EXPECT_EQ(kit.folders[0].documents, std::vector<std::string>{"top"});
        EXPECT_EQ(kit.folders[1].name, "cat");
        EXPECT_EQ(kit.folders[1].documents, std::vector<std::string>{"a"});
        EXPECT_EQ(kit.environmentFolder, "_environ");
        EXPECT_EQ(kit.environments, std::vector<std::string>{"room"});
        EXPECT_FALSE(fs::exists(dir.file("installed/old.kvq")));
        // Installed kits are listed without a package.
        ASSERT_TRUE(kit.start());
        kit.worker.join();
        EXPECT_EQ(kit.state, zip::SnapKitData::kListed);
        // Still 2 and not 4: a new listing replaces the previous one instead of adding to it.
        EXPECT_EQ(kit.folders.size(), 2u);
    }
}

TEST(SnapKit, ResetDuringExtractionAndUnsafeFolders) {
    LogCapture log;
    TempDir dir;
    const std::string src = dir.file("src");
    // 8 << 20 is 8388608 bytes, large enough to make this an extraction worth interrupting, unlike
    // the one-byte files elsewhere.
    touch(src + "/big.kvq", std::string(8 << 20, 'q'));
    zip::ZipExtractor packer;
    std::string error;
    ASSERT_TRUE(packer.packSnapKitFolder(src, {"big.kvq"}, dir.file("big.kvz"), error));
    {
        // The UI thread resets while the worker is between two blocks of the extraction.
        std::mutex m;
        std::condition_variable cv;
        // Both flags are guarded by m. They, the mutex and the condition variable are declared
        // before the kit, so they outlive the worker that the kit's destructor joins.
        bool blockWritten = false, resetDone = false;
        zip::SnapKitData kit("big", dir.file("big.kvz"), dir.file("bigkit"));
        kit.extractor.afterBlock = [&] {
            std::unique_lock<std::mutex> lock(m);
            // Only the first block pauses. Later calls return at once, so the hook cannot hold up
            // the worker again.
            if (blockWritten) return;
            blockWritten = true;
            cv.notify_all();
            // Waiting releases the mutex, which lets the test thread take it and reset the kit
            // while the worker stands still.
            cv.wait(lock, [&] { return resetDone; });
        };
        ASSERT_TRUE(kit.start());
        {
            std::unique_lock<std::mutex> lock(m);
            // The predicate covers the case where the worker has written its block and notified
            // before this thread starts waiting.
            cv.wait(lock, [&] { return blockWritten; });
            // The worker cannot go on until resetDone is set below, so reset must not wait for it;
            // joining here would deadlock. The state has to read idle at once.
            kit.reset();
            EXPECT_EQ(kit.state, zip::SnapKitData::kIdle);
            resetDone = true;
            cv.notify_all();
        }
        // The destructor joins the worker, which stops at its next block.
    }
    // Checked after the kit's scope has ended, when the worker is finished. An abandoned import
    // keeps its package and leaves no partly filled folder behind.
    EXPECT_TRUE(fs::exists(dir.file("big.kvz")));
    EXPECT_FALSE(fs::exists(dir.file("bigkit")));

    touch(dir.file("precious/keep.txt"));
    fs::create_directory_symlink(dir.file("precious"), dir.file("link"));
    // Four targets to be refused: a symbolic link, a relative path, a path with a parent step and
    // the root. The link and the parent step both lead to the folder with the file that must
    // survive.
    for (const std::string& folder : {dir.file("link"), std::string("relative/kit"), dir.file("a/../precious"),
                                      std::string("/")}) {
        zip::SnapKitData kit("x", dir.file("big.kvz"), folder);
        // start accepts the job in each case; the refusal comes later, on the worker.
        ASSERT_TRUE(kit.start());
        kit.worker.join();
        // The refusal shows in the state, which stays at extracting and does not reach kListed.
        EXPECT_EQ(kit.state, zip::SnapKitData::kExtracting) << folder;
        EXPECT_TRUE(fs::exists(dir.file("precious/keep.txt"))) << folder;
        // The package must survive as well, since the next round of the loop uses it again.
        EXPECT_TRUE(fs::exists(dir.file("big.kvz")));
    }
    // The counterpart to the refused ones: a plain path inside the temporary folder is accepted
    // although nothing exists there yet.
    EXPECT_TRUE(zip::isSafeKitFolder(dir.file("fresh")));
}
