#pragma once
// An SVG drawing of one path of random lines across a 200-unit square, closed: nearly every two
// lines cross, so its fill meets about lines² / 10 crossings (millions for a few thousand lines).
#include <cstdio>
#include <string>

#include "seeded_random.h"

inline std::string crossingLinesSvg(int lines, const char* fillRule = "nonzero", uint64_t seed = 5) {
    SeededRandom random(seed);
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\" viewBox=\"0 0 200 200\">"
                       "<path fill-rule=\"" + std::string(fillRule) + "\" d=\"M0 0";
    char step[64];
    for (int i = 0; i < lines; ++i) {
        const int x = random.below(200000), y = random.below(200000);
        std::snprintf(step, sizeof step, " L%d.%03d %d.%03d", x / 1000, x % 1000, y / 1000, y % 1000);
        text += step;
    }
    return text + "Z\"/></svg>\n";
}
