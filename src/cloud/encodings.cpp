#include "cloud/encodings.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <sstream>

namespace {
const char kHex[] = "0123456789abcdef";
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
}  // namespace

std::string randomHexString(int n) {
    if (n <= 0) return std::string();
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    RAND_bytes(bytes.data(), n);
    std::string out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = n - 1; i >= 0; --i) {
        out.push_back(kHex[bytes[static_cast<size_t>(i)] >> 4]);
        out.push_back(kHex[bytes[static_cast<size_t>(i)] & 15]);
    }
    return out;
}

std::string randomDigits(int n) {
    std::string out;
    if (n <= 0) return out;
    out.reserve(static_cast<size_t>(n));
    while (static_cast<int>(out.size()) < n) {
        uint64_t v = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
        for (int k = 0; k < 4 && static_cast<int>(out.size()) < n; ++k) {
            out.push_back(static_cast<char>('0' + v % 10));
            v /= 10;
        }
    }
    return out;
}

std::string sha1HexOfBytes(const void* bytes, size_t length) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(static_cast<const unsigned char*>(bytes), length, d);
    std::string out;
    out.reserve(40);
    for (unsigned char c : d) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

std::string sha1Hex(const std::string& text) { return sha1HexOfBytes(text.data(), text.size()); }

size_t base64EncodedBound(size_t length) { return length * 4 / 3 + 5; }

char* base64Encode(char* out, const void* bytes, size_t length, size_t* written) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        *o++ = kB64[(v >> 18) & 63];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = kB64[(v >> 6) & 63];
        *o++ = kB64[v & 63];
    }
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

long base64Decode(unsigned char* out, const char* text) {
    long n = 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    while (*t) {
        int v[4] = {0, 0, 0, 0};
        int count = 0;
        for (; count < 4 && t[count]; ++count) {
            if (t[count] == '=') break;
            v[count] = b64Value(t[count]);
            if (v[count] < 0) return -1;
        }
        // count = characters of the group before "=" or the end
        if (count >= 2) out[n++] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
        if (count >= 3) out[n++] = static_cast<unsigned char>(((v[1] & 15) << 4) | (v[2] >> 2));
        if (count == 4) out[n++] = static_cast<unsigned char>(((v[2] & 3) << 6) | v[3]);
        if (count < 4) return n;  // "=" or the end of the text ends the data
        t += 4;
    }
    return n;
}

std::vector<unsigned char> hexToBytes(const std::string& text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
    return out;
}

std::string fileExtensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return ".";
    return name.substr(dot);
}

bool stringEndsWith(const std::string& text, const std::string& suffix) {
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
    if (!(ss >> v)) {
        out = 0;
        return false;
    }
    out = v;
    return true;
}
