/*
 * Passes each libFuzzer input straight to kvqFuzzHandOverFrame, which does the work.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzHandOverFrame(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzHandOverFrame(data, size); }
