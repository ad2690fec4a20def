/*
 * Turns the kernel's release and machine strings into short display texts. The two functions
 * without parameters call uname and pass one field to a pure function; a failed call or an
 * unrecognised string gives an empty text.
 */
#include "platform/os_description.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstring>

namespace platform {

std::string osInfoFromRelease(const char* release) {
    if (!release) return std::string();
    const char* p = release;
    const char* end = release + std::strlen(release);
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // Parsing stops at the first part not followed by a dot, and missing parts stay 0:
        // "6.8.0-45-generic" gives 6.8.0 and "6.10-rc1" gives 6.10.0.
        auto r = std::from_chars(p, end, parts[i]);
        if (r.ec != std::errc()) {
            if (i == 0) return std::string();  // no version number at all
            break;
        }
        p = r.ptr;
        if (p == end || *p != '.') break;
        ++p;
    }
    return "Linux " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string osArchFromMachine(const char* machine) {
    if (!machine) return std::string();
    const std::string m = machine;
    if (m == "x86_64") return "x64";
    // arm64 has to be matched before the "arm" prefix test below, which would otherwise report it
    // as 32-bit ARM.
    if (m == "aarch64" || m == "arm64") return "ARM64";
    if (m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.compare(2, 2, "86") == 0) return "x86";
    if (m.compare(0, 3, "arm") == 0) return "ARM";
    return std::string();
}

std::string osInfoText() {
    struct utsname u;
    if (uname(&u) != 0) return std::string();
    return osInfoFromRelease(u.release);
}

std::string osArchText() {
    struct utsname u;
    if (uname(&u) != 0) return std::string();
    return osArchFromMachine(u.machine);
}

}  // namespace platform
