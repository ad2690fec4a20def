#pragma once
// An image holding a numbered series of frames ("spin*" -> spin1, spin2, ...) that shows one of
// them, optionally stepping through them once, in a loop or back and forth.
#include <memory>
#include <vector>

#include "ovu/tween.h"
#include "ovu/widgets/image.h"

namespace ovu {

enum ImageArrayAnimation { AnimationNone = 0, AnimationSingle = 1, AnimationLoop = 2, AnimationYoyo = 3 };

class ImageArray : public Image {
public:
    ImageArray() = default;
    ImageArray(const ImageArray& o);
    ~ImageArray() override;

    void drawContent() override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    virtual void addFrame(std::shared_ptr<Texture> t);

    // The frame name for a number: the first "*" replaced by it.
    static std::string frameName(const std::string& pattern, unsigned n);

    uint32_t currentIndex = 0;
    uint32_t count = 0;
    std::shared_ptr<IwTween::CTween> animation;
    std::vector<std::shared_ptr<Texture>> frames;

private:
    bool ownsAnimation_ = false;  // a copy shares the tween but does not cancel it
};

}  // namespace ovu
