/*
 * Builds and drives three windows from widgets looked up by name, and keeps two marker files whose
 * existence records that the agreement was accepted and the slide show was opened. The agreement
 * and the slide show take their widgets from the design screen's named widgets, so that map must
 * be filled before EULADialog::show or StartupSlideShow::attach runs; the splash loads its own
 * module instead. Button events reach member functions through small template handlers that carry
 * the window as user data. Agreeing writes a marker and runs the screen's startup sequence, while
 * disagreeing quits the program.
 */
#include "screens/startup_windows.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "app/core/file_system.h"
#include "app/core/text.h"
#include "ovu/events.h"
#include "ovu/layout_types.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"
#include "printing/printer_window_parts.h"
#include "screens/design_screen.h"

namespace {

// Adds a slash only when the folder lacks one at its end: "data" and "data/" both give
// "data/x.txt" for "x.txt". An empty folder gives the bare name, which resolves against the
// working directory.
std::string markerPath(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A widget that takes room on screen.
bool takesRoom(const ovu::Widget* w) {
    // Size counts as well as visibility: a widget marked Visible whose width or height is still 0
    // takes no room.
    return w && (w->visibility == ovu::Visible || w->visibility == ovu::Overlapping) && w->width > 0 &&
           w->height > 0;
}

template <class W, void (W::*M)()>
void handled(ovu::Event* e) {
    // The event is marked first and not touched after the method returns. The user data must be
    // the W pointer given at registration, since the cast from it is unchecked.
    e->status = ovu::kConsumed;
    (static_cast<W*>(e->userData)->*M)();
}
template <class W, void (W::*M)()>
void handledClick(ovu::Event* e) {
    // A release that does not complete a click stays unconsumed.
    if (!ovu::isClickRelease(e)) return;
    handled<W, M>(e);
}

}  // namespace

// Nothing is written, so success means only that the file could be opened. A missing folder is not
// created and gives false.
bool writeMarkerFile(const std::string& folder, const char* name) {
    std::ofstream out(markerPath(folder, name), std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

// The test is an open for reading, so a marker that exists but cannot be read counts as missing.
bool markerFileExists(const std::string& folder, const char* name) {
    std::ifstream in(markerPath(folder, name), std::ios::binary);
    return static_cast<bool>(in);
}

// ---------------------------------------------------------------- splash

SplashScreen::SplashScreen() {
    setWindowWidth(1.0f, ovu::UnitPercent);
    setWindowHeight(0, ovu::UnitContent);
    maxWidth = kMaxWidth;
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::createWindow() {
    if (hasNativeWindow()) return;
    createNativeWindow(ovu::kWindowOpenGL | ovu::kWindowHidden | ovu::kWindowBorderless);
}

// The content is added before the window is created and laid out, because the window's height
// comes from its content. When the module or its "splashScreen" is missing, the error is logged
// and the window still appears, without content.
ovu::NamedWidgets SplashScreen::loadWidgets(ovu::ModuleCache& cache) {
    {
        ovu::Module module("ui/Custom_Widgets/common.json");
        ovu::NamedWidgetMap named;
        if (module.load(cache, &named) && named["splashScreen"]) {
            auto content = named["splashScreen"]->cloneFromTemplate();
            if (auto* version = dynamic_cast<ovu::Container*>(content.get())
                                    ? dynamic_cast<ovu::Container*>(content.get())->findChildRaw<ovu::TextLabel>("versionLabel")
                                    : nullptr) {
                ovu::UIManager* ui = ovu::UIManager::instance();
                // Without a UI manager there are no translations, so the bare version string is
                // shown.
                version->setText(ui ? ui->translations().format1("splashVersion", DesignScreen::kProgramVersion).c_str()
                                    : DesignScreen::kProgramVersion);
            }
            addChild(content);
        } else {
            logError("Cannot load the splash screen");
        }
    }
    gravity = ovu::Center;
    alignment = ovu::Center;
    createWindow();
    showWindow();
    relayoutScreen();
    return {};
}

// ---------------------------------------------------------------- agreement

EULADialog::EULADialog() {
    setWindowWidth(kWidth, ovu::UnitPt);
    setWindowHeight(kHeight, ovu::UnitPt);
}

EULADialog::~EULADialog() = default;

void EULADialog::copyPropertiesTo(ovu::Widget* target) const {
    OWindow::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<EULADialog*>(target)) {
        t->screen = screen;
        t->disagreeButton = disagreeButton;
        t->agreeButton = agreeButton;
        t->okButton = okButton;
        t->agreementText = agreementText;
        t->viewer = viewer;
    }
}

std::shared_ptr<ovu::Widget> EULADialog::clone() const {
    auto c = std::make_shared<EULADialog>();
    copyPropertiesTo(c.get());
    return c;
}

bool EULADialog::scrollByKey(int32_t key, int32_t modifiers) {
    return viewer && ovu::scrollByKey(*viewer, key, modifiers);
}

// The widgets are looked up and the handlers added only on the first call with a screen; a
// non-null screen member marks that as done. Later calls keep that first screen, whatever is
// passed, and only switch the mode. The mode is applied last because it shows and hides the
// buttons found during the build.
void EULADialog::show(DesignScreen* s, bool acceptMode) {
    if (window() && !hasNativeWindow()) setWindow(nullptr);
    OWindow::createWindow();
    if (!screen && s) {
        screen = s;
        setWindowTitleText(s->title());
        buildFromTemplate(s->namedWidgets, "eulaDialog");
        auto header = s->namedWidgets.find("eulaHeader");
        if (header != s->namedWidgets.end() && header->second) dragArea = header->second;
        auto content = s->namedWidgets.find("eulaDialog");
        std::shared_ptr<ovu::Widget> root = content == s->namedWidgets.end() ? nullptr : content->second;
        auto buttons = printing::findPath(root, "eulaDialog", {"buttons"});
        disagreeButton = printing::findPath(buttons, "eulaDialog", {"iDontAgreeButton"});
        agreeButton = printing::findPath(buttons, "eulaDialog", {"iAgreeButton"});
        okButton = printing::findPath(buttons, "eulaDialog", {"OKButton"});
        auto pane = printing::findPath(root, "eulaDialog", {"eulaPane"});
        viewer = std::dynamic_pointer_cast<ovu::Container>(printing::findPath(pane, "eulaDialog", {"eulaViewer"}));
        // A plain pointer: the label stays alive through the widget tree, not through this member.
        agreementText = dynamic_cast<ovu::TextLabel*>(printing::findPath(viewer, "eulaDialog", {"textContainer", "eula"}).get());
        if (auto* bar = dynamic_cast<ovu::SolidScrollbar*>(printing::findPath(pane, "eulaDialog", {"scrollBar"}).get()))
            bar->setTarget(viewer);
        // The text reads by keys whichever button has the keyboard: the buttons leave these keys.
        handlers().add(
            ovu::code::KeyDown,
            [](ovu::Event* e) {
                auto* k = static_cast<ovu::KeyboardEvent*>(e);
                if (static_cast<EULADialog*>(e->userData)->scrollByKey(k->key, k->modifiers)) e->status = ovu::kConsumed;
            },
            this);
        // Accept mode depends on this load, since showAcceptMode changes only the buttons.
        loadAgreementText();
        if (disagreeButton)
            disagreeButton->handlers().add(ovu::code::Release, handledClick<EULADialog, &EULADialog::onDisagree>, this);
        if (agreeButton) agreeButton->handlers().add(ovu::code::Release, handledClick<EULADialog, &EULADialog::onAgree>, this);
        if (okButton) okButton->handlers().add(ovu::code::Release, handledClick<EULADialog, &EULADialog::onOk>, this);
        handlers().add(
            ovu::code::CloseRequest, [](ovu::Event* e) { static_cast<EULADialog*>(e->userData)->onCloseRequest(e); },
            this);
    }
    // Accept mode hides the caption bar, leaving the two buttons as the choices in the window.
    printing::setVisibility(getChild("captionBar"), acceptMode ? ovu::Collapsed : ovu::Visible);
    if (acceptMode) showAcceptMode();
    else showReadOnly();
    setNeedsLayout();
}

// Matching is exact and case-sensitive: "de" gives "eula/license_de", while "DE" and "deu" give an
// empty string. "en" and "tw" share the file without a suffix.
std::string EULADialog::agreementFile(const std::string& code) {
    if (code.size() != 2) return {};
    if (code == "en" || code == "tw") return "eula/license";
    static const std::set<std::string> translated{"pt", "es", "fr", "de", "it", "jp", "ko", "ru", "nl",
                                                  "cz", "da", "sw", "po", "tu", "in", "ta", "th"};
    return translated.count(code) ? "eula/license_" + code : std::string();
}

// Two kinds of failure differ here. With no UI manager or no file for the language, the text
// already shown stays; when the file is known but cannot be read, the text is cleared, so an
// agreement in another language is not left on screen.
void EULADialog::loadAgreementText() {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return;
    const std::string file = agreementFile(ui->translations().languageCode());
    if (file.empty()) return;
    std::string text;
    if (!readFileToString(ui->resourcePath(file), text)) {
        logError("Cannot read the agreement \"%s\"", file.c_str());
        text.clear();
    }
    stripTags(text);
    setText(text);
}

void EULADialog::setText(const std::string& text) {
    if (agreementText) agreementText->setText(text.c_str());
}

void EULADialog::showAcceptMode() {
    printing::setVisibility(disagreeButton, ovu::Visible);
    printing::setVisibility(agreeButton, ovu::Visible);
    printing::setVisibility(okButton, ovu::Collapsed);
}

// The text is loaded again at each call, so a language changed since the last showing takes
// effect. Only this mode sets the parent to the screen; accept mode leaves it as it was.
void EULADialog::showReadOnly() {
    loadAgreementText();
    printing::setVisibility(disagreeButton, ovu::Collapsed);
    printing::setVisibility(agreeButton, ovu::Collapsed);
    printing::setVisibility(okButton, ovu::Visible);
    if (screen) parent = screen;
}

// The marker is written before the startup sequence runs, so on success it is already in place by
// then. A failed write is logged and does not stop the start.
void EULADialog::onAgree() {
    // A marker that cannot be written only means the agreement shows again next start.
    if (screen && !writeMarkerFile(screen->localDataFolder(), kEulaMarker))
        logError("Cannot write the agreement marker in \"%s\"", screen->localDataFolder().c_str());
    closeWindow();
    if (screen) screen->runStartupSequence();
}

// No marker is written, so refusing is not recorded as acceptance.
void EULADialog::onDisagree() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->quit();
}

void EULADialog::onOk() { closeWindow(); }

// The disagree button serves as the mode flag: while it takes room, closing the window counts as
// refusing and quits. In reading mode it is collapsed and this handler does nothing.
void EULADialog::onCloseRequest(ovu::Event*) {
    if (takesRoom(disagreeButton.get())) onDisagree();
}

// ---------------------------------------------------------------- slide show

StartupSlideShow::StartupSlideShow() = default;
StartupSlideShow::~StartupSlideShow() = default;

void StartupSlideShow::copyPropertiesTo(ovu::Widget* target) const {
    OWindow::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<StartupSlideShow*>(target)) {
        t->screen = screen;
        t->pages = pages;
        t->backButton = backButton;
        t->nextButton = nextButton;
        t->firstPage = firstPage;
        t->lastPage = lastPage;
    }
}

std::shared_ptr<ovu::Widget> StartupSlideShow::clone() const {
    auto c = std::make_shared<StartupSlideShow>();
    copyPropertiesTo(c.get());
    return c;
}

// Must run before either show method, which work on the pages and buttons found here. With a null
// screen only the parent, screen and caption are set.
void StartupSlideShow::attach(DesignScreen* s) {
    parent = s;
    screen = s;
    bindCaptionBar();
    if (caption && !titleKey().empty()) caption->setTextKey(titleKey().c_str());
    if (!s) return;
    const ovu::NamedWidgets& named = s->namedWidgets;
    backButton = printing::findElement(named, "startupSlideShow", "startupSlideShowBackButton");
    nextButton = dynamic_cast<ovu::TextLabel*>(
        printing::findElement(named, "startupSlideShow", "startupSlideShowNextButton").get());
    pages = dynamic_cast<ovu::PagesContainer*>(
        printing::findElement(named, "startupSlideShow", "startupSlideShowPages").get());
    if (backButton)
        backButton->handlers().add(ovu::code::Click, handled<StartupSlideShow, &StartupSlideShow::onBack>, this);
    if (nextButton)
        nextButton->handlers().add(ovu::code::Click, handled<StartupSlideShow, &StartupSlideShow::onNext>, this);
    // A container without pages leaves both ends as they were, and the version label below is then
    // skipped if there is no first page.
    if (pages && !pages->children().empty()) {
        firstPage = pages->children().front();
        lastPage = pages->children().back();
    }
    if (auto* first = dynamic_cast<ovu::Container*>(firstPage.get()))
        if (auto* version = first->findChildRaw<ovu::TextLabel>("version"))
            if (ovu::UIManager* ui = ovu::UIManager::instance())
                version->setText(ui->translations().format1("versionNumber", DesignScreen::kProgramVersion).c_str());
    setNeedsLayout();
}

// Returns true when the show was opened, even if the marker could not be written. The marker is
// written on opening, not on reaching the last page, so a show closed halfway still counts as
// seen.
bool StartupSlideShow::showIfFirstRun() {
    const std::string folder = screen ? screen->localDataFolder() : std::string();
    if (markerFileExists(folder, kSlideShowMarker)) return false;
    createWindow();
    if (pages) pages->showPage(firstPage);
    updateButtons();
    setNeedsLayout();
    if (!writeMarkerFile(folder, kSlideShowMarker))
        logError("Cannot write the slide show marker in \"%s\"", folder.c_str());
    return true;
}

void StartupSlideShow::show(bool lastPageOnly) {
    createWindow();
    if (lastPageOnly) {
        // updateButtons is not called in this branch: it would bring the back button back when
        // there are several pages and replace "ok" with "continue". Pressing next then closes the
        // window, because the last page is current.
        printing::setVisibility(backButton, ovu::Collapsed);
        if (nextButton) nextButton->setTextKey("ok");
        if (pages) pages->showPage(lastPage);
    } else {
        if (pages) pages->showPage(firstPage);
        updateButtons();
    }
    setNeedsLayout();
}

// On the last page, or with no current page, next closes the window.
void StartupSlideShow::onNext() {
    if (!pages) return;
    const auto current = pages->getCurrentPage();
    if (!current || current == lastPage) {
        closeWindow();
        return;
    }
    const auto& list = pages->children();
    // Writing the bound as i + 1 keeps list[i + 1] in range and also holds for an empty list. With
    // pages A, B, C and B current, the match at i = 1 shows C.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i] == current) {
            pages->showPage(list[i + 1]);
            break;
        }
    updateButtons();
    setNeedsLayout();
}

void StartupSlideShow::onBack() {
    if (!pages) return;
    const auto current = pages->getCurrentPage();
    const auto& list = pages->children();
    // Starting at 1 keeps list[i - 1] in range, so back on the first page changes nothing.
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i] == current) {
            pages->showPage(list[i - 1]);
            break;
        }
    updateButtons();
    setNeedsLayout();
}

// A single page is both first and last: back is collapsed and next reads "continue". The same
// happens with no pages at all, since the current, first and last pages are then all null.
void StartupSlideShow::updateButtons() {
    const auto current = pages ? pages->getCurrentPage() : nullptr;
    printing::setVisibility(backButton, current == firstPage ? ovu::Collapsed : ovu::Visible);
    if (nextButton) nextButton->setTextKey(current == lastPage ? "continue" : "next");
}
