#include "formats/stl/stl_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>

#include "formats/common/number_text.h"
#include "model/mesh.h"
#include "platform/fd_io.h"
#include "platform/memory_hints.h"
#include "platform/log.h"

namespace stl {
namespace {

Vec3 fromFile(float x, float y, float z) { return {x, z, -y}; }

std::string meshNameFor(const std::string& path) {
    std::string base = path.size() < 4 ? path : path.substr(0, path.size() - 4);
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    return base + "0";
}

// Exponent bits all set: infinite or not a number.
bool notFinite(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// Appends triangles to a new mesh, growing its box on the way, and finishes it.
class MeshBuilder {
public:
    explicit MeshBuilder(PLXRmesh& mesh) : mesh_(mesh) {}
    void reserve(size_t triangles) {
        mesh_.vertices.reserve(3 * triangles);
        mesh_.normals.reserve(3 * triangles);
        mesh_.indices.reserve(3 * triangles);
        platform::adviseLargePages(mesh_.vertices.data(), mesh_.vertices.capacity() * sizeof(Vec3));
        platform::adviseLargePages(mesh_.normals.data(), mesh_.normals.capacity() * sizeof(Vec3));
        platform::adviseLargePages(mesh_.indices.data(), mesh_.indices.capacity() * sizeof(uint32_t));
    }
    // Three vertices with the triangle's normal on each.
    void add(const Vec3 c[3]) {
        const Vec3 normal = triangleNormal(c[0], c[1], c[2]);
        for (int i = 0; i < 3; ++i) {
            mesh_.vertices.push_back(c[i]);
            mesh_.normals.push_back(normal);
            grow(c[i]);
        }
    }
    bool empty() const { return mesh_.vertices.empty(); }
    // Indices 0..n-1, the box (what Box3::fromVertices gives, in one pass less), bounds widened
    // by it and its radius recomputed over this mesh's vertices.
    void finish(Box3& bounds) {
        const uint32_t n = static_cast<uint32_t>(mesh_.vertices.size());
        mesh_.indices.reserve(n);  // filled once, not zeroed first
        for (uint32_t i = 0; i < n; ++i) mesh_.indices.push_back(i);
        mesh_.elementCount = static_cast<uint32_t>(mesh_.indices.size());
        mesh_.primitiveMode = 4;
        mesh_.box.min = lo_;
        mesh_.box.max = hi_;
        bounds.addBox(mesh_.box);
        // Largest distances taken squared: one root at the end gives the same value.
        const float mx = (lo_.x + hi_.x) * 0.5f, mz = (lo_.z + hi_.z) * 0.5f;
        const float bx = (bounds.min.x + bounds.max.x) / 2, bz = (bounds.min.z + bounds.max.z) / 2;
        float own = 0, all = 0;
        for (const Vec3& v : mesh_.vertices) {
            own = std::max(own, (v.x - mx) * (v.x - mx) + (v.z - mz) * (v.z - mz));
            all = std::max(all, (v.x - bx) * (v.x - bx) + (v.z - bz) * (v.z - bz));
        }
        mesh_.box.radius = std::sqrt(own);
        bounds.radius = std::sqrt(all);
    }

private:
    void grow(const Vec3& v) {
        if (mesh_.vertices.size() == 1) {
            lo_ = hi_ = v;
            return;
        }
        for (int a = 0; a < 3; ++a) {
            if (v[a] < lo_[a]) lo_[a] = v[a];
            if (v[a] > hi_[a]) hi_[a] = v[a];
        }
    }
    PLXRmesh& mesh_;
    Vec3 lo_, hi_;
};

struct AsciiRead {
    int result = kStlOk;
    size_t line = 0;    // where a refusal was found, counted from 1
    std::string what;   // why, for the log
};

bool sameWordNoCase(std::string_view word, const char* keyword) {
    const size_t n = std::strlen(keyword);
    if (word.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
    return true;
}

// The end of the line starting at p: the next '\n' or '\r' (a file may end its lines with either
// or with both).
const char* lineEnd(const char* p, const char* end) {
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}
const char* nextLine(const char* e, const char* end) {
    if (e < end && *e == '\r') ++e;
    if (e < end && *e == '\n') ++e;
    return e;
}

// The lines after the "solid" line, by the grammar writers follow: "facet normal x y z",
// "outer loop", three "vertex x y z", "endloop", "endfacet"; "endsolid" and another "solid" in
// between facets. Keywords in any case, words separated by blanks; "outer loop" and "endloop"
// (or "end loop") may be left out. Any other line, a facet without exactly three corners or a
// corner that does not hold three finite numbers refuses the text at its line; so does an end
// inside a facet or inside its last line (a file cut short). A missing "endsolid" after a
// complete facet is tolerated: some writers leave it out.
AsciiRead readAscii(const char* text, size_t size, size_t solidLine, MeshBuilder& mesh, const Progress& progress,
                    void* user) {
    enum Place { kBetween, kFacet, kLoop, kLoopDone };
    Place place = kBetween;
    const char* p = text;
    const char* end = p + size;
    size_t line = solidLine, facetLine = 0, facets = 0;
    Vec3 corners[3];
    int have = 0;
    std::string_view words[6];
    while (p < end) {
        const char* e = lineEnd(p, end);
        ++line;
        size_t n = 0;
        bool long_ = false;
        for (const char* q = p; q < e;) {
            while (q < e && (*q == ' ' || *q == '\t' || *q == '\f' || *q == '\v')) ++q;
            const char* w = q;
            while (q < e && *q != ' ' && *q != '\t' && *q != '\f' && *q != '\v') ++q;
            if (q > w) {
                if (n == 6) long_ = true;
                else words[n++] = std::string_view(w, static_cast<size_t>(q - w));
            }
        }
        const bool last = e == end;  // the text ends inside this line
        p = nextLine(e, end);
        if (n == 0) continue;
        AsciiRead refusal;
        refusal.line = line;
        const std::string_view key = words[0];
        auto facetCorners = [&] {
            return "the facet of line " + std::to_string(facetLine) + " has " + std::to_string(have) + " corners, not 3";
        };
        if (long_) {
            refusal = {kStlBadFacet, line, "too many words"};
        } else if (place == kBetween) {
            if (sameWordNoCase(key, "facet")) {
                if (n > 1 && !sameWordNoCase(words[1], "normal")) {
                    refusal = {kStlBadFacet, line, "'" + std::string(words[1]) + "' where 'normal' belongs"};
                } else if (n > 2 && n != 5) {
                    refusal = {kStlBadNumber, line, "a normal is three numbers"};
                } else {
                    // The normal is recomputed from the corners, but a word that is no number
                    // there is a damaged line; a writer's NaN normal of a flat facet is not.
                    for (size_t k = 2; k < n && refusal.result == kStlOk; ++k) {
                        float unused;
                        if (formats::readFloatToken(words[k], unused) == formats::NumberToken::kNotANumber)
                            refusal = {kStlBadNumber, line, "'" + std::string(words[k]) + "' is not a number"};
                    }
                }
                if (refusal.result == kStlOk) {
                    place = kFacet;
                    facetLine = line;
                    have = 0;
                }
            } else if (!sameWordNoCase(key, "endsolid") && !sameWordNoCase(key, "solid")) {
                refusal = {kStlBadFacet, line, "'" + std::string(key) + "' where 'facet' or 'endsolid' belongs"};
            }
        } else if (sameWordNoCase(key, "outer") && place == kFacet) {
            if (n != 2 || !sameWordNoCase(words[1], "loop")) refusal = {kStlBadFacet, line, "'outer' without 'loop'"};
            place = kLoop;
        } else if (sameWordNoCase(key, "vertex") && place != kLoopDone) {
            place = kLoop;
            if (have == 3) {
                ++have;
                refusal = {kStlBadFacet, line, facetCorners()};
            } else if (n != 4) {
                refusal = {kStlBadNumber, line, "a corner is three numbers"};
            } else {
                float v[3] = {0, 0, 0};
                for (int k = 0; k < 3 && refusal.result == kStlOk; ++k) {
                    const formats::NumberToken r = formats::readFloatToken(words[k + 1], v[k]);
                    if (r != formats::NumberToken::kRead)
                        refusal = {r == formats::NumberToken::kNotFinite ? kStlNotFinite : kStlBadNumber, line,
                                   "'" + std::string(words[k + 1]) + "' is not a finite number"};
                }
                corners[have++] = fromFile(v[0], v[1], v[2]);
            }
        } else if ((sameWordNoCase(key, "endloop") && n == 1) ||
                   (sameWordNoCase(key, "end") && n == 2 && sameWordNoCase(words[1], "loop"))) {
            if (place == kLoopDone) refusal = {kStlBadFacet, line, "a second 'endloop'"};
            else if (have != 3) refusal = {kStlBadFacet, line, facetCorners()};
            place = kLoopDone;
        } else if (sameWordNoCase(key, "endfacet") && n == 1) {
            if (have != 3) {
                refusal = {kStlBadFacet, line, facetCorners()};
            } else {
                mesh.add(corners);
                place = kBetween;
                if (progress && (++facets & 1023) == 0)
                    progress(user, static_cast<float>(p - text) / (2.f * static_cast<float>(size)));
            }
        } else {
            refusal = {kStlBadFacet, line, "'" + std::string(key) + "' where a facet's next line belongs"};
        }
        if (refusal.result != kStlOk) {
            // A line the text ends in may just be cut.
            if (last && text[size - 1] != '\n' && text[size - 1] != '\r')
                return {kStlTruncated, line, "the text ends inside line " + std::to_string(line)};
            return refusal;
        }
    }
    if (place != kBetween) return {kStlTruncated, line, "the text ends inside the facet of line " + std::to_string(facetLine)};
    return {};
}

// Where the text of an ASCII file starts: after a byte-order mark and blanks or blank lines.
size_t textStart(std::string_view bytes) {
    size_t at = formats::byteOrderMarkLength(bytes);
    while (at < bytes.size() && std::strchr(" \t\r\n\f\v", bytes[at]) && bytes[at] != '\0') ++at;
    return at;
}

// Pointer to records [first, first + n) of a binary file, or null when they cannot be read.
using RecordBlocks = std::function<const char*(uint64_t first, size_t n)>;

// Binary records into the mesh, taken in blocks of a size that stays in the cache. kStlOk, or
// kStlNotFinite (bad = the record) or kStlTruncated (the blocks ran out).
int readBinary(uint64_t count, const RecordBlocks& blocks, MeshBuilder& mesh, const Progress& progress, void* user,
               int64_t size, uint64_t& bad) {
    constexpr size_t kBlock = 16384;
    mesh.reserve(count);
    for (uint64_t first = 0; first < count; first += kBlock) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, count - first));
        const char* rec = blocks(first, n);
        if (!rec) return kStlTruncated;
        for (size_t r = 0; r < n; ++r, rec += 50) {
            float f[9];
            std::memcpy(f, rec + 12, 36);
            bool finite = true;
            for (float x : f) finite &= !notFinite(x);
            if (!finite) {
                bad = first + r;
                return kStlNotFinite;
            }
            const Vec3 c[3] = {fromFile(f[0], f[1], f[2]), fromFile(f[3], f[4], f[5]), fromFile(f[6], f[7], f[8])};
            mesh.add(c);
        }
        if (progress) progress(user, static_cast<float>(84 + (first + n) * 50) / (2.f * static_cast<float>(size)));
    }
    return kStlOk;
}

// The records a binary file of size bytes holds: exactly its count. Bytes past the counted
// records are a trailer some writers append, never triangles: read as records they gave
// triangles of whatever the trailer held. They are not read, and the caller is warned: they may
// as well be triangles a writer did not count. A count of 0, or one the file is too short for, is
// refused, as the count cannot then say where the triangles end. False, with the message, when
// refused.
bool binaryRecords(const std::string& name, uint32_t count, int64_t size, uint64_t& records,
                   formats::ReadWarnings* warnings) {
    if (size < 84) {
        logError("STL file too short: %s", name.c_str());
        return false;
    }
    const uint64_t present = static_cast<uint64_t>(size - 84) / 50;
    records = count;
    if (count == 0) {
        logError("STL file %s: its count says 0 triangles (%llu bytes follow its head)", name.c_str(),
                 static_cast<unsigned long long>(size - 84));
        return false;
    }
    if (present < count) {
        logError("STL file %s is cut short: its count says %u triangles, its size holds %llu", name.c_str(), count,
                 static_cast<unsigned long long>(present));
        return false;
    }
    const uint64_t trailer = static_cast<uint64_t>(size - 84) - 50 * static_cast<uint64_t>(count);
    if (trailer != 0) {
        const uint64_t whole = trailer / kRecordBytes, part = trailer % kRecordBytes;
        const std::string text = "its header counts " + std::to_string(count) + " triangles; the " +
                                 std::to_string(trailer) + " bytes after them (" +
                                 (whole == 0 ? std::string("less than a record")
                                             : std::to_string(whole) + " whole records" +
                                                   (part ? " and " + std::to_string(part) + " bytes" : std::string())) +
                                 ") are not read";
        logInfo("STL file %s: %s", name.c_str(), text.c_str());
        if (warnings) warnings->push_back({"StlDataAfterCount", std::to_string(count), text});
    }
    return true;
}

// The binary file after its 84-byte head; see readStlFile.
int readBinaryFile(const std::string& name, uint32_t count, int64_t size, const RecordBlocks& blocks,
                   std::vector<PLXRmesh>& meshes, uint32_t colour, Box3& bounds, const Progress& progress, void* user,
                   const Finished& finished, formats::ReadWarnings* warnings) {
    uint64_t records = 0;
    formats::ReadWarnings found;
    if (!binaryRecords(name, count, size, records, &found)) return size >= 84 && count == 0 ? kStlEmpty : kStlTruncated;
    const size_t first = meshes.size();
    const Box3 boundsBefore = bounds;
    try {
        meshes.emplace_back(name, 0, colour);
        MeshBuilder mesh(meshes.back());
        uint64_t bad = 0;
        const int result = readBinary(records, blocks, mesh, progress, user, size, bad);
        if (result == kStlNotFinite)
            logError("STL file %s: triangle %llu has a corner that is not a finite number", name.c_str(),
                     static_cast<unsigned long long>(bad + 1));
        else if (result == kStlTruncated)
            logError("STL file %s could not be read to its end", name.c_str());
        if (result != kStlOk) {
            meshes.resize(first);
            return result;
        }
        mesh.finish(bounds);
        if (progress) progress(user, 1.f);
        if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
    } catch (const std::exception&) {
        meshes.resize(first);
        bounds = boundsBefore;
        return kStlNoMemory;
    }
    if (finished) finished(user);
    return kStlOk;
}

int readStlBytes(const std::string& name, const char* data, size_t byteCount, std::vector<PLXRmesh>& meshes,
                 uint32_t colour, Box3& bounds, const Progress& progress, void* user, const Finished& finished,
                 formats::ReadWarnings* warnings) {
    const size_t first = meshes.size();
    const Box3 boundsBefore = bounds;
    const std::string_view bytes(data, byteCount);
    try {
        const int64_t size = static_cast<int64_t>(bytes.size());
        uint32_t count = 0;
        if (size >= 84) std::memcpy(&count, data + 80, 4);
        if (!isAsciiStl(bytes)) {
            // A text that a zero byte made binary, and whose "count" (text too) the size cannot
            // hold, is named as such: the refusal that follows speaks only of records.
            const size_t at = textStart(bytes);
            if (bytes.size() >= at + 5 && sameWordNoCase(bytes.substr(at, 5), "solid") &&
                (size < 84 || 84 + 50 * static_cast<uint64_t>(count) > bytes.size()))
                logError("STL file %s starts as text (\"solid\") but holds a zero byte at offset %zu, so it is read as "
                         "binary",
                         name.c_str(), bytes.find('\0'));
            return readBinaryFile(
                name, count, size, [&](uint64_t r, size_t) { return data + 84 + 50 * r; }, meshes, colour, bounds,
                progress, user, finished, warnings);
        }
        const size_t start = textStart(bytes);
        const size_t e1 = static_cast<size_t>(lineEnd(data + start, data + bytes.size()) - data);
        // The "solid" line's number: blank lines may stand before it.
        size_t solidLine = 1;
        for (size_t i = 0; i < start; ++i)
            solidLine += bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
        // Skip the "solid" line: its name may hold any word.
        meshes.emplace_back(name, 13, colour);
        MeshBuilder mesh(meshes.back());
        const size_t after = static_cast<size_t>(nextLine(data + e1, data + bytes.size()) - data);
        const AsciiRead r = readAscii(data + after, bytes.size() - after, solidLine, mesh, progress, user);
        if (r.result == kStlNotFinite) {
            logError("STL file %s: line %zu holds a coordinate that is not a finite number: %s", name.c_str(), r.line,
                     r.what.c_str());
        } else if (r.result == kStlBadNumber) {
            logError("STL file %s: line %zu holds a coordinate that cannot be read: %s", name.c_str(), r.line,
                     r.what.c_str());
        } else if (r.result == kStlBadFacet) {
            logError("STL file %s: line %zu: %s", name.c_str(), r.line, r.what.c_str());
        } else if (r.result == kStlTruncated) {
            logError("STL file %s is cut short at line %zu: %s", name.c_str(), r.line, r.what.c_str());
        }
        const int result = r.result != kStlOk ? r.result : mesh.empty() ? kStlEmpty : kStlOk;
        if (result != kStlOk) {
            meshes.resize(first);
            return result;
        }
        mesh.finish(bounds);
        if (progress) progress(user, 1.f);
    } catch (const std::exception&) {
        meshes.resize(first);
        bounds = boundsBefore;
        return kStlNoMemory;
    }
    if (finished) finished(user);
    return kStlOk;
}

}  // namespace

