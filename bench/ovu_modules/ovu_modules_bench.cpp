// Layout modules of 2,000 and 20,000 nodes with templates, overrides and includes: load time,
// peak memory and theme-switch time, beside a bare RapidJSON parse of the same files; and a
// 1,000-key language file.
#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widget.h"
#include "platform/log.h"

using namespace ovu;
using Clock = std::chrono::steady_clock;

namespace {
double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
long peakKb() {
    rusage u{};
    // On Linux ru_maxrss is in kilobytes and is a high-water mark for the whole process. It never
    // falls, so the 20,000-node row also carries whatever the 2,000-node round and the RapidJSON
    // parse reached.
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
void write(const std::string& p, const std::string& s) {
    FILE* f = std::fopen(p.c_str(), "w");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}
// nodes: widgets of 10 nodes each (a container with 9 children) from a shared template.
std::string module(int nodes) {
    // Integer division gives one entry per ten nodes, so 2000 yields 200 entries. An entry holds
    // only the template reference and its override; the ten nodes come from the included card.
    std::string s = "{\"include\":[\"ui/base.json\"],\"widgets\":[";
    for (int i = 0; i < nodes / 10; ++i) {
        if (i) s += ",";
        s += "{\"template\":\"card\",\"id\":\"w" + std::to_string(i) + "\",\"title.color\":\"accent\",\"children\":[]}";
    }
    return s + "]}";
}
std::string base() {
    // The constant accent points to acc, and acc has a different colour in each theme, so a theme
    // switch has values to change.
    std::string s = "{\"constants\":{\"accent\":\"acc\"},\"themes\":{\"light\":{\"acc\":\"#1C7C8C\",\"bg\":\"#F3F4F6\"},"
                    "\"dark\":{\"acc\":\"#3AA6B9\",\"bg\":\"#1E2023\"}},\"templates\":[{\"class\":\"Container\",\"id\":\"card\","
                    "\"backgroundColor\":\"bg\",\"children\":[";
    for (int i = 0; i < 9; ++i) {
        if (i) s += ",";
        // Only the first child is called title, the name that the title.color override in module()
        // refers to; the other eight share the name item.
        s += std::string("{\"class\":\"Widget\",\"name\":\"") + (i == 0 ? "title" : "item") +
             "\",\"width\":\"50%\",\"height\":24,\"color\":\"accent\"}";
    }
    return s + "]}]}";
}
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    setLogToConsole(false);
    // mkdtemp fills in the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ovu_modules_bench_XXXXXX";
    const std::string root = mkdtemp(tmpl);
    // fopen in write() does not create directories, so ui has to exist before base.json is
    // written.
    mkdir((root + "/ui").c_str(), 0700);
    initToolkit(root.c_str());
    write(root + "/ui/base.json", base());
    std::printf("%-8s %12s %12s %14s %12s\n", "nodes", "parse ms", "load ms", "reload+restore", "peak KB");
    for (int nodes : {2000, 20000}) {
        if (quick && nodes > 2000) break;
        const std::string file = "ui/m" + std::to_string(nodes) + ".json";
        write(root + "/" + file, module(nodes));
        auto t0 = Clock::now();
        {
            // The inner block destroys the Document before t1 is read, so the parse time includes
            // freeing the tree as well as reading the file in 2 KB pieces.
            FILE* f = std::fopen((root + "/" + file).c_str(), "r");
            char buf[2048];
            rapidjson::FileReadStream in(f, buf, sizeof buf);
            rapidjson::Document d;
            d.ParseStream(in);
            std::fclose(f);
        }
        auto t1 = Clock::now();
        Module m(file);
        m.themeName = "light";
        ModuleCache cache;
        NamedWidgetMap named;
        m.load(cache, &named);
        auto t2 = Clock::now();
        // The time from t2 to t3 covers building this second module too. It takes the named
        // widgets of m, so m has to stay alive until restoreStyles returns.
        Module dark(file);
        dark.themeName = "dark";
        dark.reloadStyles();
        dark.restoreStyles(m.maps.namedWidgets);
        auto t3 = Clock::now();
        std::printf("%-8d %12.2f %12.2f %14.2f %12ld\n", nodes, ms(t0, t1), ms(t1, t2), ms(t2, t3), peakKb());
    }
    std::string lang = "key\ten\tpt\tes\tfr\tde\tko\tjp\n";
    // Each row has eight cells to match the header: the key, then seven languages, of which en and
    // de hold text and the rest a tilde.
    for (int i = 0; i < 1000; ++i) lang += "key" + std::to_string(i) + "\tText number " + std::to_string(i) + "\t~\t~\t~\tText\t~\t~\n";
    auto t4 = Clock::now();
    Translations t;
    t.loadText(lang);
    auto t5 = Clock::now();
    std::printf("language file, 1,000 keys x 7 languages: %.2f ms\n", ms(t4, t5));
    shutdownToolkit();
    std::remove((root + "/ui/base.json").c_str());
    // rmdir only removes empty directories, so files go first, then ui, then root. After a quick
    // run the 20,000-node file was never written, and the failed remove is ignored.
    for (int nodes : {2000, 20000}) std::remove((root + "/ui/m" + std::to_string(nodes) + ".json").c_str());
    rmdir((root + "/ui").c_str());
    rmdir(root.c_str());
    return 0;
}
