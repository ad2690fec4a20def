/*
 * Passes each input from libFuzzer to kvqFuzzOffReader and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzOffReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzOffReader(data, size); }
