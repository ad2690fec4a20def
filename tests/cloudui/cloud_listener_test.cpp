// The cloud listener: pages and messages for each state change, sign-in and cancel, downloads,
// thumbnails and the file kinds the application takes.
#include <SDL.h>

#include <fstream>
#include <set>

#include "cloud/sync/cloud_task.h"
#include "cloud/sync/cloud_tasks.h"
#include "cloud/sync/task_scheduler.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud_ui_fixture.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "temp_xdg.h"

namespace cuitest {
namespace {

using S = CloudLibraryState;

class ListenerTest : public CloudUiTest {
protected:
    void SetUp() override {
        CloudUiTest::SetUp();
        ASSERT_TRUE(login()->attach(&main_));
        ASSERT_TRUE(progress()->attach(&main_));
        ASSERT_TRUE(panel()->attach(&main_, main_.screen.get(), true));
        man_.attach(&main_, &explorer_);
        lib = makeLibrary("ann@example.com");
        ASSERT_TRUE(lib);
    }
    // The library enters Login, then the given state with the given code.
    void signInOutcome(S state, int32_t code) {
        setState(*lib, S::Login, 0);
        man_.onStateChanged(*lib, S::Disconnected);
        setState(*lib, state, code);
        man_.onStateChanged(*lib, S::Login);
    }
    // Signed in and synced once: the library page shows.
    void syncedOnce() {
        signInOutcome(S::FirstSyncing, 0);
        setState(*lib, S::Synced, 0);
        man_.onStateChanged(*lib, S::FirstSyncing);
    }
    std::string loginError() {
        auto* l = login()->errorLabel;
        return l->visibility == ovu::Collapsed ? std::string() : l->getText();
    }
    std::string statusPage() {
        auto page = panel()->status->getCurrentPage();
        return page ? page->name : "";
    }
    std::shared_ptr<CloudLibrary> lib;
};

TEST_F(ListenerTest, SignInOutcomesShowTheirPagesAndMessages) {
    struct Case {
        int32_t code;
        const char* key;  // "" for no message
    } cases[] = {{-12, "msgConnectionError"}, {-1, "msgAuthError"}, {-15, ""}, {1, ""}, {-3, "msgLoginError"},
                   {CloudPasswordNotKept, "msgPasswordNotKeptError"}, {CloudLibraryInUse, "msgLibraryInUseError"}};
    for (const auto& c : cases) {
        explorer_.pages.clear();
        login()->setError("msgFieldRequiredError");
        signInOutcome(S::Disconnected, c.code);
        EXPECT_EQ(explorer_.page, CloudPage::Login) << c.code;
        EXPECT_EQ(loginError(), *c.key ? tr(c.key) : std::string()) << c.code;
    }
}

TEST_F(ListenerTest, AnAutomaticSignInWithoutServerKeepsTheCachedLibraryOffline) {
    man_.autoSignInLibrary = lib.get();
    signInOutcome(S::Disconnected, -12);
    EXPECT_EQ(explorer_.page, CloudPage::Library);
    EXPECT_EQ(statusPage(), "disconnected");
    EXPECT_EQ(loginError(), "");
    EXPECT_EQ(man_.autoSignInLibrary, nullptr);
    EXPECT_EQ(panel()->library, lib);
}

TEST_F(ListenerTest, AServerFailureFillsInTheStatusCode) {
    syncedOnce();
    lib->lastStatusCode = 503;  // kept by the library from the failed reply
    setState(*lib, S::SyncFailed, -2);
    man_.onStateChanged(*lib, S::Syncing);
    EXPECT_EQ(explorer_.page, CloudPage::Library);
    auto warning = panel()->status->getChild("warning");
    EXPECT_EQ(statusPage(), "warning");
    EXPECT_NE(warning->toolTip.find("503"), std::string::npos) << warning->toolTip;
    EXPECT_EQ(warning->toolTip, ui_->translations().format1("msgServerError", "503"));
}

TEST_F(ListenerTest, DeviceLimitsShowTheirMessagesWithTheContactAndDevicesLinks) {
    CloudLinks links;
    links.contactUrl = "https://example.com/contact";
    links.devicesUrl = "https://example.com/devices";
    setCloudLinks(links);
    struct Case {
        int32_t code;
        const char* message;
        const char* link;
        const char* address;
    } cases[] = {{-5, "msgTooManyDevicesError", "cloud.contactLink", "https://example.com/contact"},
                 {-6, "msgTooManyActiveDevicesError", "cloud.devicesLink", "https://example.com/devices"}};
    for (const auto& c : cases) {
        syncedOnce();
        setState(*lib, S::Disconnected, c.code);
        man_.onStateChanged(*lib, S::Syncing);
        EXPECT_EQ(explorer_.page, CloudPage::Login);
        EXPECT_EQ(loginError(), tr(c.message));
        EXPECT_EQ(login()->linkLabel->visibility, ovu::Visible);
        EXPECT_EQ(login()->linkLabel->getText(), tr(c.link));
        EXPECT_EQ(login()->linkAddress, c.address);
        EXPECT_EQ(man_.library, nullptr);
        EXPECT_EQ(lib->password, "");
    }
}

TEST_F(ListenerTest, SignOutWithTheDeviceReleasedShowsTheLoginPageAndDropsThePassword) {
    lib->password = "secret1";
    syncedOnce();
    setState(*lib, S::DeactivatingDevice, 0);
    man_.onStateChanged(*lib, S::Synced);
    EXPECT_EQ(explorer_.page, CloudPage::Login);
    EXPECT_EQ(lib->password, "");
    EXPECT_EQ(man_.library, nullptr);
    // The Disconnected that follows belongs to a library no longer followed.
    explorer_.pages.clear();
    setState(*lib, S::Disconnected, 1);
    man_.onStateChanged(*lib, S::DeactivatingDevice);
    EXPECT_TRUE(explorer_.pages.empty());
}

TEST_F(ListenerTest, SyncedShowsTheLibraryConnectedWithTheLastSync) {
    lib->lastSyncTime = 1700000000;
    login()->setError("msgAuthError");
    signInOutcome(S::FirstSyncing, 0);
    EXPECT_EQ(progress()->messageLabel->getText(), tr("Synchronization"));
    setState(*lib, S::Synced, 0);
    man_.onStateChanged(*lib, S::FirstSyncing);
    EXPECT_EQ(explorer_.page, CloudPage::Library);
    EXPECT_EQ(statusPage(), "connected");
    EXPECT_EQ(loginError(), "");
    EXPECT_EQ(panel()->lastSyncLabel->visibility, ovu::Visible);
    // TZ=UTC and the C.UTF-8 locale: "%x %X".
    EXPECT_EQ(panel()->lastSyncLabel->getText(), ui_->translations().format1("LastSyncedTime", "11/14/23 22:13:20"));
    ASSERT_TRUE(panel()->currentFolder);
    EXPECT_EQ(panel()->currentFolder->id, CloudIds::Root);
}

TEST_F(ListenerTest, ASyncWithoutServerWhileBrowsingGoesOfflineAndRetries) {
    syncedOnce();
    setState(*lib, S::SyncFailed, -12);
    man_.onStateChanged(*lib, S::Syncing);
    EXPECT_EQ(statusPage(), "disconnected");
    EXPECT_TRUE(lib->syncRetryArmed);
    EXPECT_EQ(explorer_.page, CloudPage::Library);
}

TEST_F(ListenerTest, InsufficientStorageWarnsOnTheLibraryPage) {
    syncedOnce();
    explorer_.showCloudPage(CloudPage::Login);
    setState(*lib, S::SyncFailed, -14);
    man_.onStateChanged(*lib, S::Syncing);
    EXPECT_EQ(explorer_.page, CloudPage::Library);
    EXPECT_EQ(statusPage(), "warning");
    EXPECT_EQ(panel()->status->getChild("warning")->toolTip, tr("msgInsufficientStorageError"));
}

TEST_F(ListenerTest, CacheThatCannotBeWrittenWarnsOfTheDiskNotTheNetworkWithItsCause) {
    syncedOnce();
    // No space, a folder that takes no writes, any other disk error: each its own text.
    const std::pair<int32_t, const char*> causes[] = {{CloudLocalWriteFailure, "msgLocalWriteError"},
                                                      {CloudLocalReadOnly, "msgLocalReadOnlyError"},
                                                      {CloudLocalIoError, "msgLocalIoError"}};
    std::set<std::string> texts;
    for (const auto& [code, key] : causes) {
        SCOPED_TRACE(key);
        setState(*lib, S::SyncFailed, code);
        man_.onStateChanged(*lib, S::Syncing);
        EXPECT_EQ(explorer_.page, CloudPage::Library);
        EXPECT_EQ(statusPage(), "warning");
        EXPECT_EQ(panel()->status->getChild("warning")->toolTip, tr(key));
        EXPECT_NE(tr(key), key) << "the text is in the language file";
        texts.insert(tr(key));
    }
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(tr("msgLocalReadOnlyError").find("disk space"), std::string::npos);
}

TEST_F(ListenerTest, AnotherLibrarysChangeIsIgnoredUnlessItEntersLogin) {
    syncedOnce();
    auto other = makeLibrary("bob@example.com");
    explorer_.pages.clear();
    setState(*other, S::Disconnected, -1);
    man_.onStateChanged(*other, S::Syncing);
    EXPECT_TRUE(explorer_.pages.empty());
    EXPECT_EQ(man_.library, lib);
    setState(*other, S::Login, 0);
    man_.onStateChanged(*other, S::Disconnected);
    EXPECT_EQ(man_.library, other);
}

// A switch of account leaves nothing of the view of the account before: its moving bar (designs
// waiting to go up), its usage figures, its warning, a search, a rename begun and cut files.
// Before, the bar of the account before kept moving for as long as the next one stayed: only a
// plain sync said whether it moves, never a first one.
TEST_F(ListenerTest, ASwitchOfAccountLeavesNothingOfThePreviousOnesView) {
    syncedOnce();
    CloudLibraryPanel& p = *panel();
    lib->localOnlyCount = 1;  // a design of ann's waits to go up
    lib->totalSpaceAllowed = 1000;
    lib->totalSpaceUsed = 600;
    p.showSyncActivity();
    p.showWarning(tr("msgLocalIoError"));
    p.searchField->setText("cube");
    p.onSearchText();
    auto library = lib->index.findById(CloudIds::Library);
    ASSERT_TRUE(library);
    p.renameTarget = library;
    p.nameEditor->visibility = ovu::Overlapping;
    p.clipboard.push_back(library);
    ASSERT_TRUE(p.usageBar->indeterminate);
    ASSERT_FALSE(p.searchText.empty());

    // ann signs out; bob, with nothing waiting and no usage known yet, signs in and syncs once.
    setState(*lib, S::Disconnected, 1);
    man_.onStateChanged(*lib, S::Synced);
    auto bob = makeLibrary("bob@example.com");
    ASSERT_TRUE(bob);
    setState(*bob, S::Login, 0);
    man_.onStateChanged(*bob, S::Disconnected);
    setState(*bob, S::FirstSyncing, 0);
    man_.onStateChanged(*bob, S::Login);
    setState(*bob, S::Synced, 0);
    man_.onStateChanged(*bob, S::FirstSyncing);

    ASSERT_EQ(p.library, bob);
    const auto warning = p.status->getChild("warning");
    const struct {
        const char* what;
        bool left;
    } rows[] = {
        {"the moving bar", p.usageBar->indeterminate},
        {"the bar's share", p.usageBar->value != 0.f},
        {"the usage figures", p.usageText->visibility == ovu::Visible},
        {"the warning", warning && !warning->toolTip.empty()},
        {"the search", !p.searchText.empty() || !p.searchField->getText().empty()},
        {"the rename", p.renameTarget != nullptr || p.nameEditor->visibility != ovu::Collapsed},
        {"the cut files", !p.clipboard.empty()},
    };
    for (const auto& r : rows) EXPECT_FALSE(r.left) << r.what << " of ann's view is left for bob";
    EXPECT_EQ(statusPage(), "connected");
}

TEST_F(ListenerTest, LoginFollowsTheChangedLibraryWhateverTheFieldHolds) {
    login()->setCredentials("someone.else@example.com", "");
    setState(*lib, S::Login, 0);
    man_.onStateChanged(*lib, S::Disconnected);
    EXPECT_EQ(man_.library, lib);
    EXPECT_EQ(panel()->library, lib);
}

TEST_F(ListenerTest, CancelBeforeAnyLoginDoesNothingAndAfterItSignsOut) {
    man_.onProgressCancel();
    EXPECT_EQ(man_.library, nullptr);
    setState(*lib, S::Login, 0);
    man_.onStateChanged(*lib, S::Disconnected);
    man_.onProgressCancel();
    // The sign-out asks for Disconnected without releasing the device.
    EXPECT_TRUE(lib->machine().hasPending);
    EXPECT_EQ(lib->machine().pending, S::Disconnected);
}

TEST_F(ListenerTest, SignInMakesTheLibraryAndARefusedAddressReturnsToTheForm) {
    login()->setCredentials("carol@example.com", "secret1");
    man_.signIn();
    EXPECT_EQ(explorer_.page, CloudPage::Progress);
    EXPECT_EQ(progress()->messageLabel->getText(), tr("SigningIn"));
    auto made = service_->findLibrary("carol@example.com");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->password, "secret1");
    // Two path components (the library cannot make a folder of it) or an address longer than mail
    // carries: refused before anything is sent.
    for (const std::string& mail : {std::string("a/b@example.com"), std::string(300, 'x') + "@y.org"}) {
        login()->setCredentials(mail, "secret1");
        man_.signIn();
        EXPECT_EQ(explorer_.page, CloudPage::Login) << mail;
        EXPECT_EQ(loginError(), tr("msgInvalidEmailError")) << mail;
        EXPECT_FALSE(service_->findLibrary(mail)) << mail;
    }
    // A byte that is no UTF-8 never reaches a sign-in from the form: its field holds U+FFFD instead
    // (an account kept with such an address is refused by the library's own rule).
    login()->setCredentials("\xff@example.com", "secret1");
    ASSERT_NE(login()->emailField, nullptr);
    EXPECT_EQ(login()->emailField->getText(), "\xEF\xBF\xBD@example.com");
}

// An account kept with an e-mail that cannot be one (an older program kept it) is not signed in
// at start: the form shows its address and why.
TEST_F(ListenerTest, AKeptAccountWhoseEMailCannotBeOneShowsTheFormWithItsReason) {
    const std::string mail = std::string(300, 'x') + "@y.org";
    std::ofstream(service_->cloudFolder().toString() + "/ident") << "0123456789abcdef0123456789abcdef01234567\n1\t" << mail << "\n";
    CloudService kept(path(dir_.file("data")), &man_);
    kept.setTransport([](const std::string&, const std::string&) { return unreachableResponse(); });
    kept.loadIdentity();
    EXPECT_FALSE(kept.currentLibrary());
    KVQCloudMan man;
    man.setService(&kept);
    explorer_.pages.clear();
    man.attach(&main_, &explorer_);
    EXPECT_NE(explorer_.page, CloudPage::Progress) << "no sign-in starts";
    EXPECT_EQ(login()->email(), mail);
    EXPECT_EQ(loginError(), tr("msgInvalidEmailError"));
}

TEST_F(ListenerTest, TheFormsActionSignsInThroughTheListener) {
    login()->setCredentials("dan@example.com", "secret1");
    login()->onButton();
    EXPECT_TRUE(service_->findLibrary("dan@example.com"));
    EXPECT_EQ(explorer_.page, CloudPage::Progress);
}

TEST_F(ListenerTest, HandledFileKinds) {
    auto file = createCloudEntry("12345", false);
    struct Case {
        const char* ext;
        bool taken;
    } cases[] = {{"", true}, {"QZT", true}, {"qzt", true}, {"kvq", true}, {"STL", true}, {"svg", true},
                 {"exe", false}, {"txt", false}};
    for (const auto& c : cases) EXPECT_EQ(man_.handlesFileKind(*file, c.ext), c.taken) << c.ext;
    auto font = lib->index.findById(CloudIds::Fonts);
    ASSERT_TRUE(font);
    auto ttf = std::dynamic_pointer_cast<CloudFolderEntry>(font)->newUserFile("Sans.ttf", 10, "pc", "h", nullptr);
    EXPECT_TRUE(man_.handlesFileKind(*ttf, "ttf"));
}

// ---- downloads ---------------------------------------------------------------------------------

class DownloadTest : public ListenerTest {
protected:
    struct NoTask : CloudTask {
        NoTask(CloudLibrary* l, CloudService* s) : CloudTask(l, s, TaskDesignToDisk) { transfersFile = true; }
        int32_t run() override { return 0; }
    };
    CloudEntryPtr addFile(const std::string& name, const char* fileSize, bool userFile) {
        auto folder = std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(CloudIds::Library));
        CloudEntryPtr e = userFile ? folder->newUserFile(name, 0, "pc", "hash", nullptr)
                                   : makeUserFileEntry(*folder, std::to_string(4242 + nextId++), name, 0, "pc", "hash", nullptr, nullptr, nullptr);
        if (fileSize) e->setProperty("file_size", fileSize);
        else e->removeProperty("file_size");
        EXPECT_TRUE(lib->index.add(e));
        return e;
    }
    float progressOf(const CloudEntryPtr& e, int64_t now, int64_t total, TaskProgress* record = nullptr,
                     std::shared_ptr<CloudTask> task = nullptr) {
        TaskProgress local;
        TaskProgress& p = record ? *record : local;
        p.task = task ? std::move(task) : std::make_shared<NoTask>(lib.get(), service_.get());
        p.task->entry = e;
        p.downloadNow = now;
        p.downloadTotal = total;
        explorer_.progress.clear();
        e->setFlag(CloudEntryFlags::DownloadUrgent);
        man_.onFileEvent(p);
        return explorer_.progress.empty() ? -1.f : explorer_.progress.back().second;
    }
    int nextId = 0;
};

