/*
 * Forwards each libFuzzer input to kvqFuzzKvqReader and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzKvqReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzKvqReader(data, size); }
