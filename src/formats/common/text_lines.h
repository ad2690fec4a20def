#pragma once
// Lines of a text read in binary: split at "\n", "\r\n" or a lone "\r" (each writer's line end).
#include <string>

namespace formats {

template <typename F>
void forEachLine(const std::string& text, F&& onLine) {
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find_first_of("\r\n", start);
        if (nl == std::string::npos) nl = text.size();
        line.assign(text, start, nl - start);
        start = nl + (nl + 1 < text.size() && text[nl] == '\r' && text[nl + 1] == '\n' ? 2 : 1);
        onLine(line);
    }
}

}  // namespace formats
