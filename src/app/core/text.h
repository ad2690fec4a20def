#pragma once
// UTF-8 string helpers shared by the whole program. Text is UTF-8 in byte strings;
// UTF-16 strings (std::u16string) exist only where a format or caller needs them.
// Letter, digit and space tests are ASCII-only; bytes from 0x80 up are never case-mapped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// --- UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; surrogate pairs are combined. ---
std::string wideToUtf8(const std::u16string& w);
// sizeHint is accepted for callers that know the output size; the result does not depend on it.
std::u16string utf8ToWide(const std::string& s, int sizeHint = 0);
std::u16string toWideString(std::string s);
// Latin-1 to UTF-8. The result lives in a per-thread buffer until the next call on that thread.
const char* latin1ToUtf8(const char* latin1);

// --- The program's one UTF-8 decoder: every place that turns UTF-8 into characters uses it. ---
// Decodes the character at s[i] (i < n) and moves i past it. Ill-formed input (a lone
// continuation byte, a cut-short or overlong sequence, a surrogate, a value past U+10FFFF) gives
// U+FFFD for each maximal ill-formed part, and i moves past that part.
uint32_t utf8Decode(const char* s, size_t n, size_t& i);
std::u32string utf8ToCodePoints(const std::string& s);
// True when s is well-formed UTF-8 throughout (by the decoder above).
bool isValidUtf8(const std::string& s);
// A character that ends a line: line feed, vertical tab, form feed, carriage return, next line,
// the line and paragraph separators.
bool isLineBreakCodePoint(uint32_t cp);
// A control character: C0, DEL or C1.
bool isControlCodePoint(uint32_t cp);

// --- Stepping over UTF-8 characters (byte indices into NUL-terminated text). ---
// A character ends at the next byte that is not a continuation byte (0x80-0xBF), at most
// four bytes. Malformed text never moves an index below 0 or past the terminating NUL.
void utf8StepForward(const char* text, int& index);
void utf8StepBack(const char* text, int& index);
int utf8PrefixBytes(const char* text, int chars);
int utf8CharIndex(const char* text, int bytes);
int utf8Length(const char* text);
// Decodes the character at index and moves index past it; 0 at the terminating NUL.
uint32_t utf8NextChar(const char* text, int& index);
int utf8SequenceLength(const char* lead);
void utf8EncodeCodePoint(std::string& out, uint32_t cp);
// Cuts s to at most n bytes without splitting a UTF-8 sequence.
void truncateUtf8(std::string& s, size_t n);
// One-, two- or three-byte character value; 0 for a continuation byte or a cut-short sequence.
uint16_t utf8DecodeChar(const char* lead);

// --- Searching, replacing, splitting. ---
bool replaceFirst(std::string& s, const char* pattern, const std::string& replacement);
// The search resumes after each inserted text, so a replacement holding the pattern is not
// replaced again. An empty pattern changes nothing.
void replaceAll(std::string& s, const char* pattern, const std::string& replacement);
void eraseAll(std::string& s, const char* pattern);
// Erases every span from "<" through the next ">" after it; a "<" without a later ">" stays.
void stripTags(std::string& s);
std::vector<std::string> splitOn(std::string text, std::string separator);
void tokenize(const std::string& text, std::vector<std::string>& out, std::string delimiters);
void splitString(std::string text, std::vector<std::string>& out, std::string delimiters);
// The language file's line splitter: empty list without a tab, empty cells between tabs
// dropped, the last cell always kept (without a trailing "\r").
std::vector<std::string> splitOnTabs(std::string text);
// Lines of a text file without their line ends ("\n" or "\r\n"); empty when it cannot be read.
std::vector<std::string> readLines(const char* fileName);
std::vector<std::string> splitCommaList(std::string text);
// The word after the first blank at or after start; "" when there is no such blank.
std::string wordAfterBlank(std::string text, size_t start);

// --- Tests, case and trimming. ---
bool startsWith(const std::string& s, const char* prefix);
bool endsWith(const std::string& s, const char* suffix);
bool endsWithNoCase(const std::string& s, const char* suffix);
// True when a begins with b, ignoring ASCII case.
bool compareNoCase(const std::string& a, const std::string& b);
// Same length and the same letters, whatever their case (ASCII).
bool equalNoCase(const std::string& a, const std::string& b);
bool removeSuffixNoCase(std::string& s, const char* suffix);
// Index of the last '.' (separators are not special: "a.b/c" gives 1); -1 when there is none
// and for "", "." and "..". Pass a file name to find its extension.
int lastDotPosition(const std::string& s);
void toLowerInPlace(std::string& s);
void toUpperInPlace(std::string& s);
// Removes leading and trailing spaces (0x20 only).
void trimSpaces(std::string& s);
// The same, on a copy.
std::string trimmedSpaces(std::string s);
bool isBlank(const std::string& s);
bool isNumber(const std::string& s);

// --- Numbers and encodings (always the classic "C" locale). ---
// Reads a float from the start of the text (leading white space skipped, trailing text
// ignored); stores 0 and returns false when there is no number.
bool parseFloat(float* out, const char* text);
std::string floatToString(float v);
std::string intToString(int v);
void base64Append(std::string& out, const void* data, size_t length);
