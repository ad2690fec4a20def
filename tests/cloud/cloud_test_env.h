#pragma once
#include <clocale>
#include <cstdlib>
#include <ctime>

// Cloud tests run with a fixed collation and time zone.
struct CloudTestLocale {
    CloudTestLocale() {
        setenv("TZ", "UTC", 1);
        tzset();
        if (!setlocale(LC_COLLATE, "C.UTF-8")) setlocale(LC_COLLATE, "C");
    }
};
// Every test program that includes this runs so, from before its first test.
inline CloudTestLocale g_cloudTestLocale;
