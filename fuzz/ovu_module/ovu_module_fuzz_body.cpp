// Loads arbitrary bytes as a layout module "ui/fuzz.json" whose includes may name itself.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ovu/module.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"

int kvqFuzzOvuModule(const uint8_t* data, size_t size) {
    // Empty until the first input has set up the folder; later inputs reuse it.
    static std::string root;
    if (root.empty()) {
        setLogToConsole(false);
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovu_module_fuzz-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer.
        root = mkdtemp(tmpl.data());
        std::system(("mkdir -p '" + root + "/ui'").c_str());
        ovu::initToolkit(root.c_str());
        // This module includes ui/fuzz.json back, so an input that includes ui/other.json closes a
        // cycle.
        FILE* inc = std::fopen((root + "/ui/other.json").c_str(), "w");
        std::fputs("{\"include\":[\"ui/fuzz.json\"],\"constants\":{\"c\":\"#010203\"},"
                   "\"templates\":[{\"class\":\"Container\",\"id\":\"t\",\"children\":[{\"class\":\"Widget\",\"name\":\"n\"}]}]}",
                   inc);
        std::fclose(inc);
    }
    // Opening with "wb" truncates, so no tail of a longer earlier input remains.
    FILE* f = std::fopen((root + "/ui/fuzz.json").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ovu::Module m("ui/fuzz.json");
    // A new cache for each input keeps modules loaded for an earlier one out of this run.
    ovu::ModuleCache cache;
    ovu::NamedWidgetMap named;
    m.load(cache, &named);
    m.reloadStyles();
    m.restoreStyles(named);
    return 0;
}
