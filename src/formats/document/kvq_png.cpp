/*
 * Turns pixel rows into PNG bytes and back without touching the disk. For encoding, an SDL_RWops
 * whose callbacks write into a std::string takes the place of a file, so the result grows as
 * SDL_image writes; decoding wraps the given bytes in a read-only stream. Both directions use the
 * same layout: 3 or 4 bytes per pixel, R first, with no padding between rows.
 */
#include "formats/document/kvq_png.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <limits>

namespace kvq {
namespace {

struct GrowingBuffer {
    std::string* bytes;
    size_t pos;
};

Sint64 growSize(SDL_RWops* rw) {
    return static_cast<Sint64>(static_cast<GrowingBuffer*>(rw->hidden.unknown.data1)->bytes->size());
}
// A position past the end is accepted; the gap is filled with zero bytes when growWrite next
// resizes the string.
Sint64 growSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    auto* b = static_cast<GrowingBuffer*>(rw->hidden.unknown.data1);
    Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? static_cast<Sint64>(b->pos)
                                                                      : static_cast<Sint64>(b->bytes->size());
    const Sint64 p = base + offset;
    if (p < 0) return -1;
    b->pos = static_cast<size_t>(p);
    return p;
}
size_t growRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
size_t growWrite(SDL_RWops* rw, const void* ptr, size_t size, size_t num) {
    auto* b = static_cast<GrowingBuffer*>(rw->hidden.unknown.data1);
    const size_t n = size * num;
    // The caller is C code, which an exception must not cross, so a failed allocation is reported
    // as 0 items written.
    try {
        if (b->pos + n > b->bytes->size()) b->bytes->resize(b->pos + n);
    } catch (...) {
        return 0;
    }
    b->bytes->replace(b->pos, n, static_cast<const char*>(ptr), n);
    b->pos += n;
    return num;
}
// Frees only the SDL_RWops; the string belongs to encodePng.
int growClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

}  // namespace

std::string encodePng(int width, int height, int bytesPerPixel, const uint8_t* pixels) {
    std::string bytes;
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return bytes;
    // The row length in bytes has to fit SDL's int pitch: with 4 bytes per pixel, 536870911 is the
    // greatest width accepted.
    if (static_cast<int64_t>(width) * bytesPerPixel > std::numeric_limits<int>::max()) return bytes;
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(const_cast<uint8_t*>(pixels), width, height, bytesPerPixel * 8,
                                              width * bytesPerPixel, 0x000000FF, 0x0000FF00, 0x00FF0000,
                                              bytesPerPixel == 4 ? 0xFF000000 : 0);
    if (!s) return bytes;
    GrowingBuffer buf{&bytes, 0};
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        SDL_FreeSurface(s);
        return bytes;
    }
    rw->size = growSize;
    rw->seek = growSeek;
    rw->read = growRead;
    rw->write = growWrite;
    rw->close = growClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &buf;
    // The 1 makes SDL_image close rw, so it must not be freed here as well. A failed save may
    // leave part of a PNG in bytes, which the clear below removes.
    const int rc = IMG_SavePNG_RW(s, rw, 1);
    SDL_FreeSurface(s);
    if (rc != 0) bytes.clear();
    return bytes;
}

bool decodePng(const std::string& bytes, KvqImage& out) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return false;
    // Documents hold PNG only; other loaders are never reached with outside bytes.
    if (!IMG_isPNG(rw)) {
        SDL_RWclose(rw);
        return false;
    }
    SDL_Surface* s = IMG_LoadPNG_RW(rw);
    SDL_RWclose(rw);
    if (!s) return false;
    // A colour key marks transparency without an alpha mask, so such an image is also widened to 4
    // bytes.
    const bool alpha = s->format->Amask != 0 || SDL_HasColorKey(s);
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!c) return false;
    bool ok = false;
    try {
        out.width = c->w;
        out.height = c->h;
        out.bytesPerPixel = alpha ? 4 : 3;
        // SDL may pad its rows: 3 RGB pixels need 9 bytes while the pitch can be 12. Copying row
        // by row drops the padding.
        const size_t row = static_cast<size_t>(c->w) * static_cast<size_t>(out.bytesPerPixel);
        out.pixels.resize(row * static_cast<size_t>(c->h));
        if (SDL_LockSurface(c) == 0) {
            for (int y = 0; y < c->h; ++y)
                std::memcpy(out.pixels.data() + row * static_cast<size_t>(y),
                            static_cast<const uint8_t*>(c->pixels) + static_cast<size_t>(c->pitch) * y, row);
            SDL_UnlockSurface(c);
            ok = true;
        }
    } catch (...) {
        ok = false;
    }
    SDL_FreeSurface(c);
    return ok;
}

}  // namespace kvq
