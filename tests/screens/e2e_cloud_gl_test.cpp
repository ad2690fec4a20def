// The real program against the local double of the web service (test CA, the program's
// cloud.json pointing at the double): the e-mail and password typed into the side panel's
// sign-in form, the library with the double's seeded folder and its design's picture, File >
// Save to library saving "bracket" into that folder, and the user menu's sign-out releasing the
// device and bringing the sign-in form back; and a remembered sign-in that cannot be made saying
// why on the form.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include <rapidjson/document.h>

#include "cloud/encodings.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud_double_fixture.h"
#include "e2e_program_fixture.h"
#include "formats/document/kvq_document.h"
#include "model/primitives.h"
#include "ovu/menu_popup.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "view/canvas.h"

namespace {

// Library holds its fixed folders "3D designs" and "Recent downloads", then "Seeded".
const int kSeededIndex = 2;

class ProgramCloudEndToEnd : public ProgramWithCloud {
protected:
    // Selects an item with a click (again until the view shows it) and opens it with Return.
    void openItem(const std::string& xid, const Target& item) {
        clickUntilHit(xid, item);
        ASSERT_TRUE(program_.key(xid, "Return"));
    }
};

}  // namespace

TEST_F(ProgramCloudEndToEnd, SignInBrowseSaveToTheLibraryAndSignOut) {
    ASSERT_TRUE(seedLibrary("{}", "Gear.kvq"));

    // Where the side panel's sign-in form, its library page and the save dialog are drawn.
    DesignScreen& oracle = buildOracle();
    const CloudPanel panel = cloudPanel(oracle);
    ASSERT_TRUE(panel.library);
    const auto& library = panel.library;
    const Target userBar = target(findByName(library.get(), "cloudUserBar")), back = target(library->backButton.get());
    library->showUserMenu();  // where the user menu's rows are drawn
    drawOracle();
    auto popup = ovu::UIManager::instance()->openPopup();
    ASSERT_TRUE(popup);
    // The rows are drawn by the popup: "manageDevices", then "signOut".
    const Target signOut{static_cast<int>(popup->drawnX + popup->width / 2),
                         static_cast<int>(popup->drawnY + ovu::kMenuPadding + ovu::kMenuRowHeight * 1.5f), {}};
    ASSERT_EQ(ovu::menuPopupRowAt(signOut.x, signOut.y), 1);
    ovu::UIManager::instance()->closePopup();
    // The root holds Fonts, Library, Patterns and the recycle bin; Library holds the seeded folder.
    const Target libraryFolder = cloudItemAt(*library->dataView, 1), seededItem = cloudItemAt(*library->dataView, kSeededIndex);
    auto dialog = std::dynamic_pointer_cast<CloudSaveDialog>(oracle.namedWidgets["cloudSaveDialog"]);
    ASSERT_TRUE(dialog && dialog->folderBrowser && dialog->folderBrowser->dataView && dialog->fileNameField);
    dialog->createWindow();
    ovu::UIManager::instance()->addWindowScreen(dialog);
    dialog->showWindow();
    oracleWindows_.push_back(dialog);
    drawOracle();
    const Target dialogLibrary = cloudItemAt(*dialog->folderBrowser->dataView, 1),
                 dialogSeeded = cloudItemAt(*dialog->folderBrowser->dataView, kSeededIndex), fileName = target(dialog->fileNameField),
                 ok = target(oracle.namedWidgets["cloudSaveDialogOkButton"].get());
    ASSERT_FALSE(HasFailure());

    startProgram();
    signIn(panel);
    ASSERT_TRUE(waitForRequest("authenticate_user")) << double_.requests();
    ASSERT_TRUE(waitForRequest("library_compare_index_and_merge")) << double_.requests();

    // The library page is up once its back button takes clicks (at the root it does nothing).
    clickUntilHit(main_, back);

    // File > Save to library: "bracket" into Library > Seeded. (The menu bar's keys reach the bar
    // only while no widget in the window holds the keyboard; the back button took it from the form.)
    chooseFileMenuRow(6);  // "Open recovered" is disabled without autosaves
    const std::string win = program_.waitForWindow("^Save as$");
    ASSERT_FALSE(win.empty()) << "File > Save to library opened no dialog";
    openItem(win, dialogLibrary);  // clicked until the new window takes input
    openItem(win, dialogSeeded);
    typeInto(win, fileName, "bracket");
    EXPECT_TRUE(program_.screenshot(win, shotPath("cloud-save-dialog")));
    clickExpecting(win, ok);
    ASSERT_TRUE(program_.waitForWindowGone(win));
    ASSERT_TRUE(waitForRequest("upload_cloud_user_created_file")) << double_.requests();
    EXPECT_TRUE(waitForRequest("bracket.kvq")) << "the next sync did not carry the saved design\n" << double_.requests();

    // The library: Library opened, then the seeded folder, whose design's picture is fetched
    // (a click selects, Return opens) and which now holds "bracket" too.
    openItem(main_, libraryFolder);
    openItem(main_, seededItem);
    ASSERT_TRUE(waitForRequest("/images/7001.png")) << "the seeded design's picture was not asked for\n"
                                                    << double_.requests();
    EXPECT_TRUE(program_.screenshot(main_, shotPath("cloud-library")));

    // The user menu's sign-out releases the device and the sign-in form comes back.
    // Menu rows log no clicks, and a row pressed before the popup was first laid out is missed:
    // again until the double sees the sign-out.
    const bool signedOut = ProgramRun::waitUntil(
        [&] {
            program_.click(main_, userBar.x, userBar.y);
            program_.click(main_, signOut.x, signOut.y);
            return waitForRequest("flush_user_library_data", 2000);
        },
        20000);
    ASSERT_TRUE(signedOut) << double_.requests();
    clickUntilHit(main_, panel.signIn);
    EXPECT_TRUE(program_.screenshot(main_, shotPath("cloud-signed-out")));
}