bool isAsciiStl(std::string_view bytes) {
    if (bytes.size() >= 84) {
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        if (84 + 50 * static_cast<uint64_t>(count) == bytes.size()) return false;
    }
    const size_t at = textStart(bytes);
    return bytes.size() >= at + 5 && sameWordNoCase(bytes.substr(at, 5), "solid") &&
           bytes.find('\0') == std::string_view::npos;
}

bool hasStlSignature(std::string_view bytes) {
    if (isAsciiStl(bytes)) return true;
    if (bytes.size() < 84) return false;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    const uint64_t body = bytes.size() - 84;
    return count > 0 && body / 50 >= count;
}

const char* resultText(int result) {
    switch (result) {
        case kStlOk: return "read";
        case kStlCannotOpen: return "the file cannot be opened";
        case kStlNoMemory: return "not enough memory";
        case kStlEmpty: return "the file holds no triangle (a binary count of 0, or no complete ASCII facet)";
        case kStlTruncated: return "the file is cut short";
        case kStlNotFinite: return "a coordinate is not a finite number";
        case kStlBadNumber: return "a coordinate cannot be read";
        case kStlBadFacet: return "a line does not belong where it stands";
        default: return "unknown failure";
    }
}

int readStlFile(const std::string& path, std::vector<PLXRmesh>& meshes, uint32_t colour, Box3& bounds,
                const Progress& progress, void* user, const Finished& finished, formats::ReadWarnings* warnings) {
    const int fd = platform::openRegularFile(path);
    if (fd < 0) return kStlCannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kStlCannotOpen;
    }
    const int64_t size = static_cast<int64_t>(st.st_size);
    const std::string name = meshNameFor(path);
    int result = kStlCannotOpen;
    char head[84] = {};
    const ssize_t got = platform::readAll(fd, head, sizeof head);
    uint32_t headCount = 0;
    std::memcpy(&headCount, head + 80, 4);
    // A text may start with "solid" after blanks; a head of blanks alone is read whole too.
    const std::string_view headText(head, got >= 0 ? static_cast<size_t>(got) : 0);
    const size_t start = textStart(headText);
    const bool maybeText = got >= 0 && (start == headText.size() || (start + 5 <= headText.size() &&
                                                                     sameWordNoCase(headText.substr(start, 5), "solid")));
    if (got >= 0 && (!maybeText || (size >= 84 && 84 + 50 * static_cast<int64_t>(headCount) == size))) {
        // Binary: the records go through one block buffer instead of a copy of the whole file.
        uint32_t count = 0;
        std::memcpy(&count, head + 80, 4);
        std::vector<char> block;
        result = readBinaryFile(
            name, count, got < 84 ? got : size,
            [&](uint64_t, size_t n) -> const char* {  // asked for in file order
                block.resize(50 * n);
                const ssize_t r = platform::readAll(fd, block.data(), block.size());
                return r == static_cast<ssize_t>(block.size()) ? block.data() : nullptr;
            },
            meshes, colour, bounds, progress, user, finished, warnings);
    } else if (got >= 0) {
        // Possibly ASCII: the whole text in memory.
        std::string bytes;
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::exception&) {
            ::close(fd);
            return kStlNoMemory;
        }
        std::memcpy(bytes.data(), head, static_cast<size_t>(std::min<int64_t>(got, size)));
        const ssize_t rest = got < size ? platform::readAll(fd, bytes.data() + got, bytes.size() - got) : 0;
        if (rest >= 0) {
            const ssize_t all = got + rest;
            bytes.resize(static_cast<size_t>(all));
            result = readStlData(name, bytes, meshes, colour, bounds, progress, user, finished, warnings);
        }
    }
    ::close(fd);
    return result;
}

