#pragma once
// The two small windows that ask how a 2D file becomes 3D before it is imported: six outline
// conversions for a Plenara or SVG document, six lithophane forms for an image. One button
// imports and closes, Cancel closes. A target editor with tab id -2 (a new document) belongs to
// the wizard until the import makes it a tab or the wizard drops it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/bed_limits.h"
#include "model/geometry.h"
#include "ovu/widgets/window_host.h"
#include "ovu/widgets/windows.h"

class DesignScreen;
class ImportTarget;
class SceneEditor;

// A scene editor as the 2D importers see it.
std::unique_ptr<ImportTarget> makeEditorImportTarget(SceneEditor& editor);
// A new document editor (tab id -2) set up on the screen's canvas as the tabs are.
std::unique_ptr<SceneEditor> makeNewSceneEditor(DesignScreen& screen);
// Adds a new editor (tab id -2) to the canvas as a document tab and makes it current.
void addEditorAsTab(DesignScreen& screen, std::unique_ptr<SceneEditor> editor);

class ImportWizard : public OWindow {
public:
    ImportWizard();
    ~ImportWizard() override;
    ImportWizard(const ImportWizard& other);

    // Builds the window around the layout's content, binds the buttons (ids in order, the last
    // one cancels). Once, from the design screen's initialisation.
    void attach(DesignScreen* owner);
    // Cancel: drops a new editor and closes the window.
    void cancel();
    // One of the import buttons: imports with the button's values and closes, whatever the result.
    void onButton(size_t index);
    // The editor the import goes to: the target, else the canvas's current one.
    SceneEditor* importEditor() const;
    // The new editor (tab id -2) the pending file goes to passes to the wizard: it becomes a tab
    // after a successful import and is destroyed otherwise.
    void adoptNewEditor(std::unique_ptr<SceneEditor> editor);
    SceneEditor* ownedEditor() const { return owned_.get(); }
    // Where a new editor handed over only by address is kept until the wizard needs it (the
    // design screen's import sets it); null: such an editor is left to its keeper.
    std::function<std::unique_ptr<SceneEditor>(SceneEditor*)> releaseNewEditor;

    // Run once when the pending file's import succeeds (a start tab taking the file's name);
    // a new pending file drops it.
    std::function<void()> onImported;

    DesignScreen* screen = nullptr;
    std::string pendingFile;
    SceneEditor* targetEditor = nullptr;
    std::vector<std::shared_ptr<ovu::Widget>> buttons;

protected:
    virtual const char* contentName() const = 0;
    virtual const std::vector<const char*>& buttonIds() const = 0;
    virtual bool importButton(size_t index) = 0;
    // Creates the window when needed and takes the target (a new editor is owned from now on).
    void takePending(const std::string& file, SceneEditor* target);
    // The common ending of an import: a new tab and a layout on success, the message and the
    // new editor dropped on failure (the target's refusal, when it gave one, as the message).
    bool finishImport(bool ok, const char* failureKey, const ImportTarget* target = nullptr);
    void dropNewEditor();
    // Takes a new target editor from its keeper (releaseNewEditor) when the wizard does not own it yet.
    void claimNewEditor();

private:
    std::unique_ptr<SceneEditor> owned_;
};

class LithophaneImportWizard : public ImportWizard {
public:
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<LithophaneImportWizard>(*this); }
    void setPendingFile(const std::string& imagePath, SceneEditor* target);
    bool importAs(int form);

    // The form each button passes, in button order (Cancel last).
    static const int kForms[6];
    // The importer (the real one unless a test records the calls).
    using Importer = bool (*)(int form, ImportTarget& target, std::string path, bool fitToBed);
    static Importer importer;

protected:
    const char* contentName() const override { return "importLithophaneDialog"; }
    const std::vector<const char*>& buttonIds() const override;
    bool importButton(size_t index) override { return importAs(kForms[index]); }
};

class PlenaraFileImportWizard : public ImportWizard {
public:
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<PlenaraFileImportWizard>(*this); }
    void setPendingFile(const std::string& documentPath, SceneEditor* target, int kind);
    bool importAs(int conversionType, int secondFlag);

    // Conversion type and second flag of each button, in button order (Cancel last).
    static const int kConversions[6][2];
    using Importer = bool (*)(int conversionType, ImportTarget& target, int kind, std::string path,
                              const BedLimits& bed, bool fitToBed, bool stackParts, bool placeAtPointer);
    static Importer importer;

    int documentKind = 0;

protected:
    const char* contentName() const override { return "importPlenaraFileDialog"; }
    const std::vector<const char*>& buttonIds() const override;
    bool importButton(size_t index) override {
        return importAs(kConversions[index][0], kConversions[index][1]);
    }
};
