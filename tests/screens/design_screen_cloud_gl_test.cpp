// The cloud panels in the main window: pages in the library side panel, the main window's
// answers to the panels, and the application's listener attached over them.
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "design_screen_fixture.h"
#include "ovu/container.h"
#include "screens/design_cloud_host.h"
#include "screens/standins.h"

namespace {

// Checks how the design screen and its cloud host tie the cloud panels together. Every test first
// calls the fixture's build, which creates and initialises the screen, and then reaches the panels
// through the screen's named widgets or through cloudHost. The host switches the pages, looks up
// windows, menus and widgets by name, and is what the application's listener gets as its window
// and explorer. The helper below compares pointers among a container's direct children, so a page
// nested deeper would not count as held.
bool holds(ovu::Widget* parent, const ovu::Widget* child) {
    auto* c = dynamic_cast<ovu::Container*>(parent);
    if (!c) return false;
    for (const auto& w : c->children())
        if (w.get() == child) return true;
    return false;
}

}  // namespace

TEST_F(DesignScreenGl, CloudPagesSitInTheLibrarySidePanelWithTheSignInPageShown) {
    DesignScreen& s = build();
    ASSERT_NE(s.cloudHost, nullptr);
    auto login = std::dynamic_pointer_cast<CloudLoginPanel>(s.namedWidgets["cloudLogin"]);
    auto progress = std::dynamic_pointer_cast<CloudProgressPanel>(s.namedWidgets["cloudProgress"]);
    auto library = std::dynamic_pointer_cast<CloudLibraryPanel>(s.namedWidgets["cloudLibrary"]);
    // A cast gives null for a widget of another class, so this covers the panel types as well and
    // stops before the pointers are used.
    ASSERT_TRUE(login && progress && library);
    EXPECT_TRUE(login->attached);
    EXPECT_TRUE(library->isAttached());
    // The casts to the common base give the braced list a single element type, which the loop
    // needs.
    for (const ovu::Widget* page : {static_cast<ovu::Widget*>(login.get()), static_cast<ovu::Widget*>(progress.get()),
                                    static_cast<ovu::Widget*>(library.get())})
        EXPECT_TRUE(holds(s.libraryExplorer, page));
    EXPECT_EQ(s.cloudHost->currentCloudPage(), CloudPage::Login);
    EXPECT_EQ(login->visibility, ovu::Visible);
    EXPECT_EQ(progress->visibility, ovu::Collapsed);
    EXPECT_EQ(library->visibility, ovu::Collapsed);

    // Switching has to collapse the old page as well as show the new one, so both are checked.
    s.cloudHost->showCloudPage(CloudPage::Library);
    EXPECT_EQ(login->visibility, ovu::Collapsed);
    EXPECT_EQ(library->visibility, ovu::Visible);
    EXPECT_EQ(s.cloudHost->currentCloudPage(), CloudPage::Library);
}

TEST_F(DesignScreenGl, CloudPanelsAreTheRealClassesAndFindTheMainWindowsTables) {
    DesignScreen& s = build();
    ASSERT_NE(s.cloudHost, nullptr);
    DesignCloudHost& host = *s.cloudHost;
    EXPECT_NE(std::dynamic_pointer_cast<CloudSaveDialog>(s.cloudSaveDialog), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CloudPropertiesDialog>(host.namedWindow("cloudPropertiesDialog")), nullptr);
    EXPECT_NE(host.namedMenu("gridContextMenu"), nullptr);
    EXPECT_NE(host.namedMenu("sortByMenu"), nullptr);
    // An unknown name gives null, so the non-null results above do mean that something was found.
    EXPECT_EQ(host.namedWidget("noSuchWidget"), nullptr);
    EXPECT_EQ(host.mainScreen(), &s);
    // The view mode is the user's setting.
    settings_->libraryPanelViewAsIcons = false;
    // The test writes the setting directly and reads it through the host, then goes the other way.
    // Both pass only if the host works on the same settings object as the fixture.
    EXPECT_FALSE(host.libraryViewAsIcons());
    host.setLibraryViewAsIcons(true);
    EXPECT_TRUE(settings_->libraryPanelViewAsIcons);
    EXPECT_FALSE(host.canvasPlacingDrop());
    // Without a cloud service nothing is uploaded.
    EXPECT_FALSE(host.uploadToCloudLibrary(nullptr, "a.kvq", false, false));
}

TEST_F(DesignScreenGl, TheApplicationListenerAttachesOverTheDesignScreensPanels) {
    DesignScreen& s = build();
    KVQCloudMan listener;
    s.attachCloud(&listener);
    // One host object serves as both window and explorer.
    EXPECT_EQ(listener.window, s.cloudHost.get());
    EXPECT_EQ(listener.explorer, s.cloudHost.get());
    EXPECT_EQ(listener.loginPanel, s.namedWidgets["cloudLogin"].get());
    EXPECT_EQ(listener.progressPanel, s.namedWidgets["cloudProgress"].get());
    EXPECT_EQ(listener.libraryPanel, s.namedWidgets["cloudLibrary"].get());
    EXPECT_EQ(listener.dialogLibraryPanel, s.namedWidgets["cloudLibraryInDialog"].get());
    // The comparison above would also hold with null on both sides; this makes sure that the
    // dialog has a library panel of its own.
    EXPECT_NE(listener.dialogLibraryPanel, nullptr);
}

TEST_F(DesignScreenGl, SaveToLibraryWhileSignedOutOpensNoDialog) {
    DesignScreen& s = build();
    choose(s.fileMenu, "SaveToLibrary");
    // The dialog object exists whether or not it is open, so being open is judged by looking for
    // it among the manager's window screens.
    for (const auto& [id, screen] : ovu::UIManager::instance()->windowScreens())
        EXPECT_NE(screen.get(), s.cloudSaveDialog.get());
    EXPECT_EQ(s.cloudHost->currentCloudPage(), CloudPage::Login);
}