int readStlData(const std::string& name, const std::string& bytes, std::vector<PLXRmesh>& meshes, uint32_t colour,
                Box3& bounds, const Progress& progress, void* user, const Finished& finished,
                formats::ReadWarnings* warnings) {
    return readStlBytes(name, bytes.data(), bytes.size(), meshes, colour, bounds, progress, user, finished, warnings);
}

bool writeBinaryStlHeader(std::ostream& out, size_t count) {
    char head[84] = {};
    const uint32_t n32 = static_cast<uint32_t>(count);
    std::memcpy(head + 80, &n32, 4);
    return static_cast<bool>(out.write(head, 84));
}

bool writeBinaryStlRecords(std::ostream& out, char* records, size_t count) {
    for (size_t k = 0; k < count; ++k) records[kRecordBytes * k + 48] = records[kRecordBytes * k + 49] = 0;
    return static_cast<bool>(out.write(records, static_cast<std::streamsize>(count * kRecordBytes)));
}

bool writeBinaryStl(std::ostream& out, size_t count, const TriangleSource& triangle) {
    bool ok = writeBinaryStlHeader(out, count);
    // Records go out in blocks of about 50 kB: few writes, and the block stays in the cache.
    constexpr size_t kRun = 1024;
    std::vector<char> block(kRun * kRecordBytes);
    for (size_t k = 0; k < count && ok; k += kRun) {
        const size_t n = std::min(count - k, kRun);
        for (size_t i = 0; i < n; ++i) {
            Vec3 normal, c[3];
            triangle(k + i, normal, c);
            const float f[12] = {normal.x, normal.y, normal.z, c[0].x, c[0].y, c[0].z,
                                 c[1].x,   c[1].y,   c[1].z,   c[2].x, c[2].y, c[2].z};
            std::memcpy(block.data() + kRecordBytes * i, f, sizeof f);
        }
        ok = writeBinaryStlRecords(out, block.data(), n);
    }
    return ok && static_cast<bool>(out.flush());
}

