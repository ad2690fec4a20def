#pragma once
// Typed reads of layout properties. Widgets never see JSON: they ask a reader for a text,
// a dimension, a colour, an enumeration and so on by key.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovu/layout_types.h"

namespace ovu {

class Widget;
class PopupMenu;
class Module;

// The name maps of one loaded layout module.
struct ModuleMaps {
    std::map<std::string, std::shared_ptr<Widget>> namedWidgets;
    std::map<std::string, std::shared_ptr<PopupMenu>> menus;
    std::map<std::string, std::string> constants;
    std::map<std::string, std::string> themeValues;
};

class OvuReader {
public:
    OvuReader(ModuleMaps* maps, Module* module) : maps_(maps), module_(module) {}
    virtual ~OvuReader() = default;

    virtual bool hasKey(const char* key) = 0;
    // Whether the node is an object (array elements may be texts or other values).
    virtual bool isObject() { return true; }
    virtual bool readString(std::string& out, const char* key, bool allowPrefixed = true) = 0;
    virtual bool readDimension(float& value, int32_t& unit, const char* key) = 0;
    virtual bool readNumberPair(float out[2], const char* key) = 0;
    virtual bool readNumberList(std::vector<float>& out, const char* key) = 0;
    virtual bool readStringList(std::vector<std::string>& out, const char* key) = 0;
    virtual bool readSizePair(float out[2], const char* key) = 0;
    virtual bool readEnum(int32_t& out, const char* key, const char* const* names) = 0;
    // Colour bytes red, green, blue, alpha (0xAABBGGRR read little-endian). Names resolve
    // through the constants and theme values.
    virtual bool readColour(uint32_t& colour, const char* colourKey, const char* alphaKey);
    virtual bool readFloat(float& out, const char* key) = 0;
    virtual bool readInt(int32_t& out, const char* key) = 0;
    virtual bool readUnsigned(uint32_t& out, const char* key) = 0;
    virtual bool readBool(bool& out, const char* key) = 0;
    virtual bool readSidesObject(Padding& out, const char* key) = 0;
    virtual bool readSides(Padding& out) = 0;
    virtual bool readSideColoursObject(uint32_t out[4], const char* key) = 0;
    virtual bool readSideColours(uint32_t out[4]) = 0;
    virtual const char* readClass() = 0;
    virtual std::unique_ptr<OvuReader> readChildren() = 0;
    virtual std::unique_ptr<OvuReader> nextChild() = 0;
    virtual std::unique_ptr<OvuReader> iterate(const char* key) = 0;
    virtual std::unique_ptr<OvuReader> next() = 0;
    virtual std::shared_ptr<Widget> readTemplate() = 0;
    virtual std::shared_ptr<PopupMenu> findMenu(const std::string& id) = 0;
    virtual bool readWidgetRef(std::shared_ptr<Widget>& out, const char* key, bool* startsWithMinus = nullptr) = 0;
    virtual std::shared_ptr<Widget> asWidgetRef() = 0;
    virtual std::shared_ptr<PopupMenu> asMenuRef() = 0;

    // Builds a widget from the reader's node (class or template, properties, overrides,
    // style serial); not registered. Null when the node yields no widget.
    std::shared_ptr<Widget> createWidget(Widget* parent);
    void registerWidget(const std::shared_ptr<Widget>& w);
    void setCurrentWidget(const std::shared_ptr<Widget>& w);
    std::shared_ptr<Widget> currentWidget();
    // readDimension resolved to pixels against a parent size of 0.
    bool readPixels(float& out, const char* key);

    void setKeyPrefix(const char* prefix) { keyPrefix_ = prefix ? prefix : ""; }
    const std::string& keyPrefix() const { return keyPrefix_; }
    bool readingOverrides() const { return !keyPrefix_.empty(); }

    ModuleMaps* maps() const { return maps_; }
    Module* module() const { return module_; }

protected:
    ModuleMaps* maps_;
    Module* module_;
    std::string keyPrefix_;
};

// Colour-name resolution gives up after this many steps (a name cycle would never end).
constexpr int kMaxColourNameSteps = 16;

}  // namespace ovu
