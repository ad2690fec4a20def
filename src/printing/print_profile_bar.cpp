// The profile bar of the advanced print settings window: the profile drop-down, save,
// duplicate, rename and delete with their dialogs, and the document profiles' ".ini" files.
#include <algorithm>
#include <cstring>

#include "ovu/events.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "platform/log.h"
#include "printing/gcode_preview.h"
#include "printing/print_files.h"
#include "printing/print_panel.h"
#include "printing/print_settings.h"
#include "printing/print_settings_find.h"
#include "printing/profile_document.h"

namespace printing {
namespace {

// Shared by isValidNewProfileName, which refuses a name holding one of these, and iniFileName,
// which replaces them. A change here alters both.
constexpr const char* kForbidden = "~#%&*{}\\;<>?/+|\".,'";

// Relies on each handler being registered with the window itself as its last argument, as
// bindProfileBar does. The pointer is raw, so the window must be alive whenever a handler fires.
AdvancedPrintSettings* owner(ovu::Event* e) { return static_cast<AdvancedPrintSettings*>(e->userData); }

void onBarProfileChosen(ovu::Event* e) { owner(e)->refreshFromSelection(true); }
void onSave(ovu::Event* e) { owner(e)->saveProfile(); }
void onDuplicate(ovu::Event* e) { owner(e)->openNameDialog(0); }
void onRename(ovu::Event* e) { owner(e)->openNameDialog(1); }
void onDelete(ovu::Event* e) { owner(e)->askToDeleteProfile(); }
void onNameOk(ovu::Event* e) {
    owner(e)->confirmProfileName();
    e->status = ovu::kConsumed;
}
// Pops whatever overlay is on top, so one handler serves Cancel, No and the OK of both message
// dialogs.
void onCloseOverlay(ovu::Event* e) {
    owner(e)->closeOverlay();
    e->status = ovu::kConsumed;
}
// Escape in the name field cancels the name dialog.
void onNameKey(ovu::Event* e) {
    if (static_cast<ovu::KeyboardEvent*>(e)->key != 27) return;
    owner(e)->closeOverlay();
    e->status = ovu::kConsumed;
}
void onDeleteYes(ovu::Event* e) {
    owner(e)->confirmDelete();
    e->status = ovu::kConsumed;
}

// An absent entry and an entry holding null are treated alike: logged once here, then null. The
// methods that use the widget test for null, so a layout lacking a dialog loses that function
// only.
std::shared_ptr<ovu::Widget> namedWidget(const ovu::NamedWidgets& map, const char* id) {
    auto it = map.find(id);
    if (it == map.end() || !it->second) {
        ovu::logMissingPart("advancedPrintSettings", id);
        return nullptr;
    }
    return it->second;
}

// Logs only when the root exists, because namedWidget has already reported a missing dialog. The
// path must not be empty, since its last element names the part in the log.
std::shared_ptr<ovu::Widget> partOf(const std::shared_ptr<ovu::Widget>& root, const std::vector<const char*>& path) {
    auto w = sharedOf(findPath(root.get(), path));
    if (!w && root) ovu::logMissingPart(root->id.empty() ? root->name : root->id, path.back());
    return w;
}

}  // namespace

bool AdvancedPrintSettings::isFixedProfile(const std::string& name) {
    return std::any_of(std::begin(kFixedProfiles), std::end(kFixedProfiles), [&](const char* f) { return name == f; });
}

// Judges names typed by the user. "PLA fast" passes; "_draft" fails on its first character and
// "PLA 0.2" on the period, which is in kForbidden. Control characters pass here and are refused
// later by the profiles manager.
bool AdvancedPrintSettings::isValidNewProfileName(const std::string& name) {
    if (name.empty() || name.front() == '_' || name.back() == '.') return false;
    return name.find_first_of(kForbidden) == std::string::npos;
}

// Turns a document's profile name into a file name without extension, replacing characters instead
// of refusing them: "PLA 0.2" becomes "PLA 0_2". An empty result means refused, which
// saveCustomIniProfile checks.
std::string AdvancedPrintSettings::iniFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return std::string();
    std::string out = name;
    // strchr also matches the terminating zero of kForbidden, so a zero byte inside the name
    // becomes '_' too.
    for (char& c : out)
        if (std::strchr(kForbidden, c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return out;
}

// Asked afresh on each use, since the current panel can be set or changed later. It can be null,
// so callers test it.
PrintPanel* AdvancedPrintSettings::panel() const { return PrintPanelsManager::instance()->currentPanel(); }

bool AdvancedPrintSettings::hasProfile(const std::string& name) {
    return !name.empty() && profilesManager->profileByName(name) != nullptr;
}

// Finds the bar's buttons under content and the dialogs among the design screen's named widgets,
// then attaches the handlers above. A widget that is not found leaves its member null, and its
// handler is not attached.
void AdvancedPrintSettings::bindProfileBar(ovu::Container* content) {
    static const ovu::NamedWidgets none;
    // Without a design screen the empty map stands in, so each dialog lookup below simply misses
    // and is logged.
    const ovu::NamedWidgets& named = designScreen ? designScreen->namedWidgets() : none;
    if (profileDropDown && profileDropDown->popupList)
        profileDropDown->popupList->handlers().add(ovu::code::Activate, onBarProfileChosen, this);
    editProfileNameButton = sharedOf(findPath(content, {"printSettingsProfile", "editProfileNameButton"}));
    deleteProfileButton = sharedOf(findPath(content, {"printSettingsProfile", "deleteProfileButton"}));
    saveButton = sharedOf(findPath(content, {"buttons", "saveButton"}));
    duplicateProfileButton = sharedOf(findPath(content, {"buttons", "duiplicateProfileButton"}));
    if (editProfileNameButton) editProfileNameButton->handlers().add(ovu::code::Activate, onRename, this);
    if (deleteProfileButton) deleteProfileButton->handlers().add(ovu::code::Activate, onDelete, this);
    if (saveButton) saveButton->handlers().add(ovu::code::Activate, onSave, this);
    if (duplicateProfileButton) duplicateProfileButton->handlers().add(ovu::code::Click, onDuplicate, this);

    nameDialog = namedWidget(named, "customPrintSettingsProfileNameCaptureDialog");
    invalidNameDialog = namedWidget(named, "pleaseEnterValidFileNameDialog");
    alreadyExistsDialog = namedWidget(named, "profileAlreadyExistsDialog");
    deleteDialog = namedWidget(named, "areYouSureYouWantToDeleteThisPrintProfileDialog");
    // Looked up without namedWidget because the type matters as well: an entry that is not a
    // TextField ends up null and is logged like a missing one.
    auto input = named.find("customPrintSettingsProfileNameCaptureDialogTextInput");
    nameInput = input == named.end() ? nullptr : dynamic_cast<ovu::TextField*>(input->second.get());
    if (nameInput) nameInput->handlers().add(ovu::code::KeyDown, onNameKey, this);
    else ovu::logMissingPart("advancedPrintSettings", "customPrintSettingsProfileNameCaptureDialogTextInput");
    nameDialogOk = partOf(nameDialog, {"body", "buttonsContainer", "OKButton"});
    nameDialogCancel = partOf(nameDialog, {"body", "buttonsContainer", "cancelButton"});
    invalidNameOk = partOf(invalidNameDialog, {"OKButton"});
    alreadyExistsOk = partOf(alreadyExistsDialog, {"OKButton"});
    deleteYes = partOf(deleteDialog, {"body", "buttons", "yesButton"});
    deleteNo = partOf(deleteDialog, {"body", "buttons", "noButton"});
    // A plain pointer into the dialog's own tree. It stays good only while deleteDialog holds that
    // tree and the label remains in it.
    deleteCaption = dynamic_cast<ovu::TextLabel*>(findDescendant(deleteDialog.get(), "caption"));
    if (nameDialogOk) nameDialogOk->handlers().add(ovu::code::Activate, onNameOk, this);
    // Return in the name field is the dialog's OK (its default button).
    if (auto* form = dynamic_cast<ovu::Container*>(nameDialog.get())) ovu::FormItem::buildForm(*form);
    for (const auto& w : {nameDialogCancel, invalidNameOk, alreadyExistsOk, deleteNo})
        if (w) w->handlers().add(ovu::code::Click, onCloseOverlay, this);
    if (deleteYes) deleteYes->handlers().add(ovu::code::Click, onDeleteYes, this);
}

// Rebuilds the list from the profiles manager in a fixed order: first header, built-in profiles,
// user header, custom profiles. The user header is handed back through header so that
// deleteProfileAndItems can collapse it later. With no drop-down or no list, header is left as it
// was.
void AdvancedPrintSettings::fillProfileDropDown(ovu::DropDown* dropDown, std::shared_ptr<ovu::Widget>& header) {
    if (!dropDown) return;
    dropDown->buildPopup();
    ovu::SelectionList* list = dropDown->popupList;
    if (!list) return;
    // The selection is dropped before the rows, so that the list does not keep a removed row as
    // its selected one.
    list->selectItem("", false);
    list->removeAllChildren();
    static const ovu::NamedWidgets none;
    const ovu::NamedWidgets& named = designScreen ? designScreen->namedWidgets() : none;
    auto headerTemplate = named.find("dropDownHeader");
    auto makeHeader = [&](const char* key) {
        std::shared_ptr<ovu::Widget> h;
        if (headerTemplate != named.end() && headerTemplate->second) h = headerTemplate->second->cloneFromTemplate();
        else h = std::make_shared<ovu::TextLabel>();
        h->name = key;
        h->id.clear();
        if (auto* label = dynamic_cast<ovu::TextLabel*>(h.get())) label->setTextKey(key);
        // A header is no choice: it takes no pointer events.
        h->enabled = false;
        list->addChild(h);
        return h;
    };
    makeHeader("printProfileDropDown_KorvanelleProfiles");
    const auto names = profilesManager->profileNames();
    // Two passes over the same names split them by the custom flag. The lookup needs no null test,
    // because the names come from the manager and nothing is deleted in between.
    for (const auto& n : names)
        if (!profilesManager->profileByName(n)->custom) list->addItem(n, n, true, 0);
    header = makeHeader("printProfileDropDown_UserDefinedProfiles");
    bool anyCustom = false;
    for (const auto& n : names)
        if (profilesManager->profileByName(n)->custom) {
            list->addItem(n, n, false, 0);
            anyCustom = true;
        }
    header->visibility = anyCustom ? ovu::Visible : ovu::Collapsed;
    // An earlier choice is not restored. A caller that wants the fields and buttons to follow has
    // to run refreshFromSelection.
    dropDown->selectItem(kDefaultProfile);
}

// Adds the row to this window's list and to the panel's, so both offer the same names. For a name
// the manager does not know, this window's row is disabled and the name is noted in documentRows.
void AdvancedPrintSettings::addProfileItem(const std::string& name, const std::string& label) {
    if (profileDropDown) {
        profileDropDown->addItem(name, label);
        // A row without a profile behind it (a document's stored profile) cannot be chosen.
        if (!hasProfile(name) && profileDropDown->popupList)
            if (auto row = profileDropDown->popupList->getChild(name)) row->setEnabled(false);
    }
    if (!hasProfile(name)) documentRows.push_back(name);
    if (PrintPanel* p = panel()) p->addProfileItem(name.c_str(), label.c_str());
}

// Writes a document's profile text below the data root in "slicer ini files/custom/". That is not
// the "customProfiles" folder where the profiles manager looks for ".ini" files to convert.
bool AdvancedPrintSettings::saveCustomIniProfile(const std::string& name, const std::string& text) {
    const std::string file = iniFileName(name);
    if (file.empty()) {
        logError("Document profile name refused: %s", name.c_str());
        return false;
    }
    const std::string root = designScreen ? designScreen->localFolder() : localDataRoot();
    // An empty root would turn the folder into an absolute path starting at "/slicer ini files".
    if (root.empty()) return false;
    const std::string folder = root + "/slicer ini files/custom/";
    if (!makeFolders(folder)) {
        logError("Cannot create %s", folder.c_str());
        return false;
    }
    std::string error;
    if (!writeFileAtomic(folder + file + ".ini", text, &error)) {
        logError("Document profile %s not written: %s", file.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Brings the window in line with the selected row: current name, fields, buttons and, if asked,
// the panel. Call it after the selection has changed, because the row is its only source. With no
// row the name is empty and all four buttons are disabled.
void AdvancedPrintSettings::refreshFromSelection(bool informPanel) {
    if (!profileDropDown) return;
    auto row = profileDropDown->getSelectedItem();
    currentProfileName = row ? row->name : std::string();
    loadFieldsFromProfile();
    const bool exists = hasProfile(currentProfileName);
    // A fixed profile can be duplicated but not saved, renamed or deleted. A built-in profile that
    // is not fixed keeps its save button, and saveProfile then asks for a new name.
    const bool editable = exists && !isFixedProfile(currentProfileName);
    for (const auto& b : {deleteProfileButton, editProfileNameButton, saveButton})
        if (b) b->setEnabled(editable);
    if (duplicateProfileButton) duplicateProfileButton->setEnabled(exists);
    if (informPanel)
        if (PrintPanel* p = panel()) p->selectProfile(currentProfileName.c_str(), true);
    requestLayout();
}

void AdvancedPrintSettings::showOverlay(const std::shared_ptr<ovu::Widget>& dialog) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (ui && dialog) ui->screenStack().pushOverlay(dialog, true);
}

// Does the same push as showOverlay; nothing is popped here first.
void AdvancedPrintSettings::replaceOverlay(const std::shared_ptr<ovu::Widget>& dialog) { showOverlay(dialog); }

// Does not check what it pops, so call it only while one of these dialogs is on top.
void AdvancedPrintSettings::closeOverlay() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pop();
}

// The mode tells confirmProfileName why a name is wanted: 0 duplicates, 1 renames, 2 saves a
// built-in profile under a new name. Only 1 is treated differently there.
void AdvancedPrintSettings::openNameDialog(int mode) {
    nameDialogMode = mode;
    showOverlay(nameDialog);
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (ui && nameInput) ui->setFocus(sharedOf(nameInput));
}

void AdvancedPrintSettings::showCouldNotSave() {
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        ui->showMessageBox(0x10, ui->translations().translate("CouldNotSave"));
}

// Duplicate and rename share one path: check the name, copy the source, take the fields, save, add
// the rows. A rename then deletes the source, but only a custom one; renaming a built-in profile
// therefore leaves it beside its copy.
void AdvancedPrintSettings::confirmProfileName() {
    const std::string name = nameInput ? nameInput->getText() : std::string();
    // Cleared before any check, so the field is empty again whichever way this method ends.
    if (nameInput) nameInput->setText("");
    if (!isValidNewProfileName(name)) {
        replaceOverlay(invalidNameDialog);
        return;
    }
    auto row = profileDropDown ? profileDropDown->getSelectedItem() : nullptr;
    const std::string source = row ? row->name : std::string();
    PrintProfile* from = profilesManager->profileByName(source);
    // Must precede the test for an existing name, or a rename onto the same name would be reported
    // as a duplicate.
    if (!from || (nameDialogMode == 1 && name == source)) {
        // Nothing to copy, or a rename onto the same name: nothing changes.
        closeOverlay();
        return;
    }
    if (profilesManager->profileByName(name)) {
        replaceOverlay(alreadyExistsDialog);
        return;
    }
    const bool sourceCustom = from->custom;
    // The copy takes the shown fields before its one write: a reader of the new file never sees
    // the source's values in it. Fields the slicer would refuse make no profile at all.
    PrintProfile copy(*from);
    // Closed before the fields are checked, so the returns below leave the user in the settings
    // window.
    closeOverlay();
    if (!takeFieldsInto(copy)) return;
    // The source's text only serves to create a valid entry. Swapping documents exchanges their
    // allocators along with the values, so the new tree's memory does not die with copy.
    profilesManager->addUnsavedCustomProfile(name, from->toJsonText());
    // The checked tree itself, not its text read back: the reader may round the last digit.
    if (PrintProfile* added = profilesManager->profileByName(name)) added->document->doc.Swap(copy.document->doc);
    // Also fails when the add above was refused, since there is then no entry to save.
    if (!profilesManager->saveCustomProfile(name)) {
        // A profile that is not on disk would be gone after a restart: it is not offered at all.
        profilesManager->deleteProfile(name);
        showCouldNotSave();
        refreshFromSelection(true);
        return;
    }
    // The rows must exist, here and in the panel, before refreshFromSelection reads the selected
    // row and selects that name in the panel.
    if (profileDropDown) {
        profileDropDown->addItem(name, name);
        profileDropDown->selectItem(name);
    }
    if (PrintPanel* p = panel()) p->addProfileItem(name.c_str(), name.c_str());
    // The old profile goes only when the new one is safely on disk.
    if (nameDialogMode == 1 && sourceCustom) deleteProfileAndItems(source);
    refreshFromSelection(true);
}

// Built-in profiles are not overwritten: the name dialog takes over and confirmProfileName makes a
// custom copy. If the fields are refused, nothing is written. After a failed write the new values
// still hold in memory.
void AdvancedPrintSettings::saveProfile() {
    PrintProfile* profile = profilesManager->profileByName(currentProfileName);
    if (!profile) return;
    if (!profile->custom) {
        openNameDialog(2);
        return;
    }
    if (!storeFieldsToProfile(currentProfileName)) return;
    if (!profilesManager->saveCustomProfile(currentProfileName)) showCouldNotSave();
    refreshFromSelection(true);
}

void AdvancedPrintSettings::askToDeleteProfile() {
    if (!hasProfile(currentProfileName) || isFixedProfile(currentProfileName)) return;
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (deleteCaption && ui)
        deleteCaption->setText(ui->translations().format1("deleteQuotedElement", currentProfileName).c_str());
    showOverlay(deleteDialog);
}

// Repeats the tests of askToDeleteProfile, because the answer arrives as a separate event. The
// default is selected before the refresh, so currentProfileName moves off the deleted name.
void AdvancedPrintSettings::confirmDelete() {
    if (hasProfile(currentProfileName) && !isFixedProfile(currentProfileName)) deleteProfileAndItems(currentProfileName);
    if (profileDropDown) profileDropDown->selectItem(kDefaultProfile);
    refreshFromSelection(true);
    closeOverlay();
}

// confirmDelete passes currentProfileName itself by reference, so refreshFromSelection must not
// run in here while name is still needed: it would change name midway.
void AdvancedPrintSettings::deleteProfileAndItems(const std::string& name) {
    profilesManager->deleteProfile(name);
    if (PrintPanel* p = panel()) p->removeProfileItem(name.c_str());
    ovu::SelectionList* list = profileDropDown ? profileDropDown->popupList : nullptr;
    if (!list) return;
    if (auto row = list->getChild(name)) {
        if (list->selectedRow == row) list->selectItem("", false);
        list->removeChild(row.get());
    }
    // Works because fillProfileDropDown puts the user header after the built-in rows: no row
    // behind it means no user row is left.
    if (userProfilesHeader && !list->nextChild(userProfilesHeader.get())) userProfilesHeader->visibility = ovu::Collapsed;
}

}  // namespace printing