namespace {

// The values the double's requests carried for one parameter, in order (the requests log is
// {"method": ..., "parameters": [[name, value], ...]} per request).
std::vector<std::string> requestParameters(const std::string& requestsJson, const std::string& method,
                                           const std::string& parameter) {
    std::vector<std::string> out;
    rapidjson::Document d;
    d.Parse(requestsJson.c_str());
    if (!d.IsArray()) return out;
    for (const auto& r : d.GetArray()) {
        if (!r.IsObject() || !r.HasMember("method") || !r["method"].IsString() || r["method"].GetString() != method)
            continue;
        if (!r.HasMember("parameters") || !r["parameters"].IsArray()) continue;
        for (const auto& p : r["parameters"].GetArray())
            if (p.IsArray() && p.Size() == 2 && p[0].IsString() && p[0].GetString() == parameter && p[1].IsString())
                out.push_back(p[1].GetString());
    }
    return out;
}

}  // namespace

// Signed in by keys, the side panel switches to its progress page and the keyboard goes with
// it: the ring stands round Cancel at once and Space cancels; the sign-in form comes back with
// the ring on its first field. (The focus stayed on the hidden form, and Tab walked the whole
// window before it reached Cancel.)
TEST_F(ProgramCloudEndToEnd, TheKeyboardFollowsTheSidePanelFromPageToPage) {
    // The sign-in hangs (longer than the test runs) until it is cancelled.
    ASSERT_TRUE(double_.control("{\"users\":{\"" + std::string(kUser) + "\":\"" + kUserPassword +
                                "\"},\"script\":{\"authenticate_user\":[{\"delay\":90},{}]}}"));
    DesignScreen& oracle = buildOracle();
    auto login = std::dynamic_pointer_cast<CloudLoginPanel>(oracle.namedWidgets["cloudLogin"]);
    auto progress = oracle.namedWidgets["cloudProgress"];
    ASSERT_TRUE(login && progress && login->form && login->emailField && login->passwordField);
    ovu::Widget* signInButton = login->form->getChild("signInButton").get();
    ASSERT_TRUE(signInButton);
    const Target email = target(login->emailField), password = target(login->passwordField);
    const RingPlace emailRing = ringPlace(login->emailField), signInRing = ringPlace(signInButton);
    login->visibility = ovu::Collapsed;
    progress->visibility = ovu::Visible;
    drawOracle();
    const RingPlace cancelRing = ringPlace(findByName(progress.get(), "cancelButton"));
    ASSERT_GT(cancelRing.right - cancelRing.left, 6);
    const uint32_t accent = ovu::menuLook().accent & 0xFFFFFFu;
    // The ring's four sides in the accent colour.
    auto ringShown = [&](const RingPlace& r) {
        return sameColour(pixel(r.left, r.cy), accent) && sameColour(pixel(r.right, r.cy), accent) &&
               sameColour(pixel(r.cx, r.top), accent) && sameColour(pixel(r.cx, r.bottom), accent);
    };
    auto keys = [&](std::vector<std::string> names) {
        if (!program_.focus(main_)) return false;
        names.insert(names.begin(), {"key", "--delay", "80"});
        return ProgramRun::xdo(names) == 0;
    };
    ASSERT_FALSE(HasFailure());

    startProgram();
    typeInto(main_, email, kUser);
    typeInto(main_, password, kUserPassword);
    // Tab from the password field on to Sign in (past the form's link).
    bool onSignIn = false;
    for (int i = 0; i < 6 && !onSignIn; ++i) {
        ASSERT_TRUE(keys({"Tab"}));
        onSignIn = ProgramRun::waitUntil([&] { return ringShown(signInRing); }, 3000);
    }
    ASSERT_TRUE(onSignIn) << "Tab did not reach Sign in";
    ASSERT_TRUE(keys({"space"}));
    ASSERT_TRUE(waitForRequest("authenticate_user")) << double_.requests();
    const bool onCancel = ProgramRun::waitUntil([&] { return ringShown(cancelRing); }, 15000);
    if (!onCancel) program_.screenshot(main_, shotPath("cloud-progress-focus"));
    ASSERT_TRUE(onCancel) << "the progress page's Cancel has no focus ring";
    ASSERT_TRUE(keys({"space"}));
    const bool back = ProgramRun::waitUntil([&] { return ringShown(emailRing) && !ringShown(cancelRing); }, 20000);
    if (!back) program_.screenshot(main_, shotPath("cloud-cancelled-focus"));
    EXPECT_TRUE(back) << "Space on Cancel did not bring the form back with the ring on its first field";
}

