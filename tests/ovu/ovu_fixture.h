/*
 * Lets toolkit tests run without a display by putting fakes where the runtime would meet the
 * system: time, display size, mouse buttons, event pumping and native windows. A test class
 * deriving from UiTest gets a fresh UIManager with its clock and hooks in place before the test
 * body runs, then adds screens that already have a fake window and a size. The fakes keep much of
 * their state in public members, so a test sets conditions and reads results directly. JsonNode
 * and box() supply readers and widgets without a module file.
 */
#pragma once
// Headless toolkit fixtures: a fake clock, injected display metrics, fake native windows and
// widgets built from small JSON snippets.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "ovu/container.h"
#include "ovu/file_reader.h"
#include "ovu/module.h"
#include "ovu/native_window.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"

namespace ovutest {

// destroy() only clears alive and leaves the object usable, so a test can still ask about a closed
// window. Calls such as swap() and centre(), which have no other effect here, are counted instead.
class FakeWindow : public ovu::NativeWindow {
public:
    explicit FakeWindow(uint32_t id, int w = 800, int h = 600) : id_(id), w_(w), h_(h) {}
    uint32_t id() const override { return id_; }
    bool exists() const override { return alive; }
    bool isHidden() const override { return hidden; }
    bool isMinimized() const override { return minimized; }
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override { enabled = on; }
    void show() override { hidden = false; }
    void hide() override { hidden = true; }
    void raise() override {}
    void destroy() override { alive = false; }
    void setTitle(const char* t) override { title = t; }
    int width() const override { return w_; }
    int height() const override { return h_; }
    void resize(int w, int h) override { w_ = w, h_ = h, ++resizes; }
    void centre() override { ++centred; }
    void frameSize(int& w, int& h) const override { w = frameW, h = frameH; }
    void makeCurrent() override { ++madeCurrent; }
    void swap() override { ++swaps; }
    void begin2d() override {}

    bool alive = true, hidden = false, minimized = false, enabled = true;
    int madeCurrent = 0, swaps = 0, resizes = 0, centred = 0;
    int frameW = 0, frameH = 0;
    std::string title;

private:
    uint32_t id_;
    int w_, h_;
};

// Makes fake windows for screens; display mode 1920x1080 and a configurable frame.
class FakeWindowFactory : public ovu::NativeWindowFactory {
public:
    std::shared_ptr<ovu::NativeWindow> create(const std::string& title, int w, int h, uint32_t flags,
                                              const std::string&) override {
        auto win = std::make_shared<FakeWindow>(nextId++, w, h);
        win->frameW = frameW;
        win->frameH = frameH;
        win->hidden = (flags & ovu::kWindowHidden) != 0;
        win->title = title;
        // The factory keeps shared ownership, so a window can still be inspected after its screen
        // has let it go.
        created.push_back(win);
        return win;
    }
    bool displayMode(int& w, int& h) override {
        w = 1920;
        h = 1080;
        return true;
    }
    std::vector<std::shared_ptr<FakeWindow>> created;
    uint32_t nextId = 100;
    int frameW = 0, frameH = 0;
};

// A runtime with a fake clock, a 1920x1080 display at scale 1 and no SDL.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override { start(1000); }
    // (Re)starts with a fresh clock at startMs and a fresh runtime.
    void start(uint64_t startMs) {
        ui_.reset();
        // The old clock must be gone before the new one is made. Assigning alone would build the
        // new clock first, and the old one's destructor would then put the real clock back over
        // it.
        clock_.reset();  // a clock restores the real one when it goes
        clock_ = std::make_unique<FakeClock>(startMs);
        ui_ = std::make_unique<ovu::UIManager>();
        auto& h = ui_->hooks();
        // The hooks read the fixture's members at the time of the call, so a test may change
        // display_ or buttons_ later. They are set before updateDisplayDpi() so that it works from
        // the fake display.
        h.queryDisplay = [this](ovu::DisplayInfo& d) { d = display_; };
        h.mouseButtons = [this] { return buttons_; };
        h.pumpEvents = [] {};
        ui_->updateDisplayDpi();
    }
    void TearDown() override {
        ui_.reset();
        clock_.reset();
    }

    std::shared_ptr<ovu::Screen> addScreen(uint32_t id, int w = 800, int h = 600) {
        auto s = std::make_shared<ovu::Screen>();
        auto win = std::make_shared<FakeWindow>(id, w, h);
        s->setWindow(win);
        // Both the requested size and the resolved width and height are set, so the screen has its
        // size before a layout has run.
        s->widthUnit = s->heightUnit = ovu::UnitPx;
        s->widthValue = static_cast<float>(w);
        s->heightValue = static_cast<float>(h);
        s->width = static_cast<float>(w);
        s->height = static_cast<float>(h);
        ui_->addWindowScreen(s);
        return s;
    }
    // The cast is unchecked: it holds only for screens given a FakeWindow, as addScreen() does.
    static FakeWindow* fake(const std::shared_ptr<ovu::Screen>& s) { return static_cast<FakeWindow*>(s->window()); }

    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
    ovu::DisplayInfo display_{0, 1920, 1080, 1920, 1040};
    uint32_t buttons_ = 0;
};

// Parses a JSON object and reads it through the file reader.
struct JsonNode {
    explicit JsonNode(const std::string& json) {
        doc.Parse(json.c_str());
        EXPECT_FALSE(doc.HasParseError()) << json;
    }
    // The reader is built on pointers to doc and maps, so keep both alive while it is in use.
    ovu::OvuFileReader reader(ovu::ModuleMaps* maps = nullptr, ovu::Module* module = nullptr) {
        return ovu::OvuFileReader(&doc, maps, module);
    }
    rapidjson::Document doc;
};

inline std::shared_ptr<ovu::Widget> box(float w, float h, int32_t wu = ovu::UnitPx, int32_t hu = ovu::UnitPx) {
    auto b = std::make_shared<ovu::Widget>();
    b->widthValue = w;
    b->heightValue = h;
    b->widthUnit = wu;
    b->heightUnit = hu;
    return b;
}

}  // namespace ovutest
