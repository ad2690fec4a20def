// Cloud index sizes a library can reach: read, write, hash, diff, apply, sync copy, listing and
// one search keystroke, beside two floors: SHA-1 of the same text and a plain hash-map load.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>

#include "cloud/encodings.h"
#include "cloud/index/cloud_index.h"
#include "platform/log.h"

namespace {
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Linux gives ru_maxrss in KiB, as a high-water mark for the whole process that does not fall when
// memory is freed.
long peakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Fills on the left with the digit 1, not 0: pad(3, 30) is 29 ones followed by 3. The min keeps
// the unsigned subtraction from wrapping, so a number longer than width comes back unchanged.
std::string pad(uint64_t v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - std::min<size_t>(s.size(), width), '1') + s;
}

// Folders five deep under the library; the first folder holds 5,000 files.
std::string buildText(int entries) {
    CloudIndex index;
    index.addFixedFolders();
    CloudEntryPtr parent = index.findById(CloudIds::Library);
    std::vector<CloudEntryPtr> folders;
    for (int depth = 0; depth < 5; ++depth) {
        CloudEntryPtr f = createCloudEntry(pad(static_cast<uint64_t>(depth), 30), true);
        f->setLocation(*parent, "Folder level " + std::to_string(depth));
        index.add(f);
        folders.push_back(f);
        parent = f;
    }
    for (int i = 0; i < entries; ++i) {
        // The first 5,000 files go to folder 0 and the rest take turns over all five, so at 10,000
        // entries folder 0 ends with 6,000 files.
        const CloudEntryPtr& where = i < 5000 ? folders[0] : folders[static_cast<size_t>(i % 5)];
        CloudEntryPtr e = createCloudEntry(std::to_string(10000000 + i), false);
        e->setLocation(*where, "Design number " + std::to_string(i) + ".kvq");
        // The length is given because the value holds NUL separators; built from the bare literal,
        // the string would end after box.
        e->setProperty("keywords", std::string("box\0toy\0gift", 12));
        e->setProperty("file_size", std::to_string(1000 + i));
        e->setProperty("artist", "Someone");
        index.add(e);
    }
    return index.write(false);
}

// A t stamp closes one step and opens the next, so work placed between two stamps is charged to
// that step. The gap from t3 to t4 is not printed, which keeps the cost of preparing the edited
// copy out of the results.
void run(int entries) {
    const std::string text = buildText(entries);
    auto t0 = Clock::now();
    CloudIndex index;
    std::istringstream in(text);
    bool ok = index.read(in, true);
    auto t1 = Clock::now();
    std::string plain = index.write(false);
    auto t2 = Clock::now();
    std::string hash = sha1Hex(index.write(true));
    auto t3 = Clock::now();

    CloudIndex current;
    current = index;
    int n = 0;
    for (const auto& e : index.entriesById()) {
        // Folders are skipped before n++ runs, so n counts files alone and files 0, 100, 200 and
        // so on are edited: 100 changes in 10,000 files.
        if (e->isFolder() || (n++ % 100) != 0) continue;
        current.replace(e->withChanges(nullptr, {{"artist", "Changed"}}));
    }
    auto t4 = Clock::now();
    CloudDiff d = CloudIndex::diff(index, current);
    auto t5 = Clock::now();
    // This copy falls after t5, so the apply figure includes it.
    CloudIndex synced;
    synced = index;
    synced.apply(d);
    auto t6 = Clock::now();
    CloudIndex view;
    view.copyForSync(current);
    auto t7 = Clock::now();
    auto rootList = current.children(*current.root(), true);
    auto t8 = Clock::now();
    CloudEntryPtr big = current.findById(pad(0, 30));
    auto bigList = current.children(*big, true);
    auto t9 = Clock::now();
    auto found = current.search(*current.findById(CloudIds::Library), "numb");
    auto t10 = Clock::now();

    // Floors.
    auto f0 = Clock::now();
    std::string floorHash = sha1Hex(text);
    auto f1 = Clock::now();
    // The key is the text before the first bar, or the whole line if it has none. For a repeated
    // key emplace keeps the first row.
    std::unordered_map<std::string, std::string> map;
    std::istringstream in2(text);
    std::string line;
    while (std::getline(in2, line)) map.emplace(line.substr(0, line.find('|')), line);
    auto f2 = Clock::now();

    std::printf("entries %d (%s, %zu bytes, %zu map rows)\n", entries, ok ? "read ok" : "READ FAILED", text.size(),
                map.size());
    std::printf("  read %.2f ms | write %.2f ms | write(skipLocal)+sha1 %.2f ms | sha1sum floor %.2f ms | "
                "hash-map load floor %.2f ms\n",
                ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(f0, f1), ms(f1, f2));
    std::printf("  diff 1%% (%zu moves) %.2f ms | apply %.2f ms | copyForSync %.2f ms\n", d.moves.size(), ms(t4, t5),
                ms(t5, t6), ms(t6, t7));
    std::printf("  children(root) %.3f ms (%zu) | children(5000-file folder) %.2f ms (%zu) | search keystroke %.2f ms "
                "(%zu hits)\n",
                ms(t7, t8), rootList.size(), ms(t8, t9), bigList.size(), ms(t9, t10), found.size());
    std::printf("  peak RSS %ld KiB\n", peakRssKb());
    (void)hash;
    (void)floorHash;
}
}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (quick) {
        run(10000);
        return 0;
    }
    // Sizes rise so that the process-wide peak printed after a run is not left over from a larger
    // one before it.
    for (int n : {10000, 50000, 100000}) run(n);
    return 0;
}
