#pragma once
// The connection to the X server breaks (the server ended, the session closed): Xlib's own answer
// is to end the process at once, losing whatever was not saved.
#include <functional>

namespace platform {

// From now on a broken display connection runs keep (once, on the thread that found the break;
// a thread finding it meanwhile waits) and then ends the process with status 1, running nothing
// else: no window, context or display call can succeed any more. keep must not use the display.
void onDisplayLost(std::function<void()> keep);

}  // namespace platform
