/*
 * Passes each libFuzzer input to kvqFuzzStlReader, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzStlReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzStlReader(data, size); }
