// The start-up sequence (usage-statistics consent, agreement, update check, main window, first-run
// slide show, recovered autosaves), the consent dialog of the Help menu and the developer marker.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>

#include "app/app_settings.h"
#include "app/core/file_system.h"
#include "app/core/usage_logger.h"
#include "cloud/cloud_config.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/windows.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "screens/design_screen.h"
#include "screens/developer_window.h"
#include "screens/startup_windows.h"

namespace {

constexpr const char* kAgreementMarker = "ViewEULA.txt";
constexpr const char* kDeveloperMarker = "ViewDeveloperWindow.txt";

// Replaces every occurrence of what, which must not be empty. The position moves past the inserted
// text, so a replacement that itself contains "%1" is not expanded again.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += with.size()) text.replace(p, what.size(), with);
    return text;
}

std::string translated(const char* key) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? ui->translations().translate(key) : std::string(key);
}

// The consent toggle: the layout's "pipOptOutCheckBox" itself or its "checkBox".
ovu::MultiStateButton* consentToggle(ovu::Widget* w) {
    // A null widget fails both casts and gives null, so callers need only test the result.
    if (auto* b = dynamic_cast<ovu::MultiStateButton*>(w)) return b;
    auto* c = dynamic_cast<ovu::Container*>(w);
    return c ? c->findChildRaw<ovu::MultiStateButton>("checkBox") : nullptr;
}

void onConsentAnswer(ovu::Event* e) { static_cast<DesignScreen*>(e->userData)->onUsageStatisticsAnswer(e); }

std::string hexSha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A failed digest gives an empty string, which callers must tell apart from a real result of
    // 64 lower-case digits.
    if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr) != 1) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: byte 0xA7 gives "a" and then "7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace

std::string DesignScreen::markerPath(const char* name) const { return localDataFolder_ + "/" + name; }

void DesignScreen::runStartupSequence() {
    // The counter moves on before the step runs, because a step with nothing to ask calls this
    // function again from inside itself. With consent already answered, step 0 re-enters here and
    // finds step 1.
    const int step = startupStep++;
    if (step == 0) {
        showUsageStatisticsPrompt();
    } else if (step == 1) {
        checkAgreementMarker();
    } else if (step == 2) {
        updateCheckStep(platform::clock().wallSeconds());
    } else {
        // Reached from the fourth call on. The flag is cleared last, so the window, slide show and
        // recovery calls still run as part of start-up.
        showWindow();
        showStartupSlideShow(true);
        offerRecoveredDocuments();
        inStartupSequence = false;
    }
}

// Returns true when the agreement window was opened and the sequence has to wait, false when the
// marker exists and the sequence has already moved on.
bool DesignScreen::checkAgreementMarker() {
    // Only the marker's presence counts; its contents are not read.
    if (std::ifstream(markerPath(kAgreementMarker)).is_open()) {
        runStartupSequence();
        return false;
    }
    // The agreement window writes the marker there when the user accepts.
    createDirectoryTree(localDataFolder_.c_str());
    showEulaDialog(true);
    return true;
}

void DesignScreen::showEulaDialog(bool acceptMode) {
    // Created once and reused, so later calls only change the mode it is shown in.
    if (!eulaDialog) eulaDialog = std::make_shared<EULADialog>();
    eulaDialog->show(this, acceptMode);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(eulaDialog);
}

void DesignScreen::showStartupSlideShow(bool firstRunOnly) {
    auto* slides = dynamic_cast<StartupSlideShow*>(startupSlideShow.get());
    if (!slides) return;
    if (firstRunOnly) {
        // When the slide show declines, nothing is registered with the UI manager.
        if (!slides->showIfFirstRun()) return;
    } else {
        slides->show(false);
    }
    if (auto screen = std::dynamic_pointer_cast<ovu::Screen>(startupSlideShow))
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(screen);
}

// ---------------------------------------------------------------- usage-statistics consent

