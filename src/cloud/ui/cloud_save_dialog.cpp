/*
 * Runs the dialog that saves the current design into a cloud folder. attach finds the named
 * widgets and wires their events, show copies the library panel's library into the folder browser
 * and fills the name field, and onOk checks the name and hands it with the chosen folder to the
 * main window's upload. attach must succeed first: it sets owner last, and onOk does nothing
 * without an owner.
 */
#include "cloud/ui/cloud_save_dialog.h"

#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_ui_text.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"

namespace {

void hOk(ovu::Event* e) {
    static_cast<CloudSaveDialog*>(e->userData)->onOk();
    e->status = ovu::kConsumed;
}
void hChosen(ovu::Event* e) { static_cast<CloudSaveDialog*>(e->userData)->onItemChosen(); }

}  // namespace

// The widget pointers are copied as they are, so they name the source's widgets until attach looks
// them up again.
std::shared_ptr<ovu::Widget> CloudSaveDialog::clone() const {
    auto c = std::make_shared<CloudSaveDialog>(*this);
    cloneChildrenInto(*c);
    return c;
}

bool CloudSaveDialog::attach(CloudMainWindow* window) {
    if (window->mainScreen()) setParent(window->mainScreen());
    bindCaptionBar();
    messageLabel = dynamic_cast<ovu::TextLabel*>(window->namedWidget("message").get());
    folderBrowser = dynamic_cast<CloudLibraryPanel*>(window->namedWidget("cloudLibraryInDialog").get());
    libraryPanel = dynamic_cast<CloudLibraryPanel*>(window->namedWidget("cloudLibrary").get());
    fileNameField = dynamic_cast<ovu::TextField*>(window->namedWidget("filenameField").get());
    auto ok = window->namedWidget("cloudSaveDialogOkButton");
    auto cancel = window->namedWidget("cloudSaveDialogCancelButton");
    if (!folderBrowser || !libraryPanel || !fileNameField || !ok || !cancel) {
        logError("Cloud save dialog: the layout lacks one of its widgets");
        return false;
    }
    folderBrowser->attach(window, this, false);
    ok->handlers().add(ovu::code::Activate, &hOk, this);
    closeOnEvent(cancel.get());
    folderBrowser->handlers().add(ovu::code::Activate, &hChosen, this);
    owner = window;
    return true;
}

void CloudSaveDialog::show(const std::string& fileName, bool selOnly) {
    if (libraryPanel && libraryPanel->library && folderBrowser && fileNameField) {
        selectionOnly = selOnly;
        // The user may have signed in to another account since the last show, so the browser takes
        // over the panel's library when the two differ.
        if (folderBrowser->library != libraryPanel->library) folderBrowser->setLibrary(libraryPanel->library);
        folderBrowser->onLibraryChanged(true);
        fileNameField->setText(fileName.c_str());
    }
    setNeedsLayout();
}

void CloudSaveDialog::onItemChosen() {
    if (folderBrowser && folderBrowser->currentEntry && fileNameField)
        fileNameField->setText(folderBrowser->currentEntry->displayName.c_str());
}

bool CloudSaveDialog::onOk() {
    if (!fileNameField || !folderBrowser || !owner) return false;
    std::string name = fileNameField->getText();
    // Trimmed before the test, so a name of spaces alone counts as empty.
    trimSpaces(name);
    if (name.empty()) {
        if (auto* ui = ovu::UIManager::instance()) ui->showMessageBox(0x20, cloudTr("invalidFilename"), cloudTr("saveAs").c_str());
        return false;
    }
    // The suffix is appended, not swapped: "chair" becomes "chair.kvq". It goes on before
    // confirmSaveName, which must judge the final name.
    if (documentKindFromFileName(name) != kDocKvq) name += ".kvq";
    if (!folderBrowser->confirmSaveName(name, "vSaveAsDialogTitle")) return false;
    const auto folder = folderBrowser->currentFolder;
    // The panel is redrawn only if it shows the folder saved into; folders are compared by id.
    if (owner->uploadToCloudLibrary(folder, name, false, selectionOnly) && libraryPanel && libraryPanel->currentFolder &&
        folder && libraryPanel->currentFolder->id == folder->id)
        libraryPanel->refreshView(true, false, false);
    closeWindow();
    return true;
}
