/*
 * Steps an image through a numbered run of textures. Reading the properties loads the frames by
 * name and may start a tween that writes straight into currentIndex; each draw then turns that
 * index into the texture the base image paints. Layout pauses the tween while the widget is off
 * screen. Copies share the frames and the tween pointer, and an ownership flag decides who cancels
 * the tween.
 */
#include "ovu/widgets/image_array.h"

#include "ovu/reader.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_manager.h"

namespace ovu {

namespace {
const char* const kAnimationNames[] = {"None", "Single", "Loop", "Yoyo", nullptr};
}

ImageArray::ImageArray(const ImageArray& o)
    : Image(o), currentIndex(o.currentIndex), count(o.count), animation(o.animation), frames(o.frames) {}

ImageArray::~ImageArray() {
    // The tween holds the address of this object's currentIndex, so the owner must stop it before
    // that memory goes away.
    if (animation && ownsAnimation_) animation->cancel();
}

std::shared_ptr<Widget> ImageArray::clone() const {
    return std::make_shared<ImageArray>(*this);
}

void ImageArray::copyPropertiesTo(Widget* target) const {
    Image::copyPropertiesTo(target);
    if (auto* a = dynamic_cast<ImageArray*>(target)) {
        a->currentIndex = currentIndex;
        a->count = count;
        a->animation = animation;
        a->frames = frames;
    }
}

std::string ImageArray::frameName(const std::string& pattern, unsigned n) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern;
    return pattern.substr(0, star) + std::to_string(n) + pattern.substr(star + 1);
}

void ImageArray::addFrame(std::shared_ptr<Texture> t) {
    frames.push_back(std::move(t));
    ++count;
}

bool ImageArray::readProperties(OvuReader& r) {
    Image::readProperties(r);
    uint32_t n = 0, initial = 0;
    const bool hasCount = r.readUnsigned(n, "count");
    if (r.readUnsigned(initial, "initialIndex")) currentIndex = initial;
    std::string file;
    const bool hasFile = r.readString(file, "file");
    int32_t anim = AnimationNone;
    r.readEnum(anim, "animation", kAnimationNames);
    float seconds = 0;
    r.readFloat(seconds, "animationTime");
    // Without a count and a file the frames already held stay, though initialIndex has been stored
    // by then.
    if (!hasCount || n == 0 || !hasFile) return true;
    count = n;
    frames.clear();
    frames.reserve(count);
    UIManager* ui = UIManager::instance();
    // File numbers count from 1 while indexes count from 0: a count of 3 loads numbers 1 to 3 into
    // frames 0 to 2.
    for (unsigned i = 1; i <= count; ++i) frames.push_back(ui ? ui->getImage(frameName(file, i)) : nullptr);
    if (currentIndex >= count) currentIndex = count - 1;
    texture_ = frames[currentIndex];
    if (anim != AnimationNone && seconds > 0) {
        if (animation && ownsAnimation_) animation->cancel();
        const int32_t mode = anim == AnimationSingle ? IwTween::TweenModeSingle
                             : anim == AnimationLoop ? IwTween::TweenModeLoop
                                                     : IwTween::TweenModeYoyo;
        toolkitTweens().tween(animation, seconds,
                              {IwTween::TweenItem::option(mode), IwTween::tweenTo(&currentIndex, static_cast<int>(count))});
        ownsAnimation_ = true;
    }
    return true;
}

void ImageArray::drawContent() {
    // The tween runs up to count, one past the last frame; there the texture from the previous
    // draw stays.
    if (currentIndex < count && currentIndex < frames.size()) texture_ = frames[currentIndex];
    Image::drawContent();
}

void ImageArray::layout() {
    if (animation) animation->paused = !isShownOnScreen();
}

}  // namespace ovu
