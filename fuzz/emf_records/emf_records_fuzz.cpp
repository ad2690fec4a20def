/*
 * Passes each input from libFuzzer to kvqFuzzEmfRecords and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzEmfRecords(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzEmfRecords(data, size); }
