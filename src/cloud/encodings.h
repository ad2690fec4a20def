#pragma once
// Identifiers, digests and text encodings of the cloud side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/random_id.h"  // randomHexString

// n random decimal digits.
std::string randomDigits(int n);

std::string sha1Hex(const std::string& text);
std::string sha1HexOfBytes(const void* bytes, size_t length);

size_t base64EncodedBound(size_t length);
// Writes the encoding and a NUL into out (at least base64EncodedBound bytes); returns the end.
char* base64Encode(char* out, const void* bytes, size_t length, size_t* written);
std::string base64EncodeString(const void* bytes, size_t length);
size_t base64DecodedBound(size_t length);
// Decodes length characters into out (capacity bytes). -1 for a malformed text: a character
// outside the alphabet, a length that is not a multiple of 4, "=" before the end, or no room.
long base64Decode(unsigned char* out, size_t capacity, const char* text, size_t length);
bool base64DecodeString(const std::string& text, std::string& out);

std::vector<unsigned char> hexToBytes(const std::string& text);
// From the last "." to the end, dot included; "." when there is none.
std::string fileExtensionOf(const std::string& name);
bool stringEndsWith(const std::string& text, const std::string& suffix);
std::string joinStrings(std::vector<std::string>::const_iterator first,
                        std::vector<std::string>::const_iterator last, const std::string& separator);
std::string formUrlEncode(const std::string& text);
bool parseInt32(const std::string& text, int32_t& out);
