#pragma once
// Program-level runs: the real Korvanelle3D under the test display, driven with xdotool. Where a
// click must land is read from the same shipped layout built in this process first (the
// "layout oracle": a design screen of the same size, its windows opened and drawn, the widgets'
// drawn centres noted, everything closed again before the program starts). Each click is checked
// against the program's click log, so a layout that drifted fails with the label it hit.
#include "kvq_build_paths.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <rapidjson/document.h>

#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud_double_fixture.h"
#include "design_screen_fixture.h"
#include "formats/document/kvq_png.h"
#include "free_port.h"
#include "ovu/container.h"
#include "ovu/menu_popup.h"
#include "ovu/widgets/text_field.h"
#include "platform/clock.h"
#include "printing/multi_print_panel.h"
#include "printing/print_panel.h"
#include "printing/print_settings.h"
#include "printing/printer_link.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "screens/top_toolbar.h"
#include "temp_xdg.h"
#include "program_run.h"
#include "returning_user.h"
#include "run_process.h"

// Where a click lands in a window, and the labels the program's click log may give it (the
// widget's own and its parts': the pressed part is the one that logs).
struct Target {
    int x = 0, y = 0;
    std::vector<std::string> labels;
};

struct ProgramE2eLabels {
    // The click log's label rule: the id, a name that is not a number, the text, the tooltip;
    // for a widget and its parts.
    static void collect(const ovu::Widget* w, std::vector<std::string>& out) {
        if (!w) return;
        std::string label = w->id;
        if (label.empty() && w->name.find_first_not_of("0123456789") != std::string::npos) label = w->name;
        if (label.empty()) {
            if (auto* k = dynamic_cast<const ovu::TextKeyed*>(w)) label = k->textKey().empty() ? k->shownText() : k->textKey();
        }
        if (label.empty()) label = w->toolTip;
        for (char& c : label)
            if (c == ' ') c = '_';
        if (!label.empty()) out.push_back(label);
        if (auto* c = dynamic_cast<const ovu::Container*>(w))
            for (const auto& child : c->children()) collect(child.get(), out);
    }
};

// Where the focus ring of a control is drawn: two pixels wide, three outside its box.
struct RingPlace {
    int left = 0, top = 0, right = 0, bottom = 0, cx = 0, cy = 0;
};
inline RingPlace ringPlace(const ovu::Widget* w) {
    RingPlace r;
    if (!w) return r;
    r.left = static_cast<int>(std::floor(w->drawnX)) - 3;
    r.top = static_cast<int>(std::floor(w->drawnY)) - 3;
    r.right = static_cast<int>(std::ceil(w->drawnX + w->width)) + 2;
    r.bottom = static_cast<int>(std::ceil(w->drawnY + w->height)) + 2;
    r.cx = static_cast<int>(w->drawnX + w->width / 2);
    r.cy = static_cast<int>(w->drawnY + w->height / 2);
    return r;
}

