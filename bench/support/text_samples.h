#pragma once
// What the text benches share: the sample text of n characters and milliseconds since a moment.
#include <chrono>
#include <cstddef>
#include <string>

namespace bench_text {

inline double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline std::string sampleText(size_t n) {
    static const char* words = "Korvanelle prints three dimensional letters quickly ";
    std::string s;
    while (s.size() < n) s += words;
    s.resize(n);
    return s;
}

}  // namespace bench_text
