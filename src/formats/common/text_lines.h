#pragma once
// Lines of a text read in binary: split at '\n', one trailing '\r' removed from each.
#include <string>

namespace formats {

template <typename F>
void forEachLine(const std::string& text, F&& onLine) {
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        line.assign(text, start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        onLine(line);
    }
}

}  // namespace formats
