/*
 * Derives 20-byte secrets from the configured texts and uses the one with index 1 to scramble
 * text. scrambleText applies XOR and then base64; unscrambleText undoes them in reverse order, so
 * both need the same configured texts.
 */
#include "cloud/secrets.h"

#include <cstdio>

#include "cloud/cloud_config.h"
#include "cloud/encodings.h"

std::vector<unsigned char> buildRuntimeSecret(int k, const std::vector<std::string>& table) {
    // k stops at 9 because a digest has 40 hex digits: k = 9 takes digits 36 to 39. Ten texts at
    // four digits each make 40 digits, hence 20 bytes.
    if (table.size() != 10 || k < 0 || k > 9) return {};
    std::string hex;
    hex.reserve(40);
    for (const auto& text : table) {
        const std::string digest = sha1Hex(text);
        // Word k of the digest, most significant byte first: hex digits 4k .. 4k+3.
        hex += digest.substr(static_cast<size_t>(4 * k), 4);
    }
    return hexToBytes(hex);
}

std::vector<unsigned char> buildRuntimeSecret(int k) { return buildRuntimeSecret(k, cloudConfig().secretTexts); }

bool signingSecretNeedsEscapes(const std::vector<std::string>& table) {
    for (unsigned char c : buildRuntimeSecret(0, table))
        if (c == '"' || c == '\\' || c < 0x20) return true;
    return false;
}

// XOR undoes itself, so this one function serves both directions.
void xorWithStorageKey(unsigned char* destination, const unsigned char* source, size_t length) {
    std::vector<unsigned char> key = buildRuntimeSecret(1);
    if (key.size() != 20) key.assign(20, 0);
    for (size_t i = 0; i < length; ++i) destination[i] = key[i % 20] ^ source[i];
}

std::string scrambleText(const std::string& text) {
    std::string x(text.size(), '\0');
    xorWithStorageKey(reinterpret_cast<unsigned char*>(x.data()), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size());
    return base64EncodeString(x.data(), x.size());
}

// Undecodable base64 gives an empty string, so a caller cannot tell failure from empty text.
std::string unscrambleText(const std::string& text) {
    std::string raw;
    if (!base64DecodeString(text, raw)) return std::string();
    std::string out(raw.size(), '\0');
    xorWithStorageKey(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size());
    return out;
}
