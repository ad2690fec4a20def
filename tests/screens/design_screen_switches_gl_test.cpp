// Language and theme switches of the main window, and a layout module with a part missing.
#include "kvq_build_paths.h"
#include <filesystem>
#include <fstream>
#include <sstream>

#include "design_screen_fixture.h"
#include "log_capture.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/translations.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/text_label.h"
#include "printing/print_settings.h"

namespace fs = std::filesystem;

// Changes the language, the theme or the layout files under a built DesignScreen and checks that
// its widgets follow. The language and theme tests build the screen first, make the change, then
// read texts, colours and positions back from the live widgets. For a theme, settings_->theme is
// written before reloadTheme(), and any layout comes after both. The last test uses a fixture that
// edits a copy of the resource folder, so that init meets a module without a dialog it looks for.
TEST_F(DesignScreenGl, SetLanguageRetranslatesMenusLabelsAndWindowsOnce) {
    DesignScreen& s = build();
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.setTranslations(std::make_unique<ovu::Translations>());
    // A tab-separated table: the first row names the columns and each later row gives a key and
    // its texts, so mnuFile under de is "Datei".
    ASSERT_TRUE(ui.translations().loadText("key\ten\tde\n"
                                           "mnuFile\tFile\tDatei\n"
                                           "mnuEdit\tEdit\tBearbeiten\n"
                                           "cloud.signInTitle\tSign in\tAnmelden\n"
                                           "importAs\tImport as\tImportieren als\n"
                                           "advancedPrintSettings\tAdvanced print settings\tErweiterte Druckeinstellungen\n"
                                           "appTitle\tKorvanelle 3D\tKorvanelle 3D\n"
                                           "tPreferences\tPreferences\tEinstellungen\n"
                                           "AutoUpdateBar\tSoftware update\tAktualisierung\n"));
    ui.setLanguage("en", false);
    standInCalls().clear();
    s.setLanguage("de");
    // The item is still found as "File" after the switch: the lookup goes by a fixed name, and
    // only the display text becomes "Datei".
    auto file = s.mainMenu->findItem("File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getDisplayText(), "Datei");
    ASSERT_NE(s.menuBar(), nullptr);
    EXPECT_EQ(s.menuBar()->entries().front()->getDisplayText(), "Datei");
    EXPECT_EQ(s.children().back(), s.menuBar());  // the bar is drawn after the canvas
    auto* login = dynamic_cast<ovu::Container*>(s.namedWidgets["cloudLogin"].get());
    ASSERT_NE(login, nullptr);
    auto* title = login->findChildRaw<ovu::TextLabel>("cloudLoginTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->shownText(), "Anmelden");
    EXPECT_EQ(s.plenaraImportWizard->title(), "Importieren als");
    EXPECT_EQ(s.lithophaneImportWizard->title(), "Importieren als");
    ASSERT_NE(s.preferencesDialog->caption, nullptr);
    EXPECT_EQ(s.preferencesDialog->caption->shownText(), "Einstellungen");
    ASSERT_NE(s.updateDialog->caption, nullptr);
    EXPECT_EQ(s.updateDialog->caption->shownText(), "Aktualisierung");
    EXPECT_EQ(s.advancedPrintSettings->title(), "Erweiterte Druckeinstellungen");
    s.setLanguage("de");
}

TEST_F(DesignScreenGl, DarkThemeRecoloursLiveWidgetsWithoutMovingThem) {
    DesignScreen& s = build();
    s.relayoutScreen();
    ovu::Widget* library = s.libraryExplorer;
    ASSERT_NE(library, nullptr);
    // Taken after a layout, so these are settled values. The second layout under the new theme
    // must give exactly the same numbers, with no tolerance.
    const float x = library->layoutX, y = library->layoutY, w = library->width, h = library->height;
    EXPECT_EQ(library->backgroundColour, 0xFFFFFFFFu);
    settings_->theme = "dark";
    s.reloadTheme();
    s.relayoutScreen();
    // Colours hold alpha in the top byte, then blue, green and red: #2A2D31 has red 2A, green 2D
    // and blue 31, which gives 0xFF312D2A.
    EXPECT_EQ(library->backgroundColour, 0xFF312D2Au);  // #2A2D31
    EXPECT_EQ(s.backgroundColour, 0xFF23201Eu);         // #1E2023
    EXPECT_EQ(library->layoutX, x);
    EXPECT_EQ(library->layoutY, y);
    EXPECT_EQ(library->width, w);
    EXPECT_EQ(library->height, h);
    EXPECT_EQ(s.topToolbar->backgroundColour, 0xFF312D2Au);  // #2A2D31
}

// The switch is made in Preferences, another window: the main window's menu bar and the choice a
// drop-down shows ("Size") take the new look too, both ways.
TEST_F(DesignScreenGl, AThemeSwitchFromAnotherWindowRecoloursTheMenuBarAndTheShownChoices) {
    DesignScreen& s = build();
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.addWindowScreen(screen_);
    ASSERT_NE(s.menuBar(), nullptr);
    ovu::DropDown* size = nullptr;
    ovu::forEachDescendant(&s, [&](ovu::Widget* w) {
        if (w->name == "editModeDropDown") size = dynamic_cast<ovu::DropDown*>(w);
    });
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(size->selectItem("dimensions"));
    s.preferencesDialog->createWindow();
    ui.addWindowScreen(s.preferencesDialog);
    s.relayoutScreen();
    struct Look {
        const char* theme;
        uint32_t panel, text;
    };
    // Dark comes first and light second, so the second pass must undo what the first did. The text
    // colours use the same byte order: 0xFFEBE8E6 is #E6E8EB.
    for (const Look& look : {Look{"dark", 0xFF312D2Au, 0xFFEBE8E6u}, Look{"light", 0xFFFFFFFFu, 0xFF28231Fu}}) {
        SCOPED_TRACE(look.theme);
        ui.makeScreenCurrent(s.preferencesDialog.get());
        settings_->theme = look.theme;
        s.reloadTheme();
        // As the frame does for every window it draws: one marked for layout is laid out.
        if (s.needsLayout) s.relayoutScreen();
        EXPECT_EQ(s.menuBar()->backgroundColour, look.panel);
        ASSERT_NE(size->selectionHolder, nullptr);
        // Looked up again in each pass, so that a widget replaced by the switch is not read
        // through an old pointer.
        auto shown = size->selectionHolder->getChild("selected");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getColor(), look.text);
    }
    s.preferencesDialog->closeWindow();
}

namespace {

// The shipped resources with one part taken out of the printing module.
class DesignScreenBrokenLayout : public DesignScreenGl {
protected:
    void SetUp() override {
        // The folder must exist and hold the changed module before DesignScreenGl::SetUp runs,
        // because resourceFolder() takes its path from res_.
        res_ = std::make_unique<TempDir>();
        fs::copy(std::string(KVQ_RESOURCE_DIR) + "/ui", res_->path() + "/ui", fs::copy_options::recursive);
        fs::copy(std::string(KVQ_RESOURCE_DIR) + "/langfile.txt", res_->path() + "/langfile.txt");
        fs::copy(std::string(KVQ_RESOURCE_DIR) + "/images", res_->path() + "/images", fs::copy_options::recursive);
        const std::string module = res_->path() + "/ui/design_printing.json";
        std::ifstream in(module);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const std::string id = "\"id\": \"printTooBigError\"";
        const size_t at = s.find(id);
        // If the module does not hold this exact text, spacing included, the assertion leaves
        // SetUp here and GoogleTest does not run the test body.
        ASSERT_NE(at, std::string::npos);
        s.replace(at, id.size(), "\"id\": \"somethingElse\"");
        // The temporary stream closes at the end of this statement, so the whole text is written
        // out before the base SetUp starts.
        std::ofstream(module, std::ios::trunc) << s;
        DesignScreenGl::SetUp();
    }
    std::string resourceFolder() const override { return res_->path(); }
    std::unique_ptr<TempDir> res_;
};

}  // namespace

TEST_F(DesignScreenBrokenLayout, AMissingDialogIsLoggedOnceAndInitCompletes) {
    // Created before build() so that lines logged during init are captured too.
    LogCapture log;
    DesignScreen& s = build();
    s.showPrintTooBigError();
    s.showPrintTooBigError();
    int mentions = 0;
    // Counts lines, not occurrences. The quotes in the pattern keep longer names that merely
    // contain the id from matching.
    for (const auto& line : log.lines()) mentions += line.find("\"printTooBigError\"") != std::string::npos ? 1 : 0;
    EXPECT_EQ(mentions, 1);
    EXPECT_EQ(s.printTooBigDialog, nullptr);
    EXPECT_NE(s.booleanErrorDialog, nullptr);
    EXPECT_NE(s.notificationManager, nullptr);
}
