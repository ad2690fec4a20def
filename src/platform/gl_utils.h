#pragma once
// Off-screen rendering, pixel read-back and PNG output for tests, golden images and tools.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A frame buffer with an RGBA colour and a 24-bit depth render buffer. create() binds it,
// sets the viewport, an orthographic projection (0, w - 1, 0, h - 1, near, far), lighting off,
// depth test on, clears to opaque black and sets the colour to white. Needs a current context.
class OffscreenFramebuffer {
public:
    OffscreenFramebuffer() = default;
    OffscreenFramebuffer(const OffscreenFramebuffer&) = delete;
    OffscreenFramebuffer& operator=(const OffscreenFramebuffer&) = delete;
    ~OffscreenFramebuffer();

    bool create(int width, int height, float nearPlane = -1.f, float farPlane = 1.f);
    // Deletes the buffers and binds the window's frame buffer again.
    void release();
    void bind() const;
    bool valid() const { return fbo_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The whole colour buffer as RGBA bytes, top row first.
    std::vector<uint8_t> capture() const;

private:
    uint32_t fbo_ = 0, colour_ = 0, depth_ = 0;
    uint32_t generation_ = 0;
    int width_ = 0, height_ = 0;
};

// Reads a rectangle of the bound read buffer as RGBA bytes in GL order (bottom row first).
void readPixelsRGBA(int x, int y, int width, int height, uint8_t* out);
// One pixel of the bound read buffer, packed 0xAABBGGRR.
uint32_t readPixel(int x, int y);
// Reads width x height from (0, 0) of the bound read buffer, top row first.
std::vector<uint8_t> captureRGBA(int width, int height);
// Writes top-row-first RGBA bytes as a PNG through the replacing writer. False on failure.
bool saveRGBAasPNG(const std::string& path, const uint8_t* rgba, int width, int height);

}  // namespace platform
