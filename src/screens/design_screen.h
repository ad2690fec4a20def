#pragma once
// The main window: built from "ui//design_screen.json", it owns the printer manager and every
// application window, runs the menus on the current document tab, keeps menus and tool bars in
// step with it, switches language, theme and units, and answers font lookups for the document
// reader and the text code.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "app/core/temporary_files.h"
#include "app/instance_handover.h"
#include "ovu/action_recorder.h"
#include "ovu/module.h"
#include "ovu/screen.h"
#include "ovu/widgets/window_host.h"
#include "outlines/text_cloud/font_cloud_access.h"
#include "screens/document_commands.h"
#include "screens/left_toolbar.h"
#include "screens/object_tab_bar.h"
#include "screens/import_wizards.h"
#include "screens/library_explorer.h"
#include "screens/preferences_dialog.h"
#include "screens/recovered_documents_window.h"
#include "screens/standins.h"
#include "screens/top_toolbar.h"
#include "screens/startup_windows.h"
#include "screens/update_dialog.h"
#include "view/editor_host.h"

class AppSettings;
class CloudService;
class PLXRcanvas;
class OrientationCube;
class PopupCanvasMenu;
class AboutDialog;
class DeveloperWindow;
class NotificationManager;
class FontManager;
class FontInstaller;
class CloudLibrary;
class DesignCloudHost;
class DownloadFontsCloudTaskGroup;
class KVQCloudMan;
class KVQDialog;
class EULADialog;
class CloudEntry;
class SceneEditor;
class DynamicToolbar;
namespace ovu {
class PopupMenu;
class PopupMenuItem;
class TextLabel;
class MultiStateButton;
}  // namespace ovu
namespace printing {
class PrinterManager;
class PrintPanelHost;
class AdvancedPrintSettings;
class ManualPrinterControls;
class CalibrationSlideShow;
class ChangeFilamentSlideShow;
class AddCustomPrinter;
}  // namespace printing

// One installed or downloaded font as the design screen looks fonts up.
struct FontRecord {
    std::string family;
    std::string style;
    bool bold = false, italic = false;
    std::string file;
    bool system = true;
    int face = 0;
};

