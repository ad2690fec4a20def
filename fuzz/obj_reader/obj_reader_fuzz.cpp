/*
 * Forwards each libFuzzer input to kvqFuzzObjReader and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzObjReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzObjReader(data, size); }
