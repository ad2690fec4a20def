// The listener's font downloads: the group made on Login, its fonts collected on Synced, and a
// downloaded font handed to the installer and appended to the group.
#include <memory>

#include "cloud/sync/cloud_task.h"
#include "cloud_ui_fixture.h"
#include "outlines/text_cloud/cloud_library_font_access.h"
#include "outlines/text_cloud/font_cloud_tasks.h"
#include "outlines/text_cloud/font_installer.h"

namespace cuitest {
namespace {

class NoRecords : public FontRecordSink {
public:
    void clearFontRecords() override {}
    void addFontRecord(const std::string&, const std::string&) override {}
    void refreshFontDropDown() override {}
};

// A main window with a real font installer and font download group over the library.
class FontWindow : public FakeMainWindow {
public:
    FontInstaller* fontInstaller() override { return installer.get(); }
    std::shared_ptr<DownloadFontsCloudTaskGroup> makeFontDownloads(CloudLibrary& l) override {
        access = std::make_unique<CloudLibraryFontAccess>(l);
        fonts = std::make_unique<FontManager>(*access);
        installer = std::make_unique<FontInstaller>(*access, *fonts);
        group = std::make_shared<DownloadFontsCloudTaskGroup>(*access, *fonts, *installer, records);
        ++made;
        return group;
    }
    std::unique_ptr<CloudLibraryFontAccess> access;
    std::unique_ptr<FontManager> fonts;
    std::unique_ptr<FontInstaller> installer;
    std::shared_ptr<DownloadFontsCloudTaskGroup> group;
    NoRecords records;
    int made = 0;
};

TEST_F(CloudUiTest, ADownloadedFontGoesToTheInstallerAndBackIntoTheGroup) {
    TempXdg xdg;
    FontWindow window;
    window.maps = main_.maps;
    window.screen = main_.screen;
    window.service = service_.get();
    ASSERT_TRUE(login()->attach(&window));
    man_.attach(&window, &explorer_);
    auto lib = makeLibrary("ann@example.com");
    setState(*lib, CloudLibraryState::Login, 0);
    man_.onStateChanged(*lib, CloudLibraryState::Disconnected);
    ASSERT_EQ(window.made, 1);
    ASSERT_EQ(man_.fontDownloads, window.group);

    auto fontsFolder = std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(CloudIds::Fonts));
    auto font = makeUserFileEntry(*fontsFolder, "6001", "Sans.ttf", 0, "pc", "h", nullptr, nullptr, nullptr);
    ASSERT_TRUE(lib->index.add(font));
    font = lib->index.findById("6001");
    // The group is busy with an earlier font: queueing it again leaves the new entry waiting in it.
    window.group->busy = true;
    CloudDownloadDesignTaskResult r(lib.get(), TaskDesignToDisk);
    r.entry = font;
    r.size = 100;
    man_.onFilesChanged(r);
    EXPECT_EQ(window.installer->queuedEntries.count(font), 1u);
    ASSERT_FALSE(window.group->pending.empty());
    EXPECT_EQ(window.group->pending.back(), font);
    EXPECT_EQ(explorer_.downloaded.back(), "6001:ok");

    // Another library's font is not taken.
    auto other = makeLibrary("bob@example.com");
    auto bobFonts = std::dynamic_pointer_cast<CloudFolderEntry>(other->index.findById(CloudIds::Fonts));
    auto bobFont = makeUserFileEntry(*bobFonts, "6002", "Serif.ttf", 0, "pc", "h", nullptr, nullptr, nullptr);
    other->index.add(bobFont);
    CloudDownloadDesignTaskResult s(other.get(), TaskDesignToDisk);
    s.entry = other->index.findById("6002");
    man_.onFilesChanged(s);
    EXPECT_EQ(window.installer->queuedEntries.size(), 1u);

    // Signing out releases the group.
    setState(*lib, CloudLibraryState::Disconnected, 1);
    man_.onStateChanged(*lib, CloudLibraryState::Synced);
    EXPECT_EQ(man_.fontDownloads, nullptr);
}

}  // namespace
}  // namespace cuitest
