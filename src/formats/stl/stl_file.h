#pragma once
// STL meshes: the reader (ASCII and binary), the one binary layout every STL writer of the
// program uses, and the mesh-level writers.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "formats/common/read_warning.h"
#include "model/geometry.h"

class PLXRmesh;

namespace stl {

using Progress = std::function<void(void* user, float fraction)>;
using Finished = std::function<void(void* user)>;

enum StlResult : int {
    kStlOk = 0,
    kStlCannotOpen = 1,
    kStlNoMemory = 2,
    kStlEmpty = 3,      // binary of count 0, or ASCII without one complete facet
    kStlTruncated = 4,  // fewer binary records than the count, no room for the count, or ASCII
                        // text ending inside a facet
    kStlNotFinite = 5,  // a corner coordinate is infinite or not a number, or beyond the float range
    kStlBadNumber = 6,  // ASCII: a corner coordinate that is not a number, or one missing
    kStlBadFacet = 7,   // ASCII: a line that is not the next of the grammar (a misspelt keyword, a
                        // facet of other than three corners, a missing or extra line)
};

// A short English phrase for a result, for tools and logs.
const char* resultText(int result);

// Appends one mesh read from path (file axes Z-up mapped to (x, z, -y)); see StlResult.
// colour is the packed 0xAABBGGRR mesh colour; bounds grows by the mesh box and its radius
// is recomputed over the new vertices. On any failure the mesh list is left as it was.
// A binary file is read to the records its header counts; bytes after them are not read, and a
// file read with such bytes adds a warning (key "StlDataAfterCount", detail the count).
int readStlFile(const std::string& path, std::vector<PLXRmesh>& meshes, uint32_t colour, Box3& bounds,
                const Progress& progress = nullptr, void* user = nullptr, const Finished& finished = nullptr,
                formats::ReadWarnings* warnings = nullptr);

// The same over the file's bytes; name is the mesh name.
int readStlData(const std::string& name, const std::string& bytes, std::vector<PLXRmesh>& meshes, uint32_t colour,
                Box3& bounds, const Progress& progress = nullptr, void* user = nullptr,
                const Finished& finished = nullptr, formats::ReadWarnings* warnings = nullptr);

// Whether the reader takes bytes as ASCII. Size first, then text: a file exactly as long as its
// count of binary records says is binary, whatever its header holds (some writers start it with
// "solid"); else a text beginning with "solid" (after a byte-order mark and blanks) and holding no
// zero byte, which a binary file of some records holds (zero attribute bytes, whole coordinates),
// is ASCII; anything else is binary.
bool isAsciiStl(std::string_view bytes);

// Whether bytes carry the reader's marks of an STL: an ASCII file by isAsciiStl, or a binary one
// holding the records of its count, not 0 (bytes may follow them).
bool hasStlSignature(std::string_view bytes);

// The binary layout: 80 zero bytes, uint32 count, 50-byte records (normal, three corners,
// attribute 0). triangle(k, normal, corners) supplies record k. True when every byte was taken.
using TriangleSource = std::function<void(size_t k, Vec3& normal, Vec3 corners[3])>;
bool writeBinaryStl(std::ostream& out, size_t count, const TriangleSource& triangle);
// The same layout in pieces, for writers that produce their triangles in runs: the header
// announcing count records, then runs of records laid out in place, kRecordBytes apart, each
// starting with its twelve floats (normal, three corners); their attribute bytes are set here.
constexpr size_t kRecordBytes = 50;
bool writeBinaryStlHeader(std::ostream& out, size_t count);
bool writeBinaryStlRecords(std::ostream& out, char* records, size_t count);
// Nine floats per triangle; normals computed from the corners.
bool writeBinaryStl(std::ostream& out, const std::vector<float>& triangles);

// One mesh as stored (no axis change), triangle k = vertices 3k..3k+2 with the normal of
// vertex 3k; count = normals / 3. 0 written, 1 on any open or write failure.
int saveStlAscii(const PLXRmesh& mesh, const std::string& path);
int saveStlBinary(const PLXRmesh& mesh, const std::string& path);
// format 0 binary, 1 ASCII, anything else 1 without writing.
int saveStl(const PLXRmesh& mesh, const std::string& path, int format);

}  // namespace stl
