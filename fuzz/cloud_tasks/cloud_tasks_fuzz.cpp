/*
 * Passes each input from libFuzzer to kvqFuzzCloudTasks and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzCloudTasks(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzCloudTasks(data, size); }
