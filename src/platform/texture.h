#pragma once
// GL textures kept in memory as RGB/RGBA pixels and uploaded once, and fixed-function materials.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Surface;

class CIwTexture {
public:
    uint32_t glName = 0;                // 0 while not uploaded
    std::unique_ptr<uint8_t[]> pixels;  // rows top first
    uint16_t bytesPerPixel = 0;         // 3 or 4
    uint32_t pitch = 0;                 // bytes per row, images only
    uint32_t glFormat = 0;              // GL_RGBA or GL_RGB
    int32_t width = 0;
    int32_t height = 0;
    size_t byteCount = 0;  // size of pixels for images: height x pitch
    bool hasAlpha = false;  // some pixel is not opaque (an alpha channel, a transparent palette entry or colour key)
    // The size of the last picture refused for taking more than maxPictureBytes; 0 otherwise.
    uint32_t refusedWidth = 0, refusedHeight = 0;
    // The last picture was refused for its file ending before its data does.
    bool refusedCutShort = false;

    CIwTexture() = default;
    CIwTexture(const CIwTexture&) = delete;
    CIwTexture& operator=(const CIwTexture&) = delete;
    virtual ~CIwTexture();

    // Pictures whose decoded pixels would take more are refused, from their header when it is
    // known (before decoding), else after decoding.
    static uint64_t maxPictureBytes;

    // Load through SDL_image, converted to RGBA bytes (a CMYK JPEG's inks to their colours) and
    // turned upright as a JPEG's EXIF orientation says. A failed load reports "Load image error"
    // and leaves the texture without pixels. No GL call.
    bool loadImage(const std::string& path);
    bool loadImageRW(const std::string& path);
    // Takes ownership of the surface (null: the load failed).
    bool fromSurface(SDL_Surface* surface);
    // Rearranges loaded RGBA pixels stored in an EXIF orientation (1 to 8) into the picture as shown.
    bool turnUpright(int orientation);
    // Copies width x height pixels of bytesPerPixel bytes. A zero size, one above the GL
    // texture size limit or a failed allocation is refused and changes nothing.
    bool copyPixels(uint16_t w, uint16_t h, int formatCode, uint16_t bpp, const uint8_t* source, int extra = 0);
    // Creates the GL texture once (context current); later calls do nothing.
    virtual void upload();
    // Replaces the GL image with width x height pixels of the given GL format.
    void updatePixels(const uint8_t* source, uint32_t format);

private:
    uint32_t generation_ = 0;
};

// Called on a new texture before its pixels are copied; no effect.
inline void gfxNoOpA(CIwTexture*, bool) {}
inline void gfxNoOpB(CIwTexture*, bool) {}

class CIwMaterial {
public:
    CIwTexture* texture = nullptr;  // not owned
    float colour[4] = {0.3f, 0.3f, 0.3f, 1.f};
    float colour2[4] = {1.f, 1.f, 1.f, 1.f};
    float emission[4] = {0.f, 0.f, 0.f, 1.f};
    float specular[4] = {0.3f, 0.3f, 0.3f, 1.f};
    float shininess = 0.2f;

    // Packed colours are 0xAABBGGRR.
    void setColourRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setColour(uint32_t packed);  // alpha forced to 1
    void setColour2RGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setColour2(uint32_t packed);  // alpha kept
    void setEmissionRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setEmission(uint32_t packed);  // alpha forced to 1
    void setSpecular(uint32_t packed);  // alpha forced to 1
};

// Null only switches texturing off; otherwise gfxApplyMaterial.
void gfxSetMaterial(const CIwMaterial* material);
void gfxApplyMaterial(const CIwMaterial& material);
// Black specular and emission, colour from four bytes R, G, B, A; a texture name of 0 or more
// is bound with blending and texturing on, a negative one switches texturing off.
void applyColourAndTexture(const uint8_t rgba[4], int textureName);

// Render target record of the 2D artwork renderer: an SDL surface over a texture's pixels.
// begin/end do nothing, so drawing goes to the current frame buffer.
class RenderSurface {
public:
    RenderSurface() = default;
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;
    ~RenderSurface();
    bool attach(CIwTexture* texture, int width, int height);
    void begin() {}
    void end() {}
    SDL_Surface* surface() const { return surface_; }

private:
    SDL_Surface* surface_ = nullptr;
    int width_ = 0, height_ = 0;
};
inline void emptyRelease(RenderSurface*) {}
