/*
 * Lets a library explorer work on a design screen through an adapter that passes its requests for
 * files, editors and dialogs to the screen. LibraryExplorer::attach creates the adapter, keeps
 * ownership of it and hands a plain pointer to the two-argument attach. The adapter stores only a
 * reference to the screen and looks up the service, library, canvas and widgets again on each
 * call. A part that is absent therefore leads to an empty path, null, false or no action instead
 * of a stale pointer.
 */
#include "screens/library_explorer.h"

#include <algorithm>

#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/progress_overlays.h"
#include "screens/design_screen.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

// The design screen as the explorer's open dispatch and cloud library.
class ScreenDocuments : public ExplorerDocuments {
public:
    // The screen is held by reference and must outlive the adapter.
    explicit ScreenDocuments(DesignScreen& s) : screen(s) {}
    CloudLibrary* library() {
        auto lib = screen.cloudService ? screen.cloudService->currentLibrary() : nullptr;
        // The plain pointer does not keep the library alive. The methods below use it within one
        // call and do not store it.
        return lib.get();
    }
    path localFileForEntry(const CloudEntryPtr& entry, bool highPriority) override {
        CloudLibrary* lib = library();
        return lib ? lib->localFileForEntry(entry, highPriority) : path();
    }
    path localCopyPath(const CloudEntry& entry) override {
        CloudLibrary* lib = library();
        return lib ? lib->localCachePath(entry) : path();
    }
    path cachePathOf(const CloudEntry& entry) override {
        // The library knows where its copy is (its own cache when the shared one could not take it).
        if (CloudLibrary* lib = library()) return lib->entryPath(entry, false);
        return screen.cloudService ? screen.cloudService->cachePathOf(entry) : path();
    }
    bool handlesEntry(const CloudEntry& entry) override {
        return screen.cloudService && screen.cloudService->handlesEntry(entry);
    }
    SceneEditor* currentEditor() override { return screen.canvas ? screen.canvas->currentEditor() : nullptr; }
    bool openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kindSource,
                            uint32_t flags) override {
        return screen.openFilesIntoScene(editor, file, kindSource, flags);
    }
    bool openInNewEditor(std::unique_ptr<SceneEditor> editor, const std::string& file, const std::string& kindSource,
                         uint32_t flags) override {
        return screen.openFilesIntoScene(std::move(editor), file, kindSource, flags);
    }
    std::unique_ptr<SceneEditor> makeNewEditor() override { return screen.makeSceneEditor(-2); }
    void newDocumentTab() override { screen.newDocumentTab(); }
    bool isOpenEditor(const SceneEditor* editor) override {
        if (!screen.canvas || !editor) return false;
        const auto& all = screen.canvas->sceneEditors();
        // Only addresses are compared and the argument is not dereferenced, so a caller may ask
        // about an editor that has since been closed.
        return std::any_of(all.begin(), all.end(), [editor](const auto& e) { return e.get() == editor; });
    }
    void showTextDialog() override {
        // The text tool's dialog; the main window's text dialog where the layout has none.
        auto it = screen.namedWidgets.find("textToolDialog");
        auto dialog = it == screen.namedWidgets.end() ? nullptr : std::dynamic_pointer_cast<TextEditDialog>(it->second);
        if (!dialog) dialog = std::dynamic_pointer_cast<TextEditDialog>(screen.textEditDialog);
        ovu::UIManager* ui = ovu::UIManager::instance();
        if (!dialog || !ui) return;
        // The dialog is shared between uses, so its text is cleared each time it is shown.
        ui->screenStack().pushOverlay(dialog, true);
        dialog->setText("");
    }
    LoadingModelDialog* loadingDialog() override {
        // Null both when the screen has no such widget and when the widget is of another type.
        return dynamic_cast<LoadingModelDialog*>(screen.loadingModelDialog.get());
    }
    DesignScreen& screen;
};

}  // namespace

void LibraryExplorer::attach(DesignScreen* s) {
    // A null screen drops the adapter, and the explorer is then attached to null for both the
    // screen and the documents.
    ownDocuments_ = s ? std::make_unique<ScreenDocuments>(*s) : nullptr;
    attach(s, ownDocuments_.get());
}

