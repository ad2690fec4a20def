#pragma once
// Layout modules: JSON files that define widgets, templates, menus, constants and themes.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ovu/reader.h"

namespace ovu {

// Included modules by trimmed include path; one per run, a style reload has its own.
using ModuleCache = std::map<std::string, ModuleMaps>;
using NamedWidgetMap = std::map<std::string, std::shared_ptr<Widget>>;

// Implemented by a widget class that wants a call once its module finished loading.
class ModuleInit {
public:
    virtual ~ModuleInit() = default;
    virtual void init(ModuleMaps& maps, NamedWidgetMap& named) = 0;
};

class Module {
public:
    explicit Module(std::string path = {}) : path(std::move(path)) {}

    bool load(ModuleCache& cache, NamedWidgetMap* callerMap = nullptr);
    bool loadFile(const std::string& file, ModuleMaps& into, ModuleCache& cache, NamedWidgetMap* callerMap);
    bool reloadStyles();
    bool restoreStyles(const NamedWidgetMap& map);
    void restoreWidgetStyle(Widget* w);

    std::string themeName;
    int32_t anonymousCount = 0;
    int32_t serialCount = 0;
    // Widgets built while collecting; widget n at index n - 1. Held so that discarded ones
    // (templates without id, unnamed top-level widgets) stay valid until the restore.
    std::vector<std::shared_ptr<Widget>> collected;
    bool collecting = false;
    bool preferDesignClass = false;
    std::string path;
    ModuleMaps maps;
    std::unique_ptr<ModuleCache> reloadCache;

private:
    std::set<std::string> inProgress_;  // modules of this load being read (include cycles)
};

}  // namespace ovu
