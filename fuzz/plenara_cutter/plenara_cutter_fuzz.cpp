/*
 * Forwards each libFuzzer input to kvqFuzzPlenaraCutter and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzPlenaraCutter(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzPlenaraCutter(data, size); }
