#pragma once
// The properties window of one cloud entry: name, artist, description and keywords, with the
// entry's id, category and thumbnail. Saving fills the result map and raises the action event
// (code 0); the library panel applies it to the index.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "cloud/index/cloud_entry.h"
#include "ovu/widgets/windows.h"

class CloudMainWindow;

namespace ovu {
class Image;
class SelectionList;
class TextField;
class TextLabel;
}  // namespace ovu

class CloudPropertiesDialog : public OWindow {
public:
    CloudPropertiesDialog() = default;
    CloudPropertiesDialog(const CloudPropertiesDialog&) = default;
    std::shared_ptr<ovu::Widget> clone() const override;

    // Fills the dialog from the entry and opens its window (no window while a test holds none).
    void show(CloudMainWindow* window, const CloudEntryPtr& entry);
    std::string name() const;

    void onNameChanged();
    void onOtherChanged();
    void onButton(bool save);
    void addKeyword();
    void startEditing(ovu::Widget* row);
    void onKeywordPress(ovu::Widget* row, float x, float y);
    bool onEditorKey(int32_t key);  // true for the keys that end the edit
    void commitKeyword();
    void endKeywordEdit();
    std::string keywordsText() const;
    // The saved fields the user changed from what the dialog showed: only they are written, as
    // the others may have been changed on another device since it opened.
    std::map<std::string, std::string> changedFields() const;
    bool saveEnabled() const;

    CloudMainWindow* owner = nullptr;
    ovu::TextField* nameField = nullptr;
    ovu::TextLabel* categoryLabel = nullptr;
    ovu::TextField* artistField = nullptr;
    ovu::SelectionList* keywordList = nullptr;
    std::shared_ptr<ovu::Widget> addKeywordButton;
    std::shared_ptr<ovu::TextField> keywordEditor;
    std::shared_ptr<ovu::Widget> editedRow;
    bool editCancelled = false;
    ovu::TextField* descriptionField = nullptr;
    ovu::Image* thumbnailImage = nullptr;
    ovu::Widget* saveButton = nullptr;
    float descriptionHeight = 0;
    std::map<std::string, std::string> result;
    CloudEntryPtr entry;
    std::string nameExtension;
    // The description as stored (its line ends may be CR LF or CR, shown as line breaks).
    std::string storedDescription;
    // The fields as the dialog showed them when it opened.
    std::map<std::string, std::string> shown;
    bool nameValid = true;
    uint32_t nextKeywordId = 0;
    std::map<uint32_t, std::string> keywords;

private:
    bool bind(CloudMainWindow* window);
    void setSaveEnabled(bool on);
    void dropFocus();
    ovu::Widget* addRow(uint32_t id, const std::string& text, bool translate);
};
