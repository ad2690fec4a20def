#include "ovu/native_window.h"

#include "ovu/draw2d.h"
#include "ovu/scissor.h"

namespace ovu {

void NativeWindow::begin2d() {
    draw2d::begin2d(width(), height());
    // Clip boxes are flipped to GL's bottom-left origin by the height of what is drawn now: a
    // window resized since it was made current (or drawn into a buffer of its size) clips right.
    setScissorTargetHeight(drawableHeight());
}

}  // namespace ovu
