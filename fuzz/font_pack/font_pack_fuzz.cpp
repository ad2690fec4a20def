/*
 * Passes each input from libFuzzer to kvqFuzzFontPack and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzFontPack(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzFontPack(data, size); }
