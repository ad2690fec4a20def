#include "platform/texture_errors.h"

#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/window.h"

void reportLoadImageError(const std::string& detail) {
    logError("Load image error: %s", detail.c_str());
    // A box would block a worker thread (and is not the worker's to show).
    if (!gfxOnUiThread()) return;
    platform::showErrorBox("Load image error", detail);
}
