/*
 * Leads the side panel through its login, progress and library pages as the cloud account changes
 * state. attach finds the panels and may sign in with the kept account, and signIn starts from the
 * form; both only request the login, and onStateChanged picks the page and message from the
 * outcome. The library member is the account being followed: it is set when an account enters
 * Login, and states of other accounts are then ignored. onFilesChanged and onFileEvent pass the
 * results and progress of single transfers to the panels and the explorer.
 */
#include "cloud/ui/kvq_cloud_man.h"

#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_task.h"
#include "cloud/sync/task_scheduler.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_links.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_ui_text.h"
#include "outlines/text_cloud/font_cloud_tasks.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"

namespace {

void hSignIn(ovu::Event* e) { static_cast<KVQCloudMan*>(e->userData)->signIn(); }
void hProgressCancel(ovu::Event* e) { static_cast<KVQCloudMan*>(e->userData)->onProgressCancel(); }

}  // namespace

KVQCloudMan::~KVQCloudMan() = default;

void KVQCloudMan::attach(CloudMainWindow* w, CloudExplorer* ex) {
    window = w;
    explorer = ex;
    // A service set before attach takes precedence over the window's.
    if (!service) service = w->cloudService();
    loginPanel = dynamic_cast<CloudLoginPanel*>(w->namedWidget("cloudLogin").get());
    progressPanel = dynamic_cast<CloudProgressPanel*>(w->namedWidget("cloudProgress").get());
    libraryPanel = dynamic_cast<CloudLibraryPanel*>(w->namedWidget("cloudLibrary").get());
    dialogLibraryPanel = dynamic_cast<CloudLibraryPanel*>(w->namedWidget("cloudLibraryInDialog").get());
    // The panels keep a plain pointer to this object as user data, so it must outlive any event
    // they can still raise.
    if (loginPanel) loginPanel->handlers().add(ovu::code::Activate, &hSignIn, this);
    if (progressPanel) progressPanel->handlers().add(ovu::code::Activate, &hProgressCancel, this);
    auto current = service ? service->currentLibrary() : nullptr;
    if (!current && service && loginPanel && !service->refusedAccounts().empty()) {
        // A kept account whose e-mail cannot be one is signed out: the form shows it and says why.
        loginPanel->setCredentials(service->refusedAccounts().front(), std::string());
        loginPanel->setError("msgInvalidEmailError");
    }
    if (!current) return;
    // The form is filled even if no automatic sign-in follows, so the user need not type the
    // address again.
    if (loginPanel) loginPanel->setCredentials(current->email, current->password);
    if (current->rememberSignIn) {
        // Set before the request, because onStateChanged compares against it: a start-up login
        // that fails with -12 opens the library page instead of the form. The pointer serves only
        // for that comparison and owns nothing.
        autoSignInLibrary = current.get();
        showPage(1);
        current->requestLogin();
    }
}

// Page 0 is the login form, 1 the progress page and any other value the library. Without an
// explorer nothing is shown.
void KVQCloudMan::showPage(int page) {
    if (!explorer) return;
    explorer->showCloudPage(page == 0 ? CloudPage::Login : page == 1 ? CloudPage::Progress : CloudPage::Library);
    if (page == 0 && window && window->mainScreen()) window->mainScreen()->setNeedsLayout();
}

bool KVQCloudMan::libraryPageShown() const { return explorer && explorer->currentCloudPage() == CloudPage::Library; }

void KVQCloudMan::signIn() {
    if (!loginPanel) return;
    if (!service || !service->isNetworkAvailable()) {
        loginPanel->setError("msgNetworkUnavailableError");
        return;
    }
    // The progress page comes up before the request, so that a page chosen by the outcome is not
    // covered by it; a refused address goes back to page 0 below.
    showPage(1);
    switch (loginPanel->mode) {
        case CloudLoginPanel::SignIn: {
            const std::string mail = loginPanel->email();
            // A library the service already knows for this address is reused; a new one is made
            // only if there is none.
            auto lib = service->findLibrary(mail);
            if (!lib) lib = makeCloudLibrary(*service, mail, false);
            if (!lib || !lib->valid) {
                // The library takes only an address that can name its folder.
                loginPanel->setError("msgInvalidEmailError");
                showPage(0);
                return;
            }
            if (progressPanel) progressPanel->setMessage("SigningIn");
            // The password must be in place before the login is requested.
            lib->setPassword(loginPanel->password());
            lib->requestLogin();
            break;
        }
        case CloudLoginPanel::SignUp:
        case CloudLoginPanel::SendResetEmail:
            if (progressPanel) progressPanel->setMessage("PleaseWait");
            break;
        case CloudLoginPanel::DeactivateDevice:
            if (progressPanel) progressPanel->setMessage("DeactivatingDevice");
            break;
    }
}

