#pragma once
// Edit > Preferences: the general settings (language, units, theme, grid, tool hints, large
// models, update interval, usage statistics) and the printers tab with its list and the
// custom-printer form. Grid size and snapping act at once; the other general settings act and
// are saved on Apply or OK; printer changes go straight to the printer manager.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovu/widgets/windows.h"

class AppSettings;
class DesignScreen;
namespace ovu {
class DropDown;
class MultiStateButton;
class NumberField;
class PagesContainer;
class SelectionList;
class TextField;
class TextLabel;
}  // namespace ovu
namespace printing {
struct PrinterRecord;
}

class PreferencesDialog : public OWindow {
public:
    static constexpr float kInch = 25.4f;
    static constexpr int kMeasuringPass = 8;

    explicit PreferencesDialog(AppSettings* settings);
    ~PreferencesDialog() override;

    bool resolveSize(int flags) override;
    void layout() override;
    void retranslate() override;
    void createWindow() override;

    void attach(DesignScreen* owner);
    // Shows the window on the printers tab (true) or the general tab.
    void openOnTab(bool printers);
    void setUnits(const std::string& units);
    void setGridSnap(bool on);
    void apply();
    void showTab(bool printers);
    void refreshPrinterList();

    // Handlers.
    void onSettingChanged();
    void onGridSizeChanged();
    void onGridSnapChanged();
    void onPrinterSelected();
    void removeSelectedPrinter();
    void editSelectedPrinter();
    void showAddPrinterPage();
    void fillFormFromChoice();
    // False when the form was refused (a warning says why) or nothing could store the printer.
    bool saveCustomPrinter();
    void fillForm(const printing::PrinterRecord& record);
    void showSettingsPage();
    void backToPrinterList();

    DesignScreen* screen = nullptr;
    std::shared_ptr<ovu::Widget> applyButton;
    AppSettings* settings = nullptr;
    ovu::DropDown* updateIntervalDropDown = nullptr;
    ovu::DropDown* languageDropDown = nullptr;
    ovu::DropDown* unitDropDown = nullptr;
    ovu::DropDown* themeDropDown = nullptr;
    ovu::SelectionList* largeModelActionList = nullptr;
    ovu::MultiStateButton* pipCheckButton = nullptr;
    ovu::Widget* settingsPage = nullptr;
    ovu::PagesContainer* advancedPreferences = nullptr;
    ovu::PagesContainer* tabsContainer = nullptr;
    ovu::NumberField* gridSizeField = nullptr;
    ovu::MultiStateButton* snapCheckButton = nullptr;
    ovu::MultiStateButton* toolInfoCheckButton = nullptr;
    ovu::SelectionList* printerList = nullptr;
    ovu::SelectionList* printerChoiceList = nullptr;
    ovu::Widget* generalPage = nullptr;
    ovu::Widget* printersPage = nullptr;
    std::shared_ptr<ovu::Widget> customPrinterForm;
    ovu::Widget* addPrinterPage = nullptr;
    ovu::Widget* settingsButtons = nullptr;
    // The names the printer list was last filled with (sorted keys).
    std::vector<std::string> printerListNames;
    std::shared_ptr<ovu::Widget> printerAddButton, printerRemoveButton, printerEditButton;
    std::string units;
    std::shared_ptr<ovu::Widget> choiceAddButton, choiceCancelButton;
    ovu::Widget* leftSide = nullptr;
    ovu::TextField* printerNameTextInput = nullptr;
    ovu::SelectionList* shapeSelect = nullptr;
    ovu::MultiStateButton *heatBed = nullptr, *centerOrigin = nullptr, *addWipe = nullptr;
    ovu::TextField *widthTextInput = nullptr, *heightTextInput = nullptr, *depthTextInput = nullptr;
    ovu::Widget *squareButton = nullptr, *circleButton = nullptr, *rightSide = nullptr;
    ovu::TextField *startGcodeTextInput = nullptr, *endGcodeTextInput = nullptr;
    std::shared_ptr<ovu::Widget> formAddButton, formCancelButton;
    ovu::SelectionList* tabs = nullptr;
    std::shared_ptr<ovu::Widget> printersTabRow;
    int32_t bedShapeChoice = 0;  // 1 round, 0 rectangular
};

// The language codes the preferences offer, in their order.
const std::vector<std::string>& preferenceLanguages();
