#include <cstddef>
#include <cstdint>

int kvqFuzzSvgReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzSvgReader(data, size); }
