// Filling the system font catalogue from fontconfig, then findSystemFont lookups, side by side
// with a bare fontconfig listing of the same faces (milliseconds).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ovu/font_catalogue.h"
#include "platform/clock.h"
#include "platform/installed_fonts.h"

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    auto& clock = platform::clock();

    // The bare listing is timed on its own as the yardstick for the fill below; its faces are used
    // only for the count.
    uint64_t t0 = clock.now();
    const auto faces = platform::listInstalledFaces();
    const uint64_t tList = clock.now() - t0;

    t0 = clock.now();
    // Emptied inside the timed part, so that systemFontList() has to fill the catalogue again and
    // does not hand back an existing one.
    clearSystemFontList();
    const auto& list = systemFontList();
    const uint64_t tFill = clock.now() - t0;

    // Copied before the clock starts, so that only lookups are timed.
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(r.name);
    const int lookups = quick ? 1000 : 10000;
    int found = 0;
    t0 = clock.now();
    // Names are taken in turn and start over at the end: with 40 names, lookup 40 asks for name 0
    // again. The check for an empty list also keeps the modulo from dividing by zero. The second
    // argument alternates, so both of its values are measured.
    for (int i = 0; i < lookups && !names.empty(); ++i) {
        const SystemFontRecord& r = findSystemFont(names[static_cast<size_t>(i) % names.size()], i % 2 == 1, false);
        found += r.installed;
    }
    const uint64_t tFind = clock.now() - t0;

    std::printf("faces: %zu listed, %zu in the catalogue\n", faces.size(), list.size());
    std::printf("fontconfig listing              %6llu ms\n", static_cast<unsigned long long>(tList));
    std::printf("catalogue fill (list + sort)    %6llu ms\n", static_cast<unsigned long long>(tFill));
    std::printf("%d findSystemFont lookups    %6llu ms (%d found)\n", lookups,
                static_cast<unsigned long long>(tFind), found);
    return 0;
}
