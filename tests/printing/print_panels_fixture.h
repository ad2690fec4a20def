#pragma once
// The print panels on fake native windows: the shipped print panel and settings window layout
// modules, the real language file, a printer manager on an in-process simulated printer service
// (the test drives its status poll), and a host that records what the panels ask of the design
// screen. The service's request log is what the panels sent.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "headless_ui.h"
#include "fake_clock.h"
#include "ovu/events.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/window_host.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "ovu/widgets/form_item.h"
#include "printing/gcode_preview.h"
#include "printing/multi_print_panel.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel_host.h"
#include "printing/print_settings.h"
#include "printing/print_settings_find.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printer_commands.h"
#include "printing_test_util.h"
#include "temp_xdg.h"

namespace pptest {

// The design screen as the panels see it: named widgets of both modules, a main screen and a
// left main screen, a toast manager, a slicing bar, and a log of the window requests.
class PanelHost;

// The toasts' and the slicing bar's view of the host.
class ToastHost : public ovu::WindowHost {
public:
    explicit ToastHost(PanelHost& h) : host(h) {}
    std::shared_ptr<ovu::Widget> templateNamed(const std::string& name) override;
    ovu::Container* leftMainScreen() override;
    std::shared_ptr<ovu::Screen> ownerScreen() override;
    std::shared_ptr<ovu::Widget> sharedWidget(const ovu::Widget* w) override;
    PanelHost& host;
};

class PanelHost : public printing::PrintPanelHost {
public:
    void canvasGridColours(uint32_t out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = 0xff808080u;
    }
    float getPrintPanelBedClearance() const override { return 0; }
    printing::GCODEModelsWidget* gcodePreviewWidget() override { return preview; }
    std::string localFolder() const override { return folder; }
    const ovu::NamedWidgets& namedWidgets() const override { return widgets; }
    ovu::Screen* ownerScreen() override { return owner.get(); }
    printing::PrinterManager* printerManager() override { return manager; }
    void showManualPrinterControls(const std::string& name, ovu::Screen*) override { calls.push_back("manual " + name); }
    NotificationManager* notificationManager() override { return notifications.get(); }
    SlicingBarDialog* slicingBar() override { return bar.get(); }
    printing::AdvancedPrintSettings* advancedPrintSettings() override { return settings.get(); }
    void addToMainScreen(const std::shared_ptr<ovu::Widget>& w) override {
        if (mainScreen && w) mainScreen->addChild(w);
    }
    void requestRelayout() override { ++relayouts; }
    void showAdvancedPrintSettings() override { calls.push_back("advanced settings"); }
    void showPrinterPreferences() override { calls.push_back("printer preferences"); }
    void showCalibrationSlideShow(const std::string& name) override { calls.push_back("calibration " + name); }
    void showChangeFilamentSlideShow(const std::string& name) override { calls.push_back("filament " + name); }
    void refreshManualControls() override { ++manualRefreshes; }
    void exportGcodeFile(const std::string& path) override { calls.push_back("export " + path); }
    void showDesignView() override { calls.push_back("design view"); }
    void createBedGrid(bool round, const Vec3& origin, const Vec3& size) override {
        gridRound = round, gridOrigin = origin, gridSize = size;
        ++bedGrids;
    }
    void logUsageEvent(const std::string& json) override { events.push_back(json); }
    ToastHost toastHost{*this};

