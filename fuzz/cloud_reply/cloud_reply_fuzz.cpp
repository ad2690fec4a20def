/*
 * Passes each input from libFuzzer to kvqFuzzCloudReply and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzCloudReply(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzCloudReply(data, size); }
