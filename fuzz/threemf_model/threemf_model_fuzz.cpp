/*
 * Passes each libFuzzer input to kvqFuzzThreeMfModel, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzThreeMfModel(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzThreeMfModel(data, size); }
