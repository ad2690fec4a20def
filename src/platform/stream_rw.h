#pragma once
// SDL's write streams over a C++ output stream, so that SDL's encoders write through the
// program's file writer.
#include <ostream>

struct SDL_RWops;

namespace platform {
// A write-only SDL stream appending to out; closing it frees it and leaves out open. Seeks go to
// out (a pipe cannot seek). nullptr when SDL cannot allocate one.
SDL_RWops* rwOverStream(std::ostream& out);
}  // namespace platform
