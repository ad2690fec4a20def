#pragma once
// A fixed-metric font for headless widget tests: 8 px per code point, 16 px lines, lines
// broken at "\n" and, when wrapping, after the code points that fit the box width.
// Drawing renders nothing; it fills an empty cache with a box-sized record and counts calls.
#include <memory>
#include <string>
#include <vector>

#include "ovu/font_ftgl.h"
#include "ovu/texture.h"

namespace widgettest {

class TestFont : public ovu::Font {
public:
    static constexpr float kAdvance = 8, kLine = 16;

    TestFont() : ovu::Font("test") {}

    struct DrawCall {
        std::string text;
        int16_t size;
        Vec2 position, box;
        uint32_t colour;
        int hAlign, vAlign;
        bool wrap;
        bool cacheWasEmpty;
    };

    // Code points per line after wrapping at maxChars (0: no wrap).
    static std::vector<int> lineLengths(const std::string& text, int maxChars) {
        std::vector<int> lines{0};
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if ((c & 0xC0) == 0x80) continue;
            if (c == '\n') {
                lines.push_back(0);
                continue;
            }
            if (maxChars > 0 && lines.back() >= maxChars) lines.push_back(0);
            ++lines.back();
        }
        return lines;
    }

    void drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour, int hAlign,
                  int vAlign, std::shared_ptr<ovu::Texture>& cache, bool wrap, int, uint32_t, int, uint32_t,
                  Vec2*) override {
        draws.push_back({text, size, position, box, colour, hAlign, vAlign, wrap, !cache});
        if (!cache) cache = std::make_shared<ovu::Texture>(0, static_cast<int>(box.x), static_cast<int>(box.y));
    }
    int indexAtPoint(const std::string&, int16_t, Vec2 origin, Vec2, int, int, Vec2 point) override {
        return static_cast<int>((point.x - origin.x) / kAdvance + 0.5f);
    }
    Vec2& measureText(Vec2& out, std::string& text, int16_t size, Vec2 box, int) override {
        measuredSizes.push_back(size);
        const int maxChars = box.x >= kAdvance ? static_cast<int>(box.x / kAdvance) : 0;
        const std::vector<int> lines = lineLengths(text, maxChars);
        int widest = 0;
        for (int n : lines) widest = n > widest ? n : widest;
        out = Vec2{widest * kAdvance, static_cast<float>(lines.size()) * kLine};
        return out;
    }
    void setFontFile(const char*) override {}

    std::vector<DrawCall> draws;
    std::vector<int16_t> measuredSizes;
};

}  // namespace widgettest
