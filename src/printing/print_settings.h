#pragma once
// The advanced print settings window: four pages of slicer setting fields bound to one slicing
// profile, over a profile bar that chooses, saves, duplicates, renames and deletes profiles and
// keeps the current print panel's profile drop-down in step. The window owns the program's
// profiles manager.
#include <memory>
#include <string>
#include <vector>

#include "ovu/widgets/windows.h"
#include "printing/print_profiles.h"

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

class GCodePreviewHost;
class PrintPanel;

class AdvancedPrintSettings : public OWindow {
public:
    // The three built-in profiles that cannot be saved over, renamed or deleted.
    static const char* const kFixedProfiles[3];
    static constexpr const char* kDefaultProfile = "Standard (PLA)";

    // Profiles from the program's resource folder and the local data root.
    AdvancedPrintSettings();
    AdvancedPrintSettings(const std::string& resourceDir, const std::string& dataRoot);
    ~AdvancedPrintSettings() override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void retranslate() override;
    void createWindow() override;

    void attach(GCodePreviewHost* host);
    void loadFieldsFromProfile();
    // Writes the shown fields into the named profile; false, the profile unchanged and the reason
    // shown, when a value lies outside what the slicer accepts.
    bool storeFieldsToProfile(const std::string& name);
    void showAdhesionPage(const std::string& name);

    // ---- profile bar ----
    void fillProfileDropDown(ovu::DropDown* dropDown, std::shared_ptr<ovu::Widget>& header);
    void addProfileItem(const std::string& name, const std::string& label);
    // Writes a document's stored profile as "<name>.ini" into the local folder's
    // "slicer ini files/custom/"; true only when the whole file was written.
    bool saveCustomIniProfile(const std::string& name, const std::string& text);
    void refreshFromSelection(bool informPanel);
    void confirmProfileName();
    void deleteProfileAndItems(const std::string& name);
    void openNameDialog(int mode);
    void saveProfile();
    void askToDeleteProfile();
    void confirmDelete();
    void closeOverlay();
    // True for a row that stands for a profile of the manager.
    bool hasProfile(const std::string& name);
    static bool isFixedProfile(const std::string& name);
    // The name rule of the name dialog.
    static bool isValidNewProfileName(const std::string& name);
    // A document's profile name as one safe file name component ("" when none can be made).
    static std::string iniFileName(const std::string& name);

    // Handler bodies of the pages.
    void onTabChosen();
    void onSupportChosen();
    void onAdhesionChosen();

    std::unique_ptr<PrintProfilesManager> profilesManager;
    GCodePreviewHost* designScreen = nullptr;
    ovu::PagesContainer* tabsContainer = nullptr;
    ovu::SelectionList* tabs = nullptr;
    ovu::Widget* skirtPage = nullptr;
    ovu::Widget* brimPage = nullptr;
    ovu::Widget* raftPage = nullptr;
    ovu::SelectionList* supportSelector = nullptr;
    ovu::SelectionList* adhesionSelector = nullptr;
    ovu::SelectionList* infillStyleList = nullptr;
    ovu::SelectionList* activeHeadList = nullptr;
    ovu::SelectionList* filamentDim = nullptr;
    ovu::MultiStateButton* coolingCheckBox = nullptr;
    ovu::MultiStateButton* enableFan = nullptr;
    // Number fields by their element id.
    std::vector<std::pair<std::string, ovu::NumberField*>> numberFields;

    // Profile bar.
    ovu::DropDown* profileDropDown = nullptr;
    std::string currentProfileName;
    std::shared_ptr<ovu::Widget> userProfilesHeader;
    int nameDialogMode = 0;
    std::shared_ptr<ovu::Widget> editProfileNameButton, deleteProfileButton, saveButton, duplicateProfileButton,
        resetToDefaultsButton, cancelButton;
    std::shared_ptr<ovu::Widget> nameDialog, invalidNameDialog, alreadyExistsDialog, deleteDialog;
    std::shared_ptr<ovu::Widget> nameDialogOk, nameDialogCancel, invalidNameOk, alreadyExistsOk, deleteYes, deleteNo;
    ovu::TextField* nameInput = nullptr;
    ovu::TextLabel* deleteCaption = nullptr;
    // Rows of document profiles (no profile behind them).
    std::vector<std::string> documentRows;

    ovu::NumberField* field(const std::string& id) const;

private:
    PrintPanel* panel() const;
    void bindPages(ovu::Container* content);
    void bindProfileBar(ovu::Container* content);
    void enableSupportFields(bool on);
    void writeFields(PrintProfile* profile);
    // The fields written into profile, then the whole profile held to the slicer's ranges.
    bool takeFieldsInto(PrintProfile& profile);
    void showOverlay(const std::shared_ptr<ovu::Widget>& dialog);
    // Shows a message dialog in place of the open one; closing it brings that one back.
    void replaceOverlay(const std::shared_ptr<ovu::Widget>& dialog);
    void requestLayout();
    void showCouldNotSave();
    std::string sizingAdhesion_;
};

}  // namespace printing
