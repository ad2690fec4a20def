/*
 * Forwards each libFuzzer input to kvqFuzzPrinterList and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzPrinterList(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzPrinterList(data, size); }
