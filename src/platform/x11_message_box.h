#pragma once
// The native message box on X11, drawn with core fonts in SDL's plain colours, answerable by keys
// alone: Tab, Shift+Tab, Left and Right move the focus among the buttons, Return and Space press
// the focused one, Escape the escape button. It takes the keyboard once shown, window manager or
// not.
#include <string>

#include "platform/message_box.h"

namespace platform {

// Whether the box can be shown here (SDL's video runs on X11, or is not up yet).
bool x11MessageBoxAvailable();

// Shows the box; the pressed button's id in `pressed`. False with `failure` set when it cannot be
// shown (no X server, no core font).
bool showX11MessageBox(const MessageBoxRequest& request, const std::string& wrappedMessage, int& pressed,
                       std::string& failure);

}  // namespace platform