void KVQCloudMan::onProgressCancel() {
    // Before any account has entered Login there is no library to sign out, and the button does
    // nothing.
    if (library) library->signOut(false);
}

// Returns translated text ready to show, not a key. It is empty without a library and for codes
// not listed, such as -1 and -12, which onStateChanged handles itself.
std::string KVQCloudMan::errorMessageKey() const {
    if (!library) return std::string();
    switch (library->errorCode) {
        // statusCodeOf, when set, supplies the status instead of the library's last one; a status
        // of 503 is put into the message as "503".
        case -2: return cloudFormat1("msgServerError", std::to_string(statusCodeOf ? statusCodeOf(*library) : library->lastStatusCode));
        case -3: return cloudTr("msgUnexpectedResponseError");
        // The same code gives two messages: the HTTP error if the network is available now, the
        // connection error if not.
        case -4: return cloudTr(service && service->isNetworkAvailable() ? "msgHttpError" : "msgConnectionError");
        case -5: return cloudTr("msgTooManyDevicesError");
        case -6: return cloudTr("msgTooManyActiveDevicesError");
        case -14: return cloudTr("msgInsufficientStorageError");
        case -16: return cloudTr("msgLocalWriteError");
        case -17: return cloudTr("msgLocalReadOnlyError");
        case -18: return cloudTr("msgLocalIoError");
        default: return std::string();
    }
}

// The caller receives the new object and must take ownership; no pointer is kept here.
Thumbnail* KVQCloudMan::createThumbnail() { return new CloudThumbnail(); }

// An entry without an extension is accepted, and so is a font whatever its extension. "qzt" is
// compared without a dot and in any letter case.
bool KVQCloudMan::handlesFileKind(const CloudEntry& entry, const std::string& ext) {
    return ext.empty() || entry.isFont() || documentKindFromExtension(ext.c_str()) != 0 || equalNoCase(ext, "qzt");
}

