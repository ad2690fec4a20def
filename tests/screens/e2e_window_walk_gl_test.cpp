// Every window the menus open, walked in the real program with keys alone: Tab goes round the
// window's controls, each stop with a focus ring seen in the window's pixels; the main window's
// shortcuts change nothing while the window is up; Escape closes it; Return takes its primary
// action.
#include "kvq_build_paths.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "e2e_program_fixture.h"
#include "pointer_controls.h"
#include "model/primitives.h"
#include "screens/about_dialog.h"
#include "screens/dynamic_toolbar.h"
#include "screens/preferences_dialog.h"
#include "screens/recovered_documents_window.h"
#include "screens/startup_windows.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

// Named, not anonymous: the unity build puts this file beside others.
namespace window_walk {

// A window's picture, RGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

double luminance(const uint8_t* p) {
    auto lin = [](uint8_t c) {
        const double s = c / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
}

double contrast(const uint8_t* a, const uint8_t* b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool differs(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 24) return true;
    return false;
}

// Two pictures of the same look: a text caret's blink aside.
bool alike(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return false;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += differs(a.at(x, y), b.at(x, y));
    return n < 40;
}

// What a focus ring looks like in the pixels: the box around everything that changed from the
// unfocused window, whose outer two-pixel band differs nearly all round, with a contrast of at
// least 3:1 to what was there, and whose next band in (the gap between ring and control) mostly
// does not: a control that only changes its fill has no ring.
struct Ring {
    Box box;
    double sideCover[4] = {0, 0, 0, 0};  // top, bottom, left, right: share of the band that changed
    double medianContrast = 0;
    double gapChanged = 1;
    bool visible() const {
        for (double s : sideCover)
            if (s < 0.9) return false;
        return medianContrast >= 3.0 && gapChanged < 0.5;
    }
};

std::ostream& operator<<(std::ostream& o, const Ring& r) {
    return o << "ring " << r.box << " sides " << r.sideCover[0] << "/" << r.sideCover[1] << "/" << r.sideCover[2] << "/"
             << r.sideCover[3] << " contrast " << r.medianContrast << " gap changed " << r.gapChanged;
}

// `still` marks the pixels that stay the same between two pictures of the unfocused window (an
// animation or a caret is left out).
Ring measureRing(const Picture& base, const std::vector<bool>& still, const Picture& now) {
    Ring r;
    if (base.empty() || now.empty() || base.width != now.width || base.height != now.height) return r;
    Box& b = r.box;
    b = {now.width, now.height, -1, -1};
    auto changed = [&](int x, int y) {
        return still[static_cast<size_t>(y) * base.width + x] && differs(base.at(x, y), now.at(x, y));
    };
    for (int y = 0; y < now.height; ++y)
        for (int x = 0; x < now.width; ++x)
            if (changed(x, y)) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    if (b.empty() || b.x1 - b.x0 < 6 || b.y1 - b.y0 < 6) return r;
    std::vector<double> contrasts;
    auto band = [&](int inset, bool ring, double* cover) {
        int n[4] = {0, 0, 0, 0}, hit[4] = {0, 0, 0, 0};
        auto count = [&](int side, int x, int y) {
            ++n[side];
            if (!changed(x, y)) return;
            ++hit[side];
            if (ring) contrasts.push_back(contrast(base.at(x, y), now.at(x, y)));
        };
        for (int d = inset; d < inset + (ring ? 2 : 1); ++d) {
            for (int x = b.x0 + inset; x <= b.x1 - inset; ++x) count(0, x, b.y0 + d), count(1, x, b.y1 - d);
            for (int y = b.y0 + inset + 2; y <= b.y1 - inset - 2; ++y) count(2, b.x0 + d, y), count(3, b.x1 - d, y);
        }
        for (int s = 0; s < 4; ++s) cover[s] = n[s] ? static_cast<double>(hit[s]) / n[s] : 0;
    };
    band(0, true, r.sideCover);
    double gap[4];
    band(2, false, gap);
    r.gapChanged = (gap[0] + gap[1] + gap[2] + gap[3]) / 4;
    if (!contrasts.empty()) {
        std::nth_element(contrasts.begin(), contrasts.begin() + contrasts.size() / 2, contrasts.end());
        r.medianContrast = contrasts[contrasts.size() / 2];
    }
    return r;
}

class ProgramWindowWalkEndToEnd : public ProgramE2e {
protected:
    // What Return does in a window.
    enum class Primary { Closes, StaysAndChanges };
    struct Window {
        const char* name;
        std::vector<std::string> open;  // keys to the main window
        Primary primary;
        // Checked after Return, with the program still running.
        std::function<void()> afterReturn;
        // Opens the same window in the layout oracle; with its caption's drag area.
        std::shared_ptr<ovu::Screen> (*oracle)(DesignScreen&, std::shared_ptr<ovu::Widget>&);
    };

    // The oracle's controls of each window, before the program starts (the oracle's windows close then).
    std::vector<std::vector<Box>> oracleControls(const std::vector<Window>& windows) {
        DesignScreen& screen = buildOracle();
        std::vector<std::vector<Box>> out;
        for (const Window& w : windows) {
            std::shared_ptr<ovu::Widget> drag;
            std::shared_ptr<ovu::Screen> s = w.oracle ? w.oracle(screen, drag) : nullptr;
            if (s) {
                oracleWindows_.push_back(s);
                drawOracle();
                out.push_back(pointerControls(*s, static_cast<int>(s->width), static_cast<int>(s->height), drag));
                s->closeWindow();
                drawOracle(1);
            } else {
                ADD_FAILURE() << w.name << ": the oracle made no window";
                out.emplace_back();
            }
        }
        return out;
    }

    static Picture picture(const std::string& xid) {
        Picture p;
        kvq::KvqImage image;
        const std::string png = runProcess({"import", "-window", xid, "png:-"}, 20000).out;
        if (png.empty() || !kvq::decodePng(png, image) || image.bytesPerPixel < 3) return p;
        p.width = image.width;
        p.height = image.height;
        p.rgb.reserve(static_cast<size_t>(p.width) * p.height * 3);
        for (size_t i = 0; i + 2 < image.pixels.size(); i += image.bytesPerPixel)
            p.rgb.insert(p.rgb.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
        return p;
    }
    static void save(const Picture& p, const std::string& file) {
        std::ofstream(file, std::ios::binary) << kvq::encodePng(p.width, p.height, 3, p.rgb.data());
    }
    // The next picture that looks other than `last` (a key's effect drawn), or the last one taken.
    static Picture nextPicture(const std::string& xid, const Picture& last, int ms = 8000) {
        Picture p;
        ProgramRun::waitUntil([] { return false; }, 250);
        ProgramRun::waitUntil([&] {
            p = picture(xid);
            return !p.empty() && !alike(p, last);
        }, ms);
        return p;
    }
    // Opens the window by its keys; its X id, empty (with a failure) when none showed.
    std::string open(const Window& w) {
        if (!keys(main_, w.open)) {
            ADD_FAILURE() << "the keys did not reach the main window";
            return {};
        }
        const std::string xid = waitForOtherWindow();
        if (xid.empty()) {
            ADD_FAILURE() << w.name << " did not open\n" << program_.logText();
            return xid;
        }
        // Drawn at its final size: a window may show before its layout has sized it.
        Picture was = picture(xid);
        ProgramRun::waitUntil([&] {
            ProgramRun::waitUntil([] { return false; }, 300);
            const Picture now = picture(xid);
            const bool settled = now.height > 40 && now.width == was.width && now.height == was.height;
            was = now;
            return settled;
        }, 10000);
        return xid;
    }

    // Tab round the window until it looks as at its first stop again, then measure each stop's
    // ring against the window as the other stops show it (the per-pixel median: a ring is drawn
    // at one stop only). Shift+Tab from the first stop goes to the last. The rings, in order.
    std::vector<Box> walkRing(const std::string& xid, const std::string& name, int maxStops = 40) {
        std::vector<Box> stops;
        Picture base = picture(xid);
        // Two pictures before any Tab: what changes between them (an animation) is no ring.
        ProgramRun::waitUntil([&] {
            const Picture again = picture(xid);
            const bool same = again.rgb == base.rgb;
            base = again;
            return same;
        }, 3000);
        const Picture second = picture(xid);
        if (base.empty() || second.width != base.width || second.height != base.height) {
            ADD_FAILURE() << name << ": no picture of the window";
            return stops;
        }
        std::vector<bool> still(static_cast<size_t>(base.width) * base.height);
        for (int y = 0; y < base.height; ++y)
            for (int x = 0; x < base.width; ++x)
                still[static_cast<size_t>(y) * base.width + x] = !differs(base.at(x, y), second.at(x, y));

        std::vector<Picture> shots;
        Picture last = base;
        for (int i = 0;; ++i) {
            if (i == maxStops) {
                ADD_FAILURE() << name << ": Tab never came back to the first stop";
                break;
            }
            if (!keys(xid, {"Tab"})) {
                ADD_FAILURE() << name << ": Tab did not reach the window";
                return stops;
            }
            const Picture now = nextPicture(xid, last);
            const bool round = alike(now, last) || (!shots.empty() && alike(now, shots.front()));
            last = now;
            if (round) break;
            shots.push_back(now);
        }
        EXPECT_FALSE(shots.empty()) << name << ": Tab reached no control";
        if (shots.empty()) save(last, shotPath("walk-" + name + "-no-stop"));
        // The window without the ring: the median of the stops (with the picture before Tab when
        // there are fewer than three).
        std::vector<const Picture*> all;
        for (const Picture& p : shots) all.push_back(&p);
        if (all.size() < 3) all.push_back(&base);
        Picture plain = base;
        std::vector<uint8_t> v(all.size());
        for (size_t i = 0; i < plain.rgb.size(); ++i) {
            for (size_t j = 0; j < all.size(); ++j) v[j] = all[j]->rgb.size() == plain.rgb.size() ? all[j]->rgb[i] : plain.rgb[i];
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            plain.rgb[i] = v[v.size() / 2];
        }
        for (size_t k = 0; k < shots.size(); ++k) {
            const Ring ring = measureRing(plain, still, shots[k]);
            EXPECT_TRUE(ring.visible()) << name << ": Tab stop " << k + 1 << " shows no ring: " << ring;
            save(shots[k], shotPath("walk-" + name + "-stop-" + std::to_string(k + 1)));
            if (!ring.visible()) save(plain, shotPath("walk-" + name + "-plain"));
            stops.push_back(ring.box);
        }
        if (shots.size() > 1) {
            EXPECT_TRUE(keys(xid, {"shift+Tab"}));
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return alike(picture(xid), shots.back()); }, 5000))
                << name << ": Shift+Tab from the first stop did not go to the last";
        }
        return stops;
    }

