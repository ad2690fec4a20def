#pragma once
// Where image load failures go: the "Load image error" message box on the UI thread,
// the log on any other thread.
#include <string>

void reportLoadImageError(const std::string& detail);
