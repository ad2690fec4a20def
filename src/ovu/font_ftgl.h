#pragma once
// The toolkit's fonts: the abstract ovu::Font, ovu::FtglFont (direct drawing with caret,
// selection and hit testing) and ovu::FtglBufferFont (renders once into the widget's cache).
// Text is UTF-8; character indices count code points; sizes are signed points.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/matrix.h"

namespace ovu {

class Texture;
class FontFace;
class TextLayout;

// Display scale (faces are rasterised at int(scale x 72) dpi) and the toolkit's font size
// adjustment, set by the runtime.
void setFontMetrics(float displayScale, int16_t sizeAdjustment);
float fontDisplayScale();
int16_t fontSizeAdjustment();
// A negative size is its magnitude without adjustment; otherwise the adjustment is added.
int16_t normaliseFontSize(int16_t size);

class Font {
public:
    explicit Font(const char* source) : source(source ? source : "") {}
    virtual ~Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    virtual void drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour,
                          int hAlign, int vAlign, std::shared_ptr<Texture>& cache, bool wrap, int caret,
                          uint32_t caretColour, int anchor, uint32_t selectionColour, Vec2* caretOut) = 0;
    // Character index under point (relative to origin).
    virtual int indexAtPoint(const std::string& text, int16_t size, Vec2 origin, Vec2 box, int hAlign, int vAlign,
                             Vec2 point) = 0;
    // Width and height of the text wrapped at box.x; maxLines > 0 may shorten text (ending "...").
    virtual Vec2& measureText(Vec2& out, std::string& text, int16_t size, Vec2 box, int maxLines) = 0;
    virtual void setFontFile(const char* source) = 0;
    virtual const std::string& name() const { return displayName; }
    virtual uint16_t lineHeight(int16_t, int16_t) { return 0; }

    std::string displayName;
    std::string source;
};

class FtglFont : public Font {
public:
    explicit FtglFont(const char* path);
    ~FtglFont() override;

    void drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour, int hAlign,
                  int vAlign, std::shared_ptr<Texture>& cache, bool wrap, int caret, uint32_t caretColour, int anchor,
                  uint32_t selectionColour, Vec2* caretOut) override;
    int indexAtPoint(const std::string& text, int16_t size, Vec2 origin, Vec2 box, int hAlign, int vAlign,
                     Vec2 point) override;
    Vec2& measureText(Vec2& out, std::string& text, int16_t size, Vec2 box, int maxLines) override;
    void setFontFile(const char* path) override;
    uint16_t lineHeight(int16_t size, int16_t lines) override;

    // The face of the current size (null before the first use).
    FontFace* currentFace() const { return face_; }
    size_t cachedSizes() const { return faces_.size(); }

protected:
    void selectSize(int16_t size);
    // Lays text out in box; moves position down to the first baseline; may cut text (maxLines).
    Vec2 layoutText(std::string& text, int16_t size, Vec2* position, Vec2 box, int hAlign, int vAlign, int maxLines,
                    TextLayout& layout);

    std::map<int16_t, std::unique_ptr<FontFace>> faces_;
    int16_t currentSize_ = -1;
    FontFace* face_ = nullptr;
    int lineHeight_ = 0;
};

class FtglBufferFont : public FtglFont {
public:
    explicit FtglBufferFont(const char* path) : FtglFont(path) {}
    // Renders into the cache when it is empty (a texture the size of the box), then draws it.
    void drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour, int hAlign,
                  int vAlign, std::shared_ptr<Texture>& cache, bool wrap, int caret, uint32_t caretColour, int anchor,
                  uint32_t selectionColour, Vec2* caretOut) override;
};

}  // namespace ovu
