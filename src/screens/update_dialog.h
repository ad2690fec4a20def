#pragma once
// Help > Check for updates, and the start-up step that runs it when it is due: asks the web
// service for a newer version on a thread of its own and shows the answer. Only an http(s)
// download page is ever opened. Started by the start-up sequence, every way out of the dialog
// moves the sequence on exactly once.
#include <functional>
#include <memory>
#include <string>

#include "ovu/widgets/windows.h"

class AppSettings;
class CloudService;
class DesignScreen;
namespace ovu {
class TextLabel;
}

// What the dialog reads of a version check (the cloud's SoftwareVersionCheck in the program).
class UpdateCheck {
public:
    virtual ~UpdateCheck() = default;
    // Runs the check on a thread of its own; a running check is not started again. The
    // completion callback runs on that thread.
    virtual void start() = 0;
    virtual bool failed() const = 0;
    virtual bool noConnection() const = 0;
    virtual bool needsUpdate() const = 0;
    virtual std::string manualUpdateUrl() const = 0;
    // False when there is no service to ask: no check is due then.
    virtual bool hasService() const { return true; }
    void (*onDone)(void*) = nullptr;
    void* onDoneData = nullptr;
};

class UpdateDialog : public OWindow {
public:
    static constexpr const char* kSoftwareType = "3D";
    static constexpr char kStability = 'R';

    explicit UpdateDialog(AppSettings* settings);
    ~UpdateDialog() override;

    void attach(DesignScreen* screen);
    // The window's creation: every creation runs the check again.
    void createWindow() override { onShow(); }
    void onShow();
    void start(bool automatic);
    // The check's completion (its thread): posts a 0 ms "TIME" to the UI thread.
    static void onCheckerDone(void* dialog);
    void onCheckResult();
    void onOk();
    void onCancel();
    void onDownload();
    void onCloseRequest();
    // True for an absolute http or https address without spaces or control characters.
    static bool isWebAddress(const std::string& address);

    // Makes the check (tests set a fake); the default asks the cloud service.
    static std::function<std::unique_ptr<UpdateCheck>(CloudService*)> makeCheck;

    DesignScreen* screen = nullptr;
    std::shared_ptr<ovu::Widget> progress;
    ovu::TextLabel* message = nullptr;
    std::shared_ptr<ovu::Widget> downloadButton, cancelButton, okButton;
    std::unique_ptr<UpdateCheck> checker;
    bool automatic = false;
    AppSettings* settings = nullptr;
    std::string downloadAddress;

private:
    // Moves the start-up sequence on once per automatic start.
    void moveSequenceOn();
    bool sequenceWaiting_ = false;
};
