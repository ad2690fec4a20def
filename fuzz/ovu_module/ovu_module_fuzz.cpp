/*
 * Passes each libFuzzer input to kvqFuzzOvuModule, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzOvuModule(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzOvuModule(data, size); }
