#include "screens/recovered_documents_window.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/core/file_system.h"
#include "app/core/one_line_text.h"
#include "app/core/temporary_files.h"
#include "ovu/events.h"
#include "ovu/layout_types.h"
#include "ovu/menu.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"
#include "printing/printer_window_parts.h"
#include "screens/design_screen.h"
#include "screens/translated_text.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

constexpr const char* kRecoveredWindow = "recoveredDocuments";

// The main window takes the keyboard back from the closing window.
void giveKeysBack(DesignScreen* screen) {
    if (screen && screen->hasNativeWindow()) screen->activateWindow();
}

RecoveredDocumentsWindow* recoveredOf(ovu::Event* e) { return static_cast<RecoveredDocumentsWindow*>(e->userData); }

std::string translate(const std::string& key) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? ui->translations().translate(key) : key;
}

ovu::TextLabel* rowLabelNamed(ovu::Widget* row, const char* name) {
    auto* c = dynamic_cast<ovu::Container*>(row);
    auto* info = c ? dynamic_cast<ovu::Container*>(c->getChild("fileInformation").get()) : nullptr;
    return info ? info->findChildRaw<ovu::TextLabel>(name) : nullptr;
}

}  // namespace

RecoveredDocumentsWindow::RecoveredDocumentsWindow() {
    setWindowWidth(0, ovu::UnitContent);
    setWindowHeight(0, ovu::UnitContent);
}

RecoveredDocumentsWindow::~RecoveredDocumentsWindow() {
    if (heldFile >= 0) ::close(heldFile);
}

std::string RecoveredDocumentsWindow::autosaveFolder() const {
    return (screen ? screen->localDataFolder() : std::string()) + "/autosaves";
}

std::string RecoveredDocumentsWindow::rowFile(const std::string& rowName) const {
    return !rowName.empty() && rowName[0] == '/' ? rowName : autosaveFolder() + "/" + rowName;
}

int RecoveredDocumentsWindow::takeHeldFile() {
    const int fd = heldFile;
    heldFile = -1;
    return fd;
}

void RecoveredDocumentsWindow::attach(DesignScreen* s) {
    screen = s;
    if (!s) return;
    // A new tab, not entered among the recent files.
    // The opened tab takes the autosave over: it stays unsaved work until saved or discarded.
    openDocument = [this, s](const std::string& path, const std::string* title) {
        if (!s->openDocument(path, false, title)) return false;
        if (SceneEditor* editor = s->canvas ? s->canvas->currentEditor() : nullptr)
            editor->adoptAutosave(path, takeHeldFile());
        return true;
    };
    setWindowTitle(kRecoveredWindow);
    const ovu::NamedWidgets& named = s->namedWidgets;
    buildFromTemplate(named, kRecoveredWindow);
    auto content = printing::findElement(named, kRecoveredWindow, kRecoveredWindow);
    rowTemplate = printing::findElement(named, kRecoveredWindow, "recoveredDocumentTemplate");
    auto pane = printing::findPath(content, kRecoveredWindow, {"recoveredPane"});
    auto items = std::dynamic_pointer_cast<ovu::Container>(printing::findPath(pane, kRecoveredWindow, {"recoveredItems"}));
    recoveredList = dynamic_cast<ovu::SelectionList*>(printing::findPath(items, kRecoveredWindow, {"selectionList"}).get());
    // More rows than the view holds show a bar beside it.
    if (auto* bar = dynamic_cast<ovu::SolidScrollbar*>(printing::findPath(pane, kRecoveredWindow, {"scrollBar"}).get()))
        bar->setTarget(items);
    if (recoveredList) recoveredList->rowsAreCommands = true;
    if (recoveredList)
        recoveredList->handlers().add(
            ovu::code::Activate, [](ovu::Event* e) { recoveredOf(e)->openRecoveredDocument(); }, this);
    // The window has no owner (it leaves the main window usable): closed by its close button or
    // Escape it hands the keyboard back itself, which no window manager does for it otherwise.
    handlers().add(
        ovu::code::CloseRequest,
        [](ovu::Event* e) {
            if (!e->defaultPrevented) giveKeysBack(recoveredOf(e)->screen);
        },
        this);
    discardAllButton = printing::findPath(content, kRecoveredWindow, {"buttons", "discardAllButton"});
    if (discardAllButton)
        discardAllButton->handlers().add(ovu::code::Click, [](ovu::Event* e) { recoveredOf(e)->onDiscardAll(); }, this);
}