// The usage bar shows the account signed in, not the one before: ann's bar moves while her saved
// design cannot go up (every upload fails); once she signs out and bob, with nothing waiting,
// signs in and syncs for the first time, his bar stands still. Before, ann's moving bar stayed on
// for as long as bob did (only a plain sync, never a first one, said whether it moves).
TEST_F(ProgramCloudEndToEnd, TheUsageBarOfTheAccountBeforeDoesNotStayAfterASwitch) {
    const std::string bob = "bob@example.com", bobPassword = "secret2";
    ASSERT_TRUE(double_.control("{\"users\":{\"" + std::string(kUser) + "\":\"" + kUserPassword + "\",\"" + bob +
                                "\":\"" + bobPassword + "\"},\"script\":{\"upload_cloud_user_created_file\":[{\"fault\":\"html500\"}]}}"));
    DesignScreen& oracle = buildOracle();
    const CloudPanel panel = cloudPanel(oracle);
    ASSERT_TRUE(panel.library && panel.library->usageBar);
    const auto& library = panel.library;
    const Target userBar = target(findByName(library.get(), "cloudUserBar")), back = target(library->backButton.get());
    const ovu::Widget* bar = library->usageBar;
    const int barX = static_cast<int>(bar->drawnX), barY = static_cast<int>(bar->drawnY);
    const int barW = static_cast<int>(bar->width), barH = static_cast<int>(bar->height);
    ASSERT_GT(barW, 4);
    ASSERT_GT(barH, 1);
    library->showUserMenu();
    drawOracle();
    auto popup = ovu::UIManager::instance()->openPopup();
    ASSERT_TRUE(popup);
    const Target signOut{static_cast<int>(popup->drawnX + popup->width / 2),
                         static_cast<int>(popup->drawnY + ovu::kMenuPadding + ovu::kMenuRowHeight * 1.5f), {}};
    ovu::UIManager::instance()->closePopup();
    auto dialog = std::dynamic_pointer_cast<CloudSaveDialog>(oracle.namedWidgets["cloudSaveDialog"]);
    ASSERT_TRUE(dialog && dialog->folderBrowser && dialog->folderBrowser->dataView && dialog->fileNameField);
    dialog->createWindow();
    ovu::UIManager::instance()->addWindowScreen(dialog);
    dialog->showWindow();
    oracleWindows_.push_back(dialog);
    drawOracle();
    const Target dialogLibrary = cloudItemAt(*dialog->folderBrowser->dataView, 1), fileName = target(dialog->fileNameField),
                 ok = target(oracle.namedWidgets["cloudSaveDialogOkButton"].get());
    ASSERT_FALSE(HasFailure());
    // Whether the bar is drawn anew between pictures a moment apart, over a few seconds.
    auto barMoves = [&] {
        std::string last = ProgramRun::regionPicture(main_, barX, barY, barW, barH);
        for (int i = 0; i < 6; ++i) {
            ProgramRun::xdo({"sleep", "0.4"});
            const std::string now = ProgramRun::regionPicture(main_, barX, barY, barW, barH);
            if (!now.empty() && !last.empty() && now != last) return true;
            last = now;
        }
        return false;
    };

    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
    signIn(panel);
    ASSERT_TRUE(waitForRequest("library_compare_index")) << double_.requests();
    clickUntilHit(main_, back);
    chooseFileMenuRow(6);
    const std::string win = program_.waitForWindow("^Save as$");
    ASSERT_FALSE(win.empty()) << "File > Save to library opened no dialog";
    clickUntilHit(win, dialogLibrary);
    ASSERT_TRUE(program_.key(win, "Return"));
    typeInto(win, fileName, "waiting");
    clickExpecting(win, ok);
    ASSERT_TRUE(program_.waitForWindowGone(win));
    ASSERT_TRUE(waitForRequest("upload_cloud_user_created_file")) << double_.requests();
    ASSERT_TRUE(ProgramRun::waitUntil(barMoves, 20000)) << "ann's bar does not move while her design waits";

    const bool signedOut = ProgramRun::waitUntil(
        [&] {
            program_.click(main_, userBar.x, userBar.y);
            program_.click(main_, signOut.x, signOut.y);
            return waitForRequest("flush_user_library_data", 2000);
        },
        20000);
    ASSERT_TRUE(signedOut) << double_.requests();
    // The form comes back holding ann's address and password: a click on its button would sign
    // her in again. The fields are typed over first.
    ProgramRun::xdo({"sleep", "1"});
    typeInto(main_, panel.email, bob);
    typeInto(main_, panel.password, bobPassword);
    clickExpecting(main_, panel.signIn);
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return requestParameters(double_.requests(), "library_compare_index", "email").size() == 2; }, 20000))
        << double_.requests();
    clickUntilHit(main_, back);
    ProgramRun::xdo({"sleep", "1"});
    EXPECT_TRUE(program_.screenshot(main_, shotPath("cloud-switched-account")));
    EXPECT_FALSE(barMoves()) << "ann's moving bar stayed on for bob";
}