TEST_F(DownloadTest, ProgressUsesTheTotalOrTheFileSizeAndNeverPassesOne) {
    auto design = addFile("Box.kvq", "4000", false);
    EXPECT_FLOAT_EQ(progressOf(design, 1000, 2000), 0.5f);
    EXPECT_FLOAT_EQ(progressOf(design, 3000, 2000), 1.0f);
    EXPECT_FLOAT_EQ(progressOf(design, 1000, 0), 0.25f);
    EXPECT_FLOAT_EQ(progressOf(design, 0, 0), -1.f);
    auto user = addFile("Mine.kvq", "3000", true);
    ASSERT_EQ(user->kind, UserFile);
    EXPECT_FLOAT_EQ(progressOf(user, 3000, 0), 0.75f);
    auto unsized = addFile("Nosize.kvq", nullptr, false);
    EXPECT_FLOAT_EQ(progressOf(unsized, 10, 0), -1.f);
}

// A store design comes in two requests: its info (a short reply, complete at once), then its file.
// Only the file's transfer is the download's progress; the info's would show it complete before
// a byte of the file came.
TEST_F(DownloadTest, OnlyTheTransferOfTheFileItselfIsItsProgress) {
    auto design = addFile("Box.kvq", "4000", false);
    auto user = addFile("Mine.kvq", "3000", true);
    const struct {
        std::shared_ptr<CloudTask> task;
        float fraction;
    } cases[] = {
        {std::make_shared<DownloadDesignInfoCloudTask>(lib.get(), design, false), -1.f},
        {std::make_shared<DownloadDesignCloudTask>(lib.get(), design, "stl", false), 1.f},
        {std::make_shared<DownloadDesignInfoCloudTask>(lib.get(), user, false), 1.f},  // the file is in the reply
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(progressOf(c.task->entry, 103, 103, nullptr, c.task), c.fraction) << c.task->entry->displayName;
}

TEST_F(DownloadTest, AnUrgentDownloadCancelledByTheExplorerSetsTheTasksFlag) {
    auto design = addFile("Box.kvq", "4000", false);
    explorer_.cancelDownloads = true;
    TaskProgress p;
    progressOf(design, 100, 200, &p);
    EXPECT_TRUE(p.task->cancelled);
    explorer_.cancelDownloads = false;
    TaskProgress q;
    progressOf(design, 100, 200, &q);
    EXPECT_FALSE(q.task->cancelled);
}

// The size a download came with is not the service's: it never goes into the entry (whence a
// sync would send it to every device), whatever size the entry had.
TEST_F(DownloadTest, TheSizeADownloadCameWithIsNeverWrittenIntoTheEntry) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {{nullptr, ""}, {"0", "0"}, {"12", "12"}};
    int n = 0;
    for (const auto& c : cases) {
        auto e = addFile("F" + std::to_string(n++) + ".kvq", c.before, false);
        CloudDownloadDesignTaskResult r(lib.get(), TaskDesignToDisk);
        r.entry = e;
        r.size = 777;
        man_.onFilesChanged(r);
        EXPECT_EQ(lib->index.findById(e->id)->property("file_size"), c.after) << (c.before ? c.before : "none");
        EXPECT_EQ(explorer_.downloaded.back(), e->id + ":ok");
        lib->index.remove(lib->index.findById(e->id));
    }
}

