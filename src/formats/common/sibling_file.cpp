/*
 * Resolves a file name stored inside another file to a regular file on disk. findSiblingFile first
 * reduces the name with safeSiblingName, then tries the exact path, and only when that fails scans
 * the directory for a name that differs in case. An empty result means that nothing usable was
 * found.
 */
#include "formats/common/sibling_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include "app/core/text.h"

namespace formats {
namespace {

bool isRegularFileAt(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool isRegularFile(const std::string& path) { return isRegularFileAt(path); }

std::string safeSiblingName(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    bool escapes = !name.empty() && name[0] == '/';
    size_t start = 0;
    // The "<=" lets the loop see the empty part after a trailing slash; start then passes the size
    // and ends it.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") escapes = true;
        start = end + 1;
    }
    // Drive letters of stored Windows paths ("C:/...") count as absolute too.
    if (name.size() > 1 && name[1] == ':') escapes = true;
    // "C:\tex\wood.png" has become "C:/tex/wood.png" by now and leaves "wood.png"; "C:wood.png"
    // has no slash and loses its drive prefix in the last step.
    if (escapes) {
        const size_t slash = name.rfind('/');
        name = slash == std::string::npos ? name : name.substr(slash + 1);
        if (name == ".." || name == ".") name.clear();
        if (name.size() > 1 && name[1] == ':') name = name.substr(2);
    }
    return name;
}

std::string findSiblingFile(const std::string& folder, const std::string& name) {
    const std::string safe = safeSiblingName(name);
    if (safe.empty()) return {};
    const std::string base = folder.empty() ? std::string(".") : folder;
    const std::string exact = base + "/" + safe;
    if (isRegularFileAt(exact)) return exact;
    // Without regard to case, in the folder that holds the name.
    const size_t slash = safe.rfind('/');
    // Only the last component is matched without regard to case; for "Tex/wood.png" the folder
    // "Tex" must open as spelled.
    const std::string dir = slash == std::string::npos ? base : base + "/" + safe.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? safe : safe.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() == leaf.size() && compareNoCase(n, leaf) && isRegularFileAt(dir + "/" + n)) {
            found = dir + "/" + n;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace formats
