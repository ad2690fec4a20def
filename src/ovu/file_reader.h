#pragma once
// The layout reader over one JSON value of a module. The JSON library stays in the .cpp.
#include "ovu/reader.h"

namespace ovu {

class OvuFileReader : public OvuReader {
public:
    // node is a const rapidjson::Value* (kept opaque here).
    OvuFileReader(const void* node, ModuleMaps* maps, Module* module) : OvuReader(maps, module), node_(node) {}

    bool hasKey(const char* key) override;
    bool isObject() override;
    bool readString(std::string& out, const char* key, bool allowPrefixed = true) override;
    bool readDimension(float& value, int32_t& unit, const char* key) override;
    bool readNumberPair(float out[2], const char* key) override;
    bool readNumberList(std::vector<float>& out, const char* key) override;
    bool readStringList(std::vector<std::string>& out, const char* key) override;
    bool readSizePair(float out[2], const char* key) override;
    bool readEnum(int32_t& out, const char* key, const char* const* names) override;
    bool readFloat(float& out, const char* key) override;
    bool readInt(int32_t& out, const char* key) override;
    bool readUnsigned(uint32_t& out, const char* key) override;
    bool readBool(bool& out, const char* key) override;
    bool readSidesObject(Padding& out, const char* key) override;
    bool readSides(Padding& out) override;
    bool readSideColoursObject(uint32_t out[4], const char* key) override;
    bool readSideColours(uint32_t out[4]) override;
    const char* readClass() override;
    std::unique_ptr<OvuReader> readChildren() override;
    std::unique_ptr<OvuReader> nextChild() override;
    std::unique_ptr<OvuReader> iterate(const char* key) override;
    std::unique_ptr<OvuReader> next() override;
    std::shared_ptr<Widget> readTemplate() override;
    std::shared_ptr<PopupMenu> findMenu(const std::string& id) override;
    bool readWidgetRef(std::shared_ptr<Widget>& out, const char* key, bool* startsWithMinus = nullptr) override;
    std::shared_ptr<Widget> asWidgetRef() override;
    std::shared_ptr<PopupMenu> asMenuRef() override;

    const void* node() const { return node_; }

private:
    const void* findMember(const char* key, bool usePrefix);
    const void* node_;
    const void* iterPos_ = nullptr;
    const void* iterEnd_ = nullptr;
};

// Parses a dimension text ("120", "50%", "2.5pt", "content", ...). Writes the value before it
// rejects an unknown suffix, as the reader does.
bool parseDimensionText(const std::string& text, float& value, int32_t& unit);

}  // namespace ovu
