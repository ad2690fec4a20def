/*
 * Turns the scalar values of a PLY file, as text tokens or raw bytes, into typed columns.
 * createPropertyType picks a column class by type name, appendText or appendBytes then adds one
 * value per call, and the finished column is read back as floats or as exact integers. A list is a
 * pair of scalar columns, counts and items, with the items of successive rows run together, so the
 * counts are needed to split them again.
 */
#include "formats/ply/ply_types.h"

#include "formats/common/number_text.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

// appendBytes copies bytes unchanged into a value, which gives the right number only where the
// host is little-endian; elsewhere the build stops here.
static_assert(std::endian::native == std::endian::little, "PLY binary bodies are decoded in host order");

namespace ply {
namespace {

// The cast matters: isspace is undefined for a negative char, which bytes above 127 can be.
const char* skipSpace(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// A whole token as a base-10 integer within [lo, hi] (leading white space and a sign allowed):
// std::invalid_argument when anything else is in it ("0x8", "3.5", "12a"), std::out_of_range
// beyond the range.
int64_t toInteger(const char* token, int64_t lo, int64_t hi) {
    const char* p = skipSpace(token);
    bool negative = false;
    // from_chars takes no '+', and no '-' for an unsigned target, so the sign is consumed here. A
    // second sign, as in "+-5", then fails as invalid.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* end = p + std::strlen(p);
    uint64_t magnitude = 0;
    const auto r = std::from_chars(p, end, magnitude);
    // Tested before the range: on overflow from_chars still moves past all the digits, so a
    // twenty-digit number followed by "x" is an invalid token, not an out-of-range one. White
    // space after the digits is accepted.
    if (r.ec == std::errc::invalid_argument || r.ptr == p || *skipSpace(r.ptr) != 0) throw std::invalid_argument("integer");
    // The 2^62 limit keeps the cast to int64_t and the negation below from overflowing.
    if (r.ec == std::errc::result_out_of_range || magnitude > (1ull << 62)) throw std::out_of_range("integer");
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < lo || v > hi) throw std::out_of_range("integer");
    return v;
}

// Leading white space, then the text mesh readers' number rule (formats::readFloatToken):
// std::invalid_argument when the token is not a number, std::out_of_range when it is not finite.
float toFloat(const char* token) {
    const char* p = skipSpace(token);
    float v = 0;
    switch (formats::readFloatToken(std::string_view(p, std::strlen(p)), v)) {
        case formats::NumberToken::kRead: return v;
        case formats::NumberToken::kNotFinite: throw std::out_of_range("stof");
        default: throw std::invalid_argument("stof");
    }
}

// Left undefined, so a type paired with the wrong code does not compile.
template <typename T, int Code>
struct Names;
template <> struct Names<int8_t, 0> { static constexpr const char* name = "char"; static constexpr const char* alt = "int8"; };
template <> struct Names<uint8_t, 1> { static constexpr const char* name = "uchar"; static constexpr const char* alt = "uint8"; };
template <> struct Names<int16_t, 2> { static constexpr const char* name = "short"; static constexpr const char* alt = "int16"; };
template <> struct Names<uint16_t, 3> { static constexpr const char* name = "ushort"; static constexpr const char* alt = "uint16"; };
template <> struct Names<int32_t, 4> { static constexpr const char* name = "int"; static constexpr const char* alt = "int32"; };
template <> struct Names<uint32_t, 5> { static constexpr const char* name = "uint"; static constexpr const char* alt = "uint32"; };
template <> struct Names<float, 6> { static constexpr const char* name = "float"; static constexpr const char* alt = "float32"; };
template <> struct Names<double, 7> { static constexpr const char* name = "double"; static constexpr const char* alt = "float64"; };

}  // namespace

template <typename T, int Code>
std::string PlyScalar<T, Code>::typeName() const {
    // Gives the first spelling whatever the header used: a column created as "uint8" reports
    // "uchar".
    return Names<T, Code>::name;
}

template <typename T, int Code>
void PlyScalar<T, Code>::appendText(const char* token) {
    if constexpr (Code == 6 || Code == 7) {
        // Double columns also go through toFloat, so text gives them float precision, while
        // appendBytes keeps all 64 bits.
        values.push_back(static_cast<T>(toFloat(token)));
    } else {
        // The column's own type sets the limits: for a uchar both "-1" and "256" throw
        // std::out_of_range. The largest uint32_t, 4294967295, still fits the int64_t bound.
        values.push_back(static_cast<T>(
            toInteger(token, std::numeric_limits<T>::min(), static_cast<int64_t>(std::numeric_limits<T>::max()))));
    }
}

template <typename T, int Code>
void PlyScalar<T, Code>::appendBytes(const void* bytes) {
    T v;
    // memcpy because bytes may point anywhere in a row, without the alignment T needs. Big-endian
    // input must be reversed before it gets here.
    std::memcpy(&v, bytes, sizeof v);
    values.push_back(v);
}

template <typename T, int Code>
std::vector<float> PlyScalar<T, Code>::valuesAsFloats() const {
    // A float holds integers exactly only up to 2^24: 16777217 becomes 16777216. Use integerValues
    // where that matters, as for vertex indices.
    return std::vector<float>(values.begin(), values.end());
}

// The member templates are defined in this source file, so each alias in the header needs its
// instantiation here to link.
template class PlyScalar<int8_t, 0>;
template class PlyScalar<uint8_t, 1>;
template class PlyScalar<int16_t, 2>;
template class PlyScalar<uint16_t, 3>;
template class PlyScalar<int32_t, 4>;
template class PlyScalar<uint32_t, 5>;
template class PlyScalar<float, 6>;
template class PlyScalar<double, 7>;

PLYLIST::PLYLIST(const std::string& countTypeName, const std::string& itemTypeName)
    : countType(createPropertyType(countTypeName)), itemType(createPropertyType(itemTypeName)) {
    // createPropertyType does not know "list", so a list of lists is refused here too.
    if (!countType || !itemType) throw std::invalid_argument("unknown list type");
}

std::shared_ptr<PropertyDataType> PLYLIST::cloneEmpty() const {
    return std::make_shared<PLYLIST>(countType->typeName(), itemType->typeName());
}

std::shared_ptr<PropertyDataType> createPropertyType(const std::string& name) {
    auto is = [&](auto names) { return name == names.name || name == names.alt; };
    if (is(Names<int8_t, 0>())) return std::make_shared<PLYCHAR>();
    if (is(Names<uint8_t, 1>())) return std::make_shared<PLYUCHAR>();
    if (is(Names<int16_t, 2>())) return std::make_shared<PLYSHORT>();
    if (is(Names<uint16_t, 3>())) return std::make_shared<PLYUSHORT>();
    if (is(Names<int32_t, 4>())) return std::make_shared<PLYINT>();
    if (is(Names<uint32_t, 5>())) return std::make_shared<PLYUINT>();
    if (is(Names<float, 6>())) return std::make_shared<PLYFLOAT>();
    if (is(Names<double, 7>())) return std::make_shared<PLYDOUBLE>();
    return nullptr;
}

std::vector<int64_t> integerValues(const PropertyDataType& column) {
    // Recurses once at most, as a list's items are a scalar column. The counts are not returned.
    if (const auto* list = dynamic_cast<const PLYLIST*>(&column)) return integerValues(*list->itemType);
    auto copy = [](const auto& v) { return std::vector<int64_t>(v.begin(), v.end()); };
    if (const auto* c = dynamic_cast<const PLYCHAR*>(&column)) return copy(c->values);
    if (const auto* c = dynamic_cast<const PLYUCHAR*>(&column)) return copy(c->values);
    if (const auto* c = dynamic_cast<const PLYSHORT*>(&column)) return copy(c->values);
    if (const auto* c = dynamic_cast<const PLYUSHORT*>(&column)) return copy(c->values);
    if (const auto* c = dynamic_cast<const PLYINT*>(&column)) return copy(c->values);
    if (const auto* c = dynamic_cast<const PLYUINT*>(&column)) return copy(c->values);
    // Float and double columns end here, so an empty result does not by itself mean an empty
    // column.
    return {};
}

void reverseByteOrder(std::shared_ptr<char[]>& buffer, uint32_t n) {
    // buffer must hold at least n bytes. The result is a new array, so another owner of the old
    // one still sees the old order; 01 02 03 04 becomes 04 03 02 01.
    std::shared_ptr<char[]> reversed(new char[n]);
    for (uint32_t i = 0; i < n; ++i) reversed[i] = buffer[n - 1 - i];
    buffer = std::move(reversed);
}

}  // namespace ply
