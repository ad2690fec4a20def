#pragma once
// What a reader passed over in a file it did read, for the caller to tell the user.
#include <string>
#include <vector>

namespace formats {

struct ReadWarning {
    // A language-file entry: "%1" takes the file's name, "%2" the detail; warnings of one key
    // from one file are told together, their details joined.
    std::string key;
    std::string detail;
    // The same in English, the file not named, for tools and the log.
    std::string text;
};

using ReadWarnings = std::vector<ReadWarning>;

}  // namespace formats
