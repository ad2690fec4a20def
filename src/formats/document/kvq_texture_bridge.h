#pragma once
// The document's view of the platform texture: its pixels out, a texture made from pixels in.
#include <memory>

#include "formats/document/kvq_png.h"

class CIwTexture;

namespace kvq {

bool textureHasPixels(const CIwTexture* texture);
// PNG bytes of the texture's pixels; empty when it holds none or encoding fails.
std::string texturePng(const CIwTexture* texture);
// A texture holding the image's pixels (without pixels when the image is empty).
std::shared_ptr<CIwTexture> textureFromImage(const KvqImage& image);

}  // namespace kvq
