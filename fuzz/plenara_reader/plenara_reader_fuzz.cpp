/*
 * Passes each libFuzzer input to kvqFuzzPlenaraReader, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzPlenaraReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzPlenaraReader(data, size); }