class ProgramE2e : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        if (runProcess({"import", "-version"}).exitStatus != 0) GTEST_SKIP() << "no ImageMagick import";
        seedReturningUser();
        linkPort_ = freeLoopbackPort();
        // The oracle's printer manager and the program's talk to this test's own service port.
        setenv("KVQ_LINK_PORT", std::to_string(linkPort_).c_str(), 1);
    }
    void TearDown() override {
        if (program_.running()) {
            EXPECT_EQ(program_.close(), 0) << "the program did not end through its close request";
        }
        // The service the program launched (in a session of its own) is ended with the run: a
        // busy simulated printer would keep it from quitting when done.
        program_.endProcesses();
        closeOracle();
        unsetenv("KVQ_LINK_PORT");
        DesignScreenGl::TearDown();
    }

    // A user who has answered the start-up questions before: usage statistics on, the agreement
    // and the first-run slide show seen, the update check just done. The program and the oracle
    // then start straight into the main window.
    void seedReturningUser() {
        const int64_t now = platform::clock().wallSeconds();
        for (AppSettings* s : {settings_.get()}) {
            s->pip = 1;
            s->lastVersionCheck = now;
        }
        ASSERT_TRUE(::seedReturningUser(*xdg_));
    }

    // The oracle's design screen, built and drawn like the program's main window.
    DesignScreen& buildOracle() {
        screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
        // The print profiles ship beside the program, not beside the test.
        screen_->advancedPrintSettings =
            std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/oracle-profiles");
        screen_->init(cache_, {}, nullptr);
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ui.addWindowScreen(screen_);
        ui.makeScreenCurrent(screen_.get());
        screen_->runStartupSequence();  // shows the window, as the program's start-up does
        drawOracle();
        return *screen_;
    }
    void drawOracle(int frames = 3) {
        ovu::UIManager& ui = *ovu::UIManager::instance();
        for (int i = 0; i < frames; ++i) {
            ui.processEvents();
            if (screen_) screen_->relayoutScreen();
            ui.render(true);
        }
    }
    // The drawn centre of a widget in its window, with the labels of it and its parts.
    static Target target(const ovu::Widget* w) {
        EXPECT_NE(w, nullptr);
        if (!w) return {};
        EXPECT_GT(w->width, 0.f) << w->id << " " << w->name << " is not drawn";
        Target t{static_cast<int>(w->drawnX + w->width / 2), static_cast<int>(w->drawnY + w->height / 2), {}};
        ProgramE2eLabels::collect(w, t.labels);
        return t;
    }
    // The first widget of that name at or below root.
    static ovu::Widget* findByName(ovu::Widget* root, const std::string& name) {
        if (!root) return nullptr;
        if (root->name == name) return root;
        if (auto* c = dynamic_cast<ovu::Container*>(root))
            for (const auto& child : c->children())
                if (ovu::Widget* w = findByName(child.get(), name)) return w;
        return nullptr;
    }
    // Closes every window the oracle opened (also those its screens opened by themselves, such as
    // toasts): a window left on the display would lie over the program's and take its clicks.
    void closeOracle() {
        ovu::UIManager* ui = ovu::UIManager::instance();
        for (auto& w : oracleWindows_)
            if (ui && w) ui->closeScreen(w);
        oracleWindows_.clear();
        if (screen_ && ui) ui->closeScreen(screen_);
        screen_.reset();
        if (!ui) return;
        std::vector<std::shared_ptr<ovu::Screen>> left;
        for (const auto& [id, s] : ui->windowScreens()) left.push_back(s);
        for (auto& s : left) {
            s->closeWindow();
            ui->closeScreen(s);
        }
        ui->processEvents();
    }

    // Starts the program with its own link port (the simulated service it launches listens there).
    void startProgram(const std::vector<std::string>& args = {}, std::vector<std::pair<std::string, std::string>> env = {},
                      const std::string& serviceArgs = "") {
        closeOracle();
        env.push_back({"KVQ_LINK_PORT", std::to_string(linkPort_)});
        env.push_back({"GQTR_ARGS", "--port " + std::to_string(linkPort_) + " " + serviceArgs});
        ASSERT_TRUE(program_.start(args, env));
        main_ = program_.waitForMainWindow();
        ASSERT_FALSE(main_.empty()) << "no main window\n" << program_.logText();
        ASSERT_TRUE(program_.focus(main_));
    }
    // Clicks a target and checks with the program's click log that the click hit it.
    void clickExpecting(const std::string& xid, const Target& at) {
        const size_t before = program_.clickedLabels().size();
        ASSERT_TRUE(program_.click(xid, at.x, at.y));
        ASSERT_TRUE(clickedOneOf(at, before)) << "expected a click on " << at.labels.front() << " at " << at.x << ","
                                              << at.y << "; the click log holds: " << clickTail(before);
    }
    // Clicks until the click log says the target was hit: for a window that has only just
    // appeared, or a button that shows once the program has moved on. It clicks again only once
    // the program has logged the last click (or lost it): a second click on a slow program would
    // undo a toggle such as a pop-out button.
    void clickUntilHit(const std::string& xid, const Target& at, int ms = 30000) {
        const size_t before = program_.clickedLabels().size();
        const bool hit = ProgramRun::waitUntil(
            [&] {
                const size_t logged = program_.clickedLabels().size();
                program_.click(xid, at.x, at.y);
                ProgramRun::waitUntil([&] { return program_.clickedLabels().size() > logged; }, 5000);
                return clickedOneOf(at, before, 0);
            },
            ms);
        ASSERT_TRUE(hit) << at.labels.front() << " at " << at.x << "," << at.y
                         << " was never hit; the click log holds: " << clickTail(before);
    }
    // A click where the click log has nothing to check (text fields log no clicks).
    void clickAt(const std::string& xid, const Target& at) { ASSERT_TRUE(program_.click(xid, at.x, at.y)); }
    // Clicks a text field until it shows that it took the keyboard (its look around the click
    // point changes: the focus frame, the caret), then replaces its text by typing.
    void typeInto(const std::string& xid, const Target& field, const std::string& text) {
        focusField(xid, field);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(program_.key(xid, "ctrl+a"));
        ASSERT_TRUE(program_.type(xid, text));
    }
    // Clicks a text field until it shows that it took the keyboard.
    void focusField(const std::string& xid, const Target& field) {
        const int x = std::max(0, field.x - 40), y = std::max(0, field.y - 14);
        const std::string before = ProgramRun::regionPicture(xid, x, y, 80, 28);
        ASSERT_FALSE(before.empty());
        const bool focused = ProgramRun::waitUntil(
            [&] {
                program_.click(xid, field.x, field.y);
                return ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(xid, x, y, 80, 28) != before; }, 1000);
            },
            15000);
        ASSERT_TRUE(focused) << "the field at " << field.x << "," << field.y << " never took the keyboard";
    }
    bool clickedOneOf(const Target& at, size_t from, int ms = 5000) const {
        return ProgramRun::waitUntil(
            [&] {
                const auto all = program_.clickedLabels();
                for (size_t i = from; i < all.size(); ++i)
                    for (const auto& l : at.labels)
                        if (all[i] == l) return true;
                return false;
            },
            ms);
    }
    std::string clickTail(size_t from) const {
        std::string out;
        const auto all = program_.clickedLabels();
        for (size_t i = from; i < all.size(); ++i) out += all[i] + " ";
        return out;
    }
    // One pixel of the program's window as 0xBBGGRR (the widgets' colour order); ~0u when unread.
    uint32_t pixel(int x, int y) const {
        kvq::KvqImage image;
        if (!kvq::decodePng(ProgramRun::regionPicture(main_, x, y, 1, 1), image) || image.pixels.size() < 3) return ~0u;
        return image.pixels[0] | image.pixels[1] << 8 | image.pixels[2] << 16;
    }
    static bool sameColour(uint32_t a, uint32_t b) {
        if (a == ~0u) return false;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
            if (d < -2 || d > 2) return false;
        }
        return true;
    }
    // F10 opens the drawn menu bar; Down opens File on its first row, then `rows` more rows. The
    // rows are walked once the menu is drawn: a Down that comes while it opens can be lost.
    void chooseFileMenuRow(int rows) {
        const std::string closed = ProgramRun::regionPicture(main_, 0, 26, 200, 120);
        ASSERT_TRUE(program_.key(main_, "F10"));
        ASSERT_TRUE(program_.key(main_, "Down"));
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(main_, 0, 26, 200, 120) != closed; }, 10000))
            << "the File menu was not drawn";
        for (int i = 0; i < rows; ++i) ASSERT_TRUE(program_.key(main_, "Down"));
        ASSERT_TRUE(program_.key(main_, "Return"));
    }
    // The top-level windows X shows now, the main window left out: a question or dialog (the
    // native box has no title of the program's to find it by).
    std::vector<std::string> otherWindows() const {
        std::vector<std::string> out;
        std::istringstream lines(runProcess({"xwininfo", "-root", "-children"}, 5000).out);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("0x");
            if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
            const std::string xid = line.substr(at, line.find(' ', at) - at);
            if (std::stoul(xid, nullptr, 16) == std::stoul(main_)) continue;
            if (runProcess({"xwininfo", "-id", xid}, 5000).out.find("IsViewable") != std::string::npos) out.push_back(xid);
        }
        return out;
    }
    // The newest scene change the click log reports from entry `from` on ("(n) Object found
    // (..."), empty when none.
    std::string lastSceneChange(size_t from = 0) const {
        std::string last;
        const auto all = program_.clickedLabels();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].find("Object found") != std::string::npos) last = all[i];
        return last;
    }
    // Whether the newest scene count the click log reports ("(n) Object found") becomes n.
    bool sceneCountIs(int n, int ms = 20000) const {
        const std::string want = "(" + std::to_string(n) + ") Object found";
        return ProgramRun::waitUntil([&] { return lastSceneChange().rfind(want, 0) == 0; }, ms);
    }
    // A window other than the main one once X shows it (the newest); empty when none came.
    std::string waitForOtherWindow(int ms = 15000) {
        std::string found;
        ProgramRun::waitUntil(
            [&] {
                const auto w = otherWindows();
                found = w.empty() ? std::string() : w.back();
                return !found.empty();
            },
            ms);
        return found;
    }
    bool waitForNoOtherWindow(int ms = 15000) {
        return ProgramRun::waitUntil([&] { return otherWindows().empty(); }, ms);
    }
    // Whether the focus ring (the accent colour on its four sides) stands round the place.
    bool ringShown(const RingPlace& r) const {
        const uint32_t accent = ovu::menuLook().accent & 0xFFFFFFu;
        return sameColour(pixel(r.left, r.cy), accent) && sameColour(pixel(r.right, r.cy), accent) &&
               sameColour(pixel(r.cx, r.top), accent) && sameColour(pixel(r.cx, r.bottom), accent);
    }
    // Tab until the focus ring stands round the place (each Tab given time to be drawn); false
    // when it never did in `most` presses.
    bool tabUntilRinged(const RingPlace& r, int most = 40) {
        for (int i = 0; i < most; ++i) {
            if (ProgramRun::waitUntil([&] { return ringShown(r); }, 1500)) return true;
            if (!program_.key(main_, "Tab")) return false;
        }
        return ProgramRun::waitUntil([&] { return ringShown(r); }, 1500);
    }
    // Keys to whichever window X gives the keyboard (no window named): after focusing `xid` when
    // one is given.
    bool keys(const std::string& xid, std::vector<std::string> names) {
        if (!xid.empty() && !program_.focus(xid)) return false;
        names.insert(names.begin(), {"key", "--delay", "80"});
        return ProgramRun::xdo(names) == 0;
    }
    // Where screenshots of the runs go (beside the build's other test pictures).
    static std::string shotPath(const std::string& name) {
        const std::string folder = std::string(KVQ_BINARY_DIR) + "/Testing";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return folder + "/e2e-" + name + ".png";
    }

    ProgramRun program_;
    std::string main_;
    uint16_t linkPort_ = 0;
    std::vector<std::shared_ptr<ovu::Screen>> oracleWindows_;
};

