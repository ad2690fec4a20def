/*
 * Builds a complete cloud UI in memory for each test. SetUp makes the headless UI, loads the
 * layout module and creates a service whose transport answers that the network is unreachable,
 * then hands the tables and the service to the window double. Tests fetch panels by name from
 * those tables, and the doubles write what they are asked into plain vectors to compare. Several
 * hooks set here are global and point into the fixture, so TearDown must clear them before its
 * members go.
 */
#pragma once
// The cloud panels on fake native windows: the shipped layout module and language file, a main
// window double over the module's tables, a recording library side panel and kit viewer, a
// scripted message box and a cloud service that never reaches a network.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "headless_ui.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_links.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_module_window.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_widgets.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "cloud_test_env.h"
#include "fake_clock.h"
#include "ovu/menu.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "platform/message_box.h"
#include "temp_xdg.h"

namespace cuitest {

// The module's tables, and a record of the uploads asked for.
class FakeMainWindow : public CloudModuleWindow {
public:
    // Records folder id, name and kind in one string, such as "5001|Chair|kit|sel"; a null folder
    // is written as "-". The result is whatever the test put in uploadResult.
    bool uploadToCloudLibrary(const CloudEntryPtr& folder, const std::string& name, bool asKit, bool sel) override {
        uploads.push_back((folder ? folder->id : std::string("-")) + "|" + name + "|" + (asKit ? "kit" : "design") +
                          (sel ? "|sel" : ""));
        return uploadResult;
    }
    bool uploadResult = true;
    std::vector<std::string> uploads;
};

class RecordingExplorer : public CloudExplorer {
public:
    // Keeps the page as well as its name in the list, so currentCloudPage() answers with the last
    // page shown.
    void showCloudPage(CloudPage p) override {
        page = p;
        pages.push_back(p == CloudPage::Login ? "login" : p == CloudPage::Progress ? "progress" : "library");
    }
    CloudPage currentCloudPage() const override { return page; }
    bool onCloudDownloadProgress(const CloudEntryPtr& e, float f) override {
        progress.push_back({e ? e->id : "", f});
        return cancelDownloads;
    }
    // Joins id and outcome, as in "5001:ok". A null entry leaves the id out, and the error code is
    // not recorded.
    void onCloudFileDownloaded(const CloudEntryPtr& e, bool ok, int32_t = 0) override {
        downloaded.push_back((e ? e->id : "") + (ok ? ":ok" : ":failed"));
    }
    CloudKitViewer* kitViewer() override { return viewer; }
    CloudKitViewer* viewer = nullptr;
    CloudPage page = CloudPage::Login;
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, float>> progress;
    std::vector<std::string> downloaded;
    bool cancelDownloads = false;
};

// Answers every box with a fixed button and records what was asked.
class ScriptedBoxes : public platform::MessageBoxProvider {
public:
    int show(const platform::MessageBoxRequest& r) override {
        asked.push_back(r.title + "|" + r.message);
        return answer;
    }
    std::vector<std::string> asked;
    int answer = 0;  // button index: 0 OK or Yes, 1 No
};

class CloudUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::registerUiClassesOnce([] { registerCloudWidgetClasses(); });
        setenv("LC_ALL", "C.UTF-8", 1);
        // The fake clock is made before the UI and the service and is reset last in TearDown, so
        // both live entirely under it.
        clock_ = std::make_unique<FakeClock>(1000);
        ui_ = testsupport::makeHeadlessUi(KVQ_SOURCE_DIR "/resources", KVQ_SOURCE_DIR "/resources/langfile.txt");
        ui_->hooks().mouseButtons = [] { return 0u; };
        // The window factory and the message box provider are passed as plain pointers to members.
        // They stay valid only until the fixture dies, which is why TearDown sets both back to
        // null.
        ovu::setNativeWindowFactory(&factory_);
        platform::setMessageBoxProvider(&boxes_);
        ASSERT_TRUE(module_.load(cache_));
        service_ = std::make_unique<CloudService>(path(dir_.file("data")), &man_);
        service_->setTransport([](const std::string&, const std::string&) { return unreachableResponse(); });
        main_.maps = &module_.maps;
        main_.service = service_.get();
        main_.screen = std::make_shared<ovu::Screen>();
        main_.screen->setWindow(std::make_shared<ovutest::FakeWindow>(1, 1280, 800));
        man_.setService(service_.get());
        setCloudPageOpener([this](const std::string& a) {
            opened.push_back(a);
            return 42;
        });
    }
    // The page opener goes first because its lambda holds `this`. The links return to their
    // defaults so that one test's addresses do not reach the next. The libraries are shut down
    // while their service still exists, and only then is it destroyed.
    void TearDown() override {
        setCloudPageOpener(nullptr);
        setCloudLinks(CloudLinks{});
        for (auto& l : service_->libraries()) l->shutDown();
        service_.reset();
        platform::setMessageBoxProvider(nullptr);
        ovu::setNativeWindowFactory(nullptr);
        ui_.reset();
        clock_.reset();
    }

    template <class T>
    T* named(const std::string& n) {
        // Gives null when the name belongs to a widget of another type. The pointer owns nothing,
        // so it is good only while the widget lives.
        return dynamic_cast<T*>(main_.namedWidget(n).get());
    }
    CloudLoginPanel* login() { return named<CloudLoginPanel>("cloudLogin"); }
    CloudProgressPanel* progress() { return named<CloudProgressPanel>("cloudProgress"); }
    CloudLibraryPanel* panel() { return named<CloudLibraryPanel>("cloudLibrary"); }

    // A library of this e-mail, made and listed by the service, with its fixed folders.
    std::shared_ptr<CloudLibrary> makeLibrary(const std::string& mail) {
        auto lib = makeCloudLibrary(*service_, mail, false);
        // Fixed folders are added to an empty index only, so a library that already has entries
        // does not get them a second time. A failed creation is passed on as null for the caller
        // to check.
        if (lib && lib->index.size() == 0) lib->index.addFixedFolders();
        return lib;
    }
    // Writes the state straight into the machine, so a test can show any state without the steps
    // leading to it. hasCurrent is set along with it to mark the state as present.
    static void setState(CloudLibrary& lib, CloudLibraryState s, int32_t code) {
        lib.machine().current = s;
        lib.machine().hasCurrent = true;
        lib.errorCode = code;
    }
    std::string tr(const std::string& key) { return ui_->translations().translate(key); }

    CloudTestLocale locale_;
    TempDir dir_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
    ovutest::FakeWindowFactory factory_;
    ovu::Module module_{"ui/cloud.json"};
    ovu::ModuleCache cache_;
    ScriptedBoxes boxes_;
    // Declared before the service, which receives its address on construction, so it also outlives
    // the service when members are destroyed in reverse order.
    KVQCloudMan man_;
    std::unique_ptr<CloudService> service_;
    FakeMainWindow main_;
    RecordingExplorer explorer_;
    std::vector<std::string> opened;
};

}  // namespace cuitest