void DesignScreen::showUsageStatisticsPrompt() {
    // Without settings the choice counts as 0, the value that makes start-up ask. Outside start-up
    // the dialog opens whatever the stored choice is.
    const int pip = settings ? settings->pip : 0;
    if (inStartupSequence && pip != 0) {
        runStartupSequence();
        return;
    }
    auto* box = dynamic_cast<ovu::Container*>(kvqDialogCnt.get());
    if (!box) {
        logError("No consent dialog in the main window's layout");
        // A layout without the dialog must not stall start-up, so the sequence goes on without an
        // answer.
        if (inStartupSequence) runStartupSequence();
        return;
    }
    const std::string message = replaceAll(translated("pip_text"), "%1", title());
    const std::string heading = replaceAll(translated("pip_title"), "%1", title());
    // The extra content is one layout widget: it leaves an earlier dialog first.
    if (pipOptOutDialog)
        if (auto* parentBox = dynamic_cast<ovu::Container*>(pipOptOutDialog->parent)) parentBox->removeChild(pipOptOutDialog.get());
    consentDialog = KVQDialog::show(kvqDialogCnt->cloneFromTemplate(), heading.c_str(), message,
                                    inStartupSequence ? "continue" : "ok", nullptr, pipOptOutDialog);
    // Only a stored 2 shows the toggle in state 0; 0 and 1 both give state 1.
    if (ovu::MultiStateButton* toggle = consentToggle(pipOptOutCheckBox)) toggle->setState(pip != 2 ? 1 : 0);
    // Modeless: the main window stays usable behind it.
    consentDialog->handlers().add(ovu::code::Activate, &onConsentAnswer, this);
}

void DesignScreen::onUsageStatisticsAnswer(ovu::Event* e) {
    if (e) e->status = ovu::kConsumed;
    // Any result other than "cancelButton" is taken as an answer, including the empty one used
    // when there is no dialog.
    const std::string result = consentDialog ? consentDialog->result : std::string();
    if (result == "cancelButton") {
        // A close is no answer: the choice stays as it was. At start-up the program ends.
        if (inStartupSequence)
            if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->quit();
        return;
    }
    // The choice is applied before the upload starts and before the next step runs. Outside
    // start-up this is all that happens.
    if (ovu::MultiStateButton* toggle = consentToggle(pipOptOutCheckBox)) applyUsageStatisticsChoice(*toggle);
    if (!inStartupSequence) return;
    // startUsageUpload, when set, takes the place of the logger's own upload.
    if (startUsageUpload) startUsageUpload();
    else Logger::instance()->startUpload();
    runStartupSequence();
}

void DesignScreen::openImprovementProgramPage() {
    const std::string site = cloudConfig().siteUrl;
    if (site.empty()) {
        // The empty address still goes through the same call, under the key of the setting that is
        // blank.
        openConfiguredAddress("siteUrl", site);
        return;
    }
    ovu::UIManager* ui = ovu::UIManager::instance();
    const std::string language = ui ? ui->translations().languageCode() : std::string("en");
    openConfiguredAddress("siteUrl", site + "/software/performance-improvement-program?lang=" + language +
                                         "&product=3D&version=" + kProgramVersion);
}

// ---------------------------------------------------------------- developer window

bool DesignScreen::isDeveloperCode(const std::string& firstLine) {
    const std::string expected = cloudConfig().developerCodeSha256;
    // A configured digest of any length but 64 turns the check off, so an empty setting matches no
    // code. A shorter line is refused before hashing.
    if (expected.size() != 64 || firstLine.size() < 64) return false;
    const std::string digest = hexSha256(firstLine.substr(0, 64));
    std::string lower = expected;
    // The configured digest may use capitals while hexSha256 writes lower case, so "AB" has to
    // become "ab" before the bytes are compared.
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // The size test comes first because a failed hash is empty and the comparison reads 64 bytes.
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return digest.size() == 64 && CRYPTO_memcmp(digest.data(), lower.data(), 64) == 0;
}

void DesignScreen::openDeveloperWindowIfAuthorised() {
    std::ifstream in(markerPath(kDeveloperMarker));
    if (!in.is_open()) return;
    // Only the first line's first 64 characters count.
    char line[65] = {};
    // Stores at most 64 characters plus the terminator. A longer line sets the stream's fail bit
    // but leaves its first 64 characters in the buffer, so the result is judged by the buffer and
    // not by the stream.
    in.getline(line, sizeof line);
    if (!isDeveloperCode(line)) return;
    // The native window is created hidden, registered with the UI manager and only then shown.
    developerWindow->createWindow();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(developerWindow);
    developerWindow->showWindow();
    developerMode = true;
}
