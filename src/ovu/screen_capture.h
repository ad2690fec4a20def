#pragma once
// Picture and interactive runs of one window screen, for the developer tools.
#include <functional>
#include <string>

namespace ovu {

class Screen;
class UIManager;

// Draws `frames` frames into an off-screen buffer of the window's size (draw, or by default a black
// clear and the screen) and writes the last one as a PNG. "" on success, else why it failed.
std::string captureScreenPng(Screen& screen, const std::string& file, int frames,
                             const std::function<void()>& draw = {});
// Shows the screen and runs frames until its window is closed or the program is asked to quit.
void runScreenUntilClosed(UIManager& ui, Screen& screen);

}  // namespace ovu
