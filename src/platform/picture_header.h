#pragma once
// A picture's size read from its header, so that pictures too large to decode are refused before
// any pixel memory is taken.
#include <cstdint>
#include <string>

struct SDL_RWops;

// Width and height from a PNG, JPEG, GIF or BMP header; false for other or cut-short data. The
// stream's position is kept.
bool pictureHeaderSize(SDL_RWops* rw, uint32_t& width, uint32_t& height);

// True for a JPEG of four channels (CMYK or YCCK), which the image library hands over as its raw
// ink bytes; adobe: an Adobe marker says they are stored inverted, as Adobe's writers store them.
// The stream's position is kept.
bool jpegInks(SDL_RWops* rw, bool& adobe);

// True for a grey PNG that names a transparent grey (a tRNS chunk). The image library decodes it
// into grey and alpha byte pairs but labels them a 16-bit colour format. The stream's position is kept.
bool pngGreyWithKey(SDL_RWops* rw);

// Decoded pictures (4 bytes a pixel) larger than this are refused.
inline constexpr uint64_t kMaxPictureBytes = uint64_t(256) << 20;

// "W x H" of a refused picture and of the largest square one that maxBytes allows, for the
// message that says how large a picture may be.
std::string pictureSizeText(uint32_t width, uint32_t height);
std::string largestPictureText(uint64_t maxBytes);

// False, with a log line naming the picture and its size, when the header gives a size whose
// decoded pixels would pass maxBytes; width and height, when given, get the header's size.
// Pictures whose header is not recognised pass.
bool pictureWithinMemoryCap(SDL_RWops* rw, const std::string& name, uint64_t maxBytes = kMaxPictureBytes,
                            uint32_t* width = nullptr, uint32_t* height = nullptr);

// The EXIF orientation (1 to 8) a picture stores its pixels in: a JPEG's Exif segment or a PNG's
// eXIf chunk before its pixel data; 1 (as shown) for other data or none given. The stream's
// position is kept.
int pictureOrientation(SDL_RWops* rw);

// How a PNG's or JPEG's data ends. The decoders fill the rest of a cut picture without saying so.
enum class PictureEnding {
    Whole,        // with its IEND chunk or end-of-image marker; also any other data
    NoEndMarker,  // every chunk or segment whole and every scan begun, only the end missing:
                  // whether the last pixel data is all there only a decoder can tell
    CutShort,     // a chunk, a segment or a scan the frame needs is missing
};
// The stream's position is kept.
PictureEnding pictureEnding(SDL_RWops* rw);