class DesignScreen : public ovu::Screen,
                     public IEditorHost,
                     public IFontsProvider,
                     public FontRecordSink,
                     public ovu::WindowHost,
                     public HandOverTarget,
                     public ovu::SceneChangeSource {
public:
    static constexpr const char* kProgramVersion = "1.2.287";
    static constexpr const char* kBuildNumber = "3719091d_2022-09-20";
    // The smallest main window whose layout holds: below it the tool strip runs into the object
    // row and the tabs, and the object row has no room for its fields.
    static constexpr int kMinimumWidth = 800, kMinimumHeight = 600;

    DesignScreen(CloudService* cloud, AppSettings* settings);
    ~DesignScreen() override;

    // ---- construction and initialisation ----
    void createWindow() override;
    virtual ovu::NamedWidgets init(ovu::ModuleCache& cache, const std::string& documentPath,
                                   const std::string* importHint);
    void addToMainScreen(const std::shared_ptr<ovu::Widget>& w);
    printing::PrinterManager& printerManager() { return *printers_; }
    // The print panel's and the printing windows' view of this screen.
    printing::PrintPanelHost* printPanelHost() { return previewHost_.get(); }
    // Binds the multi-print panel and the printer list (after init); false without the panel.
    bool setupPrintPanels();
    // The printing windows' openers.
    void showAdvancedPrintSettings();
    void showManualPrinterControls(const std::string& printerName, ovu::Screen* parent);
    void showCalibrationSlideShow(const std::string& printerName);
    void showChangeFilamentSlideShow(const std::string& printerName);
    // The preferences window on its printers tab.
    void showPrinterPreferences();
    // Names registered with the widget factories by init, in order.
    const std::vector<std::string>& registeredClasses() const { return registered_; }

    // ---- calls whose own code comes later (the start-up and document Parts) ----
    void showDesignView();
    // Back to the design view when the print preview shows, as its Design button does: a document
    // that becomes a tab is seen at once (the preview shows the beds of the tab it was made for).
    void leavePrintPreview();
    void showPrintPreview();
    // ---- start-up sequence and consent (design_screen_startup.cpp) ----
    // One step per call: consent, agreement, update check, then the main window.
    void runStartupSequence();
    void showUsageStatisticsPrompt();
    void onUsageStatisticsAnswer(ovu::Event* e);
    void openImprovementProgramPage();
    void showEulaDialog(bool acceptMode);
    // Opens the developer window when the marker's first line is the configured access code.
    void openDeveloperWindowIfAuthorised();
    // The agreement step; true when it showed the agreement window.
    bool checkAgreementMarker();
    void showStartupSlideShow(bool firstRunOnly);
    // True when the first 64 characters hash to the configured developer code digest.
    static bool isDeveloperCode(const std::string& firstLine);
    // Starts the usage-statistics upload (Logger's unless a test sets its own).
    std::function<void()> startUsageUpload;
    std::shared_ptr<KVQDialog> consentDialog;
    std::shared_ptr<EULADialog> eulaDialog;
    void openStorePage();
    // "FILD" on the main window.
    void onFilesDropped(const std::vector<std::string>& files, int x, int y);
    std::function<void(const std::vector<std::string>& files, int x, int y)> filesDropped;

    // ---- menus (code 0 and the enabling code 3) ----
    void onFileMenu(ovu::PopupMenuItem& item);
    void onEditMenu(ovu::PopupMenuItem& item);
    void onHelpMenu(ovu::PopupMenuItem& item);
    void onRecentFile(ovu::PopupMenuItem& item);
    void onAlignMenu(ovu::PopupMenuItem& item);
    void onFlipMenu(ovu::PopupMenuItem& item);
    void onZoomMenu(ovu::PopupMenuItem& item);
    void onObjectMenu(ovu::PopupMenuItem& item);
    void onMirrorMenu(ovu::PopupMenuItem& item);
    void onViewMenu(ovu::PopupMenuItem& item);
    void onViewingAngleMenu(ovu::PopupMenuItem& item);
    void enableFileItems();
    void enableEditItems();
    void enableObjectItems();
    void enableViewItems();
    // The close request and File > Quit: true when the program is quitting.
    bool quitProgram();
    void syncViewControls() override;
    static const char* presetItemName(uint16_t preset);
    static uint16_t presetFromItemName(const std::string& name);

    // ---- switches the preferences call ----
    void setLanguage(const std::string& code);
    void reloadTheme();
    void setUnits(const std::string& units);
    bool applyUsageStatisticsChoice(ovu::MultiStateButton& button);
    void closeTopOverlay(ovu::Event* e);
    void clearPrinterByName(const std::string& key);
    // The automatic update check when it is due, else the start-up sequence.
    void updateCheckStep(int64_t nowSeconds);

    // ---- font provider ----
    std::string findFontFile(const std::string& family, const std::string& fontFile) override;
    std::string fontFilePath(const FontRecord& record) const;
    const std::string& installedFamilyName(const std::string& family);
    void addFontRecord(const std::string& family, const std::string& file) override;
    void clearFontRecords() override { fontRecords.clear(); }
    void refreshFontDropDown() override;
    // A downloaded font's record: its cloud entry, the fonts the font manager lists for it (a
    // pack) and its "font_name".
    const FontRecord& fontRecordForCloudEntry(const CloudEntry& entry, const std::vector<std::pair<std::string,
                                              std::string>>& packFonts);
    // The same with the font manager's fonts of a pack.
    const FontRecord& fontRecordForCloudEntry(const CloudEntry& entry);
    // The cloud font code's library: from now on quitting installs its pending fonts.
    void useCloudLibraryFonts(CloudLibrary& library);
    // A font download group for the library useCloudLibraryFonts named (null before it).
    std::shared_ptr<DownloadFontsCloudTaskGroup> makeCloudFontDownloads();
    // The cloud panels in the library side panel (once; init does it), then the application's
    // cloud listener when given.
    void attachCloud(KVQCloudMan* listener);
    // The library's save dialog for the current document; nothing while signed out.
    void showCloudSaveDialog(bool selectionOnly);
    FontManager* fontManager() { return fontManager_.get(); }
    FontInstaller* fontInstaller() { return fontInstaller_.get(); }
    // Score search (family 1, file 2) over a list; stopAtOtherFamily ends at the first other family.
    static const FontRecord* bestFontRecord(const std::vector<FontRecord>& list, const std::string& family,
                                            const std::string& file, bool stopAtOtherFamily);
    static const FontRecord* bestFontRecord(const FontRecord* array, size_t count, const std::string& family,
                                            const std::string& file, bool stopAtOtherFamily);
    std::vector<FontRecord> fontRecords;
    FontRecord fontQuery;

    // ---- IEditorHost ----
    void notifySceneChanged(SceneEditor& editor) override;
    void selectionChanged(SceneEditor& editor) override;
    void setAlignButtonEnabled(bool enabled) override;
    SceneEditor* resetToSelectTool() override;
    bool showToolInfo(const std::string& toolName) override;
    void hideToolInfo() override;
    bool toolInfoEnabled() const override;
    float printPanelBedClearance() const override { return getPrintPanelBedClearance(canvas); }
    float getPrintPanelBedClearance(const void* owner) const;
    const UiShapeSet* editHandleShapes() const override;
    ICanvasMenu* contextMenu() override;
    std::vector<std::string> tabLabels() const override;
    void selectTabRow(const std::string& rowName, int flag) override;
    std::string windowTitle() const override { return title(); }
    bool saveSceneInTab(SceneEditor& editor) override;
    void showObjectView() override;
    void showTextEditDialog(const std::string& text) override;
    float brushStrengthField() const override { return brushStrength_; }
    void setBrushSizeField(float v) override { brushSize_ = v; }
    void setBrushStrengthField(float v) override { brushStrength_ = v; }
    PickOverlay* orientationCube() override;
    ovu::Widget* keyScreen() override { return this; }
    void requestLayout() override;
    PLXRcanvas* canvasWidget() override { return canvas; }
    IFontsProvider* fontsProvider() override { return this; }
    void consumePlaceholderFont(std::string& family, const std::string& fontFile) override;
    std::string getCloudAccountName() const override;
    void showNoBooleanError(const std::string& refusedModel = std::string()) override;
    void showBooleanProgress(bool shown) override;
    void showBuildProgress(bool shown) override;
    void drawBusyFrame() override;
    bool takeBusyInput() override;
    void showPrintTooBigError();
    const StringTripleRecord& defaultFontRecord() const override { return defaultFont_; }
    std::string localDataFolder() const override { return localDataFolder_; }

    // ---- WindowHost ----
    std::shared_ptr<ovu::Widget> templateNamed(const std::string& name) override;
    ovu::Container* leftMainScreen() override { return leftMainScreen_.get(); }
    // Above the toolpath preview's playback bar in the print view, the 3D view's foot otherwise.
    float toastAreaBottom() override;
    std::shared_ptr<ovu::Screen> ownerScreen() override;
    std::shared_ptr<ovu::Widget> sharedWidget(const ovu::Widget* w) override;

    // ---- HandOverTarget and the scene-changed callback ----
    // One file in a new tab: remember enters it in the recent files; a kind text names the
    // document and its kind (or a 2D conversion). True when a tab was opened.
    bool openDocument(const std::string& path, bool remember, const std::string* kindText) override;
    // False while an import wizard is open: a drawing or picture would take its place.
    bool takesDocuments() const override;
    void refuseDocument(const std::string& path, HandOverRefusal why, int error) override;
    void restoreOrRaise() override;
    void setNeedsLayout() override { ovu::Screen::setNeedsLayout(); }
    void setSceneChangedCallback(Callback cb, void* userData) override {
        sceneChanged_ = cb;
        sceneChangedData_ = userData;
    }
    void notifySceneChanged();
    // The action recorder's counts of a scene editor's top-level models that are not deleted.
    static void countSceneModels(void* sceneEditor, uint32_t& meshes, uint32_t& groups, uint32_t& texts);

    // The commands on the current document (the canvas's editor unless a test sets its own).
    DocumentCommands& document() { return *commands_; }
    void setDocumentCommands(std::unique_ptr<DocumentCommands> c);
    // Installs pending downloaded fonts at quit (the cloud font code sets it).
    std::function<void()> installPendingFonts;
    // Tests: when set, the command-line document goes here instead of openWithKind.
    std::function<bool(const std::string& path, int kind, uint32_t flags)> openWithKindHook;
    // Imports a Plenara or SVG document (the import code sets it): path, conversion, kind.
    std::function<bool(const std::string& path, int conversion, int kind)> importPlenara;

    // ---- documents: opening and importing (design_screen_documents.cpp) ----
    // Import flag bits.
    static constexpr uint32_t kImportDirect = 1, kImportUndoStep = 2, kImportGroup = 4, kImportNoWizard = 8;
    // Reads the files into the editor by kind (0: from each name). 0 nothing added, 1 models
    // added or a design read whole (an empty one too), 255 a file went to an import wizard (the
    // rest of the list is not read).
    int importFiles(SceneEditor& editor, const std::vector<std::string>& paths, DocumentKind kind, uint32_t flags);
    // One file into an editor, the kind taken from kindSource; true for results 1 and 255.
    bool openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kindSource,
                            uint32_t flags);
    // The same into a new editor: a tab on result 1, destroyed on 0, left to the wizard on 255.
    bool openFilesIntoScene(std::unique_ptr<SceneEditor> editor, const std::string& file,
                            const std::string& kindSource, uint32_t flags);
    bool openWithKind(const std::string& path, const std::string& kindSource, uint32_t flags);
    void openFileDialog(bool merge);
    bool openFilesInNewScene(const std::vector<std::string>& paths);
    void newDocumentTab();
    // The canvas takes the editor as its current tab (null: a new one).
    void addSceneTab(std::unique_ptr<SceneEditor> editor);
    void addTabForPath(const path& p);
    void finishSceneImport(SceneEditor& editor);
    // An editor wired like the canvas's own (-2: a tab to be, -1: a temporary one).
    std::unique_ptr<SceneEditor> makeSceneEditor(int16_t tabId);
    // The label and tooltip of the current document tab.
    void setCurrentTabLabel(const std::string& label, const std::string& fullName);
    // The name of the tab bar's selected row (the tab number in decimal), and selecting a row by
    // name without moving the canvas.
    std::string selectedTabName() const;
    void selectTabNamed(const std::string& name);
    // ---- recent files and recovered documents ----
    void addRecentFile(const std::string& file);
    void removeRecentFile(const std::string& file);
    void onOpenRecentMenu(ovu::PopupMenuItem& item);
    // The key of a recent file: absolute, "/" separators, case kept.
    static std::string recentFileKey(const std::string& file);
    void offerRecoveredDocuments();
    void disableOpenRecovered();
    // ---- saving and exporting ----
    bool saveDocument();
    bool saveAsDialog(bool selectionOnly);
    // captionKey names the command in the box that reports a failure.
    bool saveKvqDocument(const std::string& file, bool selectionOnly, const char* captionKey);
    bool exportGcodeFile(const std::string& source);
    void saveToCloudLibrary(bool selectionOnly);
    // Saves a new version in place of the library entry the editor is linked to, or says why not.
    bool saveLinkedCloudDocument(SceneEditor& editor);
    bool uploadToCloudLibrary(const std::shared_ptr<CloudEntry>& folder, const std::string& name, bool replaceLinked,
                              bool selectionOnly);
    bool addToCloudLibrary(SceneEditor* editor, DocumentKind kind, const std::vector<uint8_t>& bytes,
                           const std::string& filePath, const std::shared_ptr<CloudEntry>& folder,
                           const std::string& sourcePath, const std::string& name, bool replaceLinked,
                           bool selectionOnly);
    // A 300 x 300 PNG of an image, letterboxed on opaque white; false when it cannot be read.
    static bool imageThumbnail(const std::string& imagePath, std::vector<uint8_t>& png);
    // ---- dropped files and snap kits ----
    bool uploadDroppedFile(const std::shared_ptr<CloudEntry>& folder, const std::string& file);
    bool convertForSnapKit(const std::string& source, const std::string& target);
    bool renderSnapKitThumbnail(const std::string& source, const std::string& target);
    // The folder dropped files go to: the library page's open folder while signed in, else null.
    std::shared_ptr<CloudEntry> libraryDropFolder();

    // ---- members the other windows and tests read ----
    ovu::NamedWidgets namedWidgets;
    std::map<std::string, std::shared_ptr<ovu::PopupMenu>> menus;
    CloudService* cloudService = nullptr;
    AppSettings* settings = nullptr;
    ovu::PopupMenu *mainMenu = nullptr, *fileMenu = nullptr, *openRecentMenu = nullptr, *editMenu = nullptr,
                   *viewMenu = nullptr, *viewingAngleMenu = nullptr, *zoomMenu = nullptr, *objectMenu = nullptr,
                   *helpMenu = nullptr, *flipMenu = nullptr, *mirrorMenu = nullptr, *alignMenu = nullptr;
    std::shared_ptr<ovu::PopupMenuItem> emptyListItem;
    std::shared_ptr<ovu::Container> mainScreen;
    std::shared_ptr<ovu::Container> leftMainScreen_;
    LibraryExplorer* libraryExplorer = nullptr;
    std::shared_ptr<printing::AdvancedPrintSettings> advancedPrintSettings;
    std::shared_ptr<DeveloperWindow> developerWindow;
    std::shared_ptr<RecoveredDocumentsWindow> recoveredDocumentsWindow;
    TopToolbar* topToolbar = nullptr;
    LeftToolbar* leftToolbar = nullptr;
    DynamicToolbar* dynamicToolbar = nullptr;
    ovu::Widget* objectTabBarContainer = nullptr;
    ObjectTabBar* objectTabBar = nullptr;
    std::shared_ptr<PlenaraFileImportWizard> plenaraImportWizard;
    std::shared_ptr<LithophaneImportWizard> lithophaneImportWizard;
    PLXRcanvas* canvas = nullptr;
    OrientationCube* orientationCube_ = nullptr;
    ovu::Widget* gcodePreviewWidget = nullptr;
    ovu::Widget* printBedLayoutPages = nullptr;
    std::shared_ptr<ovu::Widget> printPreviewEditModelButton, cloudSaveDialog, textEditDialog;
    std::shared_ptr<UpdateDialog> updateDialog;
    std::shared_ptr<PreferencesDialog> preferencesDialog;
    ovu::Widget* panelsToolbar = nullptr;
    std::shared_ptr<ovu::Widget> noModelsInSceneDialog, noModelsInSceneOkButton;
    std::shared_ptr<ovu::Widget> booleanErrorDialog, booleanErrorOkButton, printTooBigDialog, printTooBigOkButton;
    ovu::TextLabel *booleanErrorCaption = nullptr, *printTooBigCaption = nullptr, *booleanErrorMessage = nullptr;
    std::shared_ptr<AboutDialog> aboutDialog;
    std::shared_ptr<ovu::Widget> kvqDialogCnt, pipOptOutDialog;
    ovu::Widget* pipOptOutCheckBox = nullptr;
    std::shared_ptr<ovu::Widget> startupSlideShow;
    std::shared_ptr<printing::CalibrationSlideShow> calibrationSlideShow;
    std::shared_ptr<printing::ChangeFilamentSlideShow> changeFilamentSlideShow;
    std::shared_ptr<printing::ManualPrinterControls> manualPrinterControls;
    std::shared_ptr<printing::AddCustomPrinter> addCustomPrinter;
    ovu::Widget *expandLibraryExplorerButton = nullptr, *snapKitInfo = nullptr, *snapKitInfoClose = nullptr;
    std::shared_ptr<ovu::Widget> loadingModelDialog, slicingBarDialog, mouseControlsHelpMenu, mouseControlsHelpButton;
    ovu::Widget* printBedLayoutPanel = nullptr;
    std::unique_ptr<NotificationManager> notificationManager;
    std::unique_ptr<DesignCloudHost> cloudHost;
    bool inStartupSequence = true;
    int startupStep = 0;
    bool developerMode = false;

