#pragma once
// Opening a web page or a local file with the desktop's handler, over xdg-open started
// with an argument vector. Only http, https and mailto URLs and existing local paths are
// accepted; local paths are passed absolute, so a name starting with "-" is no option.
// Results follow the old shell convention: above 32 is success, 32 or less a failure.
#include <string>

namespace platform {
constexpr int kShellOpenOk = 42;
constexpr int kShellOpenNotFound = 2;   // no such local file
constexpr int kShellOpenRefused = 5;    // a scheme or text that is not accepted
constexpr int kShellOpenNoHandler = 31; // xdg-open could not be started

// The argument xdg-open would receive, or "" when target is refused; notFound (optional)
// tells a missing local path from a refused text.
std::string shellOpenArgument(const std::string& target, bool* notFound = nullptr);
// Like openWithShell, but waits up to timeoutMs for xdg-open to end.
int openWithShellAndWait(const std::string& target, int timeoutMs);
}  // namespace platform

// Starts xdg-open in the background; does not wait for it.
int openWithShell(const std::string& target);
