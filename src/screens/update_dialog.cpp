/*
 * Runs a version check away from the UI thread and turns its answer into the dialog's text and
 * buttons. Showing the window starts the check; its completion callback, on the check's own
 * thread, only posts a timer event, and the handler of that event reads the result and touches the
 * widgets. attach() has to come before start(), because it finds the widgets, adds the handlers
 * and makes the checker. The buttons and the close request all end in moveSequenceOn(), which lets
 * a waiting start-up sequence continue.
 */
#include "screens/update_dialog.h"

#include <cctype>

#include "app/app_settings.h"
#include "cloud/cloud_service.h"
#include "cloud/version_check.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_label.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "printing/printer_window_parts.h"
#include "screens/design_screen.h"

namespace {

constexpr const char* kUpdateWindow = "updateDialog";

// The cloud's version check behind the dialog's view of it.
class CloudUpdateCheck : public UpdateCheck {
public:
    // The lambda captures nothing so that it converts to the plain function pointer onDone; the
    // object travels beside it as data. Since check_ keeps that pointer, the object must not move
    // while a check can still finish.
    explicit CloudUpdateCheck(CloudService* service)
        : service_(service), check_(service, UpdateDialog::kSoftwareType, DesignScreen::kProgramVersion, UpdateDialog::kStability) {
        check_.onDone = [](void* self) {
            auto* me = static_cast<CloudUpdateCheck*>(self);
            if (me->onDone) me->onDone(me->onDoneData);
        };
        check_.onDoneData = this;
    }
    // A window shown again during a check waits for the running one, whose completion reaches the
    // same callback.
    void start() override {
        if (!check_.running) check_.start();
    }
    bool failed() const override { return check_.failed; }
    bool noConnection() const override { return check_.networkError; }
    bool needsUpdate() const override { return check_.needsUpdate; }
    std::string manualUpdateUrl() const override { return check_.manualUpdateUrl; }
    bool hasService() const override { return service_ && service_->hasAddress(); }

private:
    CloudService* service_;
    SoftwareVersionCheck check_;
};

UpdateDialog* updateDialogOf(ovu::Event* e) { return static_cast<UpdateDialog*>(e->userData); }

// A handler is a plain function with the dialog as user data, so the method to call is a template
// argument: each button gets its own instance. Releases that are no click return before the event
// is marked as consumed.
template <void (UpdateDialog::*M)()>
void onUpdateClick(ovu::Event* e) {
    if (!ovu::isClickRelease(e)) return;
    e->status = ovu::kConsumed;
    (updateDialogOf(e)->*M)();
}

void setKey(const std::shared_ptr<ovu::Widget>& w, const char* key) {
    if (auto* l = dynamic_cast<ovu::TextLabel*>(w.get())) l->setTextKey(key);
}

}  // namespace

// attach() calls this once, so a replacement has to be assigned before it.
std::function<std::unique_ptr<UpdateCheck>(CloudService*)> UpdateDialog::makeCheck =
    [](CloudService* service) -> std::unique_ptr<UpdateCheck> { return std::make_unique<CloudUpdateCheck>(service); };

UpdateDialog::UpdateDialog(AppSettings* s) : settings(s) {}

// The check's thread ends before the dialog goes (its destructor stops and joins it).
UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::attach(DesignScreen* s) {
    screen = s;
    // Added before the test for a screen, so a dialog without one still answers a close request.
    handlers().add(ovu::code::CloseRequest, [](ovu::Event* e) { updateDialogOf(e)->onCloseRequest(); }, this);
    if (!s) return;
    const ovu::NamedWidgets& named = s->namedWidgets;
    progress = printing::findElement(named, kUpdateWindow, "updateDialogProgress");
    message = dynamic_cast<ovu::TextLabel*>(printing::findElement(named, kUpdateWindow, "updateDialogMessage").get());
    downloadButton = printing::findElement(named, kUpdateWindow, "updateDialogDownloadButton");
    cancelButton = printing::findElement(named, kUpdateWindow, "updateDialogCancelButton");
    okButton = printing::findElement(named, kUpdateWindow, "updateDialogOkButton");
    if (downloadButton)
        downloadButton->handlers().add(ovu::code::Release, onUpdateClick<&UpdateDialog::onDownload>, this);
    if (cancelButton) cancelButton->handlers().add(ovu::code::Release, onUpdateClick<&UpdateDialog::onCancel>, this);
    if (okButton) okButton->handlers().add(ovu::code::Release, onUpdateClick<&UpdateDialog::onOk>, this);
    handlers().add(ovu::code::Timer, [](ovu::Event* e) { updateDialogOf(e)->onCheckResult(); }, this);
    setWindowTitle("AutoUpdateBar");
    // The check object exists from now on; no check runs and no window is made yet.
    checker = makeCheck(s->cloudService);
    if (checker) {
        checker->onDone = &UpdateDialog::onCheckerDone;
        checker->onDoneData = this;
    }
    buildFromTemplate(named, "updateDialogBody");
}

