/*
 * Converts between text and bytes for the cloud code: SHA-1 as hex, base64, hex and form encoding,
 * random digits, and a few string helpers. The functions keep no state beyond constant tables, so
 * they can be called in any order. The base64 ones build on each other: a bound function gives the
 * buffer size, the raw function fills the buffer, and the string version does both and trims the
 * result.
 */
#include "cloud/encodings.h"

#include <openssl/rand.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <sstream>

#include "app/core/text.h"

namespace {
const char kHex[] = "0123456789abcdef";
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kB64, with -1 for the other byte values, '=' included; padding must therefore be
// handled before the lookup.
struct B64Table {
    signed char v[256];
    B64Table() {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<signed char>(i);
    }
};
const B64Table kB64Values;

inline int b64Value(unsigned char c) { return kB64Values.v[c]; }

// Random bytes from OpenSSL; when it cannot give them, from the kernel.
void fillRandom(unsigned char* out, size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
    size_t done = 0;
    while (done < n) {
        ssize_t r = getrandom(out + done, n - done, 0);
        if (r > 0) done += static_cast<size_t>(r);
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
}  // namespace

std::string randomDigits(int n) {
    std::string out;
    if (n <= 0) return out;
    out.reserve(static_cast<size_t>(n));
    while (static_cast<int>(out.size()) < n) {
        // Each 64-bit draw gives up to four digits, lowest first, so six digits take two draws.
        // The range is so large that the remainder by 10 favours no digit noticeably.
        uint64_t v = 0;
        fillRandom(reinterpret_cast<unsigned char*>(&v), sizeof v);
        for (int k = 0; k < 4 && static_cast<int>(out.size()) < n; ++k) {
            out.push_back(static_cast<char>('0' + v % 10));
            v /= 10;
        }
    }
    return out;
}

std::string sha1HexOfBytes(const void* bytes, size_t length) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes, length, d, &n, EVP_sha1(), nullptr);
    std::string out;
    out.reserve(40);
    for (unsigned int i = 0; i < n; ++i) {
        out.push_back(kHex[d[i] >> 4]);
        out.push_back(kHex[d[i] & 15]);
    }
    return out;
}

std::string sha1Hex(const std::string& text) { return sha1HexOfBytes(text.data(), text.size()); }

// Covers the groups of four plus the terminator: 4 bytes need 8 + 1, and 16 / 3 + 5 gives 10.
size_t base64EncodedBound(size_t length) { return length * 4 / 3 + 5; }

char* base64Encode(char* out, const void* bytes, size_t length, size_t* written) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" gives 19, 22, 5 and 46, so
        // "TWFu".
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        *o++ = kB64[(v >> 18) & 63];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = kB64[(v >> 6) & 63];
        *o++ = kB64[v & 63];
    }
    // One byte left over fills two characters and two bytes fill three, with '=' making up the
    // four: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (length - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        *o++ = kB64[(v >> 18) & 63];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (length - i == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        *o++ = kB64[(v >> 18) & 63];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = kB64[(v >> 6) & 63];
        *o++ = '=';
    }
    *o = '\0';
    if (written) *written = static_cast<size_t>(o - out);
    return o;
}

std::string base64EncodeString(const void* bytes, size_t length) {
    std::string out(base64EncodedBound(length), '\0');
    size_t n = 0;
    base64Encode(out.data(), bytes, length, &n);
    out.resize(n);
    return out;
}

size_t base64DecodedBound(size_t length) { return length / 4 * 3; }

// Returns the number of bytes, or -1 for a length that is not a multiple of 4, a character outside
// the alphabet (line breaks too), misplaced padding or too small a buffer. After -1 the buffer may
// already hold the groups before the bad one.
long base64Decode(unsigned char* out, size_t capacity, const char* text, size_t length) {
    if (length % 4 != 0) return -1;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    for (size_t g = 0; g < length; g += 4) {
        const bool last = g + 4 == length;
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned char c = t[g + static_cast<size_t>(k)];
            if (c == '=') {
                // Padding only at the end of the last group, as "x=" or "=="
                if (!last || k < 2) return -1;
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return -1;
            v[k] = b64Value(c);
            if (v[k] < 0) return -1;
        }
        const size_t bytes = static_cast<size_t>(3 - pad);
        if (n + bytes > capacity) return -1;
        // For "TQ==" the values 19 and 16 give 76 | 1 = 77, the letter M; bytes is 1, so the next
        // two lines add nothing.
        out[n++] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
        if (bytes > 1) out[n++] = static_cast<unsigned char>(((v[1] & 15) << 4) | (v[2] >> 2));
        if (bytes > 2) out[n++] = static_cast<unsigned char>(((v[2] & 3) << 6) | v[3]);
    }
    return static_cast<long>(n);
}

bool base64DecodeString(const std::string& text, std::string& out) {
    // The output is overwritten before the text is read, so the two must be different strings.
    out.assign(base64DecodedBound(text.size()), '\0');
    long n = base64Decode(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size());
    if (n < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n));
    return true;
}

std::vector<unsigned char> hexToBytes(const std::string& text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 2);
    // Takes pairs; a last odd digit is dropped, so "abc" gives the one byte 0xab. A character that
    // is not hex counts as 0: "1g" gives 0x10.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
    return out;
}

std::string fileExtensionOf(const std::string& name) {
    const int dot = lastDotPosition(name);
    if (dot == -1) return ".";
    return name.substr(static_cast<size_t>(dot));
}

bool stringEndsWith(const std::string& text, const std::string& suffix) {
    // Sizes first: the subtraction would wrap for a suffix longer than the text. An empty suffix
    // matches.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string joinStrings(std::vector<std::string>::const_iterator first,
                        std::vector<std::string>::const_iterator last, const std::string& separator) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (it != first) out += separator;
        out += *it;
    }
    return out;
}

std::string formUrlEncode(const std::string& text) {
    static const char kUpper[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Read as unsigned char so that bytes above 127 give valid indexes into kUpper; UTF-8 text is
    // escaped byte by byte. "a b+c" becomes "a+b%2Bc".
    for (unsigned char c : text) {
        if (c == ' ') {
            out.push_back('+');
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
                   c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kUpper[c >> 4]);
            out.push_back(kUpper[c & 15]);
        }
    }
    return out;
}

bool parseInt32(const std::string& text, int32_t& out) {
    std::istringstream ss(text);
    ss.imbue(std::locale::classic());
    int32_t v = 0;
    // Leading spaces are skipped and text after the number is ignored: "12abc" gives 12. No
    // digits, or a value beyond 32 bits, gives 0 and false.
    if (!(ss >> v)) {
        out = 0;
        return false;
    }
    out = v;
    return true;
}
