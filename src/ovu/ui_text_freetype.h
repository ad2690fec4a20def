#pragma once
// A FreeType text renderer for the toolkit's own widgets (one face at the pixel sizes asked, the
// system's faces for Korean, Japanese and Chinese), each line in its reading order and shaped.
#include <memory>
#include <string>

#include "ovu/ui_text.h"

namespace ovu {

class FreeTypeUiText : public UiTextRenderer {
public:
    // The face file (empty: the first of the usual Debian sans faces that exists); pixelSize is
    // the size of texts that ask for none.
    explicit FreeTypeUiText(const std::string& faceFile = {}, int pixelSize = 13);
    ~FreeTypeUiText() override;
    bool ok() const;
    using UiTextRenderer::draw;
    using UiTextRenderer::measure;
    Point2 measure(const std::string& text, int pixelSize) override;
    void draw(const std::string& text, float x, float y, uint32_t colour, int pixelSize) override;
    float caretX(const std::string& text, int index, int pixelSize) override;
    int indexAt(const std::string& text, float x, int pixelSize) override;
    std::vector<std::pair<float, float>> spans(const std::string& text, int from, int to, int pixelSize) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ovu
