#include "platform/texture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <new>

#include "platform/gl.h"
#include "platform/log.h"
#include "platform/picture_header.h"
#include "platform/texture_errors.h"
#include "platform/window.h"

namespace {

constexpr int kFallbackMaxTextureSize = 16384;

int maxTextureSize() {
    if (!gfxHasCurrentContext()) return kFallbackMaxTextureSize;
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    return v > 0 ? v : kFallbackMaxTextureSize;
}

// GL reads tightly packed rows (RGB rows need not be multiples of 4) while this lives.
class TightUnpack {
public:
    TightUnpack() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpack() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

private:
    GLint saved_ = 4;
};

void toFloats(uint32_t packed, float out[4], bool keepAlpha) {
    for (int i = 0; i < 4; ++i) out[i] = ((packed >> (8 * i)) & 0xFF) / 255.f;
    if (!keepAlpha) out[3] = 1.f;
}

void bytesToFloats(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float out[4]) {
    out[0] = r / 255.f;
    out[1] = g / 255.f;
    out[2] = b / 255.f;
    out[3] = a / 255.f;
}

void bindWithBlending(GLuint name) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
}

}  // namespace

CIwTexture::~CIwTexture() {
    // Skip GL when the context that owns the name is gone or not current on this thread.
    if (glName != 0 && gfxHasCurrentContext() && generation_ == gfxContextGeneration()) {
        GLuint name = glName;
        glDeleteTextures(1, &name);
    }
}

uint64_t CIwTexture::maxPictureBytes = kMaxPictureBytes;

bool CIwTexture::loadImage(const std::string& path) { return loadImageRW(path); }

bool CIwTexture::loadImageRW(const std::string& path) {
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (rw && !pictureWithinMemoryCap(rw, path, maxPictureBytes)) {
        SDL_RWclose(rw);
        glName = 0;
        return false;
    }
    // The extension is a hint for formats without a signature, as IMG_Load uses it.
    const size_t dot = path.find_last_of("./");
    const std::string ext = dot != std::string::npos && path[dot] == '.' ? path.substr(dot + 1) : std::string();
    return fromSurface(rw ? IMG_LoadTyped_RW(rw, 1, ext.c_str()) : nullptr);
}

bool CIwTexture::fromSurface(SDL_Surface* surface) {
    glName = 0;
    if (!surface) {
        reportLoadImageError(SDL_GetError());
        return false;
    }
    if (uint64_t(surface->w) * uint64_t(surface->h) * 4 > maxPictureBytes) {
        logError("Picture of %d x %d pixels refused: larger than %llu MB decoded", surface->w, surface->h,
                 static_cast<unsigned long long>(maxPictureBytes >> 20));
        SDL_FreeSurface(surface);
        return false;
    }
    const bool alpha = surface->format && surface->format->Amask != 0;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(surface);
    if (!rgba) {
        reportLoadImageError(SDL_GetError());
        return false;
    }
    bool ok = false;
    if (rgba->pitch <= 0 || rgba->pitch > 0xFFFF) {
        logError("Image too wide for a texture (%d bytes per row)", rgba->pitch);
    } else {
        const size_t count = static_cast<size_t>(rgba->h) * static_cast<size_t>(rgba->pitch);
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count]);
        if (buffer) {
            SDL_LockSurface(rgba);
            std::memcpy(buffer.get(), rgba->pixels, count);
            SDL_UnlockSurface(rgba);
            pixels = std::move(buffer);
            byteCount = count;
            hasAlpha = alpha;
            bytesPerPixel = rgba->format->BytesPerPixel;
            pitch = static_cast<uint16_t>(rgba->pitch);
            glFormat = GL_RGBA;
            width = rgba->w;
            height = rgba->h;
            ok = true;
        }
    }
    SDL_FreeSurface(rgba);
    return ok;
}

bool CIwTexture::copyPixels(uint16_t w, uint16_t h, int, uint16_t bpp, const uint8_t* source, int) {
    const int limit = maxTextureSize();
    if (w == 0 || h == 0 || w > limit || h > limit || (bpp != 3 && bpp != 4) || !source) {
        logError("Texture pixels refused: %ux%u, %u bytes per pixel", unsigned(w), unsigned(h), unsigned(bpp));
        return false;
    }
    const size_t count = size_t{w} * size_t{h} * size_t{bpp};
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count]);
    if (!buffer) return false;
    std::memcpy(buffer.get(), source, count);
    glName = 0;
    pixels = std::move(buffer);
    glFormat = bpp == 4 ? GL_RGBA : GL_RGB;
    width = w;
    height = h;
    bytesPerPixel = bpp;
    return true;
}

void CIwTexture::upload() {
    if (glName != 0 || !pixels || !gfxHasCurrentContext()) return;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    {
        TightUnpack unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, glFormat, GL_UNSIGNED_BYTE, pixels.get());
    }
    if (glGenerateMipmap) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glName = name;
    generation_ = gfxContextGeneration();
}

void CIwTexture::updatePixels(const uint8_t* source, uint32_t format) {
    if (glName == 0 || !source) return;
    glBindTexture(GL_TEXTURE_2D, glName);
    TightUnpack unpack;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, source);
}

void CIwMaterial::setColourRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { bytesToFloats(r, g, b, a, colour); }
void CIwMaterial::setColour(uint32_t packed) { toFloats(packed, colour, false); }
void CIwMaterial::setColour2RGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { bytesToFloats(r, g, b, a, colour2); }
void CIwMaterial::setColour2(uint32_t packed) { toFloats(packed, colour2, true); }
void CIwMaterial::setEmissionRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { bytesToFloats(r, g, b, a, emission); }
void CIwMaterial::setEmission(uint32_t packed) { toFloats(packed, emission, false); }
void CIwMaterial::setSpecular(uint32_t packed) { toFloats(packed, specular, false); }

void gfxSetMaterial(const CIwMaterial* material) {
    if (!material) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    gfxApplyMaterial(*material);
}

void gfxApplyMaterial(const CIwMaterial& material) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, material.emission);
    glColor4fv(material.colour);
    if (material.texture) {
        material.texture->upload();
        bindWithBlending(material.texture->glName);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void applyColourAndTexture(const uint8_t rgba[4], int textureName) {
    const float black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glColor4ub(rgba[0], rgba[1], rgba[2], rgba[3]);
    if (textureName < 0)
        glDisable(GL_TEXTURE_2D);
    else
        bindWithBlending(static_cast<GLuint>(textureName));
}

RenderSurface::~RenderSurface() {
    if (surface_) SDL_FreeSurface(surface_);
}

bool RenderSurface::attach(CIwTexture* texture, int width, int height) {
    if (surface_) SDL_FreeSurface(surface_);
    surface_ = nullptr;
    width_ = width;
    height_ = height;
    if (!texture || !texture->pixels || width <= 0 || height <= 0 || texture->bytesPerPixel != 4 ||
        width > texture->width || height > texture->height)
        return false;
    surface_ = SDL_CreateRGBSurfaceWithFormatFrom(texture->pixels.get(), width, height, 32, texture->width * 4,
                                                  SDL_PIXELFORMAT_RGBA32);
    return surface_ != nullptr;
}