TEST_F(DownloadTest, AKitThatDidNotComeIsReportedNotOpened) {
    auto kit = addFile("Parts.kvz", "10", false);
    CloudDownloadDesignTaskResult r(lib.get(), TaskDesignToDisk);
    r.entry = kit;
    r.code = TaskDamagedDownload;
    const size_t before = explorer_.downloaded.size();
    man_.onFilesChanged(r);
    ASSERT_EQ(explorer_.downloaded.size(), before + 1);
    EXPECT_EQ(explorer_.downloaded.back(), kit->id + ":failed");
}

TEST_F(DownloadTest, AThumbnailForAnEntryThatHasOneIsDiscarded) {
    auto e = addFile("Box.kvq", "10", false);
    auto* first = new CloudThumbnail();
    e->setThumbnail(first);
    CloudDownloadThumbnailTaskResult r(lib.get(), TaskThumbnail);
    r.entry = e;
    r.thumbnail = new CloudThumbnail();
    man_.onFilesChanged(r);
    EXPECT_EQ(e->thumbnail(), first);
    EXPECT_NE(r.thumbnail, nullptr);  // still the result's, freed with it
    auto fresh = addFile("Lid.kvq", "10", true);
    CloudDownloadThumbnailTaskResult s(lib.get(), TaskThumbnail);
    s.entry = fresh;
    auto* t = new CloudThumbnail();
    s.thumbnail = t;
    man_.onFilesChanged(s);
    EXPECT_EQ(fresh->thumbnail(), t);
    EXPECT_EQ(s.thumbnail, nullptr);
}

