#pragma once
// RapidJSON writers whose numbers are the shortest decimal text that reads back as the
// same double (std::to_chars), a whole number keeping ".0". Include only in .cpp files.
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace printing {

template <class Base>
class ShortestNumberWriter : public Base {
public:
    using Base::Base;
    bool Double(double d) {
        if (!std::isfinite(d)) return false;
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf - 2, d);
        size_t n = static_cast<size_t>(r.ptr - buf);
        if (std::memchr(buf, '.', n) == nullptr && std::memchr(buf, 'e', n) == nullptr) {
            buf[n++] = '.';
            buf[n++] = '0';
        }
        return Base::RawValue(buf, n, rapidjson::kNumberType);
    }
};

using CompactJsonWriter = ShortestNumberWriter<rapidjson::Writer<rapidjson::StringBuffer>>;
using PrettyJsonWriter = ShortestNumberWriter<rapidjson::PrettyWriter<rapidjson::StringBuffer>>;

}  // namespace printing
