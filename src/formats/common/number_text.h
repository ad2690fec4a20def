#pragma once
// Locale-independent number texts for the text formats.
#include <string>

namespace formats {

// Like printf "%f": six decimals, no exponent, the sign of a negative zero kept.
void appendFixed6(std::string& out, double v);
std::string fixed6(double v);
// lead, then the three numbers as appendFixed6 separated by blanks, then end.
void appendFixed6Line(std::string& out, const char* lead, float x, float y, float z, const char* end = "\n");
// Like printf "%g" (six significant digits).
void appendGeneral6(std::string& out, double v);

}  // namespace formats