// A program run whose simulated printer service (launched by the program on the test's port)
// has printer "A1", takes control commands and logs every request.
class ProgramWithService : public ProgramE2e {
protected:
    std::string serviceArgs() const { return "--control --printers A1 --log " + log_.file("service.log"); }
    // A control request to the simulated service; true when it answered "ok".
    bool control(const std::string& command, const std::string& data) {
        printing::QTRLink link(linkPort_, 500, 2000);
        printing::QTRLinkesponce r = link.exchange(printing::QTRLinkCommand{command, "", data, ""});
        return r.error.empty() && r.reply.find("\"ok\"") != std::string::npos;
    }
    // The printer commands in the service's request log ("command data"; a start as
    // "kelmstart jobuuid|data"), status polls and control commands left out.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        std::ifstream in(log_.file("service.log"));
        for (std::string l; std::getline(in, l);) {
            rapidjson::Document d;
            d.Parse(l.c_str());
            if (d.HasParseError() || !d.IsObject() || !d.HasMember("command") || !d["command"].IsString()) continue;
            const std::string c = d["command"].GetString();
            if (c == "kelmprops" || c.rfind("sim.", 0) == 0) continue;
            const std::string data = d.HasMember("data") && d["data"].IsString() ? d["data"].GetString() : "";
            if (c == "kelmstart") {
                const std::string job = d.HasMember("jobuuid") && d["jobuuid"].IsString() ? d["jobuuid"].GetString() : "";
                out.push_back(c + " " + job + "|" + data);
            } else {
                out.push_back(data.empty() ? c : c + " " + data);
            }
        }
        return out;
    }
    size_t countCommand(const std::string& c) const {
        size_t n = 0;
        for (const auto& x : commands()) n += x == c;
        return n;
    }
    // The top bar's Print switch where the design view draws it.
    static Target printModeSwitch(DesignScreen& oracle) {
        if (!oracle.topToolbar || !oracle.topToolbar->panelsToolbar) {
            ADD_FAILURE() << "no top bar";
            return {};
        }
        return target(oracle.topToolbar->panelsToolbar->getChild("printButton").get());
    }
    // The oracle in the print view with Kelm-A1 connected, ready and selected, as the program
    // shows it once its service reports the printer; the printer's widget, drawn.
    printing::PrinterWidget* showReadyKelmA1(DesignScreen& oracle) {
        if (!oracle.setupPrintPanels()) {
            ADD_FAILURE() << "no print panels";
            return nullptr;
        }
        printing::PrinterRecord a1 = oracle.printerManager().defaultKelmPrinter("Kelm", "A1");
        a1.status = "ready";
        a1.temperature = 25;
        const std::string key = oracle.printerManager().addConnectedPrinter(a1);
        EXPECT_EQ(key, "Kelm-A1");
        oracle.printerManager().eraseByKey("Kelm-Disconnected");  // as when the service reports its printers
        oracle.showPrintPreview();
        auto panels = printing::PrintPanelsManager::instance();
        if (!panels->multiPrintPanel || !panels->printerInfoList) {
            ADD_FAILURE() << "no printer list";
            return nullptr;
        }
        panels->multiPrintPanel->periodicUpdate(true);
        panels->printerInfoList->selectPrinter(key, false);
        printing::PrinterWidget* widget = panels->printerInfoList->widgetNamed(key);
        EXPECT_NE(widget, nullptr) << "no widget for " << key;
        if (widget) widget->showStatus(nullptr, nullptr);  // a ready printer shows its print button
        drawOracle();
        return widget;
    }

    TempDir log_;
};