    // Each control inside a ring of its own, close round it (a ring round the view a tool bar
    // floats on is not the tool's); at the window's edge the ring lies on the edge (inside it).
    static void everyControlReached(const std::vector<Box>& rings, const std::vector<Box>& controls,
                                    const std::string& name, int width = 1 << 20, int height = 1 << 20) {
        EXPECT_FALSE(controls.empty()) << name << ": the oracle found no control";
        constexpr int kSlack = 8;
        for (const Box& c : controls) {
            const bool reached = std::any_of(rings.begin(), rings.end(), [&](const Box& r) {
                return (r.x0 < c.x0 || r.x0 == 0) && (r.y0 < c.y0 || r.y0 == 0) && (r.x1 > c.x1 || r.x1 == width - 1) &&
                       (r.y1 > c.y1 || r.y1 == height - 1) && r.x0 >= c.x0 - kSlack && r.y0 >= c.y0 - kSlack &&
                       r.x1 <= c.x1 + kSlack && r.y1 <= c.y1 + kSlack;
            });
            EXPECT_TRUE(reached) << name << ": Tab never reaches the control at " << c;
        }
    }

    // While the window is up, the main window's shortcuts change nothing: no scene change or new
    // tab (the scene log shows either) and the window stays.
    void shortcutsStayStill(const std::string& xid, const std::string& name, bool overlay = false) {
        const size_t logged = program_.clickedLabels().size();
        ASSERT_TRUE(keys(xid, {"ctrl+a", "Delete", "ctrl+n", "ctrl+w"}));
        EXPECT_FALSE(ProgramRun::waitUntil([&] { return program_.clickedLabels().size() != logged; }, 1000))
            << name << ": a shortcut acted behind the window: " << clickTail(logged);
        if (!overlay) EXPECT_FALSE(otherWindows().empty()) << name << ": a shortcut closed the window";
    }

