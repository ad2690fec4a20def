#pragma once
// A GL texture record held by shared pointer; the last release deletes the GL texture.
#include <cstdint>
#include <memory>
#include <string>

namespace ovu {

class Texture {
public:
    Texture(uint32_t glId, int w, int h) : id(glId), width(w), height(h) {}
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Quad with its top-left corner at (x, y), natural size, alpha blending, current colour.
    void draw(float x, float y) const;

    uint32_t id;
    int width, height;
};

// Loads an image file with SDL_image into a new RGBA or RGB texture (linear filtering).
std::shared_ptr<Texture> loadTextureFile(const std::string& path);

}  // namespace ovu