    ovu::NamedWidgets widgets;
    std::shared_ptr<ovu::Screen> owner;
    std::shared_ptr<ovu::Container> mainScreen, leftMain;
    printing::PrinterManager* manager = nullptr;
    printing::GCODEModelsWidget* preview = nullptr;
    std::unique_ptr<NotificationManager> notifications;
    std::shared_ptr<SlicingBarDialog> bar;
    std::shared_ptr<printing::AdvancedPrintSettings> settings;
    std::string folder;
    std::vector<std::string> calls, events;
    int relayouts = 0, manualRefreshes = 0, bedGrids = 0;
    bool gridRound = false;
    Vec3 gridOrigin, gridSize;
};

inline std::shared_ptr<ovu::Widget> ToastHost::templateNamed(const std::string& name) {
    auto it = host.widgets.find(name);
    return it == host.widgets.end() ? nullptr : it->second;
}
inline ovu::Container* ToastHost::leftMainScreen() { return host.leftMain.get(); }
inline std::shared_ptr<ovu::Screen> ToastHost::ownerScreen() { return host.owner; }
inline std::shared_ptr<ovu::Widget> ToastHost::sharedWidget(const ovu::Widget* w) {
    return host.bar && w == host.bar.get() ? host.bar : nullptr;
}

// A status reply of the simulated printers as the poll applies it.
inline std::string statusReply(const std::string& id, const std::string& status, float temperature = 25.f,
                               const std::string& job = "00000000-0000-0000-0000-000000000000") {
    return "{\"response\":{\"status\":\"ok\",\"data\":{\"" + id + "\":{\"printerstatus\":\"" + status +
           "\",\"extruder0temp\":" + std::to_string(temperature) + ",\"jobuuid\":\"" + job +
           "\",\"lasterror\":\"\",\"PrintTime\":\"0\",\"RunTime\":\"0\",\"currentgcodeline\":0}}}}";
}

class PrintPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::registerUiClassesOnce([] { printing::registerPrintPanelWidgets(); });
        clock_ = std::make_unique<FakeClock>(1000);
        ui_ = testsupport::makeHeadlessUi(resourceFolder(), KVQ_SOURCE_DIR "/resources/langfile.txt");
        ovu::setNativeWindowFactory(&factory_);
        panels_.themeName = settingsModule_.themeName = theme();
        ASSERT_TRUE(panels_.load(cache_));
        ASSERT_TRUE(settingsModule_.load(cache_));
        ASSERT_TRUE(svc_.ok);
        printing::PrinterManagerOptions o;
        o.port = servicePort();
        o.dataRoot = dir_.file("data");
        o.resourceDir = KVQ_RESOURCE_DIR;
        o.linkServicePath = dir_.file("no-service");
        o.startPollTimer = false;
        o.slicerPath = slicerPath();
        o.removeOldJobFiles = false;
        manager_ = std::make_unique<printing::PrinterManager>(o);

