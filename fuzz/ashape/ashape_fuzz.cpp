/*
 * Passes each input from libFuzzer to kvqFuzzAShape and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzAShape(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzAShape(data, size); }