std::string RecoveredDocumentsWindow::displayName(const std::string& name) {
    const size_t dash = name.find('-');
    if (dash == std::string::npos || dash < 12) return name;
    for (size_t i = 0; i < dash; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
    return name.substr(dash + 1);
}

std::string RecoveredDocumentsWindow::formatFileTime(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return {};
    // Some file systems keep no birth time: the last change of contents stands in.
    return formatTime((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
}

std::string RecoveredDocumentsWindow::formatTime(int64_t seconds) {
    const time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&when, &local)) return {};
    char buf[64];
    // Minutes take two digits: "2:0" reads as a ratio, not as two o'clock.
    std::snprintf(buf, sizeof buf, "%d/%d/%d, %d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                  local.tm_hour, local.tm_min);
    return buf;
}

void RecoveredDocumentsWindow::fill(const std::vector<std::string>& names) {
    if (!recoveredList || !rowTemplate) return;
    recoveredList->removeAllChildren();
    recoveredList->selectedRow = nullptr;
    for (const std::string& name : names) {
        auto row = rowTemplate->cloneFromTemplate();
        row->name = name;
        row->id.clear();
        // Shown on one line as every outside name is; the tab takes the name as it is.
        const std::string file = rowFile(name);
        if (auto* label = rowLabelNamed(row.get(), "filename"))
            label->setText(oneLineText(displayName(file.substr(file.rfind('/') + 1))).c_str());
        const std::string time = formatFileTime(file);
        if (!time.empty())
            if (auto* details = rowLabelNamed(row.get(), "details"))
            {
                std::string text = "(";
                text.append(translate("autoSaved")).append(" ").append(time).append(")");
                details->setText(text.c_str());
            }
        recoveredList->addChild(row);
    }
    setNeedsLayout();
}

void RecoveredDocumentsWindow::openRecoveredDocument() {
    if (!recoveredList || !recoveredList->selectedRow) return;
    auto row = recoveredList->selectedRow;
    const std::string path = rowFile(row->name);
    const std::string title = displayName(path.substr(path.rfind('/') + 1));
    const std::string untitled = translate("Untitled");
    // Only the program's own names ("Untitled" and its number) come back untitled; a user's name
    // that merely begins so ("Untitled plan") is kept.
    bool untitledDocument = title.compare(0, untitled.size(), untitled) == 0;
    if (untitledDocument) {
        std::string number = title.substr(untitled.size());
        if (number.size() >= 4 && number.compare(number.size() - 4, 4, ".kvq") == 0) number.resize(number.size() - 4);
        if (!number.empty() && number[0] == ' ') number.erase(0, 1);
        untitledDocument = std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); });
    }
    recoveredList->selectItem("", false);
    // The file is locked before it is read, so that of two copies that share the folder only one
    // opens it: the other would lose its work when the first one ends and deletes the file.
    if (heldFile >= 0) ::close(heldFile);
    heldFile = holdFileWhileRunning(path);
    if (heldFile < 0) {
        const bool gone = ::access(path.c_str(), F_OK) != 0 && errno == ENOENT;
        logError("The recovered document \"%s\" is %s", path.c_str(), gone ? "gone" : "held by another copy");
        if (ovu::UIManager* ui = ovu::UIManager::instance())
            ui->showMessageBox(0x20, translatedText(gone ? "msgRecoveredGone" : "msgRecoveredHeldElsewhere", oneLineText(title)),
                               nullptr, screen);
        recoveredList->removeChild(row.get());
        setNeedsLayout();
        closeWhenEmpty();
        return;
    }
    const bool opened = openDocument && openDocument(path, untitledDocument ? nullptr : &title);
    if (heldFile >= 0) ::close(heldFile);
    heldFile = -1;
    if (!opened) {
        // The recovered work stays: its file and its row are kept for another try.
        logError("The recovered document \"%s\" did not open; its autosave is kept", row->name.c_str());
        setNeedsLayout();
        return;
    }
    recoveredList->removeChild(row.get());
    setNeedsLayout();
    closeWhenEmpty();
}

void RecoveredDocumentsWindow::closeWhenEmpty() {
    if (recoveredList && !recoveredList->children().empty()) return;
    if (screen && screen->fileMenu) screen->fileMenu->setItemEnabled("OpenRecovered", false);
    giveKeysBack(screen);
    closeWindow();
}

void RecoveredDocumentsWindow::onDiscardAll() {
    if (!screen || !screen->kvqDialogCnt) return;
    confirmation = KVQDialog::show(screen->kvqDialogCnt->cloneFromTemplate(), nullptr,
                                   translate("areYouSureDiscardAllRecoveredFiles"), "dontDiscard", "discard", nullptr,
                                   this);
    if (!confirmation) return;
    // The message window sizes itself by its content (it would otherwise keep the size of none).
    if (confirmation->width <= 0 || confirmation->height <= 0) {
        confirmation->setWindowWidth(0, ovu::UnitContent);
        confirmation->setWindowHeight(0, ovu::UnitContent);
        confirmation->laidOut = false;
        confirmation->relayoutScreen();
    }
    confirmation->parent = this;
    confirmation->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { recoveredOf(e)->discardAllConfirmed(); }, this);
}

void RecoveredDocumentsWindow::discardAllConfirmed() {
    // Only the "discard" button deletes; closing the question keeps everything.
    if (!confirmation || confirmation->result != "cancelButton" || confirmation->answeredByClose) return;
    // Only the listed files go: the folder also holds the autosaves of running copies.
    if (recoveredList)
        for (const auto& row : recoveredList->children()) {
            const std::string file = rowFile(row->name);
            if (fileHeldByRunningCopy(file)) continue;
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) logError("Cannot delete the autosave \"%s\"", file.c_str());
        }
    if (recoveredList) {
        recoveredList->removeAllChildren();
        recoveredList->selectedRow = nullptr;
    }
    closeWhenEmpty();
}

void RecoveredDocumentsWindow::layout() {
    OWindow::layout();
    if (!firstLayout || !hasNativeWindow()) return;
    firstLayout = false;
    activateWindow();
}
