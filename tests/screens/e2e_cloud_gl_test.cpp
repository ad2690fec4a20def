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

#include <cstdlib>
#include <map>

#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud_double_fixture.h"
#include "e2e_program_fixture.h"
#include "ovu/menu_popup.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"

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
