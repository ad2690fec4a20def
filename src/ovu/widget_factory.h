#pragma once
// Widgets made by class name: a process-wide registry of factories keyed by a name hash.
#include <cstdint>
#include <memory>
#include <string>

namespace ovu {

class Widget;

class WidgetFactory {
public:
    virtual ~WidgetFactory() = default;
    virtual Widget* create() = 0;
};

template <class T>
class DefaultWidgetFactory : public WidgetFactory {
public:
    Widget* create() override { return new T(); }
};

// djb2 over the ASCII-lower-cased name, 32-bit wrapping.
int32_t hashTypeName(const char* name);
// Appends a factory; a name already registered keeps its first factory for lookups.
void registerFactory(const std::string& name, std::unique_ptr<WidgetFactory> f);
template <class T>
void registerWidgetFactory(const std::string& name) {
    registerFactory(name, std::make_unique<DefaultWidgetFactory<T>>());
}
// A new widget of the registered class, null for an unknown or null name. Names are
// compared (without case) after a hash match, so colliding names keep their own classes.
std::shared_ptr<Widget> createWidget(const char* name);
bool isWidgetClassRegistered(const char* name);
// Testing aid: the hash used for a name can be forced to collide.
void setTypeNameHashForTest(int32_t (*hashFn)(const char*));

}  // namespace ovu
