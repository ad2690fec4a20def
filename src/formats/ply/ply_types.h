#pragma once
// PLY property types: one column class per scalar type and the list type. Each object knows
// its type and decodes values from text tokens or raw bytes into the values it holds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ply {

class PropertyDataType {
public:
    virtual int typeCode() const = 0;
    virtual std::string typeName() const = 0;
    virtual int valueSize() const = 0;
    virtual int countSize() const = 0;
    virtual std::shared_ptr<PropertyDataType> cloneEmpty() const = 0;
    // Text conversions follow the standard ones (std::stoi, std::stoul for an unsigned 32-bit
    // value, std::stof) and throw std::invalid_argument or std::out_of_range like them.
    virtual void appendText(const char* token) = 0;
    // valueSize bytes in host (little-endian) order.
    virtual void appendBytes(const void* bytes) = 0;
    virtual void appendCountBytes(const void* bytes) = 0;
    virtual std::vector<float> countsAsFloats() const = 0;
    virtual std::vector<float> valuesAsFloats() const = 0;

protected:
    ~PropertyDataType() = default;
};

template <typename T, int Code>
class PlyScalar final : public PropertyDataType {
public:
    std::vector<T> values;
    int32_t code = Code;

    int typeCode() const override { return code; }
    std::string typeName() const override;
    int valueSize() const override { return static_cast<int>(sizeof(T)); }
    int countSize() const override { return 0; }
    std::shared_ptr<PropertyDataType> cloneEmpty() const override { return std::make_shared<PlyScalar>(); }
    void appendText(const char* token) override;
    void appendBytes(const void* bytes) override;
    void appendCountBytes(const void*) override {}
    std::vector<float> countsAsFloats() const override { return {}; }
    std::vector<float> valuesAsFloats() const override;
};

using PLYCHAR = PlyScalar<int8_t, 0>;
using PLYUCHAR = PlyScalar<uint8_t, 1>;
using PLYSHORT = PlyScalar<int16_t, 2>;
using PLYUSHORT = PlyScalar<uint16_t, 3>;
using PLYINT = PlyScalar<int32_t, 4>;
using PLYUINT = PlyScalar<uint32_t, 5>;
using PLYFLOAT = PlyScalar<float, 6>;
using PLYDOUBLE = PlyScalar<double, 7>;

class PLYLIST final : public PropertyDataType {
public:
    std::shared_ptr<PropertyDataType> countType;
    std::shared_ptr<PropertyDataType> itemType;
    int32_t code = 8;

    PLYLIST(const std::string& countTypeName, const std::string& itemTypeName);
    int typeCode() const override { return code; }
    std::string typeName() const override { return "list"; }
    int valueSize() const override { return itemType->valueSize(); }
    int countSize() const override { return countType->valueSize(); }
    std::shared_ptr<PropertyDataType> cloneEmpty() const override;
    void appendText(const char* token) override { itemType->appendText(token); }
    void appendBytes(const void* bytes) override { itemType->appendBytes(bytes); }
    void appendCountBytes(const void* bytes) override { countType->appendBytes(bytes); }
    std::vector<float> countsAsFloats() const override { return countType->valuesAsFloats(); }
    std::vector<float> valuesAsFloats() const override { return itemType->valuesAsFloats(); }
};

// A new empty column for a scalar type name or its alternative ("uint8" gives a PLYUCHAR);
// empty for anything else, "list" included.
std::shared_ptr<PropertyDataType> createPropertyType(const std::string& name);

// The values of a scalar column (a list: its items) as exact integers; empty for float types.
std::vector<int64_t> integerValues(const PropertyDataType& column);

// Replaces buffer by a new buffer holding its first n bytes in reverse order.
void reverseByteOrder(std::shared_ptr<char[]>& buffer, uint32_t n);

}  // namespace ply
