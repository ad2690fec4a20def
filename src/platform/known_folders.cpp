/*
 * Works out the per-user folders and the program's own folder from the environment, the password
 * database and /proc. homeFolder is the base: xdgFolder falls back under it, and documentsFolder
 * first looks in the user-dirs.dirs file of the configuration folder. An empty string means that
 * no folder was found. Nothing here creates a folder or checks that it exists.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/fd_io.h"

namespace {

std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return std::string(v);
    return std::string();
}

// Stops at one character so that the root stays "/", while "/a//" gives "/a".
std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string xdgFolder(const char* var, const char* fallbackUnderHome) {
    std::string v = absoluteEnv(var);
    if (!v.empty()) return withoutTrailingSlash(v);
    std::string home = homeFolder();
    if (home.empty()) return std::string();
    // A home of "/" is dropped here, so the result is "/.config" rather than "//.config".
    return (home == "/" ? std::string() : home) + "/" + fallbackUnderHome;
}

// Value of key in a user-dirs.dirs file: KEY="$HOME/Some Folder" or KEY="/absolute".
std::string userDirsValue(const std::string& file, const std::string& key) {
    std::string content;
    if (!platform::readWholeFd(file, content)) return std::string();
    std::istringstream in(content);
    std::string line, found;
    while (std::getline(in, line)) {
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == '#') continue;
        if (line.compare(p, key.size(), key) != 0) continue;
        p += key.size();
        // The "=" must follow at once, so a longer name that merely starts with key is passed
        // over.
        if (p >= line.size() || line[p] != '=') continue;
        std::string value = line.substr(p + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        // With home /home/u, "$HOME/My Docs" gives "/home/u/My Docs"; "$HOMEX" fails the test on
        // character 5. A later valid line replaces an earlier one, and a relative value leaves
        // found as it was.
        if (unescaped.rfind("$HOME", 0) == 0 && (unescaped.size() == 5 || unescaped[5] == '/')) {
            found = homeFolder() + unescaped.substr(5);
        } else if (!unescaped.empty() && unescaped[0] == '/') {
            found = unescaped;
        }
    }
    return found;
}

}  // namespace

std::string homeFolder() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return withoutTrailingSlash(home);
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* result = nullptr;
    // A user without an entry gives 0 with a null result, hence the second test. pw_dir points
    // into buf, so it is copied out before buf goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return withoutTrailingSlash(result->pw_dir);
    return std::string();
}

std::string appDataFolder(bool local) {
    return local ? xdgFolder("XDG_DATA_HOME", ".local/share") : xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string documentsFolder() {
    std::string config = appDataFolder(false);
    std::string docs;
    if (!config.empty()) docs = userDirsValue(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR");
    if (docs.empty()) {
        std::string home = homeFolder();
        if (home.empty()) return std::string();
        docs = (home == "/" ? std::string() : home) + "/Documents";
    }
    // Stripping before adding leaves exactly one final slash, and the root stays "/".
    docs = withoutTrailingSlash(docs);
    return docs == "/" ? docs : docs + "/";
}

std::string fontsFolder() {
    std::string data = appDataFolder(true);
    return data.empty() ? std::string() : data + "/fonts/";
}

std::string systemFontsFolder() { return fontsFolder(); }

std::string commonAppDataFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::string cacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::string runtimeFolder() { return withoutTrailingSlash(absoluteEnv("XDG_RUNTIME_DIR")); }

std::string programFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0) return std::string();
        // readlink cuts a long path silently and adds no terminator. A full buffer may hold a cut
        // path, so it is doubled and read again.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return std::string();
            return slash == 0 ? std::string("/") : exe.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}
