/*
 * Passes each libFuzzer input to kvqFuzzLinkReply, which plays the reply.
 */
#include <cstddef>
#include <cstdint>

int kvqFuzzLinkReply(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzLinkReply(data, size); }
