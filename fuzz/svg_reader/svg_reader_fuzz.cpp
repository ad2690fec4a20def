#include <cstddef>
#include <cstdint>

#include "platform/log.h"

int kvqFuzzSvgReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setLogToConsole(false);  // a broken input logs one line; keep the fuzzer's output readable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kvqFuzzSvgReader(data, size); }