    // The whole walk of one window: ring, shortcuts, Escape; then opened again, Return.
    void walk(const Window& w, const std::vector<Box>& controls) {
        SCOPED_TRACE(w.name);
        std::string xid = open(w);
        if (xid.empty()) return;
        everyControlReached(walkRing(xid, w.name), controls, w.name);
        shortcutsStayStill(xid, w.name);
        ASSERT_TRUE(keys(xid, {"Escape"}));
        ASSERT_TRUE(waitForNoOtherWindow()) << w.name << ": Escape did not close it";

        xid = open(w);
        if (xid.empty()) return;
        const Picture before = picture(xid);
        ASSERT_TRUE(keys(xid, {"Return"}));
        if (w.primary == Primary::Closes) {
            EXPECT_TRUE(waitForNoOtherWindow()) << w.name << ": Return did not take the primary action";
        } else {
            EXPECT_NE(nextPicture(xid, before).rgb, before.rgb) << w.name << ": Return did nothing";
            EXPECT_FALSE(otherWindows().empty()) << w.name << ": Return closed it";
        }
        if (w.afterReturn) w.afterReturn();
        if (!otherWindows().empty()) {
            keys(otherWindows().back(), {"Escape"});
            EXPECT_TRUE(waitForNoOtherWindow()) << w.name << ": it did not close";
        }
    }

