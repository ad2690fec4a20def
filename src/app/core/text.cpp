/*
 * Converts, splits, edits and compares UTF-8 text and formats numbers. Two kinds of decoding live
 * side by side. The strict one, decodeStrict(), takes a length, checks every sequence and yields
 * U+FFFD for bad input; the conversions to UTF-16 and code points and the validity check rest on
 * it. The loose one steps through NUL-terminated text by grouping a byte with the continuation
 * bytes after it, without checking that they fit. Case changes touch ASCII letters only, so the
 * bytes of longer characters pass unchanged.
 */
#include "app/core/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <locale>
#include <sstream>

#include "app/core/file_system.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline bool isCont(unsigned char c) { return c >= 0x80 && c <= 0xBF; }
inline unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char asciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

void appendUtf16(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving the
        // pair D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Strict UTF-8 decoding of one sequence starting at s[i]; advances i. Ill-formed input
// gives U+FFFD for each maximal ill-formed subpart.
uint32_t decodeStrict(const unsigned char* s, size_t n, size_t& i) {
    // The caller must make sure that i < n. Each call moves i by at least one byte, so decoding
    // loops come to an end.
    unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len;
    uint32_t cp;
    // These bound the second byte only. The narrower limits below refuse overlong forms (after E0
    // and F0), surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes, the leads C0 and C1, which could only start overlong forms,
        // and F5 to FF are skipped singly.
        ++i;
        return kReplacement;
    }
    ++i;
    for (int k = 1; k < len; ++k) {
        if (i >= n) return kReplacement;
        unsigned char b = s[i];
        unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        // The offending byte is not consumed, as it may start the next character: E2 82 41 gives
        // U+FFFD and then "A".
        if (b < l || b > h) return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

// Tag offsets subtracted by utf8NextChar, indexed by sequence length - 1.
constexpr uint32_t kNextCharOffsets[6] = {
    0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u,
};

}  // namespace

std::string wideToUtf8(const std::u16string& w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
                // The reverse of appendUtf16(): D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // U+1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
                ++i;
            } else {
                // A surrogate without its partner has to be replaced here, because
                // utf8EncodeCodePoint() would drop it without a trace.
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp == 0)
            out.push_back('\0');  // utf8EncodeCodePoint drops NUL; a conversion keeps it
        else
            utf8EncodeCodePoint(out, cp);
    }
    return out;
}

std::u16string utf8ToWide(const std::string& s, int sizeHint) {
    std::u16string out;
    // The hint only sets the room reserved; the whole text is converted whatever it says. The byte
    // count is enough otherwise, as no sequence yields more UTF-16 units than it has bytes.
    out.reserve(sizeHint > 0 ? static_cast<size_t>(sizeHint) : s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    while (i < s.size()) appendUtf16(out, decodeStrict(p, s.size(), i));
    return out;
}

std::u16string toWideString(std::string s) { return utf8ToWide(s); }

uint32_t utf8Decode(const char* s, size_t n, size_t& i) {
    return decodeStrict(reinterpret_cast<const unsigned char*>(s), n, i);
}

std::u32string utf8ToCodePoints(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) out.push_back(utf8Decode(s.data(), s.size(), i));
    return out;
}

