#pragma once
// Whether a screen's own window takes input: open and enabled. A closed window's screen stays in
// the toolkit's list until the next frame, and input its queue still held (a second click of a
// button that closed it, a drop) must reach nothing.
#include "ovu/native_window.h"
#include "ovu/screen.h"

namespace ovu {

inline bool windowOpenForInput(const Screen& s) {
    const NativeWindow* w = s.window();
    return w && w->exists() && w->isEnabled();
}

}  // namespace ovu