    // The oracle's controls of each window, then the program with a cube, each window walked.
    void walkAll(const std::vector<Window>& windows) {
        const auto controls = oracleControls(windows);
        startWithACube();
        ASSERT_FALSE(HasFatalFailure());
        for (size_t i = 0; i < windows.size(); ++i) walk(windows[i], controls[i]);
    }

    void startWithACube() {
        startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return lastSceneChange().rfind("(1) Object found", 0) == 0; }))
            << lastSceneChange();
        // The pointer away from every window: its hover look is no ring.
        ProgramRun::xdo({"mousemove", "1919", "1079"});
    }
    // The menu bar's keys: F10 opens File, Left goes round to Help; Down opens a menu on its first
    // row and Up from there goes round to its last.
    static std::vector<std::string> helpRow(int row) {
        std::vector<std::string> k = {"F10", "Left", "Down"};
        for (int i = 0; i < row; ++i) k.push_back("Down");
        k.push_back("Return");
        return k;
    }
    static std::vector<std::string> menuRowFromEnd(const char* menuKey, int fromEnd) {
        std::vector<std::string> k = {"F10"};
        if (menuKey) k.push_back(menuKey);
        k.push_back("Down");
        for (int i = 0; i < fromEnd; ++i) k.push_back("Up");
        k.push_back("Return");
        return k;
    }
    AppSettings savedSettings() {
        AppSettings s{path(xdg_->stateHome() + "/com.dravenholt.kvq"), path(xdg_->dataHome())};
        s.loadUserSettings();
        return s;
    }
};

