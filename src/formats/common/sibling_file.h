#pragma once
// Files named inside an imported file (material libraries, textures) are looked up in that
// file's folder only.
#include <string>

namespace formats {

// The path of name in folder: absolute names and names with ".." fall back to their base
// name; the exact name is tried first, then a name equal but for ASCII case. "" when none.
std::string findSiblingFile(const std::string& folder, const std::string& name);
// True when path names a regular file (following links); readers refuse folders and devices.
bool isRegularFile(const std::string& path);
// The name as findSiblingFile looks it up: unchanged when relative and without "..", else
// its base name ("" when none is left).
std::string safeSiblingName(std::string name);

}  // namespace formats
