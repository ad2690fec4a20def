#pragma once
// The main window and the splash screen as the program run uses them. This first main window
// shows the menu bar, a heading and the document it was asked to open; the full design screen
// with its canvas, toolbars and panels replaces its content.
#include <memory>
#include <string>

#include "app/instance_handover.h"
#include "ovu/action_recorder.h"
#include "ovu/module.h"
#include "ovu/screen.h"

class AppSettings;
class CloudService;
namespace printing {
class PrinterManager;
}

class DesignScreen : public ovu::Screen, public HandOverTarget, public ovu::SceneChangeSource {
public:
    DesignScreen(CloudService* cloud, AppSettings* settings);
    ~DesignScreen() override;

    printing::PrinterManager& printerManager() { return *printers_; }
    void init(ovu::ModuleCache& cache, const std::string& documentPath, const std::string* importHint);
    void showDesignView() {}
    void runStartupSequence() {}
    void openDeveloperWindowIfAuthorised() {}

    // HandOverTarget.
    void openDocument(const std::string& path, bool addToRecent, const std::string* importHint) override;
    void restoreOrRaise() override;
    void setNeedsLayout() override { ovu::Screen::setNeedsLayout(); }

    const std::string& openedPath() const { return opened_; }

    // The scene-changed callback (one at a time) and its trigger.
    void setSceneChangedCallback(Callback cb, void* userData) override {
        sceneChanged_ = cb;
        sceneChangedData_ = userData;
    }
    void notifySceneChanged(void* sceneEditor) {
        if (sceneChanged_) sceneChanged_(sceneEditor, sceneChangedData_);
    }

private:
    CloudService* cloud_;
    AppSettings* settings_;
    std::unique_ptr<printing::PrinterManager> printers_;
    std::shared_ptr<ovu::Widget> status_;
    std::string opened_;
    Callback sceneChanged_ = nullptr;
    void* sceneChangedData_ = nullptr;
};

// The splash screen of the common layout module ("splashScreen").
std::shared_ptr<ovu::Screen> loadSplashScreen(ovu::ModuleCache& cache);
