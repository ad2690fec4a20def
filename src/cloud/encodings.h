#pragma once
// Identifiers, digests and text encodings of the cloud side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// n random bytes as 2n lower-case hex digits (bytes taken last to first).
std::string randomHexString(int n);
// n random decimal digits.
std::string randomDigits(int n);

std::string sha1Hex(const std::string& text);
std::string sha1HexOfBytes(const void* bytes, size_t length);

size_t base64EncodedBound(size_t length);
// Writes the encoding and a NUL into out (at least base64EncodedBound bytes); returns the end.
char* base64Encode(char* out, const void* bytes, size_t length, size_t* written);
std::string base64EncodeString(const void* bytes, size_t length);
// Decodes into out (at least 3/4 of the text's length); -1 for a character outside the alphabet.
long base64Decode(unsigned char* out, const char* text);

std::vector<unsigned char> hexToBytes(const std::string& text);
// From the last "." to the end, dot included; "." when there is none.
std::string fileExtensionOf(const std::string& name);
bool stringEndsWith(const std::string& text, const std::string& suffix);
std::string joinStrings(std::vector<std::string>::const_iterator first,
                        std::vector<std::string>::const_iterator last, const std::string& separator);
std::string formUrlEncode(const std::string& text);
bool parseInt32(const std::string& text, int32_t& out);
