/*
 * Forwards each libFuzzer input to kvqFuzzTextHelpers and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzTextHelpers(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzTextHelpers(data, size); }
