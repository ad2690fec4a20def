/*
 * Passes each input from libFuzzer to kvqFuzzGCodeLoader and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzGCodeLoader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzGCodeLoader(data, size); }