void UpdateDialog::onShow() {
    if (window() && !hasNativeWindow()) setWindow(nullptr);
    // The qualified name is needed: createWindow() is overridden to call onShow(), and a plain
    // call would recurse without end.
    OWindow::createWindow();
    if (!checker) return;
    // An earlier run may have left Download or OK showing, so each showing starts again from the
    // spinner with Cancel, before the check can answer.
    printing::setVisibility(progress, ovu::Visible);
    printing::setVisibility(downloadButton, ovu::Collapsed);
    printing::setVisibility(okButton, ovu::Collapsed);
    printing::setVisibility(cancelButton, ovu::Visible);
    if (message) message->setTextKey("tAutoUpdateChecking");
    // Cleared so that a check that fails now cannot leave the address of an earlier answer behind
    // the Download button.
    downloadAddress.clear();
    checker->start();
}

// An automatic start arms the wait of the start-up sequence; a manual one clears it, so that
// closing the dialog later does not set the sequence going.
void UpdateDialog::start(bool a) {
    automatic = a;
    sequenceWaiting_ = a;
    if (!a) {
        parent = screen;
        setKey(okButton, "ok");
        setKey(cancelButton, "cancel");
    }
    showWindow();
    setNeedsLayout();
}

void UpdateDialog::onCheckerDone(void* dialog) {
    auto* d = static_cast<UpdateDialog*>(dialog);
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        ui->startTimer(0, d, std::make_unique<ovu::TimerEvent>(ovu::code::Timer));
}

void UpdateDialog::onCheckResult() {
    if (!checker) return;
    const bool failed = checker->failed(), offline = checker->noConnection(), update = checker->needsUpdate();
    // Every attempt restarts the interval, one that could not reach the service too: its notice
    // comes at most once per interval.
    if (settings) {
        // Stored ahead of the window test below, so an answer that arrives after the user closed
        // the dialog still counts as an attempt.
        settings->lastVersionCheck = platform::clock().wallSeconds();
        if (!settings->saveCommonSettings()) logError("Cannot save the time of the version check");
    }
    // A result after the window was closed changes nothing more (the sequence already moved on).
    if (!hasNativeWindow()) return;
    // The answer takes the spinner's place, level with the caption.
    printing::setVisibility(progress, ovu::Collapsed);
    // A failure outranks whatever the check says about an update. No update closes the window
    // unasked when the start was automatic, and is told to the user only after a manual start.
    if (failed) {
        if (message) message->setTextKey(offline ? "tAutoUpdateNoConnection" : "tAutoUpdateError");
    } else if (update) {
        downloadAddress = checker->manualUpdateUrl();
        if (message)
            if (ovu::UIManager* ui = ovu::UIManager::instance())
                message->setText(ui->translations().format1("AutoUpdateNewVersion", screen ? screen->title() : "").c_str());
        printing::setVisibility(downloadButton, ovu::Visible);
    } else if (automatic) {
        closeWindow();
        moveSequenceOn();
        return;
    } else if (message) {
        message->setTextKey("tAutoUpdateNoneAvailable");
    }
    // With a download on offer the choice stays Download or Cancel. In the other outcomes there is
    // nothing left to cancel, so OK takes Cancel's place.
    if (!downloadButton || downloadButton->visibility != ovu::Visible) {
        printing::setVisibility(okButton, ovu::Visible);
        printing::setVisibility(cancelButton, ovu::Collapsed);
    }
    setNeedsLayout();
}

void UpdateDialog::onOk() {
    closeWindow();
    moveSequenceOn();
}

void UpdateDialog::onCancel() {
    closeWindow();
    moveSequenceOn();
}

bool UpdateDialog::isWebAddress(const std::string& a) {
    auto startsWith = [&](const char* scheme) {
        const std::string s(scheme);
        if (a.size() <= s.size()) return false;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != s[i]) return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) return false;
    for (unsigned char c : a)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

void UpdateDialog::onDownload() {
    // An empty address is passed over silently and a refused one is logged; either way the dialog
    // closes and the sequence goes on.
    if (isWebAddress(downloadAddress)) webPageOpener(downloadAddress);
    else if (!downloadAddress.empty()) logError("Not opening the download address \"%s\"", downloadAddress.c_str());
    closeWindow();
    moveSequenceOn();
}

void UpdateDialog::onCloseRequest() { moveSequenceOn(); }

void UpdateDialog::moveSequenceOn() {
    if (!automatic || !sequenceWaiting_) return;
    // Cleared before the sequence runs, so a second call, even one made from inside
    // runStartupSequence(), returns at the test above.
    sequenceWaiting_ = false;
    if (screen) screen->runStartupSequence();
}
