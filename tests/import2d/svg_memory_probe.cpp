// svg_memory_probe FILE: reads FILE into packed outlines as the import does and prints their count,
// then the peak resident size after and before the read in kB, for a test to compare with the file size.
#include <sys/resource.h>

#include <cstdio>

#include "import2d/svg/svg_reader.h"
#include "platform/log.h"

namespace {
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    setLogToConsole(false);
    const long before = peakKb();
    size_t paths = 0;
    {
        SVGContainer reader(argv[1]);
        PackedOutlines out;
        reader.collectOutlines(out);
        if (reader.failed()) return 1;
        paths = out.pathCount();
    }
    std::printf("%zu %ld %ld\n", paths, peakKb(), before);
    return 0;
}
