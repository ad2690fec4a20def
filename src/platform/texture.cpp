#include "platform/texture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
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

// The image library decodes a four-channel JPEG into its raw C, M, Y, K bytes in memory order
// under a 32-bit RGBA format, which would read as a colour with K as its alpha. Rewritten in place
// as the colour the inks print, opaque; a decoder that already gave colours is left alone.
void inksToColours(SDL_Surface* s, bool adobeInverted) {
    if (!s->format || s->format->BytesPerPixel != 4 || s->format->Amask == 0 || SDL_LockSurface(s) != 0) return;
    const SDL_PixelFormat* f = s->format;
    for (int y = 0; y < s->h; ++y) {
        auto* p = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * static_cast<size_t>(s->pitch);
        for (int x = 0; x < s->w; ++x, p += 4) {
            unsigned paper[4];  // how much of the paper each ink leaves: 255 - ink
            for (int k = 0; k < 4; ++k) paper[k] = adobeInverted ? p[k] : 255u - p[k];
            uint8_t rgb[3];
            for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>((paper[k] * paper[3] + 127) / 255);
            const Uint32 v = SDL_MapRGBA(f, rgb[0], rgb[1], rgb[2], 255);
            std::memcpy(p, &v, 4);
        }
    }
    SDL_UnlockSurface(s);
}

// Grey and alpha byte pairs under a 2-byte format, as the image library decodes a grey PNG with a
// transparent grey, as an RGBA surface. Takes the surface; others come back as they are.
SDL_Surface* greyAlphaPairs(SDL_Surface* s) {
    if (!s->format || s->format->BytesPerPixel != 2) return s;
    SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (rgba && SDL_LockSurface(s) == 0) {
        for (int y = 0; y < s->h; ++y) {
            const auto* from = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * static_cast<size_t>(s->pitch);
            auto* to = static_cast<uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * static_cast<size_t>(rgba->pitch);
            for (int x = 0; x < s->w; ++x, from += 2, to += 4) {
                to[0] = to[1] = to[2] = from[0];
                to[3] = from[1];
            }
        }
        SDL_UnlockSurface(s);
    }
    SDL_FreeSurface(s);
    return rgba;
}

