/*
 * Answers questions about a picture from its raw bytes on an SDL stream, without decoding pixels.
 * The stream queries note the current offset, check for a known signature, walk the format's
 * chunks or segments and seek back before returning, so they can follow one another on the same
 * stream in any order. The size and ink queries share one JPEG walk that stops at the frame.
 * Orientation has walks of its own, which load the Exif data and pass it to one TIFF reader. The
 * ending query alone loads the whole rest of the stream, because the end of the data is what it
 * judges.
 */
#include "platform/picture_header.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"

namespace {

// Bytes are widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24 as an
// int would not fit. Bytes 01 02 give 258 here and 513 in le16.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// JPEG: the first start-of-frame segment, walking the segment lengths from the start. Also the
// frame's channel count and whether an Adobe marker came before it.
bool jpegFrame(SDL_RWops* rw, uint32_t& w, uint32_t& h, int& channels, bool& adobe) {
    uint8_t b[12];
    adobe = false;
    // Bounded walk: a real header has its frame segment within the first few hundred kilobytes.
    for (int segments = 0; segments < 4096; ++segments) {
        // Each turn must start exactly on a marker, so any other byte means the walk has lost its
        // place.
        if (SDL_RWread(rw, b, 1, 2) != 2 || b[0] != 0xFF) return false;
        uint8_t marker = b[1];
        while (marker == 0xFF)  // fill bytes
            if (SDL_RWread(rw, &marker, 1, 1) != 1) return false;
        // These markers stand alone; reading a length here would swallow the next marker.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (SDL_RWread(rw, b, 1, 2) != 2) return false;
        const uint32_t length = be16(b);
        // The length counts its own two bytes. A smaller value would make the unsigned length - 2
        // below wrap to a huge skip.
        if (length < 2) return false;
        // C4, C8 and CC lie inside the frame range but are Huffman tables, a reserved code and
        // arithmetic coding settings.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || SDL_RWread(rw, b, 1, 6) != 6) return false;
            // b[0] is the sample precision. Bytes 08 04 38 07 80 03 give a height of 1080, a width
            // of 1920 and 3 channels.
            h = be16(b + 1);
            w = be16(b + 3);
            channels = b[5];
            return true;
        }
        uint32_t skip = length - 2;
        if (marker == 0xEE && skip >= 5) {
            if (SDL_RWread(rw, b, 1, 5) != 5) return false;
            adobe = adobe || std::memcmp(b, "Adobe", 5) == 0;
            // The five bytes just read are already behind the stream: a length of 14 leaves 12 to
            // skip, then 7.
            skip -= 5;
        }
        if (SDL_RWseek(rw, skip, RW_SEEK_CUR) < 0) return false;
    }
    return false;
}

}  // namespace

// Width and height are written only when true is returned; otherwise they keep the caller's
// values.
bool pictureHeaderSize(SDL_RWops* rw, uint32_t& width, uint32_t& height) {
    if (!rw) return false;
    const Sint64 at = SDL_RWtell(rw);
    // 26 bytes reach the farthest field needed, the BMP height at offsets 22 to 25. Shorter files
    // are handled by testing got in each branch.
    uint8_t head[26] = {};
    const size_t got = SDL_RWread(rw, head, 1, sizeof head);
    bool ok = false;
    if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        width = be32(head + 16);
        height = be32(head + 20);
        ok = true;
    } else if (got >= 10 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        width = le16(head + 6);
        height = le16(head + 8);
        ok = true;
    } else if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
        // A 12-byte BMP info header is the old form with 16-bit sizes; the others are read as
        // having signed 32-bit ones.
        if (le32(head + 14) == 12) {
            width = le16(head + 18);
            height = le16(head + 20);
        } else {
            const auto w = static_cast<int32_t>(le32(head + 18)), h = static_cast<int32_t>(le32(head + 22));
            // Negated in 64 bits because the lowest int32_t, -2147483648, has no positive
            // counterpart in 32. A stored height of -200 gives 200.
            width = static_cast<uint32_t>(w < 0 ? -static_cast<int64_t>(w) : w);
            height = static_cast<uint32_t>(h < 0 ? -static_cast<int64_t>(h) : h);  // negative: rows top first
        }
        ok = true;
    } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        // The read above went past the first segments, so the walk restarts just after the
        // two-byte start marker.
        SDL_RWseek(rw, at + 2, RW_SEEK_SET);
        int channels = 0;
        bool adobe = false;
        ok = jpegFrame(rw, width, height, channels, adobe);
    }
    SDL_RWseek(rw, at, RW_SEEK_SET);
    return ok;
}