// The order of the tests matters, as several match the same change: first which account is
// followed, then a lost connection on the library page, then the end of a login, and only then the
// new state itself.
void KVQCloudMan::onStateChanged(CloudLibrary& changed, CloudLibraryState previous) {
    const CloudLibraryState now = changed.state();
    if (now == CloudLibraryState::Login) {
        // Follow the library that changed (the form may hold another address by now).
        library = service ? service->findLibrary(changed.email) : nullptr;
        fontDownloads = window && library ? window->makeFontDownloads(*library) : nullptr;
        if (libraryPanel) {
            libraryPanel->setLibrary(library);
            if (libraryPageShown()) libraryPanel->setConnectionStatus(2);
        }
    } else if (!library || changed.email != library->email) {
        // Accounts are matched by e-mail. One that is not followed is ignored until it enters
        // Login itself.
        return;
    }
    // An account that enters Login but is not found by the service ends here.
    if (!library) return;
    const int32_t outcome = changed.errorCode;
    if (libraryPanel) {
        if (now == CloudLibraryState::Syncing) libraryPanel->setConnectionStatus(2);
        // Every state of the account shown (a first sync too) says whether its bar moves.
        libraryPanel->showSyncActivity();
    }
    // A connection lost while the library page is open keeps the user there and schedules a retry.
    // This must precede the branches below, where Disconnected would clear the password and drop
    // the library.
    if (library->errorCode == -12 && libraryPageShown() &&
        (now == CloudLibraryState::SyncFailed || now == CloudLibraryState::Disconnected)) {
        if (libraryPanel) libraryPanel->setConnectionStatus(1);
        library->scheduleRetry();
        return;
    }
    // The login has ended. On success the progress page stays up with a new message until Synced
    // opens the library. Each way out of this block clears autoSignInLibrary, so the offline
    // exception holds for the start-up attempt alone.
    if (previous == CloudLibraryState::Login) {
        if (outcome == 0) {
            if (loginPanel && loginPanel->mode == CloudLoginPanel::DeactivateDevice) {
                autoSignInLibrary = nullptr;
                return;
            }
            if (progressPanel) progressPanel->setMessage("Synchronization");
            autoSignInLibrary = nullptr;
            return;
        }
        // The start-up login could not connect: the library page opens with connection status 1
        // instead of asking for the password again. A login from the form with the same code gets
        // the connection error below.
        if (outcome == -12 && library.get() == autoSignInLibrary) {
            if (libraryPanel) {
                libraryPanel->onLibraryChanged(false);
                libraryPanel->setConnectionStatus(1);
            }
            showPage(2);
            autoSignInLibrary = nullptr;
            return;
        }
        if (loginPanel) {
            // Codes without a case of their own show the general login error, while -15 and 1
            // clear the message.
            if (outcome == -12) loginPanel->setError("msgConnectionError");
            else if (outcome == -1) loginPanel->setError("msgAuthError");
            else if (outcome == CloudPasswordNotKept) loginPanel->setError("msgPasswordNotKeptError");
            else if (outcome == CloudLibraryInUse) loginPanel->setError("msgLibraryInUseError");
            else if (outcome == -15 || outcome == 1) loginPanel->setErrorWithLink("", nullptr, "");
            else loginPanel->setError("msgLoginError");
        }
        showPage(0);
        autoSignInLibrary = nullptr;
        return;
    }
    if (now == CloudLibraryState::Disconnected || now == CloudLibraryState::DeactivatingDevice) {
        fontDownloads.reset();
        // A sign-out that releases the device ends in a Disconnected the listener no longer
        // follows: the password goes now in both cases (the release request does not use it).
        library->setPassword("");
        showPage(0);
        if (loginPanel) {
            const CloudLinks links = cloudLinks();
            // Only -5 and -6 set a message with a link here; other codes leave the form's message
            // as it was.
            if (library->errorCode == -5) loginPanel->setErrorWithLink(errorMessageKey(), "cloud.contactLink", links.contactUrl);
            else if (library->errorCode == -6)
                loginPanel->setErrorWithLink(errorMessageKey(), "cloud.devicesLink", links.devicesUrl);
        }
        // Dropped last, because the error code and errorMessageKey above still read it. From here
        // on the account's states are ignored until its next Login.
        library.reset();
        return;
    }
    if (now == CloudLibraryState::Synced) {
        if (fontDownloads && service) {
            // The fonts are collected before the group is queued, so that it has its entries when
            // it runs.
            fontDownloads->collectFontEntries();
            service->queueTaskGroup(fontDownloads);
        }
        if (libraryPanel) libraryPanel->setConnectionStatus(0);
        // Clears an error left on the login form by an earlier attempt, so it is not there after
        // the next sign-out.
        if (loginPanel) loginPanel->setErrorWithLink("", nullptr, "");
        if (libraryPanel) libraryPanel->onLibraryChanged(library->hasIncomingChanges);
        showPage(2);
        if (libraryPanel) libraryPanel->updateLastSync();
        return;
    }
    if (now == CloudLibraryState::SyncFailed) {
        // For -14 the library page is opened first, so the test below finds it shown and puts the
        // warning there instead of returning to the login form.
        if (library->errorCode == -14) showPage(2);
        if (libraryPageShown()) {
            if (libraryPanel) {
                libraryPanel->showWarning(errorMessageKey());
                libraryPanel->onLibraryChanged(false);
            }
        } else {
            // A sync that fails before the library page was reached goes back to the form, with
            // the reason on it.
            showPage(0);
            if (loginPanel) loginPanel->setErrorWithLink(errorMessageKey(), nullptr, "");
        }
    }
}

