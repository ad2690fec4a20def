/*
 * Converts between the platform texture and the document's images: a texture's pixels go out as
 * PNG bytes, and a decoded image comes back as a new texture. Input that fails the size checks
 * yields an empty string or a texture without pixels.
 */
#include "formats/document/kvq_texture_bridge.h"

#include <cstring>

#include "platform/texture.h"

namespace kvq {

bool textureHasPixels(const CIwTexture* t) {
    return t && t->pixels && t->width > 0 && t->height > 0 && (t->bytesPerPixel == 3 || t->bytesPerPixel == 4);
}

std::string texturePng(const CIwTexture* t) {
    if (!textureHasPixels(t)) return {};
    const size_t row = static_cast<size_t>(t->width) * t->bytesPerPixel;
    // Pitch 0 counts as tightly packed. A 10-pixel row of 3 bytes takes 30; with pitch 32 the copy
    // below drops 2 bytes per row.
    if (t->pitch == 0 || t->pitch == row) return encodePng(t->width, t->height, t->bytesPerPixel, t->pixels.get());
    // Padded rows: pack them tightly first.
    std::vector<uint8_t> tight(row * static_cast<size_t>(t->height));
    for (int y = 0; y < t->height; ++y)
        std::memcpy(tight.data() + row * static_cast<size_t>(y), t->pixels.get() + size_t{t->pitch} * static_cast<size_t>(y), row);
    return encodePng(t->width, t->height, t->bytesPerPixel, tight.data());
}

std::shared_ptr<CIwTexture> textureFromImage(const KvqImage& image) {
    auto t = std::make_shared<CIwTexture>();
    // Sizes stop at 0xffff because they are cast to uint16_t.
    if (image.width > 0 && image.height > 0 && image.width <= 0xffff && image.height <= 0xffff &&
        image.pixels.size() == size_t(image.width) * size_t(image.height) * size_t(image.bytesPerPixel))
        t->copyPixels(static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height), 0,
                      static_cast<uint16_t>(image.bytesPerPixel), image.pixels.data());
    return t;
}

}  // namespace kvq
