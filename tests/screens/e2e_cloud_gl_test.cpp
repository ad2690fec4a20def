// The real program against the local double of the web service (test CA, the program's
// cloud.json pointing at the double): the e-mail and password typed into the side panel's
// sign-in form, the library with the double's seeded folder and its design's picture, File >
// Save to library saving "bracket" into that folder, and the user menu's sign-out releasing the
// device and bringing the sign-in form back.
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud_double_fixture.h"
#include "e2e_program_fixture.h"
#include "ovu/menu_popup.h"
#include "ovu/widgets/text_field.h"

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
