/*
 * Forwards each libFuzzer input to kvqFuzzPlyReader and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzPlyReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzPlyReader(data, size); }