bool isLineBreakCodePoint(uint32_t cp) { return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

bool isControlCodePoint(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

bool isValidUtf8(const std::string& s) {
    static const std::string replacement = "\xEF\xBF\xBD";
    for (size_t i = 0; i < s.size();) {
        // The start is remembered because decoding moves i; the bytes between the two are what
        // produced the code point.
        const size_t at = i;
        // U+FFFD is ill-formed input unless the text spelled it out.
        if (utf8Decode(s.data(), s.size(), i) == 0xFFFD && s.compare(at, i - at, replacement) != 0) return false;
    }
    return true;
}

const char* latin1ToUtf8(const char* latin1) {
    // The returned pointer is good until the next call on the same thread, so a caller that needs
    // two results must copy the first. Null input gives an empty text.
    thread_local std::string buffer;
    buffer.clear();
    if (!latin1) return buffer.c_str();
    buffer.reserve(std::strlen(latin1) * 2);
    for (const char* p = latin1; *p; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            buffer.push_back(static_cast<char>(b));
        } else {
            // A byte from 0x80 up becomes two: 0xE9 gives 0xC0 + 3 = C3 and 0x80 + 0x29 = A9.
            buffer.push_back(static_cast<char>(0xC0 + (b >> 6)));
            buffer.push_back(static_cast<char>(0x80 + (b & 0x3F)));
        }
    }
    return buffer.c_str();
}

void utf8StepForward(const char* text, int& index) {
    if (!text || index < 0) return;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[index] == 0) return;
    ++index;
    // Takes at most three continuation bytes. The terminating NUL is not one of them, so the index
    // cannot run past the end.
    for (int k = 0; k < 3 && isCont(s[index]); ++k) ++index;
}

void utf8StepBack(const char* text, int& index) {
    if (!text || index <= 0) {
        index = std::max(index, 0);
        return;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // The start limits the way back to four bytes, the longest valid sequence. In "aé", index 3
    // first moves to 2, a continuation byte, and then to 1, the lead.
    int start = index;
    --index;
    while (index > 0 && start - index < 4 && isCont(s[index])) --index;
}

// Turns a character count into a byte offset, stopping at the end of a shorter text: two
// characters of "aé" are 3 bytes.
int utf8PrefixBytes(const char* text, int chars) {
    int p = 0;
    for (int n = 0; n < chars && text[p] != 0; ++n) utf8StepForward(text, p);
    return p;
}

// The reverse of utf8PrefixBytes(). An offset inside a character counts that character too: 2
// bytes into "aé" gives 2.
int utf8CharIndex(const char* text, int bytes) {
    int p = 0, count = 0;
    while (p < bytes && text[p] != 0) {
        utf8StepForward(text, p);
        ++count;
    }
    return count;
}

uint32_t utf8NextChar(const char* text, int& index) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[index] == 0) return 0;
    uint32_t v = 0;
    int k = 0;
    do {
        // The tag bits of lead and continuation bytes are added in along with the payload and
        // taken off in one subtraction at the end.
        v = v * 64u + s[index];
        ++index;
        ++k;
    } while (k < 6 && isCont(s[index]));
    // For C3 A9, v is 195 * 64 + 169 = 12649, and subtracting 0x3080 (12416) leaves 233, which is
    // U+00E9. Unsigned wraparound keeps the longer forms consistent.
    return v - kNextCharOffsets[k - 1];
}

int utf8Length(const char* text) {
    int i = 0, count = 0;
    while (text[i] != 0) {
        // A zero can come up before the end, as the overlong pair C0 80 decodes to 0; counting
        // stops there.
        if (utf8NextChar(text, i) == 0) break;
        ++count;
    }
    return count;
}

// Judges by the lead byte alone and does not look at what follows. A continuation byte counts as
// length 1, so a caller stepping by the result still moves on.
int utf8SequenceLength(const char* lead) {
    static const auto table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
        return t;
    }();
    return table[static_cast<unsigned char>(*lead)];
}

void truncateUtf8(std::string& s, size_t n) {
    if (s.size() <= n) return;
    // s[end] is the first byte to be cut. If it is a continuation byte, the cut would split a
    // character, so it moves back to the lead: "aé" cut to 2 bytes becomes "a".
    size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
}

