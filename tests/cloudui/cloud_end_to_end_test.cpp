// The cloud panels against the local double of the web service: sign in through the form, the
// progress page, the synced library with the double's folder and its design's picture, a new folder renamed
// and opened, a design saved into it through the save dialog and uploaded, a keyword added in the
// properties reaching the double with the next sync, and the user menu's sign-out releasing the
// device.
#include "kvq_build_paths.h"
#include <SDL.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "cloud_double_fixture.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud_panel_fixture.h"
#include "log_capture.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"

namespace cuitest {
namespace {

const char* kMail = "ann@example.com";

// The main window's upload: the design's bytes and a picture go into the library folder.
class UploadingWindow : public FakeMainWindow {
public:
    bool uploadToCloudLibrary(const CloudEntryPtr& folder, const std::string& name, bool asKit, bool sel) override {
        FakeMainWindow::uploadToCloudLibrary(folder, name, asKit, sel);
        auto lib = service->currentLibrary();
        if (!lib) return false;
        const std::string bytes = "KVQ design " + name;
        std::ifstream in(KVQ_SOURCE_DIR "/tests/cloudui/data/grey.png", std::ios::binary);
        const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CloudEntryPtr made;
        const bool ok = lib->addFile(folder, name, bytes.data(), int32_t(bytes.size()), path(), picture.data(),
                                     int32_t(picture.size()), path(), &made, true);
        if (ok) lib->requestSync(true);
        return ok;
    }
};

class CloudEndToEnd : public CloudUiTest {
protected:
    static void SetUpTestSuite() {
        double_ = new CloudDouble;
        ASSERT_TRUE(double_->start()) << "the cloud double did not start";
    }
    static void TearDownTestSuite() {
        delete double_;
        double_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(double_);
        CloudUiTest::SetUp();
        clock_.reset();  // real replies: the real clock
        ASSERT_TRUE(double_->control("{\"reset\":true}"));
        setCloudConfig(double_->config());
        service_->setTransport(nullptr);
        service_->loadIdentity();
        window_.maps = main_.maps;
        window_.screen = main_.screen;
        window_.service = service_.get();
    }
    void TearDown() override {
        CloudUiTest::TearDown();
        setCloudConfig(CloudConfig());
    }
    bool pump(const std::function<bool()>& done, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            service_->update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        service_->update();
        return done();
    }
    std::string requests() { return double_->requests(); }
    static bool synced(CloudLibrary& l) {
        return l.hasState() && l.state() == CloudLibraryState::Synced && !l.machine().hasPending;
    }
    // Runs one device's service until done, up to 20 s.
    static bool pumpBoth(CloudService& s, const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            s.update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // This device on a service of its own (its data in `here`) with the panels attached, signing
    // in as kMail.
    std::shared_ptr<CloudLibrary> signInHere(TempDir& here, std::unique_ptr<CloudService>& service) {
        service = std::make_unique<CloudService>(path(here.file("data")), &man_);
        man_.setService(service.get());
        window_.service = service.get();
        if (!panel()->attach(&window_, window_.screen.get(), true)) return nullptr;
        man_.attach(&window_, &explorer_);
        auto lib = makeCloudLibrary(*service, kMail, false);
        if (!lib) return nullptr;
        lib->setPassword("secret1");
        lib->requestLogin();
        return lib;
    }
    static inline CloudDouble* double_ = nullptr;
    UploadingWindow window_;
};

TEST_F(CloudEndToEnd, SignInBrowseMakeAFolderSaveEditAndSignOut) {
    const std::string seededFolder = "123456789012345678901234567890";
    ASSERT_TRUE(double_->control(std::string("{\"users\":{\"") + kMail + "\":\"secret1\"},\"mergeType\":1,\"designs\":{\"7001\":{}},"
                                 "\"pendingDiff\":{\"" + kMail + "\":{\"additions\":["
                                 "\"" + seededFolder + "||CLOUD_ID_LIBRARY:1000000000002/Seeded:" + seededFolder + "/.\","
                                 "\"7001||CLOUD_ID_LIBRARY:1000000000002/Seeded:" + seededFolder + "/Gear.kvq:7001\"],"
                                 "\"deletions\":[],\"moves\":[]}}}"));
    LogCapture log;
    ASSERT_TRUE(login()->attach(&window_));
    ASSERT_TRUE(progress()->attach(&window_));
    auto* p = panel();
    ASSERT_TRUE(p->attach(&window_, window_.screen.get(), true));
    man_.attach(&window_, &explorer_);

    // Sign in through the form.
    login()->setCredentials(kMail, "secret1");
    login()->onButton();
    EXPECT_EQ(explorer_.pages.front(), "progress");
    EXPECT_EQ(progress()->messageLabel->getText(), tr("SigningIn"));
    ASSERT_TRUE(pump([&] { return explorer_.page == CloudPage::Library; })) << requests();
    auto lib = service_->findLibrary(kMail);
    ASSERT_TRUE(lib);
    EXPECT_EQ(p->status->getCurrentPage()->name, "connected");
    EXPECT_EQ(p->currentFolder, lib->index.root());

    // The seeded folder and its design with a thumbnail.
    auto libraryFolder = lib->index.findById(CloudIds::Library);
    p->openFolder(libraryFolder);
    auto seeded = lib->index.findById(seededFolder);
    ASSERT_TRUE(seeded);
    EXPECT_GE(p->dataView->indexOf(seeded), 0);
    p->openFolder(seeded);
    ASSERT_EQ(p->dataView->items.size(), 1u);
    auto gear = p->dataView->items[0];
    EXPECT_EQ(gear->displayName, "Gear.kvq");
    // Its picture is fetched from the double and decoded into the entry's thumbnail.
    ASSERT_TRUE(pump([&] { return requests().find("/images/7001.png") != std::string::npos; })) << requests();
    ASSERT_TRUE(pump([&] { return gear->thumbnail() != nullptr; }));
    auto* picture = dynamic_cast<CloudThumbnail*>(gear->thumbnail());
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(pump([&] { return !picture->isEmpty(); }));
    EXPECT_EQ(picture->width(), 8);
    EXPECT_EQ(picture->height(), 8);

    // A new folder renamed "Parts" and opened.
    p->openFolder(libraryFolder);
    p->dataView->width = 460;
    p->dataView->height = 400;
    p->dataView->layout();
    p->onGridMenuCommand("new_folder");
    ASSERT_EQ(p->nameEditor->visibility, ovu::Overlapping);
    p->nameEditor->setText("Parts");
    p->onNameEditorKey(SDLK_RETURN);
    auto parts = lib->index.findChildByName(*libraryFolder, "Parts");
    ASSERT_TRUE(parts);
    p->openFolder(parts);
    EXPECT_EQ(p->currentFolder, parts);

    // File > Save to library: "bracket" into Parts, uploaded.
    auto save = std::dynamic_pointer_cast<CloudSaveDialog>(window_.namedWindow("cloudSaveDialog"));
    ASSERT_TRUE(save->attach(&window_));
    save->show("bracket", false);
    save->folderBrowser->openFolder(parts);
    EXPECT_TRUE(save->onOk());
    ASSERT_EQ(window_.uploads.size(), 1u);
    EXPECT_EQ(window_.uploads[0], parts->id + "|bracket.kvq|design");
    ASSERT_TRUE(pump([&] { return requests().find("upload_cloud_user_created_file") != std::string::npos; }))
        << requests();
    ASSERT_EQ(p->dataView->items.size(), 1u);  // the main panel shows Parts: rebuilt
    auto bracket = p->dataView->items[0];
    EXPECT_EQ(bracket->displayName, "bracket.kvq");

    // A keyword added in the properties reaches the double with the next sync.
    ASSERT_TRUE(pump([&] { return lib->state() == CloudLibraryState::Synced && !lib->machine().hasPending; }));
    p->currentEntry = bracket;
    p->onGridMenuCommand("showProperties");
    auto* d = p->propertiesDialog.get();
    ASSERT_EQ(d->entry, bracket);
    d->addKeyword();
    d->keywordEditor->setText("steel");
    d->onEditorKey(SDLK_RETURN);
    d->onButton(true);
    EXPECT_EQ(lib->index.findById(bracket->id)->property("keywords"), "steel");
    ASSERT_TRUE(pump([&] {
        const std::string r = requests();
        return r.find("keywords=steel") != std::string::npos;
    })) << requests();

    // Sign out from the user menu: the login page, and the double releases the device.
    ASSERT_TRUE(pump([&] { return lib->state() == CloudLibraryState::Synced && !lib->machine().hasPending; }));
    p->onUserMenuCommand("signOut");
    ASSERT_TRUE(pump([&] {
        return explorer_.page == CloudPage::Login && lib->state() == CloudLibraryState::Disconnected &&
               requests().find("flush_user_library_data") != std::string::npos;
    })) << requests();
    const std::string r = requests();
    const size_t flush = r.rfind("flush_user_library_data");
    ASSERT_NE(flush, std::string::npos) << r;
    EXPECT_EQ(r.find("permanent_delete", flush), std::string::npos);
    EXPECT_EQ(lib->password, "");
    // Neither the password nor the sign-in token reached the log.
    EXPECT_FALSE(log.contains("secret1"));
    EXPECT_FALSE(log.contains("tok1000"));
}


// Another device's copy of the account: its own data folder and service, signed in and synced.
struct OtherDevice {
    TempDir dir;
    KVQCloudMan man;
    std::unique_ptr<CloudService> service;
    std::shared_ptr<CloudLibrary> lib;
    // Signs in as kMail on a service of its own.
    bool signIn() {
        service = std::make_unique<CloudService>(path(dir.file("data")), &man);
        man.setService(service.get());
        lib = makeCloudLibrary(*service, kMail, false);
        if (!lib) return false;
        lib->setPassword("secret1");
        lib->requestLogin();
        return true;
    }
};

TEST_F(CloudEndToEnd, TheOpenFolderFollowsWhatAnotherDeviceDoesToIt) {
    // The panel shows Library / Outer / New name, which holds a design; another device renames the
    // folder, moves it into another folder, or deletes it, and syncs. Before, after the rename or
    // the move the panel still named the old folder and said "This folder is empty" (or went back
    // to the root); a deleted folder sent it to the root.
    const std::string outer = "111111111111111111111111111111", shown = "222222222222222222222222222222",
                      shelf = "333333333333333333333333333333";
    const std::string lib0 = "CLOUD_ID_LIBRARY:1000000000002";
    const struct {
        const char* what;
        std::function<void(CloudLibrary&)> change;
        size_t dropped;                  // crumbs that go from the end
        std::vector<std::string> added;  // and those that come after them
        bool designShown;
    } cases[] = {
        {"renamed",
         [&](CloudLibrary& l) {
             const std::string name = "Newer name";
             ASSERT_TRUE(l.index.move(l.index.findById(shown), *l.index.findById(outer), &name));
         },
         1, {"Newer name"}, true},
        {"moved into another folder",
         [&](CloudLibrary& l) {
             ASSERT_TRUE(l.index.move(l.index.findById(shown), *l.index.findById(shelf), nullptr));
         },
         2, {"Shelf", "New name"}, true},
        {"deleted", [&](CloudLibrary& l) { ASSERT_TRUE(l.index.remove(l.index.findById(shown))); }, 1, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(double_->control(
            std::string("{\"reset\":true,\"perDevice\":true,\"mergeType\":1,\"users\":{\"") + kMail + "\":\"secret1\"},\"designs\":{\"7001\":{}},"
            "\"pendingDiff\":{\"" + kMail + "\":{\"additions\":["
            "\"" + outer + "||" + lib0 + "/Outer:" + outer + "/.\","
            "\"" + shelf + "||" + lib0 + "/Shelf:" + shelf + "/.\","
            "\"" + shown + "||" + lib0 + "/Outer:" + outer + "/New name:" + shown + "/.\","
            "\"7001||" + lib0 + "/Outer:" + outer + "/New name:" + shown + "/renamed-in.kvq:7001\"],"
            "\"deletions\":[],\"moves\":[]}}}"));
        TempDir here;
        std::unique_ptr<CloudService> service;
        auto lib = signInHere(here, service);
        ASSERT_TRUE(lib);
        auto* p = panel();
        ASSERT_TRUE(pumpBoth(*service, [&] { return synced(*lib) && lib->index.findById(shown); })) << requests();
        p->setLibrary(lib);
        p->onLibraryChanged(true);
        // Opened item by item from the root, as double clicks do.
        auto crumbTexts = [&] {
            std::vector<std::string> out;
            for (const auto& w : p->crumbs->children())
                if (auto* l = dynamic_cast<ovu::TextLabel*>(w.get())) out.push_back(l->getText());
            return out;
        };
        for (const std::string& id : {std::string(CloudIds::Library), outer, shown}) {
            const int i = p->dataView->indexOf(lib->index.findById(id));
            if (i < 0 && id == CloudIds::Library) continue;  // the root shows the library folder's items
            ASSERT_GE(i, 0) << id;
            p->dataView->width = 460;
            p->dataView->height = 2000;
            p->dataView->layout();
            p->dataView->placeVisibleItems(0);
            auto w = p->dataView->itemWidgetAt(i);
            ASSERT_TRUE(w);
            p->onItemPress(w.get(), 1, -100, -100, 0);
            p->onItemRelease(w.get(), 1, -100, -100, 0, true);
            p->openItem(5, 5);
            ASSERT_EQ(p->currentFolder->id, id);
        }
        const std::vector<std::string> before = crumbTexts();
        ASSERT_GE(before.size(), 3u);
        ASSERT_EQ(before.back(), "New name");
        ASSERT_EQ(p->currentFolder->id, shown);
        ASSERT_EQ(p->dataView->items.size(), 1u);

        // The other device.
        OtherDevice other;
        ASSERT_TRUE(other.signIn());
        ASSERT_TRUE(pumpBoth(*other.service, [&] { return synced(*other.lib) && other.lib->index.findById(shown); }));
        c.change(*other.lib);
        other.lib->requestSync(true);
        ASSERT_TRUE(pumpBoth(*other.service, [&] { return synced(*other.lib); }));

        // This device hears of it with its next sync.
        lib->requestSync(false);
        ASSERT_TRUE(pumpBoth(*service, [&] {
            auto e = lib->index.findById(shown);
            return synced(*lib) && (c.designShown ? e && e->pathText.find(lib0 + "/Outer:" + outer + "/New name:") ==
                                                             std::string::npos
                                                  : !e);
        })) << requests();
        std::vector<std::string> expected(before.begin(), before.end() - long(c.dropped));
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        const std::vector<std::string> after = crumbTexts();
        auto sel = p->crumbs->getSelectedItem();
        ASSERT_TRUE(sel);
        // The selected crumb is the folder shown, the last one.
        EXPECT_EQ(sel->userData + 1, after.size());
        ASSERT_LT(sel->userData, p->crumbPath.size());
        EXPECT_EQ(p->crumbPath[sel->userData]->id, p->currentFolder->id);
        EXPECT_EQ(after, expected);
        std::vector<std::string> names;
        for (const auto& e : p->dataView->items) names.push_back(e->displayName);
        if (c.designShown) {
            EXPECT_EQ(p->currentFolder->id, shown);
            EXPECT_EQ(names, std::vector<std::string>{"renamed-in.kvq"});
        } else {
            EXPECT_EQ(p->currentFolder->id, outer);
            EXPECT_TRUE(names.empty()) << names.front();
        }
        p->setLibrary(nullptr);
        p->dataView->setItems({});
        for (auto& l : other.service->libraries()) l->shutDown();
        for (auto& l : service->libraries()) l->shutDown();
        man_.setService(service_.get());
        window_.service = service_.get();
    }
}

// A properties save writes over the entry as it is now only what the user changed there: while
// the dialog was open another device renamed the design and gave it a description, and this
// device synced. Before, the save wrote back every field the dialog had opened with: the old
// name came back and the description went, on every device.
TEST_F(CloudEndToEnd, APropertiesSaveKeepsWhatAnotherDeviceChangedMeanwhile) {
    const std::string id = "50000000000000000000000000000005", lib0 = "CLOUD_ID_LIBRARY:1000000000002";
    const struct {
        const char* edit;
        std::function<void(CloudPropertiesDialog&)> type;
        const char* name;    // in the double's index after the save
        const char* artist;  // likewise ("" for none)
    } cases[] = {
        {"the artist", [](CloudPropertiesDialog& d) { d.artistField->setText("Ann"); }, "Gear-other.kvq", "Ann"},
        {"the name", [](CloudPropertiesDialog& d) { d.nameField->setText("Ship"); }, "Ship.kvq", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        ASSERT_TRUE(double_->control(
            std::string("{\"reset\":true,\"perDevice\":true,\"mergeType\":1,\"users\":{\"") + kMail +
            "\":\"secret1\"},\"pendingDiff\":{\"" + kMail + "\":{\"additions\":[\"" + id +
            "|file_hash=0123456789012345678901234567890123456789/file_size=10|" + lib0 + "/Gear.kvq:" + id +
            "\"],\"deletions\":[],\"moves\":[]}}}"));
        TempDir here;
        std::unique_ptr<CloudService> service;
        auto lib = signInHere(here, service);
        ASSERT_TRUE(lib);
        auto* p = panel();
        ASSERT_TRUE(pumpBoth(*service, [&] { return synced(*lib) && lib->index.findById(id); })) << requests();
        p->setLibrary(lib);
        p->onLibraryChanged(true);
        p->openFolder(lib->index.findById(CloudIds::Library));
        p->currentEntry = lib->index.findById(id);
        p->onGridMenuCommand("showProperties");
        auto* d = p->propertiesDialog.get();
        ASSERT_TRUE(d && d->entry && d->entry->id == id);
        c.type(*d);
        d->onNameChanged();
        d->onOtherChanged();

        // Meanwhile another device renames the design and describes it; this device syncs.
        OtherDevice other;
        ASSERT_TRUE(other.signIn());
        ASSERT_TRUE(pumpBoth(*other.service, [&] { return synced(*other.lib) && other.lib->index.findById(id); }));
        const std::string otherName = "Gear-other.kvq";
        ASSERT_TRUE(other.lib->index.replace(
            other.lib->index.findById(id)->withChanges(&otherName, {{"description", "theirs"}})));
        other.lib->requestSync(true);
        ASSERT_TRUE(pumpBoth(*other.service, [&] { return synced(*other.lib); }));
        lib->requestSync(false);
        ASSERT_TRUE(pumpBoth(*service, [&] {
            auto e = lib->index.findById(id);
            return synced(*lib) && e && e->displayName == otherName;
        })) << requests();

        d->onButton(true);
        auto line = [&] {
            const std::string all = double_->serverIndex();
            const size_t at = all.find("\"" + id + "|");
            return at == std::string::npos ? std::string() : all.substr(at + 1, all.find('"', at + 1) - at - 1);
        };
        const std::string want = "/" + std::string(c.name) + ":" + id;
        const std::string artist = *c.artist ? "artist=" + std::string(c.artist) : std::string();
        EXPECT_TRUE(pumpBoth(*service, [&] {
            const std::string l = line();
            return synced(*lib) && l.find(want) != std::string::npos && (artist.empty() || l.find(artist) != std::string::npos);
        })) << line();
        EXPECT_NE(line().find("description=theirs"), std::string::npos) << line();
        auto now = lib->index.findById(id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->displayName, c.name);
        EXPECT_EQ(now->property("description"), "theirs");
        EXPECT_EQ(now->property("artist"), c.artist);

        p->setLibrary(nullptr);
        p->dataView->setItems({});
        for (auto& l : other.service->libraries()) l->shutDown();
        for (auto& l : service->libraries()) l->shutDown();
        man_.setService(service_.get());
        window_.service = service_.get();
    }
}

}  // namespace
}  // namespace cuitest
