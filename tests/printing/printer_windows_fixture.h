#pragma once
// The printer windows on fake native windows: the shipped layout module and language file, an
// in-process simulated printer service with a manual clock, and a printer manager whose status
// poll the test drives. The service's request log is what the windows sent.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_ui.h"
#include "fake_clock.h"
#include "ovu/events.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "printing/gcode_preview.h"
#include "printing/printer_manager.h"
#include "printing/printer_windows.h"
#include "printer_commands.h"
#include "printing_test_util.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"

namespace pwtest {

class PrinterWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::registerUiClassesOnce([] { printing::registerPrinterWindowClasses(); });
        clock_ = std::make_unique<FakeClock>(1000);
        ui_ = testsupport::makeHeadlessUi(resourceFolder(), KVQ_SOURCE_DIR "/resources/langfile.txt");
        ovu::setNativeWindowFactory(&factory_);
        ASSERT_TRUE(module_.load(cache_));
        ASSERT_TRUE(svc_.ok);
        printing::PrinterManagerOptions o;
        o.port = svc_.port();
        o.dataRoot = dir_.file("data");
        o.resourceDir = dir_.path();
        o.linkServicePath = dir_.file("no-service");
        o.startPollTimer = false;
        manager_ = std::make_unique<printing::PrinterManager>(o);
        host_.widgets = module_.maps.namedWidgets;
        host_.printers = manager_.get();
        owner_ = std::make_shared<ovu::Screen>();
        owner_->setWindow(std::make_shared<ovutest::FakeWindow>(1));
        ui_->addWindowScreen(owner_);
        host_.owner = owner_.get();
    }
    void TearDown() override {
        settle();
        ovu::setNativeWindowFactory(nullptr);
        ui_.reset();
        clock_.reset();
    }
    virtual std::string resourceFolder() const { return KVQ_SOURCE_DIR "/resources"; }

    // One status poll tick, once the request in flight (if any) has ended.
    void tick() {
        ASSERT_TRUE(printing_test::waitUntil([&] { return !manager_->linkQueue.holds(0) || manager_->pollSlotReady(); }));
        manager_->pollStatus();
    }
    // Sends, takes and applies a fresh status reply.
    void refresh() {
        for (int i = 0; i < 3; ++i) tick();
    }
    // Printers booted and reported: "Kelm-A1" is connected.
    void connect() {
        svc_.boot();
        tick();
        refresh();
        settle();
        ASSERT_EQ(manager_->getPrinter(kPrinter)->linkState, 1);
        baseline_ = sent().size();
    }
    // Test control of the simulated printer ("sim.set"), then a status refresh.
    void setPrinter(const std::string& json) {
        ASSERT_EQ(svc_.send("sim.set", json, "A1").reply.find("\"error\""), std::string::npos);
        refresh();
    }
    // Waits until every link request pushed so far has reached the service.
    void settle() { ASSERT_TRUE(printing_test::linkQueueSettles(manager_.get())); }
    // Printer commands the service received ("command", "command data" or "kelmstart uuid"), polls left out.
    std::vector<std::string> sent() { return printing_test::printerCommands(svc_.server->requests()); }
    // What was sent since the last call (or since connect), once it has all arrived.
    std::vector<std::string> sentSince() {
        settle();
        auto all = sent();
        std::vector<std::string> out(all.begin() + static_cast<long>(std::min(baseline_, all.size())), all.end());
        baseline_ = all.size();
        return out;
    }
    // A press and a release on the same widget.
    void click(const std::shared_ptr<ovu::Widget>& w) {
        ASSERT_TRUE(w);
        ui_->pressed = w;
        ovu::TouchEvent e(ovu::code::Release);
        e.buttons = 1;
        e.origin = w.get();
        w->dispatchEvent(&e, 1);
        ui_->pressed.reset();
    }
    // A click on a button raising the toolkit's click event.
    void clickEvent(const std::shared_ptr<ovu::Widget>& w) {
        ASSERT_TRUE(w);
        ui_->pressed = w;
        ovu::TouchEvent e(ovu::code::Click);
        e.origin = w.get();
        w->dispatchEvent(&e, 1);
        ui_->pressed.reset();
    }
    // Moves the clock to the next poll and lets the runtime deliver due timers.
    void advancePoll() {
        clock_->advance(printing::StatusPoll::kIntervalMs);
        ui_->processEvents();
    }
    std::shared_ptr<ovu::Widget> named(const std::string& id) {
        auto it = module_.maps.namedWidgets.find(id);
        return it == module_.maps.namedWidgets.end() ? nullptr : it->second;
    }

    static constexpr const char* kPrinter = "Kelm-A1";
    TempDir dir_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
    ovutest::FakeWindowFactory factory_;
    ovu::Module module_{"ui/printer_windows.json"};
    ovu::ModuleCache cache_;
    printing_test::Service svc_;
    std::unique_ptr<printing::PrinterManager> manager_;
    printing::FixedPreviewHost host_;
    std::shared_ptr<ovu::Screen> owner_;
    size_t baseline_ = 0;
};

}  // namespace pwtest
