/*
 * Passes each input from libFuzzer to kvqFuzzAppSettings and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzAppSettings(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzAppSettings(data, size); }
