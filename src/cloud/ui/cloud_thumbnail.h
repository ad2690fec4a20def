#pragma once
// The thumbnail object of a cloud entry. Loading decodes into RGBA bytes (on any thread); the
// GL texture is made on first use and deleted on the UI thread only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cloud/thumbnail.h"

namespace ovu {
class Texture;
}

class CloudThumbnail : public Thumbnail {
public:
    // Larger images are refused like ones that do not decode.
    static constexpr int kMaxSide = 4096;

    CloudThumbnail() = default;
    ~CloudThumbnail() override;
    CloudThumbnail(const CloudThumbnail&) = delete;
    CloudThumbnail& operator=(const CloudThumbnail&) = delete;

    bool loadFromFile(const std::string& file) override;
    bool loadFromMemory(const void* bytes, size_t size) override;
    bool isEmpty() const;
    int width() const;
    int height() const;
    // RGBA pixel i (row-major), 0 when out of range or empty.
    uint32_t pixel(int x, int y) const;

    // UI thread: the texture, made on first use.
    std::shared_ptr<ovu::Texture> texture();

    // UI thread: deletes the textures released by loads and destructors elsewhere.
    static void deleteReleasedTextures();
    static size_t releasedTextureCount();

private:
    bool decode(struct SDL_RWops* rw, const char* what);
    void releaseTexture();

    mutable std::mutex lock_;
    std::vector<uint8_t> rgba_;
    int w_ = 0, h_ = 0;
    std::shared_ptr<ovu::Texture> texture_;
};
