/*
 * Hands a target to xdg-open after shellOpenArgument() has accepted it. Both public open functions
 * go through launch(), which differs for them only in whether the child is detached or waited for.
 * Web and mail addresses pass unchanged, while other text must turn out to be an existing path.
 */
#include "platform/shell_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/log.h"

namespace platform {
namespace {

// Only s is folded to lower case, so scheme must be given in lower case.
bool hasSchemeNoCase(const std::string& s, const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != scheme[i]) return false;
    }
    return true;
}

bool hasControlBytes(const std::string& s) {
    // Taken as unsigned, because UTF-8 bytes would be negative in a signed char and count as
    // control bytes.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

int launch(const std::string& target, int timeoutMs, bool detached) {
    bool notFound = false;
    std::string arg = shellOpenArgument(target, &notFound);
    if (arg.empty()) {
        logError("Refusing to open \"%s\"", target.c_str());
        return notFound ? kShellOpenNotFound : kShellOpenRefused;
    }
    SpawnOptions opt;
    opt.detached = detached;
    std::string why;
    auto child = ChildProcess::start({"xdg-open", arg}, opt, &why);
    if (!child) {
        logError("Cannot start xdg-open: %s", why.c_str());
        return kShellOpenNoHandler;
    }
    // A child still running at the timeout is terminated. The result only says that xdg-open
    // started, not how it ended.
    if (!detached && !child->wait(timeoutMs)) child->terminate(500);
    return kShellOpenOk;
}

}  // namespace

std::string shellOpenArgument(const std::string& target, bool* notFound) {
    if (notFound) *notFound = false;
    if (target.empty() || hasControlBytes(target)) return std::string();
    if (hasSchemeNoCase(target, "http://") || hasSchemeNoCase(target, "https://") ||
        hasSchemeNoCase(target, "mailto:"))
        return target;
    // Anything else with a scheme (file:, javascript:, custom handlers) is refused.
    size_t colon = target.find(':');
    size_t slash = target.find('/');
    // A colon after a slash belongs to a path: "notes/a:b" is looked up as a file, while
    // "file:/notes" is tested as a scheme.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        bool schemeLike = colon > 0;
        for (size_t i = 0; i < colon && schemeLike; ++i) {
            char c = target[i];
            // A scheme starts with a letter, so "2024:plan.txt" is not one and goes on to the path
            // check.
            schemeLike = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') ||
                                                                                         c == '+' || c == '-' || c == '.'));
        }
        if (schemeLike) return std::string();
    }
    std::string abs = target;
    if (abs[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return std::string();
        abs = std::string(cwd) + "/" + abs;
    }
    struct stat st;
    if (::stat(abs.c_str(), &st) != 0) {
        if (notFound) *notFound = true;
        return std::string();
    }
    return abs;
}

int openWithShellAndWait(const std::string& target, int timeoutMs) { return launch(target, timeoutMs, false); }

}  // namespace platform

int openWithShell(const std::string& target) { return platform::launch(target, 0, true); }