private:
    std::string markerPath(const char* name) const;
    // The print preview's parts: a fresh bed layout panel, the bed picture folder, one bed's job
    // (true when the bed is printable) and the widgets of either view.
    void addBedLayoutPanel();
    void makeBedPictureFolder();
    bool makeBedJob(SceneEditor& editor, int bed);
    void applyViewVisibility(bool preview);
    // Sets a widget of the view table; one the layout overlaps stays overlapping when shown.
    void showInView(ovu::Widget* w, int32_t visibility);
    // The visibility each widget of the view table had in the layout (before the views changed it).
    std::map<const ovu::Widget*, int32_t> authoredVisibility_;
    // A layout widget by id; a missing one is logged once and gives null.
    std::shared_ptr<ovu::Widget> widget(const std::string& id);
    template <class T>
    T* typed(const std::string& id) {
        return dynamic_cast<T*>(widget(id).get());
    }
    ovu::PopupMenu* submenu(ovu::PopupMenu* parent, const std::string& name);
    void registerWidgetClasses();
    void makeFolders();
    void findMenus();
    void placeLayoutWidgets();
    void findDialogs();
    void attachAll();
    void openCommandLineDocument(const std::string& documentPath, const std::string* importHint);
    void bindDialogs();
    void fillRecentFiles();
    void setChecked(ovu::PopupMenu* menu, const std::string& item, bool on);
    void retranslateWindows();
    // The windows this one opens, kept between openings, and any other window open now.
    std::vector<ovu::Screen*> ownedWindows() const;
    void makeFontManager();
    // The window background and the drawn menus' colours from the theme's values.
    void applyThemeColours(const std::map<std::string, std::string>& themeValues);

    std::unique_ptr<printing::PrinterManager> printers_;
    std::unique_ptr<printing::PrintPanelHost> previewHost_;
    std::unique_ptr<FontCloudFolders> fontFolders_;
    std::unique_ptr<FontManager> fontManager_;
    std::unique_ptr<FontCloudAccess> fontAccess_;
    std::unique_ptr<FontInstaller> fontInstaller_;
    std::string localDataFolder_;
    std::vector<std::string> registered_;
    std::unique_ptr<DocumentCommands> commands_;
    std::unique_ptr<PopupCanvasMenu> canvasMenu_;
    std::shared_ptr<ovu::Container> fullScreen_;
    std::vector<std::string> loggedMissing_;
    StringTripleRecord defaultFont_;
    float brushSize_ = 10.f, brushStrength_ = 30.f;
    Callback sceneChanged_ = nullptr;
    void* sceneChangedData_ = nullptr;
    std::string opened_;
    bool editTextMenuSet_ = false;
    // A new editor whose file went to an import wizard (result 255) passes to that wizard.
    void handToWizard(std::unique_ptr<SceneEditor> editor);
    bool askYesNo(const std::string& text, const char* title = nullptr);
    void warn(const std::string& text, const char* title = nullptr);
    // A FIFO, a device or a socket named to be opened, imported or merged is refused by name (it is
    // never opened: that could wait for ever). True when file is one.
    bool refuseSpecialFile(const std::string& file);
    // True (and said, naming it and the system's reason) when the file cannot be opened for
    // reading: none there, a link loop, not allowed, a name too long, a folder.
    bool refuseUnreadableFile(const std::string& file);
    // True (and said, naming it) when the file is empty: it holds no document of any kind.
    bool refuseEmptyFile(const std::string& file);
    // True when the design was read whole (models or none), false when its reason was shown.
    bool importNativeDocument(SceneEditor& editor, const std::string& file, uint32_t flags);
};

// Opens a configured web address with the desktop's handler; an empty address is logged once per
// setting and opens nothing.
void openConfiguredAddress(const char* setting, const std::string& address);
// What opens the addresses: openWithShell unless a test sets its own.
extern int (*webPageOpener)(const std::string& address);

// The splash screen of the common layout module ("splashScreen").
std::shared_ptr<ovu::Screen> loadSplashScreen(ovu::ModuleCache& cache);
