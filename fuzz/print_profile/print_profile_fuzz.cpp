/*
 * Passes each libFuzzer input to kvqFuzzPrintProfile, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzPrintProfile(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzPrintProfile(data, size); }