namespace {

// The sign-in form's message as the oracle draws it and where: the region of the form's message
// line while it shows each candidate message ("" for none), drawn off-screen as RGB bytes.
class ProgramSignInMessages : public ProgramWithCloud {
protected:
    struct Region {
        int x = 0, y = 0, w = 0, h = 0;
    };
    static std::vector<uint8_t> drawnRegion(ovu::Screen& s, const Region& r) {
        const int w = s.window()->width(), h = s.window()->height();
        platform::OffscreenFramebuffer fbo;
        if (!fbo.create(w, h)) return {};
        s.window()->begin2d();
        for (int i = 0; i < 2; ++i) {
            s.relayoutScreen();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            s.render(ovu::Point2{}, 1.f);
        }
        glFinish();
        const std::vector<uint8_t> px = fbo.capture();
        fbo.release();
        std::vector<uint8_t> out;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                for (int c = 0; c < 3; ++c) out.push_back(px[(static_cast<size_t>(y) * w + x) * 4 + c]);
        return out;
    }
    // The message keys, each with the oracle's picture of the message line while it shows.
    void drawMessages(CloudLoginPanel& login, const std::vector<std::string>& keys) {
        for (const auto& k : keys) {
            login.setError(k.c_str());
            drawOracle();
            const auto* l = login.errorLabel;
            line_ = {static_cast<int>(l->drawnX), static_cast<int>(l->drawnY), static_cast<int>(l->width), static_cast<int>(l->height)};
            if (line_.w > 0 && line_.h > 0) break;
        }
        ASSERT_GT(line_.w, 0);
        for (const auto& k : keys) {
            if (k.empty())
                login.setErrorWithLink("", nullptr, "");
            else
                login.setError(k.c_str());
            drawOracle();
            pictures_[k] = drawnRegion(*screen_, line_);
            ASSERT_FALSE(pictures_[k].empty());
        }
        login.setErrorWithLink("", nullptr, "");
        drawOracle();
    }
    // The key whose picture the program's message line matches now (mean difference per byte).
    std::string shownMessage() const {
        kvq::KvqImage image;
        if (!kvq::decodePng(ProgramRun::regionPicture(main_, line_.x, line_.y, line_.w, line_.h), image)) return "?";
        if (image.width != line_.w || image.height != line_.h) return "?";
        std::string best = "?";
        double bestDiff = 1e9;
        for (const auto& [key, picture] : pictures_) {
            double sum = 0;
            for (size_t i = 0; i < picture.size(); ++i) {
                const size_t p = (i / 3) * image.bytesPerPixel + i % 3;
                sum += std::abs(static_cast<int>(picture[i]) - static_cast<int>(image.pixels[p]));
            }
            const double d = sum / static_cast<double>(picture.size());
            if (d < bestDiff) bestDiff = d, best = key;
        }
        // Only a line drawn as the oracle draws it counts (not, say, a window not drawn yet).
        return bestDiff < 8 ? best : "?";
    }
    bool showsMessage(const std::string& key, int ms = 30000) const {
        return ProgramRun::waitUntil([&] { return shownMessage() == key; }, ms);
    }
    Region line_;
    std::map<std::string, std::vector<uint8_t>> pictures_;
};

}  // namespace

