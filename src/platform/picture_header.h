#pragma once
// A picture's size read from its header, so that pictures too large to decode are refused before
// any pixel memory is taken.
#include <cstdint>
#include <string>

struct SDL_RWops;

// Width and height from a PNG, JPEG, GIF or BMP header; false for other or cut-short data. The
// stream's position is kept.
bool pictureHeaderSize(SDL_RWops* rw, uint32_t& width, uint32_t& height);

// Decoded pictures (4 bytes a pixel) larger than this are refused.
inline constexpr uint64_t kMaxPictureBytes = uint64_t(256) << 20;

// False, with a log line naming the picture and its size, when the header gives a size whose
// decoded pixels would pass maxBytes. Pictures whose header is not recognised pass.
bool pictureWithinMemoryCap(SDL_RWops* rw, const std::string& name, uint64_t maxBytes = kMaxPictureBytes);
