/*
 * Keeps factories in one process-wide list and builds widgets from it by class name. Registering
 * and looking up apply the same hash and the same ASCII lower-casing, so the case of the name
 * asked for makes no difference. The list is searched from the front.
 */
#include "ovu/widget_factory.h"

#include <mutex>
#include <vector>

#include "ovu/widget.h"

namespace ovu {
namespace {
struct Entry {
    int32_t hash;
    std::string lowerName;
    std::unique_ptr<WidgetFactory> factory;
};
std::vector<Entry>& registry() {
    static std::vector<Entry> r;
    return r;
}
int32_t (*g_hash)(const char*) = nullptr;

std::string lower(const char* s) {
    std::string out;
    for (; *s; ++s) out.push_back(static_cast<char>(*s >= 'A' && *s <= 'Z' ? *s - 'A' + 'a' : *s));
    return out;
}

const Entry* find(const char* name) {
    if (!name) return nullptr;
    int32_t h = g_hash ? g_hash(name) : hashTypeName(name);
    std::string l = lower(name);
    for (const auto& e : registry())
        if (e.hash == h && e.lowerName == l) return &e;
    return nullptr;
}
}  // namespace

int32_t hashTypeName(const char* name) {
    uint32_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) {
        unsigned char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        // Unsigned arithmetic wraps where signed overflow would be undefined. "A" and "a" both
        // give 5381 * 33 + 97 = 177670.
        h = h * 33u + c;
    }
    return static_cast<int32_t>(h);
}

void registerFactory(const std::string& name, std::unique_ptr<WidgetFactory> f) {
    int32_t h = g_hash ? g_hash(name.c_str()) : hashTypeName(name.c_str());
    registry().push_back({h, lower(name.c_str()), std::move(f)});
}

std::shared_ptr<Widget> createWidget(const char* name) {
    const Entry* e = find(name);
    if (!e) return nullptr;
    return std::shared_ptr<Widget>(e->factory->create());
}

bool isWidgetClassRegistered(const char* name) {
    return find(name) != nullptr;
}

// Entries keep the hash computed when they were registered, so a switch made later can leave
// earlier names unfound. Null goes back to hashTypeName.
void setTypeNameHashForTest(int32_t (*hashFn)(const char*)) {
    g_hash = hashFn;
}

}  // namespace ovu