// A remembered sign-in the program cannot make says why on the sign-in form and sends nothing:
// without a secret store (no session bus) no password was kept, so it asks to sign in again
// (never that the password is wrong); with the library's folder held by a second process (its
// lock taken) it says the library is in use by another program.
TEST_F(ProgramSignInMessages, ARememberedSignInThatCannotBeMadeSaysWhy) {
    ASSERT_TRUE(double_.control("{\"users\":{\"" + std::string(kUser) + "\":\"" + kUserPassword + "\"}}"));
    DesignScreen& oracle = buildOracle();
    auto login = std::dynamic_pointer_cast<CloudLoginPanel>(oracle.namedWidgets["cloudLogin"]);
    ASSERT_TRUE(login && login->form && login->errorLabel);
    CloudPanel form;
    form.email = target(login->emailField);
    form.password = target(login->passwordField);
    form.signIn = target(login->form->getChild("signInButton").get());
    drawMessages(*login, {"msgPasswordNotKeptError", "msgLibraryInUseError", "msgAuthError", "msgLoginError", ""});
    ASSERT_FALSE(HasFailure());
    const std::vector<std::pair<std::string, std::string>> noBus = {{"DBUS_SESSION_BUS_ADDRESS", ""}};

    startProgram({}, noBus);
    signIn(form);
    ASSERT_TRUE(waitForRequest("library_compare_index")) << double_.requests();
    ASSERT_EQ(program_.close(), 0);
    const auto signIns = [&] {
        const std::string r = double_.requests();
        int n = 0;
        for (size_t p = r.find("authenticate_user"); p != std::string::npos; p = r.find("authenticate_user", p + 1)) ++n;
        return n;
    };
    const int signedInOnce = signIns();

    startProgram({}, noBus);
    EXPECT_TRUE(showsMessage("msgPasswordNotKeptError")) << "the form shows " << shownMessage();
    EXPECT_TRUE(program_.screenshot(main_, shotPath("cloud-password-not-kept")));
    ASSERT_EQ(program_.close(), 0);

    // A second process holds the library folder's lock while the program starts.
    const std::string found = runProcess({"find", xdg_->root(), "-path", "*/ann@example.com/lock"}).out;
    ASSERT_FALSE(found.empty()) << "the library folder has no lock file";
    const std::string lockFile = found.substr(0, found.find('\n'));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (held) {
        startProgram({}, {{"DBUS_SESSION_BUS_ADDRESS", ""}});
        // Signing in by hand meets the folder held too.
        if (!showsMessage("msgLibraryInUseError", 10000)) signIn(form);
        EXPECT_TRUE(showsMessage("msgLibraryInUseError")) << "the form shows " << shownMessage();
        EXPECT_TRUE(program_.screenshot(main_, shotPath("cloud-library-in-use")));
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(held) << "the second process did not take the lock";
    EXPECT_EQ(signIns(), signedInOnce) << double_.requests();
}

// What a first sign-in sets is on the disk as soon as it is set: the program killed (as a crash
// ends it) right after its first sign-in and sync starts with the account kept, as the same
// device. Without a secret store (none here) it cannot sign in by itself: the form holds the
// account and asks to sign in again. Before, "ident" was written only at shut-down: the restart
// showed an empty form that named no account, and designs waiting to go up waited unseen.
TEST_F(ProgramSignInMessages, AKillRightAfterAFirstSignInForgetsNothing) {
    ASSERT_TRUE(double_.control("{\"users\":{\"" + std::string(kUser) + "\":\"" + kUserPassword + "\"}}"));
    DesignScreen& oracle = buildOracle();
    auto login = std::dynamic_pointer_cast<CloudLoginPanel>(oracle.namedWidgets["cloudLogin"]);
    ASSERT_TRUE(login && login->form && login->errorLabel);
    CloudPanel form;
    form.email = target(login->emailField);
    form.password = target(login->passwordField);
    form.signIn = target(login->form->getChild("signInButton").get());
    drawMessages(*login, {"msgPasswordNotKeptError", "msgAuthError", "msgLoginError", ""});
    ASSERT_FALSE(HasFailure());
    const std::vector<std::pair<std::string, std::string>> noBus = {{"DBUS_SESSION_BUS_ADDRESS", ""}};

    startProgram({}, noBus);
    signIn(form);
    ASSERT_TRUE(waitForRequest("library_compare_index")) << double_.requests();
    ProgramRun::xdo({"sleep", "1"});
    ASSERT_EQ(::kill(program_.pid(), SIGKILL), 0);
    EXPECT_EQ(program_.close(), 128 + SIGKILL);
    const std::string found = runProcess({"find", xdg_->root(), "-name", "ident"}).out;
    ASSERT_FALSE(found.empty()) << "no identity file";
    const std::string ident = readFileOrEmpty(found.substr(0, found.find('\n')));
    EXPECT_NE(ident.find("\n1\t" + std::string(kUser) + "\n"), std::string::npos) << "the account is not kept: " << ident;
    const auto hashes = requestParameters(double_.requests(), "library_compare_index", "device_hash");
    ASSERT_EQ(hashes.size(), 1u) << double_.requests();
    EXPECT_EQ(ident.substr(0, ident.find('\n')), hashes[0]) << "the device kept is not the one that signed in";

    startProgram({}, noBus);
    EXPECT_TRUE(showsMessage("msgPasswordNotKeptError")) << "the form shows " << shownMessage();
    EXPECT_TRUE(program_.screenshot(main_, shotPath("cloud-kept-after-kill")));
}

namespace {

// The program with a design of its own in the canvas and, in Library, the user file "Fresh.kvq"
// (a .kvq of one cuboid another device uploaded), beside the fixed folders "3D designs" and
// "Recent downloads".
class ProgramCloudDesignEndToEnd : public ProgramCloudEndToEnd {
protected:
    static constexpr const char* kFreshId = "40000000000000000000000000000004";
    static constexpr int kFreshIndex = 2;
    void SetUp() override {
        ProgramCloudEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MeshPool pool;
        Scene scene;
        pool.meshes.push_back(createCuboidMesh({0, 0, 0}, {20, 20, 20}, 1, 0xff3366ccu, false));
        scene.addModel(SceneModel(0, pool));
        kvq::KvqDocumentContext ctx;
        const std::string file = dir_.file("fresh.kvq");
        ASSERT_TRUE(kvq::saveKvqDocumentToFile(ctx, file, pool, scene, "", false, ""));
        std::ifstream in(file, std::ios::binary);
        freshBytes_.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(freshBytes_.empty());
        freshHash_ = sha1HexOfBytes(freshBytes_.data(), freshBytes_.size());
        ASSERT_TRUE(double_.control(
            "{\"users\":{\"" + std::string(kUser) + "\":\"" + kUserPassword + "\"},\"mergeType\":1,\"files\":{\"" +
            freshHash_ + "\":\"" + base64EncodeString(freshBytes_.data(), freshBytes_.size()) +
            "\"},\"pendingDiff\":{\"" + kUser + "\":{\"additions\":[\"" + freshLine("CLOUD_ID_LIBRARY:1000000000002") +
            "\"],\"deletions\":[],\"moves\":[]}}}"));
    }
    // Fresh.kvq's index line with its bytes, in the folder `where` ("CLOUD_ID_...:id").
    std::string freshLine(const std::string& where) const {
        return std::string(kFreshId) + "|file_hash=" + freshHash_ + "/file_size=" + std::to_string(freshBytes_.size()) +
               "|" + where + "/Fresh.kvq:" + kFreshId;
    }
    // The double's index lines that name Fresh.kvq (whatever their id: a new version of a design
    // is an entry of its own that takes the old one's place).
    std::vector<std::string> serverFreshLines() {
        const std::string all = double_.serverIndex();
        std::vector<std::string> out;
        for (size_t at = all.find("/Fresh.kvq:"); at != std::string::npos; at = all.find("/Fresh.kvq:", at + 1)) {
            const size_t from = all.rfind('"', at) + 1;
            out.push_back(all.substr(from, all.find('"', at) - from));
        }
        return out;
    }
    std::string serverFreshLine() {
        const auto lines = serverFreshLines();
        return lines.size() == 1 ? lines[0] : std::string();
    }
    // Where the oracle draws the canvas left of the side panel: an empty spot near its right edge
    // and a region around its middle, where a design's models stand.
    struct CanvasPlaces {
        Target empty;
        int x = 0, y = 0, w = 0, h = 0;
    };
    static CanvasPlaces canvasPlaces(DesignScreen& oracle, const CloudLibraryPanel& library) {
        CanvasPlaces p;
        PLXRcanvas* canvas = oracle.canvasWidget();
        EXPECT_NE(canvas, nullptr);
        if (!canvas) return p;
        const float right = std::min(canvas->drawnX + canvas->width, library.drawnX);
        p.empty = Target{static_cast<int>(right - 40), static_cast<int>(canvas->drawnY + canvas->height * 0.85f), {"canvas"}};
        p.x = static_cast<int>(canvas->drawnX + (right - canvas->drawnX) * 0.2f);
        p.w = static_cast<int>((right - canvas->drawnX) * 0.6f);
        p.y = static_cast<int>(canvas->drawnY + canvas->height * 0.2f);
        p.h = static_cast<int>(canvas->height * 0.6f);
        return p;
    }
    // The file hashes the double's state says it stores.
    static std::string storedFiles(const std::string& state) {
        const size_t at = state.find("\"files\": [");
        return at == std::string::npos ? std::string("?") : state.substr(at, state.find(']', at) - at);
    }
    // Where the oracle draws what the tests click: the sign-in form, the library's back button,
    // the root's Library folder and, in Library, "3D designs" and Fresh.kvq; the canvas.
    struct Places {
        CloudPanel panel;
        Target back, libraryFolder, designsFolder, fresh;
        CanvasPlaces canvas;
    };
    Places places() {
        Places p;
        DesignScreen& oracle = buildOracle();
        p.panel = cloudPanel(oracle);
        const auto& library = p.panel.library;
        if (!library) return p;
        p.back = target(library->backButton.get());
        p.libraryFolder = cloudItemAt(*library->dataView, 1);
        p.designsFolder = cloudItemAt(*library->dataView, 0);
        p.fresh = cloudItemAt(*library->dataView, kFreshIndex);
        p.canvas = canvasPlaces(oracle, *library);
        return p;
    }
    std::string canvasPicture(const CanvasPlaces& c) const { return ProgramRun::regionPicture(main_, c.x, c.y, c.w, c.h); }
    TempDir dir_;
    std::string freshBytes_, freshHash_;
};

}  // namespace

// Keys the library panel acts on are used up there: with the design's cube selected and copied,
// Ctrl+X, Ctrl+V and Delete on a library file (which the panel cuts, pastes and moves to the
// recycle bin) leave the design alone, and Ctrl+A on the library selects no model. Before, each
// also acted on the design: Delete and Ctrl+X took the cube, Ctrl+V pasted a second one and
// Ctrl+A selected every model. Given to the canvas, the same keys act on the design.
TEST_F(ProgramCloudDesignEndToEnd, KeysTheLibraryPanelUsesLeaveTheDesignAlone) {
    const Places at = places();
    ASSERT_FALSE(HasFailure());
    const CloudPanel& panel = at.panel;
    const Target &back = at.back, &libraryFolder = at.libraryFolder, &designsFolder = at.designsFolder, &fresh = at.fresh;
    const CanvasPlaces& canvas = at.canvas;

    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
    ASSERT_TRUE(sceneCountIs(1)) << lastSceneChange();
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    ASSERT_TRUE(program_.key(main_, "ctrl+c"));
    // The selected cube's picture, the pointer away from the canvas.
    auto pointAt = [&](const Target& t) {
        ASSERT_EQ(ProgramRun::xdo({"mousemove", "--window", main_, std::to_string(t.x), std::to_string(t.y)}), 0);
    };
    pointAt(panel.signIn);
    ProgramRun::xdo({"sleep", "1"});
    const std::string selected = canvasPicture(canvas);
    ASSERT_FALSE(selected.empty());
    signIn(panel);
    ASSERT_TRUE(waitForRequest("library_compare_index_and_merge")) << double_.requests();
    clickUntilHit(main_, back);
    openItem(main_, libraryFolder);
    clickUntilHit(main_, fresh);

    const size_t logged = program_.clickedLabels().size();
    ASSERT_TRUE(program_.key(main_, "ctrl+x"));
    ASSERT_TRUE(program_.key(main_, "ctrl+v"));
    clickUntilHit(main_, fresh);  // the paste left nothing selected
    ASSERT_TRUE(program_.key(main_, "Delete"));
    // The panel took Delete: Fresh.kvq went to the recycle bin, on the service too.
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return serverFreshLine().find("CLOUD_ID_RECYCLE_BIN") != std::string::npos; }, 20000))
        << "the library panel did not move Fresh.kvq to the recycle bin: " << serverFreshLine();
    EXPECT_EQ(lastSceneChange(logged), "") << "a key on the library changed the design";

    // Ctrl+A: the cube, no longer selected (a click beside it), stays so (its picture unchanged).
    ASSERT_TRUE(program_.click(main_, canvas.empty.x, canvas.empty.y));
    clickUntilHit(main_, designsFolder);
    pointAt(designsFolder);
    std::string unselected;
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return (unselected = canvasPicture(canvas)) != selected; }, 10000))
        << "a click beside the cube left it selected";
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    ProgramRun::xdo({"sleep", "1.5"});
    EXPECT_EQ(canvasPicture(canvas), unselected) << "Ctrl+A on the library selected the design's models";

    // The canvas given the keyboard, Ctrl+A and Delete act on the design.
    ASSERT_TRUE(program_.click(main_, canvas.empty.x, canvas.empty.y));
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    ASSERT_TRUE(program_.key(main_, "Delete"));
    EXPECT_TRUE(sceneCountIs(0)) << "the keys did not reach the design: " << lastSceneChange();
}

