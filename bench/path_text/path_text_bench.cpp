// Path parsing and text helpers: nanoseconds per call, side by side with std::filesystem.
// --quick runs a tenth of the work to prove the program runs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "app/core/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double nsPer(Clock::time_point t0, Clock::time_point t1, size_t calls) {
    // A count of zero divides by one, which returns the total time rather than infinity or NaN.
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(calls ? calls : 1);
}

std::vector<std::string> samplePaths() {
    // Seven folders times seven names give 49 paths, mixing absolute, relative, drive-letter and
    // non-ASCII folders with names that have spaces, several dots, a subfolder or a trailing
    // slash.
    const char* folders[] = {"/home/anna/.local/share/Dravenholt/Korvanelle 3D", "/home/bo/Documents/Designs",
                             "/tmp/kvq", "/media/usb0/prints/2024", "C:/Users/Anna/AppData/Local/Dravenholt",
                             "relative/folder", "/home/\xe5\xbc\xa0\xe4\xbc\x9f/\xe6\xa1\x8c\xe9\x9d\xa2"};
    const char* files[] = {"model.kvq", "Gear v2.stl", "temp gcode files/part_0001.gcode", "autosaves/",
                           "fonts/DejaVuSans-Bold.ttf", "thumbnail.png", "a.b.c.obj"};
    std::vector<std::string> out;
    for (const char* f : folders)
        for (const char* n : files) out.push_back(std::string(f) + "/" + n);
    return out;
}

// The body is a template parameter, so the compiler can inline it; a std::function would add an
// indirect call to every measured iteration.
template <typename F>
double timeLoop(size_t calls, F&& body) {
    auto t0 = Clock::now();
    for (size_t i = 0; i < calls; ++i) body(i);
    return nsPer(t0, Clock::now(), calls);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const size_t scale = quick ? 10 : 1;
    // Every measured result is added here and printed at the end, so the compiler cannot discard
    // the calls as unused.
    size_t sink = 0;

    const auto paths = samplePaths();
    const size_t pathCalls = 100000 / scale;
    double ours = timeLoop(pathCalls, [&](size_t i) {
        // The path is built inside the loop, so parsing is timed along with toString. The index
        // wraps around the samples: 100,000 calls make 2,040 full passes over 49 paths plus 40
        // more.
        path p(paths[i % paths.size()]);
        sink += p.toString().size();
    });
    double theirs = timeLoop(pathCalls, [&](size_t i) {
        std::filesystem::path p(paths[i % paths.size()]);
        sink += p.generic_string().size();
    });
    std::printf("path::parse + toString      %8.1f ns/call   (%zu calls)\n", ours, pathCalls);
    std::printf("std::filesystem::path       %8.1f ns/call   (same texts)\n", theirs);

    // A language file of 1,000 lines: key, then cells in several languages.
    std::vector<std::string> lines;
    // Each line has five tabs and so six cells, one of them empty, and ends in a carriage return
    // as a line from a CRLF file would. The German literal is split after \x96 because the
    // following letters f are hex digits and would be read as part of the escape.
    for (int i = 0; i < 1000; ++i)
        lines.push_back("msgKey" + std::to_string(i) + "\tOpen the file %1\t~\t\xc3\x96" "ffne die Datei %1\t\t"
                        "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6 %1\r");
    const int rounds = quick ? 5 : 50;
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const auto& l : lines) sink += splitOnTabs(l).size();
    std::printf("splitOnTabs (1,000 lines)   %8.1f ns/line\n", nsPer(t0, Clock::now(), lines.size() * rounds));

    // 1 MiB of mixed scripts.
    const std::string chunk = "Korvanelle 3D \xc3\xa9t\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
                              "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80 ";
    // Whole chunks are appended until the size reaches 1,048,576 bytes, so no multi-byte character
    // is cut and the text may run over by less than one chunk. The characters take one to four
    // bytes each.
    std::string mib;
    while (mib.size() < (1u << 20)) mib += chunk;
    const int lenRounds = quick ? 2 : 20;
    // t0 is reused, so it must be read again here or the splitting rounds and the building of the
    // text would count as well.
    t0 = Clock::now();
    for (int r = 0; r < lenRounds; ++r) sink += static_cast<size_t>(utf8Length(mib.c_str()));
    std::printf("utf8Length (1 MiB)          %8.1f ns/MiB-call (%.2f ns/byte)\n", nsPer(t0, Clock::now(), lenRounds),
                nsPer(t0, Clock::now(), lenRounds) / static_cast<double>(mib.size()));

    std::printf("(checksum %zu)\n", sink);
    return 0;
}
