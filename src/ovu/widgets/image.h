#pragma once
// A picture from the image folder, drawn at natural size, stretched, or fitted keeping its
// aspect ratio, and tinted by the widget colour.
#include <memory>
#include <string>

#include "ovu/texture.h"
#include "ovu/widget.h"

namespace ovu {

class Image : public Widget {
public:
    enum ScaleMode { None = 0, Stretch = 1, KeepAspectRatio = 2 };

    void drawContent() override;
    void measureContent() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    void setTexture(std::shared_ptr<Texture> t) { texture_ = std::move(t); }
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    int scaleMode() const { return scaleMode_; }
    void setScaleMode(int m) { scaleMode_ = m; }

    // Decodes an image file into a new RGBA texture (any pixel format, any row pitch); null
    // when the file does not decode. Needs a current GL context.
    static std::shared_ptr<Texture> loadTexture(const std::string& path);

protected:
    std::shared_ptr<Texture> texture_;
    int scaleMode_ = KeepAspectRatio;
};

}  // namespace ovu
