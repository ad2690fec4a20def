/*
 * Passes each libFuzzer input to kvqFuzzOutlineRecords, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzOutlineRecords(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzOutlineRecords(data, size); }
