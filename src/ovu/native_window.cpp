#include "ovu/native_window.h"

#include "ovu/draw2d.h"

namespace ovu {

void NativeWindow::begin2d() {
    draw2d::begin2d(width(), height());
}

}  // namespace ovu