// The windows opened in the oracle as the program opens them, with their captions' drag areas.
std::shared_ptr<ovu::Screen> oracleSlideShow(DesignScreen& d, std::shared_ptr<ovu::Widget>& drag) {
    auto s = std::dynamic_pointer_cast<StartupSlideShow>(d.startupSlideShow);
    if (!s) return nullptr;
    s->show(false);
    s->createWindow();
    ovu::UIManager::instance()->addWindowScreen(s);
    drag = s->dragArea;
    return s;
}
std::shared_ptr<ovu::Screen> oracleUsageStatistics(DesignScreen& d, std::shared_ptr<ovu::Widget>&) {
    d.showUsageStatisticsPrompt();
    return d.consentDialog;
}
std::shared_ptr<ovu::Screen> oracleAgreement(DesignScreen& d, std::shared_ptr<ovu::Widget>& drag) {
    d.showEulaDialog(false);
    if (d.eulaDialog) drag = d.eulaDialog->dragArea;
    return d.eulaDialog;
}
std::shared_ptr<ovu::Screen> oracleAbout(DesignScreen& d, std::shared_ptr<ovu::Widget>& drag) {
    d.aboutDialog->show(&d);
    ovu::UIManager::instance()->addWindowScreen(d.aboutDialog);
    drag = d.aboutDialog->dragArea;
    return d.aboutDialog;
}
std::shared_ptr<ovu::Screen> oraclePrintSettings(DesignScreen& d, std::shared_ptr<ovu::Widget>& drag) {
    d.showAdvancedPrintSettings();
    if (d.advancedPrintSettings) drag = d.advancedPrintSettings->dragArea;
    return d.advancedPrintSettings;
}
std::shared_ptr<ovu::Screen> oraclePreferences(DesignScreen& d, std::shared_ptr<ovu::Widget>& drag) {
    d.preferencesDialog->createWindow();
    ovu::UIManager::instance()->addWindowScreen(d.preferencesDialog);
    d.preferencesDialog->openOnTab(false);
    drag = d.preferencesDialog->dragArea;
    return d.preferencesDialog;
}

// Help > first-run slides (Return turns the page) and Help > usage statistics (a question owned
// by no window that leaves the main window usable: a key it takes is still no shortcut).
TEST_F(ProgramWindowWalkEndToEnd, TheSlidesAndTheUsageStatisticsQuestion) {
    walkAll({{"slide-show", helpRow(2), Primary::StaysAndChanges, nullptr, oracleSlideShow},
             {"usage-statistics", helpRow(4), Primary::Closes, nullptr, oracleUsageStatistics}});
}

// Help > agreement (its text is a stop of its own, to read by keys) and Help > About.
TEST_F(ProgramWindowWalkEndToEnd, TheAgreementAndAbout) {
    walkAll({{"agreement", helpRow(5), Primary::Closes, nullptr, oracleAgreement},
             {"about", menuRowFromEnd("Left", 1), Primary::Closes, nullptr, oracleAbout}});
}

// File > print settings.
TEST_F(ProgramWindowWalkEndToEnd, ThePrintSettings) {
    walkAll({{"print-settings", menuRowFromEnd(nullptr, 4), Primary::Closes, nullptr, oraclePrintSettings}});
}

// Edit > Preferences.
TEST_F(ProgramWindowWalkEndToEnd, ThePreferences) {
    walkAll({{"preferences", menuRowFromEnd("Right", 1), Primary::Closes, nullptr, oraclePreferences}});
}