// adobe counts only when true is returned: a three-channel JPEG with the marker sets it too.
bool jpegInks(SDL_RWops* rw, bool& adobe) {
    if (!rw) return false;
    const Sint64 at = SDL_RWtell(rw);
    uint8_t head[2] = {};
    uint32_t w = 0, h = 0;
    int channels = 0;
    adobe = false;
    // The order matters: reading the two start bytes leaves the stream where jpegFrame expects it,
    // on the first segment.
    const bool ok = SDL_RWread(rw, head, 1, 2) == 2 && head[0] == 0xFF && head[1] == 0xD8 &&
                    jpegFrame(rw, w, h, channels, adobe) && channels == 4;
    SDL_RWseek(rw, at, RW_SEEK_SET);
    return ok;
}

bool pngGreyWithKey(SDL_RWops* rw) {
    if (!rw) return false;
    const Sint64 at = SDL_RWtell(rw);
    uint8_t b[8];
    // Stays -1 until a header chunk is read, so a tRNS chunk with no IHDR before it does not count
    // as grey.
    int type = -1;
    bool found = false;
    if (SDL_RWread(rw, b, 1, 8) == 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
        // The chunks before the pixel data: IHDR first, tRNS before the first IDAT.
        for (int chunks = 0; chunks < 4096 && SDL_RWread(rw, b, 1, 8) == 8; ++chunks) {
            const uint32_t length = be32(b);
            if (std::memcmp(b + 4, "IDAT", 4) == 0 || std::memcmp(b + 4, "IEND", 4) == 0) break;
            if (std::memcmp(b + 4, "tRNS", 4) == 0) {
                // Colour type 0 is plain grey. In other types tRNS means something else, such as
                // palette alpha.
                found = type == 0;
                break;
            }
            if (std::memcmp(b + 4, "IHDR", 4) == 0 && length == 13) {
                uint8_t header[13];
                // The seek passes the chunk's 4-byte checksum, which its length leaves out. Byte 9
                // follows width (4), height (4) and bit depth (1).
                if (SDL_RWread(rw, header, 1, 13) != 13 || SDL_RWseek(rw, 4, RW_SEEK_CUR) < 0) break;
                type = header[9];
                continue;
            }
            if (SDL_RWseek(rw, length + 4, RW_SEEK_CUR) < 0) break;
        }
    }
    SDL_RWseek(rw, at, RW_SEEK_SET);
    return found;
}