void KVQCloudMan::onFilesChanged(CloudTaskResult& result) {
    if (!result.entry) return;
    const CloudEntryPtr entry = result.entry;
    switch (result.kind) {
        case TaskThumbnail: {
            auto* r = dynamic_cast<CloudDownloadThumbnailTaskResult*>(&result);
            // An entry that already has a thumbnail keeps it; a later result is dropped without a
            // redraw.
            if (!r || result.code != 0 || entry->thumbnail()) return;
            entry->setThumbnail(r->takeThumbnail());
            if (dialogLibraryPanel) dialogLibraryPanel->refreshView(false, false, false);
            if (libraryPanel) libraryPanel->refreshView(false, false, false);
            return;
        }
        case TaskDesignToDisk: {
            if (auto* ui = ovu::UIManager::instance())
                if (window && window->mainScreen()) ui->makeScreenCurrent(window->mainScreen());
            if (entry->isKit()) {
                // A kit that did not come is not opened: the explorer tells why.
                if (result.code == 0) {
                    if (libraryPanel) libraryPanel->openDownloadedKit(entry);
                } else if (explorer) {
                    explorer->onCloudFileDownloaded(entry, false, result.code);
                }
                return;
            }
            // The size a download came with is not written into the entry: only the service's own
            // size reaches the index and, through it, every other device.
            if (entry->isFont() && result.callback.expired() && fontDownloads && result.library && library &&
                result.library->email == library->email) {
                // Reached only by a font with no live callback that belongs to the followed
                // account. It is added to pending before the group is queued, so that the group
                // finds it.
                if (FontInstaller* installer = window ? window->fontInstaller() : nullptr) installer->queueFontEntry(entry);
                fontDownloads->pending.push_back(entry);
                if (service) service->queueTaskGroup(fontDownloads);
            }
            if (libraryPanel) libraryPanel->refreshView(false, false, false);
            // The refresh and this report happen for failures too; the code tells the explorer
            // why.
            if (explorer) explorer->onCloudFileDownloaded(entry, result.code == 0, result.code);
            return;
        }
        case TaskFileUpload:
        case TaskThumbnailUpload:
            if (libraryPanel) libraryPanel->showSyncActivity();
            return;
        default:
            return;
    }
}

// Only design downloads that transfer a file are reported; progress of other tasks is ignored.
void KVQCloudMan::onFileEvent(const TaskProgress& progress) {
    const auto task = progress.task;
    if (!task || task->kind != TaskDesignToDisk || !task->transfersFile || !task->entry) return;
    const CloudEntryPtr& entry = task->entry;
    int64_t expected = progress.downloadTotal.load();
    const int64_t now = progress.downloadNow.load();
    // The server has not given a total. Once bytes arrive, the size is estimated from the entry's
    // file_size property.
    if (expected == 0) {
        if (now == 0) return;
        // The estimate is kept in the progress record, so the property is parsed only until it
        // yields a size. That takes a cast, as the record arrives const.
        auto& record = const_cast<TaskProgress&>(progress);
        if (record.expectedSize == 0) {
            const std::string fs = entry->property("file_size");
            char* end = nullptr;
            const long long v = fs.empty() ? 0 : std::strtoll(fs.c_str(), &end, 10);
            // The whole text must be a positive number: an empty one, "0", "-5" and "12kB" are
            // refused, and no progress is shown.
            if (fs.empty() || end == fs.c_str() || *end != '\0' || v <= 0) return;
            // A UserFile is expected to transfer a third more than its stored size: 3000 gives
            // 4000. Multiplying before dividing keeps the precision, so 100 gives 133, not 100.
            record.expectedSize = entry->kind == UserFile ? v * 4 / 3 : v;
        }
        expected = record.expectedSize;
        if (expected == 0) return;
    }
    float fraction = float(now) / float(expected);
    // An estimate can be too small: 4200 bytes of an expected 4000 would give 1.05, so the bar
    // stops at 1.
    if (fraction > 1.f) fraction = 1.f;
    // Only urgent downloads are reported to the explorer, whose true answer means the user
    // cancelled. That only marks the task here; the panel below still gets this progress.
    if (entry->hasFlag(CloudEntryFlags::DownloadUrgent) && explorer && explorer->onCloudDownloadProgress(entry, fraction))
        task->cancelled = true;
    if (libraryPanel) libraryPanel->showEntryProgress(entry, fraction);
}