// The main window: Tab walks its tool bars, document tabs, 3D view, orientation cube and side
// panel (the sign-in form among them) with the ring, in reading order: the top bar first, the
// form's fields from the top down; Shift+Tab goes back round. The form is filled in first, so
// that leaving its fields shows no error.
TEST_F(ProgramWindowWalkEndToEnd, TheMainWindowAndItsSignInForm) {
    DesignScreen& oracle = buildOracle();
    // A model selected, as in the program after Ctrl+A: the dynamic tool bar shows its tools.
    SceneEditor* editor = oracle.canvas ? oracle.canvas->currentEditor() : nullptr;
    ASSERT_NE(editor, nullptr);
    editor->addMeshModel(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xff3399ffu, false));
    editor->selectAll(true);
    oracle.dynamicToolbar->refresh(true);
    drawOracle();
    ASSERT_TRUE(oracle.dynamicToolbar->isDrawn() && oracle.dynamicToolbar->height > 0);
    const int spotX = static_cast<int>(oracle.dynamicToolbar->drawnX) + 3,
              spotY = static_cast<int>(oracle.dynamicToolbar->drawnY) + 3;
    const uint32_t surface = oracle.dynamicToolbar->backgroundColour;
    const std::vector<Box> controls =
        pointerControls(oracle, static_cast<int>(oracle.width), static_cast<int>(oracle.height), nullptr);
    auto login = std::dynamic_pointer_cast<CloudLoginPanel>(oracle.namedWidgets["cloudLogin"]);
    ASSERT_TRUE(login && login->emailField && login->passwordField);
    const Target email = target(login->emailField), password = target(login->passwordField);
    const auto top = oracle.namedWidgets["topToolbar"];
    ASSERT_TRUE(top);
    const float topBottom = top->drawnY + top->height;
    const int width = static_cast<int>(oracle.width), height = static_cast<int>(oracle.height);
    startWithACube();
    ASSERT_FALSE(HasFatalFailure());
    const bool shown = ProgramRun::waitUntil(
        [&] {
            program_.key(main_, "ctrl+a");
            return ProgramRun::waitUntil([&] { return sameColour(pixel(spotX, spotY), surface); }, 2000);
        },
        30000);
    ASSERT_TRUE(shown) << "Ctrl+A never showed the dynamic tool bar";
    typeInto(main_, email, "ann@example.com");
    typeInto(main_, password, "secret1");
    ASSERT_TRUE(keys(main_, {"Escape"}));  // the keys back to the window
    const std::vector<Box> rings = walkRing(main_, "main", 90);
    everyControlReached(rings, controls, "main", width, height);
    ASSERT_FALSE(rings.empty());
    EXPECT_LE(rings.front().y1, topBottom + 4) << "the first stop is not in the top bar: " << rings.front();
    auto indexOf = [&](const Target& t) {
        for (size_t i = 0; i < rings.size(); ++i)
            if (rings[i].x0 < t.x && t.x < rings[i].x1 && rings[i].y0 < t.y && t.y < rings[i].y1 &&
                rings[i].x1 - rings[i].x0 < 400)
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_GE(indexOf(email), 0);
    EXPECT_EQ(indexOf(password), indexOf(email) + 1) << "Tab does not go from the e-mail field to the password";

    // Space and Return press the focused icon as a click would: tool bar icons the bar acts on by
    // name, and a button with a release handler of its own (the side panel's ">"). In an order
    // that keeps the earlier stops where they are (deleting the selection hides the tool bar).
    auto* dynamicIcons = oracle.dynamicToolbar;
    const Target duplicate = target(findByName(dynamicIcons, "duplicateBtn"));
    const Target remove = target(findByName(dynamicIcons, "deleteBtn"));
    const Target newFile = target(findByName(top.get(), "newfileBtn"));
    const Target expand = target(oracle.namedWidgets["expandLibraryExplorerButton"].get());
    // What a press changes: the scene log's count, or the pixels of a part of the window.
    struct Watch {
        int x, y, w, h;
    };
    const auto* tabs = oracle.namedWidgets["objectTabBarContainer"].get();
    ASSERT_NE(tabs, nullptr);
    const Watch panel{email.x - 20, email.y - 10, 40, 20};
    const Watch tabRow{static_cast<int>(tabs->drawnX), static_cast<int>(tabs->drawnY), 400, static_cast<int>(tabs->height)};
    struct Press {
        const char* what;
        Target at;
        const char* key;
        const char* sceneAfter;  // the scene log's last line begins so; null: `watch` changes
        Watch watch;
    };
    const Press presses[] = {
        {"the dynamic bar's duplicate", duplicate, "Return", "(2) Object found", {}},
        {"the side panel's >", expand, "space", nullptr, panel},
        {"the dynamic bar's delete", remove, "space", "(1) Object found", {}},
        {"the top bar's New", newFile, "Return", nullptr, tabRow},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        const int stop = indexOf(p.at);
        ASSERT_GE(stop, 0) << "no Tab stop";
        auto watched = [&] { return ProgramRun::regionPicture(main_, p.watch.x, p.watch.y, p.watch.w, p.watch.h); };
        const std::string before = p.sceneAfter ? std::string() : watched();
        std::vector<std::string> k = {"Escape"};
        for (int i = 0; i <= stop; ++i) k.push_back("Tab");
        k.push_back(p.key);
        ASSERT_TRUE(keys(main_, k));
        const bool done = ProgramRun::waitUntil(
            [&] { return p.sceneAfter ? lastSceneChange().rfind(p.sceneAfter, 0) == 0 : watched() != before; }, 10000);
        EXPECT_TRUE(done) << p.key << " did nothing; the scene log ends " << lastSceneChange();
        if (!done) program_.screenshot(main_, shotPath(std::string("walk-main-press-") + p.key));
    }
}

}  // namespace window_walk