void utf8EncodeCodePoint(std::string& out, uint32_t cp) {
    // NUL, surrogates and values above U+10FFFF append nothing, so callers that must keep a mark
    // for them substitute one beforehand.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

uint16_t utf8DecodeChar(const char* lead) {
    const auto* s = reinterpret_cast<const unsigned char*>(lead);
    unsigned char c = s[0];
    if (c < 0x80) return c;
    if (c < 0xC0) return 0;
    if (c < 0xE0) {
        if (!isCont(s[1])) return 0;
        return static_cast<uint16_t>(((c & 0x1F) << 6) | (s[1] & 0x3F));
    }
    // The second byte is tested first, so a text that ends early stops the test at its NUL and
    // nothing beyond it is read.
    if (!isCont(s[1]) || !isCont(s[2])) return 0;
    return static_cast<uint16_t>(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
}

bool replaceFirst(std::string& s, const char* pattern, const std::string& replacement) {
    size_t plen = std::strlen(pattern);
    if (plen == 0) return false;
    size_t pos = s.find(pattern, 0, plen);
    if (pos == std::string::npos) return false;
    s.replace(pos, plen, replacement);
    return true;
}

// Each edit below builds the result in one pass: erasing or replacing in place moves the rest of
// the text once per match, which is quadratic on long text with many matches.
void replaceAll(std::string& s, const char* pattern, const std::string& replacement) {
    size_t plen = std::strlen(pattern);
    // An empty pattern would match at every position without moving the search on, and the loop
    // would not end.
    if (plen == 0) return;
    size_t pos = s.find(pattern, 0, plen);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t from = 0;
    do {
        out.append(s, from, pos - from);
        out += replacement;
        // The search goes on after the match in the old text, so a replacement is not searched
        // again: "a" to "aa" turns "aba" into "aabaa".
        from = pos + plen;
    } while ((pos = s.find(pattern, from, plen)) != std::string::npos);
    out.append(s, from, std::string::npos);
    s = std::move(out);
}

// One pass as well: "XXYY" without "XY" is "XY".
void eraseAll(std::string& s, const char* pattern) { replaceAll(s, pattern, std::string()); }

void stripTags(std::string& s) {
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t open = s.find('<', from);
        // Without a '<', close becomes npos as well, so one test ends the loop in both cases. A
        // '<' that has no '>' after it stays in the text.
        size_t close = open == std::string::npos ? open : s.find('>', open + 1);
        if (close == std::string::npos) break;
        out.append(s, from, open - from);
        from = close + 1;
    }
    // Nothing was removed, so s stays as it is.
    if (from == 0) return;
    out.append(s, from, std::string::npos);
    s = std::move(out);
}

// Keeps empty pieces and returns at least one part: "a,,b," split on "," gives "a", "", "b", "".
std::vector<std::string> splitOn(std::string text, std::string separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.push_back(std::move(text));
        return parts;
    }
    size_t start = 0, pos;
    while ((pos = text.find(separator, start)) != std::string::npos) {
        parts.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Each character of delimiters separates by itself, and runs of them count as one, so no empty
// piece comes out. Results are added to what out already holds.
void tokenize(const std::string& text, std::vector<std::string>& out, std::string delimiters) {
    size_t pos = text.find_first_not_of(delimiters);
    while (pos != std::string::npos) {
        size_t end = text.find_first_of(delimiters, pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = text.find_first_not_of(delimiters, end);
    }
}

void splitString(std::string text, std::vector<std::string>& out, std::string delimiters) {
    tokenize(text, out, std::move(delimiters));
}

std::vector<std::string> splitOnTabs(std::string text) {
    std::vector<std::string> parts;
    size_t tab = text.find('\t');
    // A text without a tab gives an empty list, not the text as its one part.
    if (tab == std::string::npos) return parts;
    size_t start = 0;
    while (tab != std::string::npos) {
        if (tab > start) parts.push_back(text.substr(start, tab - start));
        start = tab + 1;
        tab = text.find('\t', start);
    }
    // Empty pieces are skipped before the last tab, but the piece after it is stored even when
    // empty: "a", two tabs, "b" gives "a", "b", while "a" and a tab gives "a", "".
    std::string last = text.substr(start);
    if (!last.empty() && last.back() == '\r') last.pop_back();
    parts.push_back(std::move(last));
    return parts;
}

std::vector<std::string> readLines(const char* fileName) {
    std::vector<std::string> lines;
    std::string data;
    // A file that cannot be read gives the same empty list as an empty file.
    if (!fileName || !readFileToString(fileName, data)) return lines;
    size_t start = 0;
    // A final line feed adds no empty line, but blank lines inside are kept, so "a\n\nb\n" gives
    // "a", "", "b".
    while (start < data.size()) {
        size_t nl = data.find('\n', start);
        size_t end = nl == std::string::npos ? data.size() : nl;
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> splitCommaList(std::string text) {
    // The split comes before the quotes are removed, so quotes do not protect a comma between
    // them.
    std::vector<std::string> parts = splitOn(std::move(text), ",");
    for (auto& p : parts) {
        if (!p.empty() && p.front() == '"') p.erase(0, 1);
        // Checked for emptiness again because a lone quote was already used up by the line before.
        if (!p.empty() && p.back() == '"') p.pop_back();
    }
    return parts;
}

std::string wordAfterBlank(std::string text, size_t start) {
    if (start >= text.size()) return std::string();
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) return std::string();
    // Exactly one blank is skipped: "ab cd ef" from 0 gives "cd", while two blanks in a row give
    // an empty word.
    size_t end = text.find(' ', blank + 1);
    return text.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
}

bool startsWith(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}

bool endsWith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    const size_t off = s.size() - n;
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(static_cast<unsigned char>(s[off + i])) != asciiLower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// Tells whether a begins with b: "Foobar" and "foo" match, but not the other way round. For whole
// equality use equalNoCase(), which adds the size test.
bool compareNoCase(const std::string& a, const std::string& b) {
    if (a.size() < b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool equalNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && compareNoCase(a, b); }

bool removeSuffixNoCase(std::string& s, const char* suffix) {
    if (!endsWithNoCase(s, suffix)) return false;
    s.resize(s.size() - std::strlen(suffix));
    return true;
}

int lastDotPosition(const std::string& s) {
    // Excludes the two folder names, whose dots start no extension. A leading dot does count:
    // ".kvq" gives 0.
    if (s.empty() || s == "." || s == "..") return -1;
    const size_t p = s.rfind('.');
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

void toLowerInPlace(std::string& s) {
    for (char& c : s) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
}

void toUpperInPlace(std::string& s) {
    for (char& c : s) c = static_cast<char>(asciiUpper(static_cast<unsigned char>(c)));
}

void trimSpaces(std::string& s) {
    size_t b = s.find_first_not_of(' ');
    // Only the space character is trimmed. A text of nothing else has no first character to keep
    // and is cleared.
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    size_t e = s.find_last_not_of(' ');
    s = s.substr(b, e - b + 1);
}

std::string trimmedSpaces(std::string s) {
    trimSpaces(s);
    return s;
}

bool isBlank(const std::string& s) {
    // An empty text counts as blank. The fixed list keeps the answer independent of the locale.
    return std::all_of(s.begin(), s.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    });
}

// Accepts digits with at most one dot; a sign or an exponent is refused, so "-1" and "1e3" are not
// numbers here.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    int dots = 0;
    for (char c : s) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool parseFloat(float* out, const char* text) {
    std::istringstream in(text ? text : "");
    // The classic locale keeps '.' as the decimal point whatever the user's settings. Text after
    // the number is ignored: "12 mm" reads as 12.
    in.imbue(std::locale::classic());
    float v = 0.0f;
    if (!(in >> v)) {
        *out = 0.0f;
        return false;
    }
    *out = v;
    return true;
}

std::string floatToString(float v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The stream's default of six significant digits applies, so 1234567 becomes "1.23457e+06" and
    // does not read back exactly.
    out << v;
    return out.str();
}

std::string intToString(int v) {
    // The longest int, -2147483648, takes 11 characters, so to_chars() cannot run out of room and
    // its error needs no check.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Each call pads its own end, so data encoded in several calls must be cut at multiples of three
// bytes, or '=' lands in the middle.
void base64Append(std::string& out, const void* data, size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes are left over and padded to four characters: "Hi" is 0x486900 after
    // shifting, which gives the indexes 18, 6 and 36 and so "SGk=".
    size_t rest = length - i;
    if (rest == 0) return;
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
}
