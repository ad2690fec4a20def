#pragma once
// A plain window for the program's developers: two crash tests for the crash handler, a test
// toast, a slicer toggle and a printer-polling toggle. Attached at start-up, shown only to
// developers.
#include <memory>

#include "ovu/screen.h"

class DesignScreen;
namespace ovu {
class MultiStateButton;
}

class DeveloperWindow : public ovu::Screen {
public:
    DeveloperWindow();
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<DeveloperWindow>(*this); }
    void attach(DesignScreen* owner);
    void createWindow() override;
    bool isSlicerEnabled();

    static void crashWithBadText();
    static void crashWithBadCall();

    DesignScreen* owner = nullptr;
    std::shared_ptr<ovu::Widget> content;
    std::shared_ptr<ovu::Widget> nullPointerButton, arrayOutOfBoundsButton;
    ovu::MultiStateButton* slicerToggle = nullptr;
    std::shared_ptr<ovu::MultiStateButton> pollingToggle;
};
