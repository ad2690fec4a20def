/*
 * Forwards each libFuzzer input to kvqFuzzUsageLogger and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzUsageLogger(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzUsageLogger(data, size); }
