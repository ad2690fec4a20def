#pragma once
// What the application windows, toasts and overlays use of their owner (the design screen):
// templates by name, the left main container, the owner screen, and the owner's shared pointer
// to one of its dialog widgets. Tests implement it over a test module.
#include <memory>
#include <string>

namespace ovu {

class Container;
class Screen;
class Widget;

class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual std::shared_ptr<Widget> templateNamed(const std::string& /*name*/) { return nullptr; }
    virtual Container* leftMainScreen() { return nullptr; }
    // How far down the left main container toasts may reach, in its own pixels (0: all the way):
    // below it lie controls a toast must not cover.
    virtual float toastAreaBottom() { return 0; }
    virtual std::shared_ptr<Screen> ownerScreen() = 0;
    // The owner's shared pointer to a dialog widget it keeps (null when it keeps none).
    virtual std::shared_ptr<Widget> sharedWidget(const Widget* w) = 0;
};

// Logs a missing part of a window once per name, so a broken layout is reported but not repeated.
void logMissingPart(const std::string& window, const std::string& part);

}  // namespace ovu
