/*
 * Passes each input from libFuzzer to kvqFuzzCloudIndex and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzCloudIndex(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzCloudIndex(data, size); }
