/*
 * Reads a JSON layout module into maps of constants, theme values, menus and named widgets.
 * Includes are merged first, then the module's own constants and theme, then menus, templates and
 * widgets, whose reader is given the maps filled so far. Included modules come from a cache shared
 * across the load and fill in missing names, while the module's own sections overwrite. For a
 * style reload the same load runs again with a fresh cache and collects the rebuilt widgets, whose
 * styles are then copied to the live widgets by serial number.
 */
#include "ovu/module.h"

#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>

#include <cstdio>

#include "ovu/container.h"
#include "ovu/file_reader.h"
#include "ovu/menu.h"
#include "ovu/ui_manager.h"
#include "ovu/widget.h"
#include "platform/json_parse.h"
#include "platform/log.h"

namespace ovu {
namespace {
using Value = rapidjson::Value;

// Strips plain spaces only; tabs and line breaks stay. A string of nothing but spaces becomes
// empty.
std::string trimSpaces(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Assigns rather than inserts, so a module's own value replaces one merged from an include. Values
// that are not strings are skipped.
void readStringMembers(const Value& obj, std::map<std::string, std::string>& into) {
    if (!obj.IsObject()) return;
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it)
        if (it->value.IsString())
            into[std::string(it->name.GetString(), it->name.GetStringLength())] =
                trimSpaces(std::string(it->value.GetString(), it->value.GetStringLength()));
}

// obj must be a JSON object, as FindMember requires; callers check that first.
const Value* member(const Value& obj, const char* key) {
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
}

// emplace keeps an existing entry, so the first source of a name wins.
template <class Map>
void mergeMissing(Map& into, const Map& from) {
    for (const auto& [k, v] : from) into.emplace(k, v);
}

std::string resolveModulePath(const std::string& file) {
    UIManager* ui = UIManager::instance();
    return ui ? ui->resourcePath(file) : file;
}
}  // namespace

bool Module::load(ModuleCache& cache, NamedWidgetMap* callerMap) {
    return loadFile(path, maps, cache, callerMap);
}

// A false result does not mean into is untouched: a config error is found after the includes have
// been merged.
bool Module::loadFile(const std::string& file, ModuleMaps& into, ModuleCache& cache, NamedWidgetMap* callerMap) {
    const std::string full = resolveModulePath(file);
    FILE* f = std::fopen(full.c_str(), "r");
    if (!f) {
        logError("Layout module %s: cannot open", full.c_str());
        return false;
    }
    char buffer[2048];
    rapidjson::FileReadStream stream(f, buffer, sizeof buffer);
    rapidjson::Document doc;
    const platform::JsonParseResult parsed = platform::parseJsonStream(doc, stream);
    std::fclose(f);
    if (!parsed) {
        logError("Layout module %s: %s at offset %zu", full.c_str(), parsed.message().c_str(), parsed.offset);
        return false;
    }
    if (!doc.IsObject()) {
        logError("Layout module %s: the root is not an object", full.c_str());
        return false;
    }

    // A module already being read in this load is an include cycle: it counts as failed.
    if (!inProgress_.insert(full).second) {
        logError("Layout module %s: include cycle", full.c_str());
        return false;
    }
    // Takes the path off the set on every return below, so the set holds just the chain being
    // read. A including B including A is a cycle, while B and C both including D is not.
    struct Done {
        std::set<std::string>& s;
        std::string k;
        ~Done() { s.erase(k); }
    } done{inProgress_, full};

    if (const Value* inc = member(doc, "include"); inc && inc->IsArray()) {
        for (const auto& e : inc->GetArray()) {
            if (!e.IsString()) continue;
            std::string p = trimSpaces(std::string(e.GetString(), e.GetStringLength()));
            // Colours are resolved as a module is read, so an included module is kept once per
            // theme: a window loading it in another theme must not get the first loader's colours.
            const std::string key = themeName + '\n' + p;
            auto it = cache.find(key);
            if (it == cache.end()) {
                ModuleMaps fresh;
                // A failed include is skipped and not cached, and the module goes on loading
                // without it. The null caller map means its unnamed widgets are not registered.
                if (!loadFile(p, fresh, cache, nullptr)) continue;
                it = cache.emplace(key, std::move(fresh)).first;
            }
            const ModuleMaps& m = it->second;
            // Among includes the earlier one wins, and the module's own sections below beat both:
            // gap "4" from the first and "8" from the second give "4", until an own gap "2"
            // replaces it. Widgets are merged as shared pointers, so loaders using the same cache
            // entry share the objects.
            mergeMissing(into.constants, m.constants);
            mergeMissing(into.themeValues, m.themeValues);
            mergeMissing(into.namedWidgets, m.namedWidgets);
            mergeMissing(into.menus, m.menus);
        }
    }
    if (const Value* cfg = member(doc, "config"); cfg && cfg->IsObject()) {
        const Value* base = member(*cfg, "baseResDir");
        if (!base) {
            logError("Layout module %s: \"config\" without \"baseResDir\"", full.c_str());
            return false;
        }
        // A missing base folder fails the module, but one that is not a string is passed over and
        // the image folder stays as it was.
        if (base->IsString())
            if (UIManager* ui = UIManager::instance()) ui->setImageFolder(base->GetString());
    }
    if (const Value* c = member(doc, "constants")) readStringMembers(*c, into.constants);
    if (const Value* th = member(doc, "themes"); th && th->IsObject()) {
        // With no theme chosen, the first one in the file is taken and kept for whatever is read
        // afterwards. An include read above may already have set it.
        if (themeName.empty() && th->MemberCount() > 0) {
            themeName.assign(th->MemberBegin()->name.GetString(), th->MemberBegin()->name.GetStringLength());
        }
        if (const Value* t = member(*th, themeName.c_str())) readStringMembers(*t, into.themeValues);
    }
    if (const Value* menus = member(doc, "menus"); menus && menus->IsArray()) {
        for (const auto& e : menus->GetArray()) {
            if (!e.IsObject()) continue;
            OvuFileReader r(&e, &into, this);
            auto menu = std::make_shared<PopupMenu>(r);
            menu->readProperties(r);
            if (!menu->menuId().empty()) into.menus[menu->menuId()] = menu;
        }
    }
    if (const Value* tpl = member(doc, "templates"); tpl && tpl->IsArray()) {
        for (const auto& e : tpl->GetArray()) {
            if (!e.IsObject()) continue;
            OvuFileReader r(&e, &into, this);
            auto w = r.createWidget(nullptr);
            // A template is reached by its id, so one without an id is not entered in the map.
            if (!w || w->id.empty()) continue;
            into.namedWidgets[w->id] = w;
        }
    }
    std::shared_ptr<Widget> initWidget;
    if (const Value* ws = member(doc, "widgets"); ws && ws->IsArray()) {
        for (const auto& e : ws->GetArray()) {
            if (!e.IsObject()) continue;
            OvuFileReader r(&e, &into, this);
            auto w = r.createWidget(nullptr);
            if (!w) continue;
            if (!w->id.empty()) {
                into.namedWidgets[w->id] = w;
                // If several named widgets implement ModuleInit, the last one in the file gets the
                // call.
                if (dynamic_cast<ModuleInit*>(w.get())) initWidget = w;
            } else if (callerMap) {
                std::string n;
                // The counter runs on across files and skips names in use: if "widget1" is taken,
                // the next unnamed widget becomes "widget2".
                do n = "widget" + std::to_string(++anonymousCount);
                while (callerMap->count(n));
                (*callerMap)[n] = w;
            }
        }
    }
    if (callerMap) mergeMissing(*callerMap, into.namedWidgets);
    // Runs last so that init sees the finished maps, including the caller's map after the merge.
    if (initWidget) dynamic_cast<ModuleInit*>(initWidget.get())->init(into, callerMap ? *callerMap : into.namedWidgets);
    return true;
}

bool Module::reloadStyles() {
    // Numbering starts again from 0 so that rebuilt widgets can be matched with live ones of the
    // same serial. The new cache makes the includes be read again instead of reusing objects from
    // the first load.
    serialCount = 0;
    collected.clear();
    collecting = true;
    reloadCache = std::make_unique<ModuleCache>();
    load(*reloadCache, nullptr);
    collecting = false;
    return true;
}

bool Module::restoreStyles(const NamedWidgetMap& map) {
    for (const auto& [name, w] : map) {
        if (!w) continue;
        const int32_t s = w->styleSerial;
        // Serials count from 1, so serial 1 takes collected[0]. A widget with serial 0, or one
        // beyond the collected list, keeps its style.
        if (s >= 1 && static_cast<size_t>(s) <= collected.size()) w->copyStyle(collected[static_cast<size_t>(s) - 1].get());
    }
    return true;
}

void Module::restoreWidgetStyle(Widget* w) {
    if (!w) return;
    auto one = [this](Widget* x) {
        const int32_t s = x->styleSerial;
        if (s >= 1 && static_cast<size_t>(s) <= collected.size()) {
            Widget* src = collected[static_cast<size_t>(s) - 1].get();
            // The qualified call bypasses a container's own override, since the descendants are
            // visited one by one below and take their styles by their own serials.
            if (dynamic_cast<Container*>(x))
                x->Widget::copyStyle(src);
            else
                x->copyStyle(src);
        }
        // Done after the copy, which could otherwise leave a disabled widget with the style of an
        // enabled one.
        if (!x->isEnabled()) x->applyStateTemplate();
    };
    one(w);
    forEachDescendant(w, one);
}

}  // namespace ovu
