#include "platform/texture_errors.h"

#include "platform/log.h"
#include "platform/window.h"

void reportLoadImageError(const std::string& detail) {
    logError("Load image error: %s", detail.c_str());
}
