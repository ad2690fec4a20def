#pragma once
// Keyboard focus for a helper program's window (the file chooser) when no window manager runs.
// Nothing else gives a new top-level window the keyboard then: the chooser would show and take no
// key, and a click into it would not give it one either.
#include <cstdint>

namespace platform {

// Gives the keyboard to the shown top-level window of process `pid`. True once that is done, or
// when a window manager runs (it decides) or there is no X display; false while the process
// shows no window yet.
bool giveKeyboardToProcessWindow(long pid);
// Gives the keyboard back to `window` when no window manager runs (the helper's window that had
// it has gone, and the keyboard went with it to the root).
void giveKeyboardBackTo(uint64_t window);

}  // namespace platform