        host_.widgets = settingsModule_.maps.namedWidgets;
        for (const auto& [k, v] : panels_.maps.namedWidgets) host_.widgets[k] = v;
        host_.manager = manager_.get();
        host_.folder = dir_.file("data");
        host_.owner = std::make_shared<ovu::Screen>();
        host_.owner->setWindow(std::make_shared<ovutest::FakeWindow>(1, 1600, 900));
        host_.owner->laidOut = true;  // sized by its window from the first layout on
        ui_->addWindowScreen(host_.owner);
        ui_->makeScreenCurrent(host_.owner.get());
        ui_->setFocusedWindow(1);
        host_.mainScreen = std::make_shared<ovu::Container>();
        host_.mainScreen->layoutKind = ovu::Horizontal;
        host_.mainScreen->widthUnit = host_.mainScreen->heightUnit = ovu::UnitPercent;
        host_.mainScreen->widthValue = host_.mainScreen->heightValue = 1.f;
        host_.leftMain = std::make_shared<ovu::Container>();
        host_.leftMain->widthUnit = ovu::UnitFill;
        host_.leftMain->widthValue = 1.f;
        host_.leftMain->heightUnit = ovu::UnitPercent;
        host_.leftMain->heightValue = 1.f;
        host_.mainScreen->addChild(host_.leftMain);
        host_.owner->addChild(host_.mainScreen);
        host_.notifications = std::make_unique<NotificationManager>(&host_.toastHost);
        host_.notifications->printTemplate = printToastTemplate();
        host_.bar = slicingBar();
        host_.bar->attach(&host_.toastHost);
        host_.settings = std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, dir_.file("data"));
        host_.settings->attach(&host_);
    }
    void TearDown() override {
        settle();
        auto m = printing::PrintPanelsManager::instance();
        m->setCurrentPanel(nullptr);
        m->multiPrintPanel = nullptr;
        m->printerInfoList = nullptr;
        m->screen = nullptr;
        host_.settings.reset();
        ui_->hooks() = ovu::RuntimeHooks();
        ovu::setNativeWindowFactory(nullptr);
        manager_.reset();
        ui_.reset();
        clock_.reset();
    }
    virtual std::string resourceFolder() const { return KVQ_RESOURCE_DIR; }
    virtual std::string slicerPath() const { return dir_.file("no-slicer"); }
    virtual std::string theme() const { return "light"; }
    virtual uint16_t servicePort() const { return svc_.port(); }

    // A print toast with the parts the manager fills.
    static std::shared_ptr<ovu::Widget> printToastTemplate() {
        auto t = std::make_shared<KVQPrintNotification>();
        auto header = std::make_shared<ovu::Container>();
        header->name = "header";
        auto title = std::make_shared<ovu::TextLabel>();
        title->name = "title";
        auto temperature = std::make_shared<ovu::TextLabel>();
        temperature->name = "temperature";
        header->addChild(title);
        header->addChild(temperature);
        auto body = std::make_shared<ovu::Container>();
        body->name = "body";
        for (const char* name : {"firstMessage", "secondMessage"}) {
            auto message = std::make_shared<ovu::TextLabel>();
            message->name = name;
            body->addChild(message);
        }
        t->addChild(header);
        t->addChild(body);
        return t;
    }

    // The slicing bar with the parts it looks up.
    static std::shared_ptr<SlicingBarDialog> slicingBar() {
        auto bar = std::make_shared<SlicingBarDialog>();
        auto text = std::make_shared<ovu::TextLabel>();
        text->name = "displayText";
        auto progress = std::make_shared<ovu::ProgressBar>();
        progress->name = "slicingProgressBar";
        auto cancel = std::make_shared<ovu::TextButton>();
        cancel->name = "cancelButton";
        auto ok = std::make_shared<ovu::TextButton>();
        ok->name = "okButton";
        ok->visibility = ovu::Collapsed;
        for (auto& w : std::vector<std::shared_ptr<ovu::Widget>>{text, progress, cancel, ok}) bar->addChild(w);
        return bar;
    }

    // The panels as the program's start-up binds them.
    printing::MultiPrintPanel& setupPanels() {
        EXPECT_TRUE(printing::PrintPanelsManager::instance()->setup(&host_));
        panel_ = printing::PrintPanelsManager::instance()->multiPrintPanel;
        EXPECT_NE(panel_, nullptr);
        list_ = panel_ ? panel_->printerInfoList : nullptr;
        EXPECT_NE(list_, nullptr);
        layout();
        return *panel_;
    }
    // The first layout of a screen settles its size from the window; the second lays out in it.
    void layout() {
        host_.owner->relayoutScreen();
        host_.owner->relayoutScreen();
    }

    // The list alone, attached to the host (no panel).
    printing::PrinterInfoList& attachList() {
        list_ = dynamic_cast<printing::PrinterInfoList*>(host_.widgets["printerInfoList"].get());
        EXPECT_NE(list_, nullptr);
        list_->attach(&host_);
        return *list_;
    }
    printing::PrinterWidget* widget(const std::string& key) { return list_ ? list_->widgetNamed(key) : nullptr; }
    // Kelm-A1 printing a job started from its widget (the list attached); the widget, or null.
    printing::PrinterWidget* printingOnA1(const std::shared_ptr<printing::PrintJob>& job) {
        report("A1", "ready");
        printing::PrinterWidget* w = widget("Kelm-A1");
        if (!w) return nullptr;
        manager_->startJob(*manager_->getPrinter("Kelm-A1"), job);
        w->setJob(*job);
        report("A1", "printing", 200.f, job->uuid);
        list_->updateStatuses();
        return w;
    }
    // Applies a status reply and shows it in the list.
    void report(const std::string& id, const std::string& status, float temperature = 25.f,
                const std::string& job = "00000000-0000-0000-0000-000000000000") {
        manager_->applyStatusReply(statusReply(id, status, temperature, job));
        list_->refresh();
    }

    // One status poll tick, once the request in flight (if any) has ended.
    void tick() {
        ASSERT_TRUE(printing_test::waitUntil([&] { return !manager_->linkQueue.holds(0) || manager_->pollSlotReady(); }));
        manager_->pollStatus();
    }
    void pollRefresh() {
        for (int i = 0; i < 3; ++i) tick();
    }
    // Printers booted and reported: "Kelm-A1" is connected.
    void connect() {
        svc_.boot();
        tick();
        pollRefresh();
        settle();
        ASSERT_TRUE(manager_->getPrinter("Kelm-A1"));
        baseline_ = sent().size();
    }
    // Waits until every link request pushed so far has reached the service.
    void settle() { ASSERT_TRUE(printing_test::linkQueueSettles(manager_.get())); }
    // Printer commands the service received ("command", "command data" or "kelmstart uuid"), polls left out.
    std::vector<std::string> sent() { return printing_test::printerCommands(svc_.server->requests()); }
    std::vector<std::string> sentSince() {
        settle();
        auto all = sent();
        std::vector<std::string> out(all.begin() + static_cast<long>(std::min(baseline_, all.size())), all.end());
        baseline_ = all.size();
        return out;
    }
    // A click on a widget's part (what the frame loop raises after a press and a release).
    static void clickPart(printing::PrinterWidget*, const std::shared_ptr<ovu::Widget>& part) {
        ASSERT_TRUE(part);
        ovu::TouchEvent e(ovu::code::Click);
        e.origin = part.get();
        part->bubbleEvent(&e);
    }
    // A press on a widget's part, delivered as the hit test does (part, then its ancestors).
    static void pressPart(ovu::Widget* part) {
        ovu::TouchEvent e(ovu::code::Press);
        e.buttons = 1;
        e.origin = part;
        part->dispatchEvent(&e, 1);
        for (ovu::Widget* p = part->getParent(); p && e.status == 0; p = p->getParent()) p->dispatchEvent(&e, 2);
    }
    // A job that the manager holds as if it had been sliced (G-code written by the test).
    std::shared_ptr<printing::PrintJob> slicedJob(const std::string& gcode = "G1 X1 Y1 E1\nG1 X2 Y2 E2\n") {
        int index = manager_->createJob("{}");
        auto job = manager_->jobs[static_cast<size_t>(index)];
        std::lock_guard<std::mutex> lock(manager_->jobsMutex);
        job->state = printing::kJobSliced;
        job->gcodePath = manager_->jobFolder() + "/" + job->uuid + ".stl.gcode";
        job->stlPath = manager_->jobFolder() + "/" + job->uuid + ".stl";
        std::filesystem::create_directories(manager_->jobFolder());
        writeFileOrDie(job->gcodePath, gcode);
        writeFileOrDie(job->stlPath + ".json", "{}");
        job->printTime = 5400.7;
        job->filamentVolume = 4554.f;
        job->profileName = "Standard (PLA)";
        return job;
    }

    TempDir dir_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
    ovutest::FakeWindowFactory factory_;
    ovu::Module panels_{"ui/print_panels.json"};
    ovu::Module settingsModule_{"ui/print_settings.json"};
    ovu::ModuleCache cache_;
    printing_test::Service svc_{{"A1", "B2"}};
    std::unique_ptr<printing::PrinterManager> manager_;
    PanelHost host_;
    printing::MultiPrintPanel* panel_ = nullptr;
    printing::PrinterInfoList* list_ = nullptr;
    size_t baseline_ = 0;
};

