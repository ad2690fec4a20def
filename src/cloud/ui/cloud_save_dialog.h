#pragma once
// Saves the current design into a folder of the signed-in cloud library: a folder browser
// (a library panel without bars), a file name field and OK and Cancel.
#include <memory>
#include <string>

#include "ovu/widgets/windows.h"

class CloudLibraryPanel;
class CloudMainWindow;

namespace ovu {
class TextField;
class TextLabel;
}  // namespace ovu

class CloudSaveDialog : public OWindow {
public:
    CloudSaveDialog() = default;
    CloudSaveDialog(const CloudSaveDialog&) = default;
    std::shared_ptr<ovu::Widget> clone() const override;

    bool attach(CloudMainWindow* window);
    void show(const std::string& fileName, bool selectionOnly);
    // The OK button; false while the dialog stays open.
    bool onOk();
    void onItemChosen();

    ovu::TextLabel* messageLabel = nullptr;
    CloudLibraryPanel* folderBrowser = nullptr;
    CloudLibraryPanel* libraryPanel = nullptr;
    ovu::TextField* fileNameField = nullptr;
    CloudMainWindow* owner = nullptr;
    bool selectionOnly = false;
};
