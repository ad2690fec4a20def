#pragma once
// Parsing of JSON text that comes from outside the program (files, replies). The parser runs
// iteratively and refuses nesting deeper than a limit, so neither the parser nor the code that
// walks the tree afterwards can run out of stack on hostile input.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <string>
#include <string_view>

namespace platform {

// Far deeper than any document the program writes or reads.
constexpr unsigned kJsonMaxDepth = 200;

namespace json_detail {

// Forwards SAX events to the document, stopping the parse once arrays and objects nest too deep.
template <class Doc>
struct DepthLimitedHandler {
    Doc& doc;
    unsigned maxDepth;
    unsigned depth = 0;
    bool tooDeep = false;

    bool open() {
        if (++depth > maxDepth) tooDeep = true;
        return !tooDeep;
    }
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned i) { return doc.Uint(i); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t i) { return doc.Uint64(i); }
    bool Double(double d) { return doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool StartObject() { return open() && doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --depth;
        return doc.EndObject(n);
    }
    bool StartArray() { return open() && doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --depth;
        return doc.EndArray(n);
    }
};

}  // namespace json_detail

// The outcome of a parse: ok, or what went wrong and where.
struct JsonParseResult {
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    size_t offset = 0;
    bool tooDeep = false;

    explicit operator bool() const { return code == rapidjson::kParseErrorNone; }
    std::string message() const {
        if (tooDeep) return "nested more than " + std::to_string(kJsonMaxDepth) + " levels deep";
        return rapidjson::GetParseError_En(code);
    }
};

// Parses a whole stream into doc. On failure doc is left a null value.
template <class Doc, class Stream>
JsonParseResult parseJsonStream(Doc& doc, Stream& stream, unsigned maxDepth = kJsonMaxDepth) {
    doc.SetNull();
    json_detail::DepthLimitedHandler<Doc> handler{doc, maxDepth};
    JsonParseResult result;
    auto generate = [&](Doc&) {
        rapidjson::Reader reader;
        const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
        result.code = r.Code();
        result.offset = r.Offset();
        result.tooDeep = handler.tooDeep;
        return !r.IsError();
    };
    doc.Populate(generate);
    return result;
}

inline JsonParseResult parseJson(rapidjson::Document& doc, std::string_view text, unsigned maxDepth = kJsonMaxDepth) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    return parseJsonStream(doc, stream, maxDepth);
}

}  // namespace platform