// A design opened from the library is saved in place of its entry: Ctrl+S uploads the edited
// design as a new version of Fresh.kvq (the same name in the same folder, new bytes, the old
// version gone), and no second entry comes. Once another device has moved it to the recycle bin,
// Ctrl+S says why it cannot save and uploads nothing. Before, both did nothing and said nothing.
TEST_F(ProgramCloudDesignEndToEnd, CtrlSSavesADesignOpenedFromTheLibraryInPlaceOrSaysWhyNot) {
    const Places at = places();
    ASSERT_FALSE(HasFailure());
    const CloudPanel& panel = at.panel;
    const Target &back = at.back, &libraryFolder = at.libraryFolder, &fresh = at.fresh;
    const CanvasPlaces& canvas = at.canvas;

    startProgram({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
    signIn(panel);
    ASSERT_TRUE(waitForRequest("library_compare_index_and_merge")) << double_.requests();
    clickUntilHit(main_, back);
    openItem(main_, libraryFolder);
    openItem(main_, fresh);
    // Its bytes come from the service and are read as a design (the reader logs its parts).
    ASSERT_TRUE(waitForRequest("download_cloud_user_created_file")) << double_.requests();
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return program_.logText().find("Reading Scene Models") != std::string::npos; }, 20000))
        << "Fresh.kvq did not open\n" << program_.logText();
    ProgramRun::xdo({"sleep", "1"});
    ASSERT_TRUE(program_.click(main_, canvas.empty.x, canvas.empty.y));
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    ASSERT_TRUE(program_.key(main_, "ctrl+d"));
    ASSERT_TRUE(sceneCountIs(2)) << lastSceneChange();

    ASSERT_TRUE(program_.key(main_, "ctrl+s"));
    std::string line;
    const bool saved = ProgramRun::waitUntil(
        [&] {
            line = serverFreshLine();
            return !line.empty() && line.find("file_hash=" + freshHash_) == std::string::npos &&
                   line.find("file_hash=") != std::string::npos;
        },
        30000);
    ASSERT_TRUE(saved) << "Ctrl+S sent no new version of Fresh.kvq: " << testing::PrintToString(serverFreshLines())
                       << "\n" << double_.requests();
    EXPECT_NE(line.find("|CLOUD_ID_LIBRARY:1000000000002/Fresh.kvq:"), std::string::npos) << line;
    EXPECT_EQ(double_.serverIndex().find(kFreshId), std::string::npos) << "the old version stayed beside the new one";
    const size_t hashAt = line.find("file_hash=") + 10;
    const std::string newHash = line.substr(hashAt, 40);
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return double_.state().find("\"" + newHash + "\"") != std::string::npos; }, 20000))
        << "the new version's bytes never reached the service: " << double_.state();
    // The new version is the edited design: both cuboids, read back from the service's bytes.
    const std::string uploaded = double_.storedFile(newHash);
    ASSERT_FALSE(uploaded.empty());
    writeFileOrDie(dir_.file("uploaded.kvq"), uploaded);
    {
        kvq::KvqDocumentContext ctx;
        MeshPool pool;
        Scene scene;
        std::string profile;
        kvq::readKvqDocument(ctx, dir_.file("uploaded.kvq"), pool, scene, profile);
        EXPECT_EQ(scene.models.size(), 2u) << "the uploaded version is not the edited design";
    }

    // Another device moves Fresh.kvq to the recycle bin and tells this one to sync.
    auto merges = [&] {
        const std::string r = double_.requests();
        size_t n = 0;
        for (size_t at = r.find("library_compare_index_and_merge"); at != std::string::npos;
             at = r.find("library_compare_index_and_merge", at + 1))
            ++n;
        return n;
    };
    const size_t mergesBefore = merges();
    std::string moved = line;
    const size_t place = moved.find("CLOUD_ID_LIBRARY:1000000000002/");
    moved.replace(place, std::string("CLOUD_ID_LIBRARY:1000000000002").size(), "CLOUD_ID_RECYCLE_BIN:1000000000005");
    ASSERT_TRUE(double_.control("{\"pendingDiff\":{\"" + std::string(kUser) + "\":{\"additions\":[],\"deletions\":[],\"moves\":[\"" +
                                moved + "\"]}},\"notify\":\"c3luYwA=\"}"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return merges() > mergesBefore; }, 20000)) << "the program did not sync";
    ProgramRun::xdo({"sleep", "1"});
    const std::string filesBefore = double_.state();
    ASSERT_TRUE(program_.key(main_, "ctrl+d"));
    ASSERT_TRUE(sceneCountIs(3)) << lastSceneChange();
    ASSERT_TRUE(program_.key(main_, "ctrl+s"));
    const std::string told = "Fresh.kvq was not saved: its design is no longer in the cloud library";
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return program_.logText().find(told) != std::string::npos; }, 20000))
        << "Ctrl+S did not say why it saved nothing\n" << program_.logText();
    EXPECT_NE(program_.logText().find("Message box shown"), std::string::npos);
    std::string box;
    ASSERT_TRUE(ProgramRun::waitUntil([&] {
        const auto w = otherWindows();
        box = w.empty() ? std::string() : w.back();
        return !box.empty();
    }, 10000)) << "no box is shown";
    ProgramRun::xdo({"sleep", "1"});  // the box draws itself once mapped
    EXPECT_TRUE(program_.screenshot("root", shotPath("cloud-save-entry-gone")));
    ASSERT_TRUE(program_.key(box, "Escape"));
    EXPECT_TRUE(program_.waitForWindowGone(box));
    EXPECT_EQ(storedFiles(double_.state()), storedFiles(filesBefore)) << "a design moved to the recycle bin was uploaded again";
    // The duplicate the library did not take is unsaved work: closing would ask about it in the
    // toolkit's own box, which the close helper does not answer. The run is ended instead.
    EXPECT_TRUE(program_.endProcesses());
}
