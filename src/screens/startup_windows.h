#pragma once
// The windows around the program's start: the splash shown while the program initialises, the
// end-user agreement (accepted once, readable again from the Help menu) and the first-run slide
// show, whose last page is also the mouse-controls help.
#include <memory>
#include <string>

#include "ovu/module.h"
#include "ovu/screen.h"
#include "ovu/widgets/windows.h"

class DesignScreen;
namespace ovu {
class PagesContainer;
class TextLabel;
}  // namespace ovu

// Markers in the local data folder: only their existence counts.
constexpr const char* kEulaMarker = "ViewEULA.txt";
constexpr const char* kSlideShowMarker = "ViewStartupSlideShow.txt";

// Creates (or truncates) an empty marker file; false when it cannot be written.
bool writeMarkerFile(const std::string& folder, const char* name);
bool markerFileExists(const std::string& folder, const char* name);

class SplashScreen : public ovu::Screen {
public:
    static constexpr float kMaxWidth = 800;

    SplashScreen();
    ~SplashScreen() override;
    // Hidden, borderless OpenGL window (flags 26); nothing when the window exists.
    void createWindow() override;
    // Loads "ui/Custom_Widgets/common.json", takes its "splashScreen" as content, creates and
    // shows the window and lays it out. The map it returns is empty.
    ovu::NamedWidgets loadWidgets(ovu::ModuleCache& cache);
};

class EULADialog : public OWindow {
public:
    static constexpr float kWidth = 600, kHeight = 400;  // points

    EULADialog();
    ~EULADialog() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    // Accept mode (start-up: agree or quit) or reading mode (Help menu: OK only).
    void show(DesignScreen* screen, bool acceptMode);
    // The agreement of the current UI language, tags stripped; an unknown code keeps the text.
    void loadAgreementText();
    void onAgree();
    void onDisagree();
    void onOk();
    void onCloseRequest(ovu::Event* e);
    void showAcceptMode();
    void showReadOnly();
    void setText(const std::string& text);
    // The resource file of a language code ("eula/license", "eula/license_de"); empty for codes
    // without an agreement.
    static std::string agreementFile(const std::string& languageCode);

    DesignScreen* screen = nullptr;
    std::shared_ptr<ovu::Widget> disagreeButton, agreeButton, okButton;
    // Down, Up, Page Down, Page Up, End and Home move the text; true when the key was one.
    bool scrollByKey(int32_t key, int32_t modifiers);

    ovu::TextLabel* agreementText = nullptr;
    std::shared_ptr<ovu::Container> viewer;
};

class StartupSlideShow : public OWindow {
public:
    StartupSlideShow();
    ~StartupSlideShow() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(DesignScreen* screen);
    // Opens the first page when the first-run marker is missing and writes the marker.
    bool showIfFirstRun();
    void show(bool lastPageOnly);
    void onNext();
    void onBack();
    void updateButtons();

    DesignScreen* screen = nullptr;
    ovu::PagesContainer* pages = nullptr;
    std::shared_ptr<ovu::Widget> backButton;
    ovu::TextLabel* nextButton = nullptr;
    std::shared_ptr<ovu::Widget> firstPage, lastPage;
};
