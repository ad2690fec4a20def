// The cloud panels against the local double of the web service: sign in through the form, the
// progress page, the synced library with the double's folder and its design's picture, a new folder renamed
// and opened, a design saved into it through the save dialog and uploaded, a keyword added in the
// properties reaching the double with the next sync, and the user menu's sign-out releasing the
// device.
#include "kvq_build_paths.h"
#include <SDL.h>

#include <chrono>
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

}  // namespace
}  // namespace cuitest
