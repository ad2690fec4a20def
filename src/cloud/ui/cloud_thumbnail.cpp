/*
 * Decodes pictures into tightly packed RGBA bytes and turns them into a GL texture on demand. Each
 * load first drops the former texture and bytes, so a failed load leaves the object empty.
 * Textures are not destroyed where they are dropped: they move to a shared list, which
 * deleteReleasedTextures empties on the UI thread. lock_ guards one object's bytes, size and
 * texture, while releasedLock guards the list.
 */
#include "cloud/ui/cloud_thumbnail.h"

#include "platform/gl.h"
#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "ovu/texture.h"
#include "platform/log.h"
#include "platform/picture_header.h"

namespace {

// Built on first use, so it does not depend on the order in which the program's static objects are
// set up.
std::mutex& releasedLock() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<ovu::Texture>>& released() {
    static std::vector<std::shared_ptr<ovu::Texture>> v;
    return v;
}

}  // namespace

CloudThumbnail::~CloudThumbnail() { releaseTexture(); }

// Takes lock_ itself, and std::mutex is not recursive: never call it with lock_ held. The two
// locks are taken one after the other, not nested.
void CloudThumbnail::releaseTexture() {
    std::shared_ptr<ovu::Texture> t;
    {
        std::lock_guard<std::mutex> g(lock_);
        t = std::move(texture_);
    }
    if (!t) return;
    std::lock_guard<std::mutex> g(releasedLock());
    released().push_back(std::move(t));
}

void CloudThumbnail::deleteReleasedTextures() {
    // The swap keeps the lock short; the references are dropped when doomed goes out of scope,
    // after the lock is released. A texture still held elsewhere lives on.
    std::vector<std::shared_ptr<ovu::Texture>> doomed;
    {
        std::lock_guard<std::mutex> g(releasedLock());
        doomed.swap(released());
    }
}

size_t CloudThumbnail::releasedTextureCount() {
    std::lock_guard<std::mutex> g(releasedLock());
    return released().size();
}

bool CloudThumbnail::decode(SDL_RWops* rw, const char* what) {
    releaseTexture();
    {
        std::lock_guard<std::mutex> g(lock_);
        rgba_.clear();
        w_ = h_ = 0;
    }
    if (!rw) {
        logError("%s: %s\n", what, SDL_GetError());
        return false;
    }
    uint32_t hw = 0, hh = 0;
    // The size in the header is tested first, so that an oversized picture costs no decoding
    // memory. The stream is closed by hand here, whereas IMG_Load_RW below closes it itself, even
    // on failure.
    if (pictureHeaderSize(rw, hw, hh) && (hw > kMaxSide || hh > kMaxSide)) {
        SDL_RWclose(rw);
        logError("Thumbnail of %u x %u pixels refused before decoding\n", hw, hh);
        return false;
    }
    SDL_Surface* decoded = IMG_Load_RW(rw, 1);
    if (!decoded) {
        logError("%s: %s\n", what, IMG_GetError());
        return false;
    }
    if (decoded->w > kMaxSide || decoded->h > kMaxSide || decoded->w <= 0 || decoded->h <= 0) {
        logError("Thumbnail of %d x %d pixels refused\n", decoded->w, decoded->h);
        SDL_FreeSurface(decoded);
        return false;
    }
    // Palette, grey, 16-bit and padded rows all become tightly packed RGBA bytes.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) {
        logError("%s: %s\n", what, SDL_GetError());
        return false;
    }
    // SDL may pad its rows (pitch), so they are copied one by one: at 3 pixels wide, 12 bytes are
    // taken from each row whatever the pitch.
    std::vector<uint8_t> bytes(size_t(rgba->w) * rgba->h * 4);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(bytes.data() + size_t(y) * rgba->w * 4, static_cast<uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch,
                    size_t(rgba->w) * 4);
    std::lock_guard<std::mutex> g(lock_);
    rgba_ = std::move(bytes);
    w_ = rgba->w;
    h_ = rgba->h;
    SDL_FreeSurface(rgba);
    return true;
}

bool CloudThumbnail::loadFromFile(const std::string& file) {
    return decode(SDL_RWFromFile(file.c_str(), "rb"), "IMG_Load");
}

bool CloudThumbnail::loadFromMemory(const void* bytes, size_t size) {
    // SDL_RWFromConstMem takes an int size, hence the upper limit. Refused input empties the
    // object just as a failed decode does.
    if (!bytes || size == 0 || size > 0x7fffffff) {
        releaseTexture();
        std::lock_guard<std::mutex> g(lock_);
        rgba_.clear();
        w_ = h_ = 0;
        return false;
    }
    return decode(SDL_RWFromConstMem(bytes, static_cast<int>(size)), "IMG_Load_RW");
}

bool CloudThumbnail::isEmpty() const {
    std::lock_guard<std::mutex> g(lock_);
    return rgba_.empty();
}

int CloudThumbnail::width() const {
    std::lock_guard<std::mutex> g(lock_);
    return w_;
}

int CloudThumbnail::height() const {
    std::lock_guard<std::mutex> g(lock_);
    return h_;
}

uint32_t CloudThumbnail::pixel(int x, int y) const {
    std::lock_guard<std::mutex> g(lock_);
    // An empty object has width and height 0, so this test also keeps reads out of the empty
    // buffer. With a width of 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    uint32_t v;
    std::memcpy(&v, rgba_.data() + (size_t(y) * w_ + x) * 4, 4);
    return v;
}

std::shared_ptr<ovu::Texture> CloudThumbnail::texture() {
    deleteReleasedTextures();
    std::lock_guard<std::mutex> g(lock_);
    if (texture_ || rgba_.empty()) return texture_;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return nullptr;
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter needs mipmaps; none are made here, so without this the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    // The rows have no padding. With an alignment of 8 left by other code, a 12-byte row would be
    // read as 16; the old value is put back for that code.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    texture_ = std::make_shared<ovu::Texture>(id, w_, h_);
    return texture_;
}
