// Prints the widget tree of a layout module: ovu-layout-dump <module.json> [id]
// Without an id every named widget is printed.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/message_box.h"
#include "ovu/container.h"
#include "ovu/module.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"

using namespace ovu;

namespace {

// Loads one layout module through the toolkit and prints a line for each widget, with children
// indented under their parent. main splits the path into a resource root and a module path, starts
// the toolkit on that root, loads the module and picks widgets from its name map. dump recurses
// from each picked widget, while className, colour and dim turn its raw fields into text.
std::string className(const Widget& w) {
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(w).name(), nullptr, nullptr, &status);
    std::string n = status == 0 && d ? d : typeid(w).name();
    std::free(d);
    // The prefix is 20 characters long, so the cut keeps the first template argument, up to the
    // comma.
    if (n.rfind("ovu::standin::Named<", 0) == 0) n = n.substr(20, n.find(',') - 20) + " (stand-in)";
    for (const char* p : {"ovu::standin::", "ovu::"})
        if (n.rfind(p, 0) == 0) n = n.substr(std::string(p).size());
    return n;
}

// Alpha is the top byte and red the lowest, so 0xFF8C7C1C prints as #1C7C8C/255. Zero alpha prints
// as none, whatever the other bytes hold.
std::string colour(uint32_t c) {
    if (!(c >> 24)) return "none";
    char b[24];
    std::snprintf(b, sizeof b, "#%02X%02X%02X/%u", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
    return b;
}

// Percent sizes are held as fractions, so 0.5 prints as 50%. A unit outside 0 to 9 must not index
// the table and prints as ?unit.
std::string dim(float v, int32_t unit) {
    static const char* const suffix[] = {"px", "pt", "sp", "%", "%s", "?", "content", "small", "medium", "large"};
    char b[40];
    const bool pct = unit == UnitPercent || unit == UnitPercentScreen;
    std::snprintf(b, sizeof b, "%g%s", pct ? v * 100 : v, unit >= 0 && unit <= 9 ? suffix[unit] : "?unit");
    return b;
}

void dump(const Widget& w, int depth) {
    std::printf("%*s%s id=\"%s\" name=\"%s\" serial=%d size=%s,%s bg=%s fg=%s border=%s vis=%d\n", depth * 2, "",
                className(w).c_str(), w.id.c_str(), w.name.c_str(), w.styleSerial, dim(w.widthValue, w.widthUnit).c_str(),
                dim(w.heightValue, w.heightUnit).c_str(), colour(w.backgroundColour).c_str(), colour(w.colour).c_str(),
                colour(w.borderColour).c_str(), w.visibility);
    if (auto* c = dynamic_cast<const Container*>(&w))
        for (const auto& ch : c->children()) dump(*ch, depth + 1);
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("ovu-layout-dump");
    if (argc < 2) {
        std::fprintf(stderr, "usage: ovu-layout-dump <module.json> [id] [theme]\n");
        return 2;
    }
    setLogToConsole(false);
    std::string file = argv[1];
    // The resource folder is the one holding "ui/"; module paths are relative to it.
    std::string root = ".", rel = file;
    // For res/ui/main.json the match is at 4, giving root res and module path ui/main.json.
    if (size_t p = file.rfind("ui/"); p != std::string::npos && (p == 0 || file[p - 1] == '/')) {
        root = p == 0 ? "." : file.substr(0, p - 1);
        rel = file.substr(p);
    }
    char* abs = realpath(root.c_str(), nullptr);
    if (abs) root = abs;
    std::free(abs);
    initToolkit(root.c_str());
    Module m(rel);
    if (argc > 3) m.themeName = argv[3];
    ModuleCache cache;
    NamedWidgetMap named;
    if (!m.load(cache, &named)) {
        std::fprintf(stderr, "cannot load %s\n", file.c_str());
        shutdownToolkit();
        return 1;
    }
    std::printf("module %s theme \"%s\"\n", rel.c_str(), m.themeName.c_str());
    // An unknown id sets the exit code instead of returning, so the toolkit is still shut down.
    int rc = 0;
    if (argc > 2) {
        auto it = m.maps.namedWidgets.find(argv[2]);
        if (it == m.maps.namedWidgets.end() || !it->second) {
            std::fprintf(stderr, "no widget \"%s\"\n", argv[2]);
            rc = 1;
        } else {
            dump(*it->second, 0);
        }
    } else {
        // A named widget inside another named one appears twice: in its parent's tree and again at
        // depth 0.
        for (const auto& [id, w] : m.maps.namedWidgets)
            if (w && id != "-") dump(*w, 0);
    }
    shutdownToolkit();
    return rc;
}
