#pragma once
// The main window for developer tools and benchmarks: private XDG folders (removed at the end),
// video on the X11 display, the toolkit with its fonts and UI text, and a design screen built
// from the shipped layout, registered and current.
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "ovu/module.h"

class DesignScreen;
namespace ovu {
class FreeTypeUiText;
}

class DesignScreenSession {
public:
    // prefix names the temporary folder ("/tmp/<prefix>-XXXXXX").
    DesignScreenSession(const std::string& prefix, const std::string& theme, const std::string& language);
    ~DesignScreenSession();
    DesignScreenSession(const DesignScreenSession&) = delete;
    DesignScreenSession& operator=(const DesignScreenSession&) = delete;

    // Empty when the session is up, else why not (no folder, no display).
    const std::string& error() const { return error_; }
    DesignScreen& screen() { return *screen_; }
    std::shared_ptr<DesignScreen> sharedScreen() { return screen_; }
    // The session's private folder (the XDG folders sit below it).
    const std::string& home() const { return home_; }

private:
    std::string home_, error_;
    std::unique_ptr<ovu::FreeTypeUiText> text_;
    std::unique_ptr<AppSettings> settings_;
    ovu::ModuleCache cache_;
    std::shared_ptr<DesignScreen> screen_;
    bool toolkit_ = false;
};
