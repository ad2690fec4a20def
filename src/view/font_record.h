#pragma once
// Font record of new text: family, style, bold, italic, font file and two integers.
#include <cstdint>
#include <string>

struct StringTripleRecord {
    std::string family;
    std::string style;
    bool bold = false;
    bool italic = false;
    std::string fontFile;
    int32_t value0 = 0;
    int32_t value1 = 0;
};
