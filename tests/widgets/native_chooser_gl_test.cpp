// The system's file chooser (zenity, not a stand-in) on a display without a window manager, where
// nothing else gives a new window the keyboard: a name typed and Return must reach it, and the
// owner window has the keyboard again once it has closed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ovu/widgets/file_dialog.h"
#include "ovu_gl_fixture.h"
#include "run_process.h"
#include "temp_xdg.h"

using namespace ovu;

namespace {

class NativeChooser : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (!ready_) return;
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        if (runProcess({"zenity", "--version"}).exitStatus != 0) GTEST_SKIP() << "no zenity";
        win_->show();
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(win_->nativeHandle()));
        pump(300);  // let the window map
        ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", xid_}).exitStatus, 0);
    }
    void pump(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static std::string focusedWindow() {
        std::string id = runProcess({"xdotool", "getwindowfocus"}).out;
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        return id;
    }
    std::string xid_;
};

TEST_F(NativeChooser, TakesTheKeyboardWithoutAWindowManagerAndGivesItBack) {
    TempDir dir;
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.startFolder = dir.path();
    request.title = "Save as";
    request.owner = std::stoull(xid_);
    ZenityFileDialog zenity;
    FileDialogOutcome outcome;
    std::atomic<bool> done{false};
    std::thread chooser([&] {
        outcome = zenity.show(request);
        done = true;
    });
    // The chooser starts slowly on a loaded machine.
    bool shown = false;
    for (int i = 0; i < 240 && !shown && !done; ++i) {
        shown = runProcess({"xdotool", "search", "--onlyvisible", "--class", "zenity"}).exitStatus == 0;
        if (!shown) pump(250);
    }
    EXPECT_TRUE(shown) << "the chooser never showed";
    for (int i = 0; i < 40 && focusedWindow() == xid_; ++i) pump(250);
    pump(1000);  // GTK puts the keyboard into the name field once its window has it
    runProcess({"xdotool", "type", "--delay", "30", "chosen.kvq"});
    pump(300);
    runProcess({"xdotool", "key", "Return"});
    for (int i = 0; i < 120 && !done; ++i) pump(250);
    if (!done) {
        // The keys went elsewhere: end this test's own chooser so that the wait returns.
        runProcess({"pkill", "-P", std::to_string(getpid()), "-x", "zenity"});
    }
    chooser.join();
    ASSERT_EQ(outcome.status, FileDialogOutcome::Chosen) << outcome.detail;
    EXPECT_EQ(outcome.paths, std::vector<std::string>{dir.file("chosen.kvq")});
    EXPECT_EQ(focusedWindow(), xid_);
}

}  // namespace
