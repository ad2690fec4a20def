/*
 * Fills an SDL stream's function table with callbacks that forward to a C++ output stream, whose
 * address travels in the SDL object's user data. Only that address is kept, so the output stream
 * must outlive the SDL one.
 */
#include "platform/stream_rw.h"

#include <SDL.h>

namespace platform {
namespace {

std::ostream& streamOf(SDL_RWops* rw) { return *static_cast<std::ostream*>(rw->hidden.unknown.data1); }

// -1 is SDL's answer for an unknown size.
Sint64 streamRwSize(SDL_RWops*) { return -1; }

Sint64 streamRwSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    std::ostream& out = streamOf(rw);
    const std::ios_base::seekdir dir = whence == RW_SEEK_SET   ? std::ios_base::beg
                                       : whence == RW_SEEK_CUR ? std::ios_base::cur
                                                               : std::ios_base::end;
    if (!out.seekp(static_cast<std::streamoff>(offset), dir)) return SDL_SetError("cannot seek"), -1;
    return static_cast<Sint64>(out.tellp());
}

size_t streamRwRead(SDL_RWops*, void*, size_t, size_t) {
    SDL_SetError("write-only stream");
    return 0;
}

size_t streamRwWrite(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    std::ostream& out = streamOf(rw);
    if (size == 0 || count == 0) return 0;
    if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size * count))) {
        SDL_SetError("write failed");
        return 0;
    }
    // The stream reports no partial count, so a write counts as all elements or none.
    return count;
}

int streamRwClose(SDL_RWops* rw) {
    // Buffered data may fail only at this flush, so its result becomes the close result. The SDL
    // object is freed either way.
    const bool ok = static_cast<bool>(streamOf(rw).flush());
    SDL_FreeRW(rw);
    return ok ? 0 : -1;
}

}  // namespace

SDL_RWops* rwOverStream(std::ostream& out) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->size = streamRwSize;
    rw->seek = streamRwSeek;
    rw->read = streamRwRead;
    rw->write = streamRwWrite;
    rw->close = streamRwClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &out;
    return rw;
}

}  // namespace platform
