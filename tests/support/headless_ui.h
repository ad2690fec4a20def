#pragma once
// A headless toolkit for window and panel tests: the widget library, the built-in factories and
// the window classes registered once per process (plus the caller's own classes), and a UI manager
// on a 1920x1080 display with the given resources and English texts. Header-only: the test
// targets that use it link the toolkit.
#include <memory>
#include <string>

#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"

namespace testsupport {

// Registers the toolkit's classes and then extra() once per process.
template <class Extra>
void registerUiClassesOnce(Extra extra) {
    static const bool registered = [&] {
        ovu::installWidgetLibrary();
        ovu::registerBuiltinFactories();
        ovu::registerWindowClasses();
        extra();
        return true;
    }();
    (void)registered;
}

inline std::unique_ptr<ovu::UIManager> makeHeadlessUi(const std::string& resourceFolder, const std::string& langFile) {
    auto ui = std::make_unique<ovu::UIManager>();
    ui->hooks().queryDisplay = [](ovu::DisplayInfo& d) { d = ovu::DisplayInfo{0, 1920, 1080, 1920, 1040}; };
    ui->hooks().pumpEvents = [] {};
    ui->updateDisplayDpi();
    ui->setResourceFolder(resourceFolder);
    ui->setTranslations(std::make_unique<ovu::Translations>(langFile, "en"));
    return ui;
}

}  // namespace testsupport
