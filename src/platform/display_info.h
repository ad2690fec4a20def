#pragma once
// The "monitor_resolution" text of the usage records.
#include <functional>
#include <string>

namespace platform {
// "WxH" per display joined by ", "; a failed mode reads "error retrieving display mode";
// a negative count gives "error detecting display count"; no display gives "".
std::string displayInfoText(int count, const std::function<bool(int index, int* w, int* h)>& mode);
// The same over SDL's desktop display modes (SDL's video must be running).
std::string monitorResolutionText();
}  // namespace platform
