#pragma once
// The autosaves an earlier run left behind, one row each with the document's name and when it
// was saved. Choosing a row opens it as a new tab and deletes the autosave once it opened;
// "discard all" deletes every autosave after the user confirms with the discard button.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovu/widgets/windows.h"

class DesignScreen;
class KVQDialog;
namespace ovu {
class SelectionList;
}

class RecoveredDocumentsWindow : public OWindow {
public:
    RecoveredDocumentsWindow();
    ~RecoveredDocumentsWindow() override;
    void layout() override;

    void attach(DesignScreen* screen);
    // Replaces the rows by one per autosave: a file name in autosaveFolder(), or the whole path
    // of one in a fallback folder.
    void fill(const std::vector<std::string>& names);
    void openRecoveredDocument();
    void onDiscardAll();
    void discardAllConfirmed();
    // "day/month/year, hour:minute" of the file's creation (its change of contents where the file
    // system keeps no creation time) in local time, no leading zeros; empty when unreadable.
    static std::string formatFileTime(const std::string& path);
    // Seconds since 1970 in that form.
    static std::string formatTime(int64_t seconds);
    // The document's name in an autosave's file name: the text after a time stamp of at least
    // twelve digits and a '-', else the whole name.
    static std::string displayName(const std::string& fileName);
    std::string autosaveFolder() const;
    // The file a row names.
    std::string rowFile(const std::string& rowName) const;
    // The lock openRecoveredDocument took on the chosen file, for the tab that opens it (-1 after).
    int takeHeldFile();

    // Opens a document as a new tab: path and title (none for an untitled one); true when it
    // opened. The design screen's openDocument unless a test sets its own.
    std::function<bool(const std::string& path, const std::string* title)> openDocument;

    DesignScreen* screen = nullptr;
    std::shared_ptr<ovu::Widget> rowTemplate;
    ovu::SelectionList* recoveredList = nullptr;
    std::shared_ptr<ovu::Widget> discardAllButton;
    std::shared_ptr<KVQDialog> confirmation;
    bool firstLayout = true;

private:
    void closeWhenEmpty();
    int heldFile = -1;
};
