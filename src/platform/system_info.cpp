/*
 * Reads the host name from the system and the processor's name from CPUID, trimming both for use
 * as short labels.
 */
#include "platform/system_info.h"

#include <unistd.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

std::string computerName() {
    char buf[256] = {0};
    // The last byte is held back so that a cut name still ends in zero.
    if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
    std::string name(buf);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name.size() > 15) {
        // name[15] is the first byte dropped; if it continues a character, the cut moves back to
        // that character's start.
        size_t cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

std::string cpuBrandString() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx)) return std::string();
    const unsigned int highest = eax;
    char brand[49] = {0};
    for (unsigned int leaf = 0x80000002u, k = 0; leaf <= 0x80000004u && leaf <= highest; ++leaf, ++k) {
        unsigned int r[4] = {0, 0, 0, 0};
        __get_cpuid(leaf, &r[0], &r[1], &r[2], &r[3]);
        // Three leaves of 16 bytes fill 48, leaving the final zero.
        std::memcpy(brand + 16 * k, r, 16);
    }
    std::string text(brand);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
#else
    return std::string();
#endif
}

}  // namespace platform
