/*
 * Passes each libFuzzer input to kvqFuzzZipExtract, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzZipExtract(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzZipExtract(data, size); }
