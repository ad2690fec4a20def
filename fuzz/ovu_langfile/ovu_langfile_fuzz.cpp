/*
 * Forwards each libFuzzer input to kvqFuzzOvuLangFile and returns its result.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzOvuLangFile(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzOvuLangFile(data, size); }