// A program run signed in against the local double of the web service: the double started,
// the program's cloud.json (in its state folder) pointing at it with the test CA and secrets.
class ProgramWithCloud : public ProgramE2e {
protected:
    void SetUp() override {
        ProgramE2e::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(double_.start()) << "the cloud double did not start";
        const CloudConfig c = double_.config();
        std::string secrets;
        for (const auto& s : c.secretTexts) {
            if (!secrets.empty()) secrets += ',';
            secrets += jsonText(s);
        }
        const std::string folder = xdg_->stateHome() + "/com.dravenholt.kvq";
        std::filesystem::create_directories(folder);
        writeFileOrDie(folder + "/cloud.json",
                       "{\"apiUrl\":" + jsonText(c.apiUrl) + ",\"storeUrl\":" + jsonText(c.storeUrl) +
                           ",\"clientId\":" + jsonText(c.clientId) + ",\"storeSecret\":" + jsonText(c.storeSecret) +
                           ",\"caBundle\":" + jsonText(c.caBundle) + ",\"connectTimeoutMs\":3000,\"secretTexts\":[" +
                           secrets + "]}");
    }
    static std::string jsonText(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    // Where the data view's item i sits while the view is scrolled to its top (the grid item
    // template laid out as the view does once it holds items); its labels are its parts'.
    static Target cloudItemAt(CloudDataView& v, int i) {
        if (!v.itemTemplate && v.gridItemTemplate) {
            v.itemTemplate = v.gridItemTemplate->cloneFromTemplate();
            v.layout();
        }
        const int cols = v.columns > 0 ? v.columns : 1;
        const float x = v.drawnX + v.padding.resolveStart(true, v.width) + v.columnOffset + (i % cols) * v.cellWidth +
                        v.cellWidth / 2;
        const float y = v.drawnY + v.padding.resolveStart(false, v.height) + (i / cols) * v.rowHeight + v.rowHeight / 2;
        Target t{static_cast<int>(x), static_cast<int>(y), {}};
        ProgramE2eLabels::collect(v.itemTemplate.get(), t.labels);
        return t;
    }
    static constexpr const char* kUser = "ann@example.com";
    static constexpr const char* kUserPassword = "secret1";
    static constexpr const char* kSeededFolder = "123456789012345678901234567890";
    // The double's user and, in Library, the folder "Seeded" holding design 7001 named `fileName`
    // whose store record is `design` (a JSON object).
    bool seedLibrary(const std::string& design, const std::string& fileName) {
        const std::string user(kUser), seeded(kSeededFolder);
        return double_.control("{\"users\":{\"" + user + "\":\"" + kUserPassword + "\"},\"mergeType\":1,"
                               "\"designs\":{\"7001\":" + design + "},\"pendingDiff\":{\"" + user + "\":{\"additions\":["
                               "\"" + seeded + "||CLOUD_ID_LIBRARY:1000000000002/Seeded:" + seeded + "/.\","
                               "\"7001||CLOUD_ID_LIBRARY:1000000000002/Seeded:" + seeded + "/" + fileName + ":7001\"],"
                               "\"deletions\":[],\"moves\":[]}}}");
    }
    // The side panel as the oracle draws it: the sign-in form's targets, then the library page in
    // the form's place (drawn). `library` is null, with a failure added, when a part is missing.
    struct CloudPanel {
        std::shared_ptr<CloudLibraryPanel> library;
        Target email, password, signIn;
    };
    CloudPanel cloudPanel(DesignScreen& oracle) {
        CloudPanel p;
        auto login = std::dynamic_pointer_cast<CloudLoginPanel>(oracle.namedWidgets["cloudLogin"]);
        auto library = std::dynamic_pointer_cast<CloudLibraryPanel>(oracle.namedWidgets["cloudLibrary"]);
        if (!login || !library || !login->emailField || !login->passwordField || !login->form) {
            ADD_FAILURE() << "the oracle has no side panel with its sign-in form";
            return p;
        }
        p.email = target(login->emailField);
        p.password = target(login->passwordField);
        p.signIn = target(login->form->getChild("signInButton").get());
        login->visibility = ovu::Collapsed;
        library->visibility = ovu::Visible;
        drawOracle();
        if (!library->dataView) {
            ADD_FAILURE() << "the library page has no data view";
            return p;
        }
        p.library = library;
        return p;
    }
    // Signs the program in as kUser through the side panel's form.
    void signIn(const CloudPanel& p) {
        clickUntilHit(main_, p.signIn);  // the window takes input (empty fields only show their errors)
        typeInto(main_, p.email, kUser);
        typeInto(main_, p.password, kUserPassword);
        clickExpecting(main_, p.signIn);
    }
    bool requested(const std::string& what) { return double_.requests().find(what) != std::string::npos; }
    bool waitForRequest(const std::string& what, int ms = 20000) {
        return ProgramRun::waitUntil([&] { return requested(what); }, ms);
    }
    CloudDouble double_;
};