// The print view: the panels with a G-code preview and the bed strip's pages container.
class PrintViewTest : public PrintPanelsTest {
protected:
    void SetUp() override {
        PrintPanelsTest::SetUp();
        preview_ = std::make_shared<printing::GCODEModelsWidget>();
        host_.widgets["GCODEpreviewWidget"] = preview_;
        host_.preview = preview_.get();
        pages_ = std::make_shared<ovu::Container>();
        pages_->id = "printBedLayoutPanelPagesContainer";
        host_.widgets[pages_->id] = pages_;
    }
    // The bed strip as the print preview makes it, updated once.
    printing::PrintBedLayoutPanel& showBeds() {
        auto tmpl = host_.widgets["printBedLayoutPanel"];
        bed_ = std::dynamic_pointer_cast<printing::PrintBedLayoutPanel>(tmpl->cloneFromTemplate());
        bed_->name = "printBedLayoutPanel";
        pages_->addChild(bed_);
        bed_->attach(&host_);
        bed_->update();
        return *bed_;
    }
    // A sliced bed made current and selected in the strip.
    std::shared_ptr<printing::PrintJob> currentSlicedBed() {
        auto job = slicedJob();
        if (!bed_) showBeds();
        bed_->nextUpdateTick = 0;
        bed_->update();  // its tile
        bed_->bedSelectionList->selectItem(job->uuid, false);
        manager_->currentJobUuid = job->uuid;  // the selected bed's, as selecting it makes it
        return job;
    }
    void choose(const std::string& row) {
        ASSERT_TRUE(panel_->profileDropDown->selectItem(row));
        ovu::dispatchAction(panel_->profileDropDown->popupList);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        panel_->profileDropDown->popupList->forEachChild([&](const std::shared_ptr<ovu::Widget>& r) {
            if (r->visibility != ovu::Collapsed) out.push_back(r->name);
            return true;
        });
        return out;
    }
    uint64_t slices() const { return manager_->slicesStarted.load(); }
    ovu::Widget* shownDialog() const {
        auto o = host_.owner->overlay();
        if (!o || o->children().empty()) return nullptr;
        return o->children().front().get();
    }
    printing::PrinterRecord customPrinter(const std::string& serial, float x, float y, int shape, const std::string& end) {
        printing::PrinterRecord r = printing::fromFormValues(serial, "Bench", false, {x, 180, y}, true, shape, "G28", end, false);
        r.bedX = x, r.bedY = y, r.bedZ = 180, r.bedShape = shape, r.originX = 10, r.originY = 20;
        return r;
    }
    void selectPrinter(const std::string& key) {
        ASSERT_TRUE(list_->selectPrinter(key, true));
        panel_->applySelectedPrinter();
    }

    std::shared_ptr<printing::GCODEModelsWidget> preview_;
    std::shared_ptr<ovu::Container> pages_;
    std::shared_ptr<printing::PrintBedLayoutPanel> bed_;
};

}  // namespace pptest
