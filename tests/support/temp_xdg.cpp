/*
 * Gives tests temporary folders and an environment that points into them. Both classes get their
 * folder from makeTemp and delete it through removeTree; TempXdg also saves each variable it
 * overrides and puts it back before the deletion. A failed mkdtemp or file write is reported as a
 * test failure, not thrown.
 */
#include "temp_xdg.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
std::string makeTemp(const char* tag) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvq-" + tag + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return std::string();
    }
    return std::string(buf.data());
}
int rmOne(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
}  // namespace

void removeTree(const std::string& path) {
    if (path.empty() || path == "/") return;
    // Depth first empties a folder before removing it; FTW_PHYS removes a symbolic link itself
    // instead of following it.
    nftw(path.c_str(), rmOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

TempXdg::TempXdg() : root_(makeTemp("xdg")) {
    const std::pair<const char*, std::string> vars[] = {
        {"HOME", home()},          {"XDG_DATA_HOME", dataHome()},   {"XDG_CONFIG_HOME", configHome()},
        {"XDG_STATE_HOME", stateHome()}, {"XDG_CACHE_HOME", cacheHome()}, {"XDG_RUNTIME_DIR", runtimeDir()},
    };
    for (const auto& v : vars) {
        const char* old = getenv(v.first);
        // The flag tells an unset variable from an empty one, so the destructor can unset it
        // again.
        saved_.push_back({v.first, {old != nullptr, old ? old : ""}});
        ::mkdir(v.second.c_str(), 0700);
        setenv(v.first, v.second.c_str(), 1);
    }
}

TempXdg::~TempXdg() {
    for (const auto& s : saved_) {
        if (s.second.first)
            setenv(s.first.c_str(), s.second.second.c_str(), 1);
        else
            unsetenv(s.first.c_str());
    }
    removeTree(root_);
}

TempDir::TempDir() : path_(makeTemp("dir")) {}
TempDir::~TempDir() { removeTree(path_); }

void writeFileOrDie(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also sees a late write error.
    f.close();
    if (!f) ADD_FAILURE() << "cannot write test file " << path;
}

std::string readFileOrEmpty(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string withCrlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Expects bare line feeds: an existing "\r\n" would become "\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
