#pragma once
// A 3D picture drawn into frame buffers of its own and laid over the window in each frame, so a
// costly picture is drawn once (or a piece per frame) instead of in every frame. It draws into a
// buffer with depth and, for a multisampled window, as many samples as the window has, then
// resolves into a texture. The clear is transparent black, so the texture holds premultiplied
// colour and lies over what the window shows exactly as drawing there directly would have.
#include <cstdint>

namespace platform {

class PictureBuffer {
public:
    PictureBuffer() = default;
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;
    ~PictureBuffer();

    // The samples of the frame buffer bound now (0 when single-sampled), within what frame
    // buffers of one's own can have.
    static int samplesOfBoundBuffer();
    // Buffers of this size and sample count; true when they were made anew (their picture is
    // gone), false when they already matched. Needs a current context; valid() tells whether
    // frame buffers could be had at all.
    bool prepare(int width, int height, int samples);
    bool valid() const { return texture_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The rectangle of the buffer (pixels, GL's bottom-up rows, end exclusive) that the picture
    // may cover: only it is resolved and laid over. The whole buffer after prepare.
    void setRegion(int x0, int y0, int x1, int y1);

    // Binds the drawing buffer with the viewport (0, 0, width, height) and no scissor; the
    // caller's buffers, viewport and scissor come back with endDrawing.
    void beginDrawing();
    void clear();
    // Resolves the samples into the texture and restores the caller's state.
    void endDrawing();
    // Lays the texture over the bound frame buffer in the current viewport.
    void composite() const;
    void release();

private:
    uint32_t drawFbo_ = 0, colour_ = 0, depth_ = 0, resolveFbo_ = 0, texture_ = 0;
    uint32_t generation_ = 0;
    int width_ = 0, height_ = 0, samples_ = 0;
    int region_[4] = {};
    int savedDraw_ = 0, savedRead_ = 0, savedViewport_[4] = {};
    bool savedScissor_ = false;
};

}  // namespace platform
