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

}  // namespace

KindCheck checkFileKind(std::string_view extension, std::string_view bytes) {
    std::string ext(extension);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool ok;
    if (ext == "stl") ok = stl::hasStlSignature(bytes);
    else if (ext == "obj") ok = obj::hasObjSignature(bytes);
    else if (ext == "kvq") ok = kvq::hasKvqSignature(bytes);
    else if (ext == "kvz" || ext == "kve") ok = startsWith(bytes, std::string_view("PK\x03\x04", 4));
    else if (ext == "png") ok = startsWith(bytes, "\x89PNG\r\n\x1a\n");
    else if (ext == "jpg" || ext == "jpeg") ok = startsWith(bytes, "\xff\xd8\xff");
    else if (ext == "svg") ok = hasSvgSignature(bytes);
    else return KindCheck::kNotChecked;
    return ok ? KindCheck::kMatches : KindCheck::kDoesNotMatch;
}

}  // namespace formats
