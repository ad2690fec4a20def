#include "formats/common/file_signature.h"

#include <cctype>
#include <string>

#include "formats/common/number_text.h"
#include "formats/document/kvq_chunk_stream.h"
#include "formats/obj/obj_reader.h"
#include "formats/stl/stl_file.h"

namespace formats {
namespace {

bool startsWith(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

// An SVG drawing: after the prolog (declaration, comments, document type) the first element is
// "svg", with or without a namespace prefix.
bool hasSvgSignature(std::string_view text) {
    size_t at = byteOrderMarkLength(text);
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        const std::string_view rest = text.substr(at);
        const char* close = startsWith(rest, "<?") ? "?>" : startsWith(rest, "<!--") ? "-->" : startsWith(rest, "<!") ? ">" : nullptr;
        if (!close) break;
        size_t from = at + 2;
        // A document type may hold its own declarations in brackets, each with its own ">".
        if (close[0] == '>') {
            const size_t bracket = text.find_first_of("[>", from);
            if (bracket != std::string_view::npos && text[bracket] == '[') from = text.find(']', bracket);
            if (from == std::string_view::npos) return false;
        }
        const size_t end = text.find(close, from);
        if (end == std::string_view::npos) return false;
        at = end + std::string_view(close).size();
    }
    if (at >= text.size() || text[at] != '<') return false;
    size_t end = at + 1;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '>' && text[end] != '/')
        ++end;
    std::string_view name = text.substr(at + 1, end - at - 1);
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
    return name == "svg";
}

// A font the font reader opens: TrueType or OpenType outlines, a collection of them, or WOFF.
bool hasFontSignature(std::string_view bytes) {
    for (std::string_view tag : {std::string_view("\0\1\0\0", 4), std::string_view("OTTO"), std::string_view("true"),
                                 std::string_view("ttcf"), std::string_view("wOFF"), std::string_view("wOF2")})
        if (startsWith(bytes, tag)) return true;
    return false;
}

bool hasZipSignature(std::string_view bytes) { return startsWith(bytes, std::string_view("PK\x03\x04", 4)); }

// Kinds a file of no stated kind may be: the check passes when it is one of them.
constexpr const char* kKnownKinds[] = {"stl", "obj", "kvq", "kvz", "png", "jpg", "svg", "plenara", "ttf"};

}  // namespace

bool hasPlenaraSignature(std::string_view bytes) {
    if (bytes.size() <= 15) return false;
    if (startsWith(bytes, "MORVALEX PRT&")) return true;
    // The newer layout: "korvanelle", two characters, the format version up to 5 and ";".
    return startsWith(bytes, "korvanelle") && bytes[12] == ';' && bytes[11] >= '0' && bytes[11] <= '5';
}

KindCheck checkFileKind(std::string_view extension, std::string_view bytes) {
    std::string ext(extension);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty()) {
        for (const char* k : kKnownKinds)
            if (checkFileKind(k, bytes) == KindCheck::kMatches) return KindCheck::kMatches;
        return KindCheck::kDoesNotMatch;
    }
    bool ok;
    if (ext == "stl") ok = stl::hasStlSignature(bytes);
    else if (ext == "obj") ok = obj::hasObjSignature(bytes);
    else if (ext == "kvq") ok = kvq::hasKvqSignature(bytes);
    else if (ext == "kvz" || ext == "kve" || ext == "zip") ok = hasZipSignature(bytes);
    else if (ext == "plenara" || ext == "plenara3" || ext == "qzt") ok = hasPlenaraSignature(bytes);
    else if (ext == "ttf" || ext == "otf" || ext == "ttc") ok = hasFontSignature(bytes);
    else if (ext == "png") ok = startsWith(bytes, "\x89PNG\r\n\x1a\n");
    else if (ext == "jpg" || ext == "jpeg") ok = startsWith(bytes, "\xff\xd8\xff");
    else if (ext == "svg") ok = hasSvgSignature(bytes);
    else return KindCheck::kNotChecked;
    return ok ? KindCheck::kMatches : KindCheck::kDoesNotMatch;
}

}  // namespace formats
