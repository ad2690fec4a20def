#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

// GL tests need the shared Xvfb server. With KVQ_REQUIRE_DISPLAY=1 (set by scripts/test.sh)
// a missing display fails the test instead of skipping it.
#define KVQ_REQUIRE_DISPLAY()                                                       \
    do {                                                                            \
        const char* d_ = std::getenv("DISPLAY");                                    \
        if (!d_ || !*d_) {                                                          \
            const char* r_ = std::getenv("KVQ_REQUIRE_DISPLAY");                    \
            if (r_ && std::string(r_) == "1") FAIL() << "no DISPLAY for a GL test"; \
            GTEST_SKIP() << "no DISPLAY";                                           \
        }                                                                           \
    } while (0)
