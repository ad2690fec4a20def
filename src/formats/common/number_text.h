#pragma once
// Locale-independent number texts for the text formats.
#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

// Like printf "%f": six decimals, no exponent, the sign of a negative zero kept.
void appendFixed6(std::string& out, double v);
std::string fixed6(double v);
// lead, then the three numbers as appendFixed6 separated by blanks, then end.
void appendFixed6Line(std::string& out, const char* lead, float x, float y, float z, const char* end = "\n");
// Like printf "%g" (six significant digits).
void appendGeneral6(std::string& out, double v);

// How a text reader took one number token.
enum class NumberToken { kRead, kNotANumber, kNotFinite };

// The one rule of every text mesh reader for a coordinate or other real value: the whole token
// is a decimal number in the C locale (a leading "+" allowed); anything after it ("10,5",
// "1x") makes it not a number. A value beyond the float range ("1e39") is not finite, as "inf"
// and "nan" are: a reader refuses the file rather than placing a vertex nowhere. A value too
// small for a float becomes zero of its sign.
NumberToken readFloatToken(std::string_view token, float& out);

// The blank-separated (space, tab) tokens of text read by readFloatToken into out, which holds
// most values: false when fewer than least or more than most tokens are there, or when one does
// not read; bad then holds that token (empty when one is missing or one too many).
bool readFloatList(std::string_view text, float* out, size_t least, size_t most, std::string& bad);

// Bytes of a UTF-8 byte-order mark at the start of text: 3 or 0. Editors put one before the
// first line of text files; the readers skip it.
size_t byteOrderMarkLength(std::string_view text);

}  // namespace formats
