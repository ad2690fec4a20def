#pragma once
// ovu::WinFont: the system UI text of labels and buttons. A face name is matched through
// fontconfig (empty: "sans-serif"); size s is an em height of s pixels. Text is laid out like the
// system's word-breaking text drawing (break at blanks, inside words longer than the line, at
// "\n"; only whole lines within the box), rendered once into the widget's cache as white
// coverage and drawn tinted with the text colour. No caret, selection or hit testing.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovu/font_ftgl.h"

namespace ovu {

class FontFace;

class WinFont : public Font {
public:
    explicit WinFont(const char* faceName);
    ~WinFont() override;

    void drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour, int hAlign,
                  int vAlign, std::shared_ptr<Texture>& cache, bool wrap, int caret, uint32_t caretColour, int anchor,
                  uint32_t selectionColour, Vec2* caretOut) override;
    int indexAtPoint(const std::string&, int16_t, Vec2, Vec2, int, int, Vec2) override { return 0; }
    // maxLines != 0: only that many lines (whole lines within the box), the text handed back
    // ending "..." when it was cut.
    Vec2& measureText(Vec2& out, std::string& text, int16_t size, Vec2 box, int maxLines) override;
    void setFontFile(const char* faceName) override;

    // The face file in use ("path?n").
    const std::string& faceFile() const { return file_; }
    int currentLineHeight() const { return lineHeight_; }
    FontFace* currentFace() const { return face_; }

private:
    struct Line {
        int first = 0, end = 0;  // code points [first, end) drawn on the line
        float width = 0;
    };
    void selectSize(int16_t size);
    std::vector<Line> breakLines(const std::u32string& cps, float width) const;
    float advanceOf(char32_t c) const;
    // Each character's width in its paragraph as shaped.
    std::vector<float> partsOf(const std::u32string& cps) const;

    std::map<int16_t, std::unique_ptr<FontFace>> faces_;
    int16_t currentSize_ = -1;
    FontFace* face_ = nullptr;
    int lineHeight_ = 0;
    int ascender_ = 0;
    std::string file_;
    bool resolved_ = false;
};

}  // namespace ovu