uint64_t pixelHash(const SDL_Surface* s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the rows' pixel bytes
    const size_t row = static_cast<size_t>(s->w) * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const auto* p = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * static_cast<size_t>(s->pitch);
        for (size_t i = 0; i < row; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

SDL_Surface* decodeBytes(const std::string& bytes, const char* type) {
    SDL_RWops* memory = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    return memory ? IMG_LoadTyped_RW(memory, 1, type) : nullptr;
}

// A PNG or JPEG that lacks only its end chunk or marker, decoded with it put back; null when its
// pixel data stops early. The PNG decoder refuses image data that stops before the picture does.
// The JPEG decoder reads a scan that stops early on with zero bits and says nothing, so a JPEG's
// data is whole when it decodes to the same picture with one bits before its end: a scan that
// stops early would read them as its own.
SDL_Surface* decodeWithItsEnd(SDL_RWops* rw) {
    const Sint64 size = SDL_RWsize(rw);
    if (size <= 8 || size >= INT32_MAX - 8192 || SDL_RWseek(rw, 0, RW_SEEK_SET) != 0) return nullptr;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (SDL_RWread(rw, bytes.data(), 1, bytes.size()) != bytes.size()) return nullptr;
    if (bytes[0] != '\xFF') return decodeBytes(bytes + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12), "PNG");
    // 0xFE: ones with a zero in each byte, so no marker among them.
    const std::string other = bytes + std::string(4096, '\xFE');
    SDL_Surface* probe = decodeBytes(other + "\xFF\xD9", "JPG");
    if (!probe) return nullptr;
    const uint64_t want = pixelHash(probe);
    SDL_FreeSurface(probe);
    SDL_Surface* surface = decodeBytes(bytes + "\xFF\xD9", "JPG");
    if (surface && pixelHash(surface) != want) {
        SDL_FreeSurface(surface);
        surface = nullptr;
    }
    return surface;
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
    refusedWidth = refusedHeight = 0;
    refusedCutShort = false;
    uint32_t w = 0, h = 0;
    if (rw && !pictureWithinMemoryCap(rw, path, maxPictureBytes, &w, &h)) {
        SDL_RWclose(rw);
        glName = 0;
        refusedWidth = w;
        refusedHeight = h;
        return false;
    }
    const PictureEnding ending = rw ? pictureEnding(rw) : PictureEnding::Whole;
    // The extension is a hint for formats without a signature, as IMG_Load uses it.
    const size_t dot = path.find_last_of("./");
    const std::string ext = dot != std::string::npos && path[dot] == '.' ? path.substr(dot + 1) : std::string();
    bool adobe = false;
    const bool inks = rw && jpegInks(rw, adobe);
    const bool greyKey = rw && pngGreyWithKey(rw);
    const int orientation = pictureOrientation(rw);
    SDL_Surface* surface = nullptr;
    if (ending == PictureEnding::NoEndMarker) {
        surface = decodeWithItsEnd(rw);
        SDL_RWclose(rw);
    } else if (ending == PictureEnding::Whole && rw) {
        surface = IMG_LoadTyped_RW(rw, 1, ext.c_str());
    } else if (rw) {
        SDL_RWclose(rw);
    }
    refusedCutShort = ending == PictureEnding::CutShort || (ending == PictureEnding::NoEndMarker && !surface);
    if (refusedCutShort) {
        glName = 0;
        reportLoadImageError("The picture file is cut short: " + path);
        return false;
    }
    if (surface && inks) inksToColours(surface, adobe);
    if (surface && greyKey) surface = greyAlphaPairs(surface);
    if (!fromSurface(surface)) return false;
    return orientation == 1 || turnUpright(orientation);
}

bool CIwTexture::turnUpright(int orientation) {
    // Where the picture as shown takes each pixel from as stored (EXIF orientations 2 to 8): a
    // mirror, a half turn, or a quarter turn (5 to 8) that swaps width and height.
    if (orientation < 2 || orientation > 8 || !pixels || bytesPerPixel != 4) return true;
    const int32_t w = width, h = height;
    const bool swaps = orientation >= 5;
    const int32_t outW = swaps ? h : w, outH = swaps ? w : h;
    const size_t outPitch = static_cast<size_t>(outW) * 4;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[outPitch * static_cast<size_t>(outH)]);
    if (!out) {
        pixels.reset();
        logError("Picture of %d x %d pixels could not be turned upright", w, h);
        return false;
    }
    for (int32_t y = 0; y < outH; ++y)
        for (int32_t x = 0; x < outW; ++x) {
            int32_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            }
            std::memcpy(&out[static_cast<size_t>(y) * outPitch + static_cast<size_t>(x) * 4],
                        &pixels[static_cast<size_t>(sy) * pitch + static_cast<size_t>(sx) * 4], 4);
        }
    pixels = std::move(out);
    width = outW;
    height = outH;
    pitch = static_cast<uint32_t>(outPitch);
    byteCount = outPitch * static_cast<size_t>(outH);
    return true;
}

bool CIwTexture::fromSurface(SDL_Surface* surface) {
    glName = 0;
    if (!surface) {
        reportLoadImageError(SDL_GetError());
        return false;
    }
    if (uint64_t(surface->w) * uint64_t(surface->h) * 4 > maxPictureBytes) {
        refusedWidth = static_cast<uint32_t>(surface->w);
        refusedHeight = static_cast<uint32_t>(surface->h);
        logError("Picture of %d x %d pixels refused: larger than %llu MB decoded", surface->w, surface->h,
                 static_cast<unsigned long long>(maxPictureBytes >> 20));
        SDL_FreeSurface(surface);
        return false;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(surface);
    if (!rgba) {
        reportLoadImageError(SDL_GetError());
        return false;
    }
    bool ok = false;
    if (rgba->pitch <= 0) {
        logError("Picture of %d x %d pixels could not be converted", rgba->w, rgba->h);
    } else {
        const size_t count = static_cast<size_t>(rgba->h) * static_cast<size_t>(rgba->pitch);
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count]);
        if (buffer) {
            SDL_LockSurface(rgba);
            std::memcpy(buffer.get(), rgba->pixels, count);
            SDL_UnlockSurface(rgba);
            // Transparency is read from the pixels: a palette's transparent entries and a colour
            // key arrive as alpha only through the conversion.
            bool alpha = false;
            for (int y = 0; y < rgba->h && !alpha; ++y) {
                const uint8_t* row = buffer.get() + static_cast<size_t>(y) * static_cast<size_t>(rgba->pitch);
                for (int x = 0; x < rgba->w && !alpha; ++x) alpha = row[4 * x + 3] != 255;
            }
            pixels = std::move(buffer);
            byteCount = count;
            hasAlpha = alpha;
            bytesPerPixel = rgba->format->BytesPerPixel;
            pitch = static_cast<uint32_t>(rgba->pitch);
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
