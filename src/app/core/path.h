#pragma once
// The program's file-path value: an ordered list of UTF-8 components. A drive ("C:"),
// the root ("/") and a network prefix (one backslash) are components of their own, so
// stored Windows texts still split correctly. On Linux a path is absolute when it starts
// with the root; file calls take the UTF-8 bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class path {
public:
    path() = default;
    path(const char* text);         // NOLINT: implicit, like a string
    path(const std::string& text);  // NOLINT

    // Replaces every component with those of text. "/" separates; "\\" too, but only in a
    // Windows text (one that starts with a drive or a network prefix): on Linux it is a name's
    // character.
    void parse(const std::string& text);
    // A file name as the system reads it: only "/" separates, and nothing is a drive or a
    // network prefix (a file may be named "C:x").
    static path native(const std::string& text);
    std::string toString(char separator = '/') const;
    std::u16string toWide() const;

    bool exists() const;
    bool hasDrive() const;
    bool isAbsolute() const;
    // Creates the folder and its missing parents, outer first. Throws std::runtime_error
    // "path must be absolute to mkdirp()" for a path that is not absolute.
    bool mkdirp() const;
    bool removeFile() const;

    // Appends every component of rhs. Throws std::runtime_error
    // "path::operator/(): expected a relative path!" when rhs starts with the root or a drive root.
    path operator/(const path& rhs) const;
    path& operator/=(const path& rhs);

    // Checked join of one name from outside (a downloaded id, an archive entry, a document
    // name): nothing when the name is "", ".", "..", holds a separator or NUL, or starts
    // with a drive or network prefix.
    std::optional<path> child(std::string_view name) const;

    path parent() const;
    std::string fileName() const;
    std::string stem() const;
    path& replaceExtension(std::string extension);

    bool empty() const { return components_.empty(); }
    const std::vector<std::string>& components() const { return components_; }

private:
    std::vector<std::string> components_;
};

path pathFromWideString(const std::u16string& wide);

// A name the user typed as an absolute path: a relative one is taken in the working folder, and
// its folder is resolved ("..", links) when it exists, so that it names the file the system
// would open here. Empty for an empty text.
path absolutePath(const std::string& text);

// True when name can stand as one path component inside a folder (see path::child).
bool isSafePathComponent(std::string_view name);
