/*
 * Turns OFF text into an indexed triangle mesh. The file is loaded whole and handed on as text,
 * which is taken line by line in a fixed order: header, counts, vertices, faces, then nothing
 * more. Numbers must fill their whole token, and faces with more than three corners are split into
 * triangles. Everything is gathered in a local mesh that is moved to the caller after the last
 * check, so a failure leaves the caller's mesh as it was.
 */
#include "off_reader.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "formats/common/number_text.h"
#include "model/polygon_face.h"

namespace {

// Lines split into tokens, comments and blank lines dropped.
class Lines {
public:
    // Keeps a reference to the text, and the tokens are views into it, so the text must outlive
    // both. A byte order mark is stepped over, else the first token would not equal "OFF".
    explicit Lines(const std::string& text) : text_(text), pos_(formats::byteOrderMarkLength(text)) {}
    // The line of the tokens last returned, counted from 1.
    size_t line() const { return line_; }
    // Dropped lines are counted too, so line() matches what an editor shows. False means the text
    // has ended.
    bool next(std::vector<std::string_view>& tokens) {
        while (pos_ < text_.size()) {
            ++line_;
            // Lines end at "\n", "\r\n" or a lone "\r".
            size_t end = text_.find_first_of("\r\n", pos_);
            if (end == std::string::npos) end = text_.size();
            std::string_view line(text_.data() + pos_, end - pos_);
            // In "a\r\nb" the end is at 1 and the next line starts at 3. A last line without a
            // line end moves pos_ one past the size, which ends the loop.
            pos_ = end + (end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n' ? 2 : 1);
            if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
            tokens.clear();
            size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
                size_t j = i;
                while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
                if (j > i) tokens.push_back(line.substr(i, j - i));
                i = j;
            }
            if (!tokens.empty()) return true;
        }
        return false;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
    size_t line_ = 0;
};

// The whole token has to be used up, so "12x" fails. For the unsigned types used here "-1" fails
// as well, as from_chars takes no minus sign for them.
template <class T>
bool parse(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Preferred over the template for floats, so coordinates go through the shared number reader.
bool parse(std::string_view s, float& out) { return formats::readFloatToken(s, out) == formats::NumberToken::kRead; }

}  // namespace

bool readOffData(const std::string& text, OffMesh& mesh, std::string& error) {
    OffMesh out;
    Lines lines(text);
    std::vector<std::string_view> tok;
    if (!lines.next(tok) || tok[0] != "OFF") {
        error = "not an OFF file";
        return false;
    }
    tok.erase(tok.begin());  // counts may follow on the same line
    // "OFF 8 6 12" leaves its counts in tok, while "OFF" alone makes the next line supply them.
    if (tok.empty() && !lines.next(tok)) {
        error = "missing counts";
        return false;
    }
    uint64_t nv = 0, nf = 0;
    // Two counts are enough; a third one is accepted and ignored.
    if (tok.size() < 2 || !parse(tok[0], nv) || !parse(tok[1], nf)) {
        error = "bad counts (line " + std::to_string(lines.line()) + ")";
        return false;
    }
    // Each vertex and face takes at least a few bytes, so counts beyond the text are lies.
    if (nv > text.size() / 2 + 1 || nf > text.size() / 2 + 1) {
        error = "counts exceed the file";
        return false;
    }
    // The check above bounds this reservation: a text of 100 bytes can ask for at most 51
    // vertices, or 153 floats.
    out.vertices.reserve(3 * nv);
    for (uint64_t i = 0; i < nv; ++i) {
        float x, y, z;
        // Tokens after the third are ignored, so a vertex line may carry more than its position.
        if (!lines.next(tok) || tok.size() < 3 || !parse(tok[0], x) || !parse(tok[1], y) || !parse(tok[2], z)) {
            error = "bad vertex " + std::to_string(i) + " (line " + std::to_string(lines.line()) + ")";
            return false;
        }
        out.vertices.insert(out.vertices.end(), {x, y, z});
    }
    std::vector<Vec3> polygon;
    std::vector<uint32_t> triangles;
    for (uint64_t f = 0; f < nf; ++f) {
        uint32_t n = 0;
        // Widening n keeps n + 1 from wrapping to 0 at the largest value. Since the line must
        // really hold n indices, the vector below cannot be made larger than the text warrants.
        if (!lines.next(tok) || !parse(tok[0], n) || n < 3 || tok.size() < size_t(n) + 1) {
            error = "bad face " + std::to_string(f) + " (line " + std::to_string(lines.line()) + ")";
            return false;
        }
        std::vector<uint32_t> ids(n);
        for (uint32_t k = 0; k < n; ++k) {
            // The range test has to come before the corners are fetched, because they are read
            // from out.vertices without another check.
            if (!parse(tok[k + 1], ids[k]) || ids[k] >= nv) {
                error = "bad index in face " + std::to_string(f) + " (line " + std::to_string(lines.line()) + ")";
                return false;
            }
        }
        polygon.clear();
        for (uint32_t id : ids) polygon.push_back({out.vertices[3 * id], out.vertices[3 * id + 1], out.vertices[3 * id + 2]});
        triangles.clear();
        if (!triangulatePolygonFace(polygon, triangles)) {
            error = "face " + std::to_string(f) + " (line " + std::to_string(lines.line()) + "): its " + std::to_string(n) +
                    " corners " + kUnsoundPolygonFace;
            return false;
        }
        // The triangulation numbers the corners within the face, so each is mapped back through
        // ids: in "4 10 11 12 13" corner 2 is vertex 12.
        for (uint32_t c : triangles) out.triangles.push_back(ids[c]);
    }
    // Lines past the counted faces would be lost: the counts are wrong.
    if (lines.next(tok)) {
        error = "line " + std::to_string(lines.line()) + " is past the " + std::to_string(nf) + " faces the counts give";
        return false;
    }
    mesh = std::move(out);
    return true;
}

bool readOffFile(const std::string& path, OffMesh& mesh, std::string& error) {
    // Binary mode leaves the line ends as they are in the file; Lines handles each kind.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    // The temporary string lives until the call returns, which covers the reader and its token
    // views.
    return readOffData(s.str(), mesh, error);
}
