/*
 * Splits path texts into a list of components and joins them again for each system call. Stored
 * texts go through parse(), which also understands Windows forms; names from the system go through
 * native(), where '/' alone separates. Both mark a separator after a name with a last "."
 * component. The parent and join methods then work on the list without touching the disk, which
 * exists(), mkdirp(), removeFile() and absolutePath() do.
 */
#include "app/core/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/core/text.h"

namespace {
inline bool isSep(char c) { return c == '/' || c == '\\'; }
inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isDrive(const std::string& c) { return c.size() == 2 && isAsciiLetter(c[0]) && c[1] == ':'; }
const char kJoinError[] = "path::operator/(): expected a relative path!";
const char kMkdirpError[] = "path must be absolute to mkdirp()";
}  // namespace

path::path(const char* text) { parse(text ? std::string(text) : std::string()); }
path::path(const std::string& text) { parse(text); }

void path::parse(const std::string& text) {
    components_.clear();
    if (text.empty()) return;
    size_t p = 0;
    // A backslash is a character of Linux file names; it separates only in a Windows text,
    // one that starts with a drive or a network prefix.
    bool windows = true;
    if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':') {
        // With a backslash or slash after the drive, "C:/a" gives "C:", "/", "a"; without one,
        // "C:a" gives "C:", "a" and has no root.
        components_.push_back(text.substr(0, 2));
        p = 2;
    } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        // The prefix is not the root component, so isAbsolute() is false for a network path.
        components_.push_back("\\");
        p = 2;
    } else {
        windows = false;
    }
    const char* separators = windows ? "/\\" : "/";
    if (p < text.size() && (windows ? isSep(text[p]) : text[p] == '/')) {
        components_.push_back("/");
        ++p;
    }
    size_t q = text.find_first_of(separators, p);
    if (q == std::string::npos) {
        if (p < text.size()) components_.push_back(text.substr(p));
    } else {
        for (;;) {
            // Doubled separators leave an empty piece, which is dropped: "a//b" gives "a", "b".
            if (q > p) components_.push_back(text.substr(p, q - p));
            p = q + 1;
            q = text.find_first_of(separators, p);
            if (q == std::string::npos) {
                components_.push_back(text.substr(p));  // empty when the text ended in a separator
                break;
            }
        }
    }
    if (!components_.empty() && components_.back().empty()) components_.back().push_back('.');  // the text ended in a separator
}

path path::native(const std::string& text) {
    path out;
    if (text.empty()) return out;
    size_t p = 0;
    if (!text.empty() && text[0] == '/') {
        out.components_.push_back("/");
        p = 1;
    }
    while (p < text.size()) {
        size_t q = text.find('/', p);
        if (q == std::string::npos) q = text.size();
        if (q > p) out.components_.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    // The text ended in a separator after a name, as parse() marks it.
    if (text.back() == '/' && !out.components_.empty() && out.components_.back() != "/")
        out.components_.push_back(".");
    return out;
}

path absolutePath(const std::string& text) {
    if (text.empty()) return path();
    path out = path::native(text);
    if (!out.isAbsolute()) {
        // With a null buffer getcwd() allocates the result itself, so it has to be released with
        // std::free.
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return out;
        out = path::native(cwd.get()) / out;
    }
    const std::string name = out.fileName();
    // Here no last name can be told apart from its folder, so the path goes back unresolved.
    if (name == "." || name == ".." || out.components().size() < 2) return out;
    // Only the folder is resolved: a last name that is a link stays that link, and a file that
    // does not exist yet still gets a path.
    std::unique_ptr<char, decltype(&std::free)> folder(::realpath(out.parent().toString('/').c_str(), nullptr),
                                                        &std::free);
    if (!folder) return out;
    // The name goes through native() because the implicit conversion would parse "C:x" as a drive
    // and a name.
    return path::native(folder.get()) / path::native(name);
}

std::string path::toString(char separator) const {
    std::string out;
    size_t i = 0;
    if (hasDrive()) {
        out += components_[0];
        i = 1;
    }
    if (i < components_.size() && components_[i] == "/") {
        out += separator;
        ++i;
    }
    // The first name follows a drive or root without a separator: "C:", "/", "a", "b" gives
    // "C:/a/b", and "C:", "a" gives "C:a".
    if (i < components_.size()) out += components_[i++];
    for (; i < components_.size(); ++i) {
        out += separator;
        out += components_[i];
    }
    return out;
}

std::u16string path::toWide() const { return utf8ToWide(toString('/')); }

path pathFromWideString(const std::u16string& wide) { return path(wideToUtf8(wide)); }

bool path::exists() const {
    struct stat st;
    // stat() follows links, so a link whose target is gone counts as not existing.
    return !components_.empty() && ::stat(toString('/').c_str(), &st) == 0;
}

bool path::hasDrive() const { return !components_.empty() && isDrive(components_[0]); }

bool path::isAbsolute() const { return !components_.empty() && components_[0] == "/"; }

bool path::mkdirp() const {
    if (!isAbsolute()) throw std::runtime_error(kMkdirpError);
    if (exists()) return true;
    // The recursion climbs to the nearest existing folder, at the latest the root, and creates on
    // the way back: with only /a present, /a/b/c makes /a/b first.
    path up = parent();
    // A trailing "." names the folder itself.
    if (components_.back() == ".") return up.mkdirp();
    if (!up.exists() && !up.mkdirp()) return false;
    // The program's folders are private, whichever helper makes them first.
    return ::mkdir(toString('/').c_str(), 0700) == 0;
}

bool path::removeFile() const { return !components_.empty() && ::unlink(toString('/').c_str()) == 0; }

path path::operator/(const path& rhs) const {
    path out(*this);
    out /= rhs;
    return out;
}

path& path::operator/=(const path& rhs) {
    const auto& rc = rhs.components_;
    // Only a rooted right side is refused: "C:/x" throws, while "C:x" is appended as its two
    // components.
    if (!rc.empty() && (rc[0] == "/" || (rhs.hasDrive() && rc.size() >= 2 && rc[1] == "/")))
        throw std::runtime_error(kJoinError);
    components_.insert(components_.end(), rc.begin(), rc.end());
    return *this;
}

bool isSafePathComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    // "C:x" holds no separator, yet parse() would split it in two.
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') return false;
    return true;
}

std::optional<path> path::child(std::string_view name) const {
    if (!isSafePathComponent(name)) return std::nullopt;
    path out(*this);
    out.components_.emplace_back(name);
    return out;
}

// Drops just the last component: the parent of "a/" is "a", because the final "." goes, and the
// parent of the root is an empty path.
path path::parent() const {
    path out(*this);
    if (!out.components_.empty()) out.components_.pop_back();
    return out;
}

std::string path::fileName() const {
    if (components_.empty()) return std::string();
    if (components_.size() == 1 && components_[0] == "/") return "\\";
    if (components_.size() == 2 && hasDrive() && components_[1] == "/") return "\\";
    return components_.back();
}

std::string path::stem() const {
    std::string name = fileName();
    // The last dot decides, so "a.tar.gz" has the stem "a.tar".
    const int dot = lastDotPosition(name);
    if (dot == -1) return name;
    return name.substr(0, static_cast<size_t>(dot));
}

path& path::replaceExtension(std::string extension) {
    std::string name = stem();
    // "png" and ".png" give the same result, and an empty extension only removes the old one.
    if (!extension.empty() && extension[0] != '.') name.push_back('.');
    name.append(extension);
    *this = parent() / path(name);
    return *this;
}
