#pragma once
// PNG encoding and decoding in memory for the document's texture images (SDL_image).
#include <cstdint>
#include <string>
#include <vector>

namespace kvq {

struct KvqImage {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  // 3 (RGB) or 4 (RGBA), bytes in memory order R, G, B[, A]
    std::vector<uint8_t> pixels;
};

// PNG file bytes of the pixels; empty when the image cannot be made.
std::string encodePng(int width, int height, int bytesPerPixel, const uint8_t* pixels);
// Decodes PNG bytes into 3 or 4 bytes per pixel; anything else is refused.
bool decodePng(const std::string& bytes, KvqImage& out);

}  // namespace kvq