TEST_F(CloudUiTest, StartUpWithARememberedLibraryShowsProgressAndSignsIn) {
    auto lib = makeCloudLibrary(*service_, "eve@example.com", true);
    ASSERT_TRUE(lib);
    lib->password = "pw123456";
    ASSERT_TRUE(login()->attach(&main_));
    ASSERT_TRUE(progress()->attach(&main_));
    man_.attach(&main_, &explorer_);
    EXPECT_EQ(login()->email(), "eve@example.com");
    EXPECT_EQ(man_.autoSignInLibrary, lib.get());
    EXPECT_EQ(explorer_.page, CloudPage::Progress);
}

// A design just added shows its picture at once, whether the picture came as bytes or as a file
// the library moves into its cache; what is no picture gives the entry none.
TEST_F(CloudUiTest, ADesignJustAddedHasItsPicture) {
    auto lib = makeLibrary("pic@example.com");
    ASSERT_TRUE(lib);
    const std::string png = readFileOrEmpty(KVQ_SOURCE_DIR "/tests/cloudui/data/palette.png");
    ASSERT_FALSE(png.empty());
    struct Case {
        const char* name;
        std::string bytes;  // the picture as bytes, or else as a file
        bool asFile;
        bool picture;
    } cases[] = {{"bytes.kvq", png, false, true}, {"file.kvq", png, true, true}, {"none.kvq", "not a picture", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string thumbFile = dir_.file(std::string(c.name) + ".png");
        if (c.asFile) writeFileOrDie(thumbFile, c.bytes);
        CloudEntryPtr entry;
        const std::string doc = "design";
        ASSERT_TRUE(lib->addFile(lib->index.findById(CloudIds::Library), c.name, doc.data(), static_cast<int32_t>(doc.size()),
                                 path(), c.asFile ? nullptr : c.bytes.data(), c.asFile ? 0 : static_cast<int32_t>(c.bytes.size()),
                                 c.asFile ? path(thumbFile) : path(), &entry, true));
        ASSERT_TRUE(entry);
        auto* t = dynamic_cast<CloudThumbnail*>(entry->thumbnail());
        if (!c.picture) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->isEmpty());
        CloudThumbnail expected;
        ASSERT_TRUE(expected.loadFromMemory(png.data(), png.size()));
        EXPECT_EQ(t->width(), expected.width());
    }
}

}  // namespace
}  // namespace cuitest