bool writeBinaryStl(std::ostream& out, const std::vector<float>& t) {
    return writeBinaryStl(out, t.size() / 9, [&](size_t k, Vec3& n, Vec3 c[3]) {
        for (int i = 0; i < 3; ++i) c[i] = {t[9 * k + 3 * i], t[9 * k + 3 * i + 1], t[9 * k + 3 * i + 2]};
        n = triangleNormal(c[0], c[1], c[2]);
    });
}

int saveStlBinary(const PLXRmesh& mesh, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return 1;
    const size_t count = std::min(mesh.normals.size(), mesh.vertices.size()) / 3;
    const bool ok = writeBinaryStl(out, count, [&](size_t k, Vec3& n, Vec3 c[3]) {
        n = mesh.normals[3 * k];
        for (int i = 0; i < 3; ++i) c[i] = mesh.vertices[3 * k + static_cast<size_t>(i)];
    });
    out.close();
    return ok && !out.fail() ? 0 : 1;
}

int saveStlAscii(const PLXRmesh& mesh, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return 1;
    const size_t count = std::min(mesh.normals.size(), mesh.vertices.size()) / 3;
    std::string text = "solid " + mesh.name + "\n";
    auto triple = [&](const char* lead, const Vec3& v) { formats::appendFixed6Line(text, lead, v.x, v.y, v.z); };
    for (size_t k = 0; k < count; ++k) {
        triple("  facet normal ", mesh.normals[3 * k]);
        text += "    outer loop\n";
        for (size_t i = 0; i < 3; ++i) triple("      vertex ", mesh.vertices[3 * k + i]);
        text += "    endloop\n  endfacet\n";
        if (text.size() > (1u << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    text += "endsolid " + mesh.name;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return out.fail() ? 1 : 0;
}

int saveStl(const PLXRmesh& mesh, const std::string& path, int format) {
    if (format == 0) return saveStlBinary(mesh, path);
    if (format == 1) return saveStlAscii(mesh, path);
    return 1;
}

}  // namespace stl