namespace {

// The orientation (1 to 8) an Exif block's TIFF header and first directory give; 0 for none.
int tiffOrientation(const uint8_t* t, size_t n) {
    // The TIFF header takes 8 bytes: byte order, a fixed number and the offset of the first
    // directory.
    if (n < 8) return 0;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M')) return 0;
    // Reads past the end give 0, so an offset pointing outside the block finds a directory with no
    // entries.
    const auto u16 = [&](size_t o) { return o + 2 <= n ? (little ? le16(t + o) : be16(t + o)) : 0u; };
    const auto u32 = [&](size_t o) { return o + 4 <= n ? (little ? le32(t + o) : be32(t + o)) : 0u; };
    // The first directory's entries are 12 bytes each; the orientation (tag 0x112) is a short.
    const size_t directory = u32(4);
    const uint32_t entries = u16(directory);
    for (uint32_t e = 0; e < entries && directory + 2 + 12 * (e + 1) <= n; ++e) {
        const size_t entry = directory + 2 + 12 * e;
        if (u16(entry) != 0x112) continue;
        // An entry is tag (2), type (2), count (4) and value (4), and a short fills the first two
        // value bytes. Little-endian 12 01 03 00 01 00 00 00 06 00 00 00 gives orientation 6.
        const uint32_t value = u16(entry + 8);
        return u16(entry + 2) == 3 && value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
    }
    return 0;
}

// A JPEG's Exif segment is an APP1 among the segments before the frame.
int jpegOrientation(SDL_RWops* rw) {
    uint8_t b[4];
    if (SDL_RWread(rw, b, 1, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8) return 0;
    for (int segments = 0; segments < 4096; ++segments) {
        if (SDL_RWread(rw, b, 1, 2) != 2 || b[0] != 0xFF) break;
        uint8_t marker = b[1];
        while (marker == 0xFF)
            if (SDL_RWread(rw, &marker, 1, 1) != 1) return 0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // Once the scan data or the end marker comes, no Exif segment can precede the frame any
        // more.
        if (marker == 0xDA || marker == 0xD9 || SDL_RWread(rw, b, 1, 2) != 2) break;
        const uint32_t length = be16(b);
        if (length < 2) break;
        // The smallest useful segment holds the length field (2), the "Exif" tag with its two zero
        // bytes (6) and a TIFF header (8).
        if (marker != 0xE1 || length < 2 + 6 + 8) {
            if (SDL_RWseek(rw, length - 2, RW_SEEK_CUR) < 0) break;
            continue;
        }
        std::string segment(length - 2, '\0');
        if (SDL_RWread(rw, segment.data(), 1, segment.size()) != segment.size()) break;
        // The explicit 6 keeps the two zero bytes in the comparison. Other data also uses APP1, so
        // a mismatch goes on to the next segment, this one being fully read.
        if (segment.compare(0, 6, std::string("Exif\0\0", 6)) != 0) continue;
        return tiffOrientation(reinterpret_cast<const uint8_t*>(segment.data()) + 6, segment.size() - 6);
    }
    return 0;
}

// A PNG's eXIf chunk holds the TIFF header itself. Only one before the pixel data counts, as
// the format asks and browsers read it: a later one comes after the picture was shown.
int pngOrientation(SDL_RWops* rw) {
    uint8_t b[8];
    if (SDL_RWread(rw, b, 1, 8) != 8 || std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0) return 0;
    for (int chunks = 0; chunks < 4096 && SDL_RWread(rw, b, 1, 8) == 8; ++chunks) {
        const uint32_t length = be32(b);
        if (std::memcmp(b + 4, "IDAT", 4) == 0 || std::memcmp(b + 4, "IEND", 4) == 0) break;
        if (std::memcmp(b + 4, "eXIf", 4) == 0) {
            // The length comes from the file, so it is limited to 16 MB before memory is taken for
            // it.
            if (length > (uint32_t(1) << 24)) break;
            std::string data(length, '\0');
            if (SDL_RWread(rw, data.data(), 1, data.size()) != data.size()) break;
            return tiffOrientation(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        }
        if (SDL_RWseek(rw, Sint64(length) + 4, RW_SEEK_CUR) < 0) break;
    }
    return 0;
}

}  // namespace

int pictureOrientation(SDL_RWops* rw) {
    if (!rw) return 1;
    const Sint64 at = SDL_RWtell(rw);
    int orientation = jpegOrientation(rw);
    // 0 covers both "not a JPEG" and "no orientation given". The PNG walk then checks its own
    // signature from the same start, so a JPEG without Exif still ends at 1.
    if (orientation == 0) {
        SDL_RWseek(rw, at, RW_SEEK_SET);
        orientation = pngOrientation(rw);
    }
    SDL_RWseek(rw, at, RW_SEEK_SET);
    return orientation == 0 ? 1 : orientation;
}

bool pictureWithinMemoryCap(SDL_RWops* rw, const std::string& name, uint64_t maxBytes, uint32_t* width,
                            uint32_t* height) {
    uint32_t w = 0, h = 0;
    if (!pictureHeaderSize(rw, w, h)) return true;
    // Handed out before the limit is tested, so the caller also learns the size of a refused
    // picture.
    if (width) *width = w;
    if (height) *height = h;
    const uint64_t bytes = uint64_t(w) * h * 4;
    // A picture exactly at the limit passes: 8192 x 8192 x 4 is 268435456 bytes, the default of
    // 256 MB. One of 20000 x 10000 needs 762 MB and is refused.
    if (bytes <= maxBytes) return true;
    logError("Picture %s of %u x %u pixels refused: it would take %llu MB decoded, more than %llu MB", name.c_str(), w,
             h, static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(maxBytes >> 20));
    return false;
}

std::string pictureSizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string largestPictureText(uint64_t maxBytes) {
    // The cast drops the fraction, and the loop below corrects a root that floating point rounded
    // up. 256 MB gives 67108864 pixels and a side of 8192.
    auto side = static_cast<uint32_t>(std::sqrt(static_cast<double>(maxBytes / 4)));
    while (uint64_t(side) * side * 4 > maxBytes) --side;
    return pictureSizeText(side, side);
}

namespace {

// The caller has already checked the 8-byte signature, so the walk starts at the first chunk.
PictureEnding pngEnding(const uint8_t* d, size_t n) {
    bool pixels = false;
    size_t at = 8;
    for (; at + 8 <= n;) {
        const uint64_t length = be32(d + at);
        // Tested before the chunk's extent, so an IEND header alone is enough, even with its
        // checksum cut off.
        if (std::memcmp(d + at + 4, "IEND", 4) == 0) return PictureEnding::Whole;
        // 12 is the length field, the type and the checksum around the chunk's data.
        if (at + 12 + length > n) return PictureEnding::CutShort;
        pixels = pixels || std::memcmp(d + at + 4, "IDAT", 4) == 0;
        at += 12 + length;
    }
    // Stopping exactly at n means the last chunk was complete; 1 to 7 bytes left over are part of
    // a cut chunk header.
    return at == n && pixels ? PictureEnding::NoEndMarker : PictureEnding::CutShort;
}

PictureEnding jpegEnding(const uint8_t* d, size_t n) {
    // Which of each component's 64 coefficients the scans so far give to full precision: a
    // progressive picture's scans each give a band of them, to some bit (the last scans to bit 0).
    bool frame = false, progressive = false;
    std::vector<uint8_t> components;
    // Indexed by component id, which is one byte, so 256 rows cover whatever id a file uses. 0xFF
    // marks a coefficient no scan has given yet.
    std::vector<std::array<uint8_t, 64>> lowestBit(256);
    for (auto& c : lowestBit) c.fill(0xFF);
    const auto everyScanBegun = [&] {
        if (!frame) return false;
        for (const uint8_t c : components)
            for (const uint8_t bit : lowestBit[c])
                if (bit != 0) return false;
        return true;
    };
    size_t at = 2;
    bool scan = false;  // inside entropy-coded data, where only markers stand out
    while (at < n) {
        if (scan) {
            const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(d + at, 0xFF, n - at));
            if (!ff) break;
            at = static_cast<size_t>(ff - d);
            if (at + 1 >= n) break;
            const uint8_t next = d[at + 1];
            // FF 00 is an escaped data byte and D0 to D7 are restart markers, so both belong to
            // the scan. After FF FF only one byte is passed, because the second may start a
            // marker, as in FF FF D9.
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            // The offset stays on the 0xFF so that the next turn reads it as an ordinary marker.
            scan = false;
            continue;
        }
        if (at + 2 > n) return PictureEnding::CutShort;
        if (d[at] != 0xFF) return PictureEnding::Whole;  // not a marker: not data this walk can judge
        const uint8_t marker = d[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9) return PictureEnding::Whole;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (at + 4 > n) return PictureEnding::CutShort;
        const size_t length = be16(d + at + 2);
        if (at + 2 + length > n || length < 2) return PictureEnding::CutShort;
        const uint8_t* body = d + at + 4;
        const size_t size = length - 2;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && size >= 6) {
            frame = true;
            // C2, C6, CA and CE are the progressive frame types, and their low two bits are 2.
            progressive = (marker & 3) == 2;
            components.clear();
            // Each component takes three bytes, its id first. The size test keeps a false count
            // from reading past the segment.
            for (size_t c = 0; c < body[5] && 6 + 3 * c < size; ++c) components.push_back(body[6 + 3 * c]);
        } else if (marker == 0xDA && size >= 1 && size >= 1 + 2 * size_t(body[0]) + 3) {
            const size_t count = body[0];
            // After the count and its id and table pairs come the first coefficient, the last one
            // and the bit positions.
            const uint8_t* bands = body + 1 + 2 * count;
            // A sequential scan gives its components whole.
            const int first = progressive ? bands[0] : 0, last = progressive ? std::min<int>(bands[1], 63) : 63;
            // The low four bits tell how far the scan refines its band. A scan of coefficients 1
            // to 5 down to bit 2 records 2 for them; later scans must bring that to 0.
            const uint8_t bit = progressive ? bands[2] & 0x0F : 0;
            for (size_t c = 0; c < count; ++c)
                for (int k = first; k <= last; ++k)
                    lowestBit[body[1 + 2 * c]][k] = std::min(lowestBit[body[1 + 2 * c]][k], bit);
        }
        at += 2 + length;
        // A scan's coded data follows its header without any length, so it has to be searched for
        // the next marker.
        scan = marker == 0xDA;
    }
    return everyScanBegun() ? PictureEnding::NoEndMarker : PictureEnding::CutShort;
}

}  // namespace

PictureEnding pictureEnding(SDL_RWops* rw) {
    if (!rw) return PictureEnding::Whole;
    const Sint64 at = SDL_RWtell(rw);
    const Sint64 size = SDL_RWsize(rw);
    PictureEnding ending = PictureEnding::Whole;
    // An unknown size is negative and leaves the answer at Whole. More than 8 bytes must remain
    // for the signature comparison and the walks' starting offsets.
    if (size > 8 && at >= 0 && size - at > 8) {
        std::string bytes(static_cast<size_t>(size - at), '\0');
        if (SDL_RWread(rw, bytes.data(), 1, bytes.size()) == bytes.size()) {
            const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
            if (std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) ending = pngEnding(d, bytes.size());
            else if (d[0] == 0xFF && d[1] == 0xD8) ending = jpegEnding(d, bytes.size());
        }
    }
    SDL_RWseek(rw, at, RW_SEEK_SET);
    return ending;
}
