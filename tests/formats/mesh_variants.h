// The random mesh files of mesh_variants.py and the judging of a reader's result against what
// each file means, shared by the readers' tests.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace mesh_variants {

using Triangle = std::array<double, 9>;  // three corners in the file's axes

struct Expected {
    std::string variant;
    bool read = false;
    std::vector<Triangle> triangles;
    std::string refusal;  // a part of the refusal's message
    int line = 0;         // the line it names, 0 for none
};

// Three kinds of reader result: the triangles read, or the refusal's text.
struct Reading {
    bool read = false;
    std::vector<Triangle> triangles;
    std::string message;
};

Expected readExpected(const std::string& path);

// The same triangles, each with its corners in the same turn, up to tolerance, after moving
// each set so its box starts at 0; why says what differs.
bool sameTriangles(std::vector<Triangle> got, std::vector<Triangle> want, double tolerance, std::string& why);

// The reading against what the file means; "" when it agrees.
std::string judge(const Reading& ours, const Expected& e);

// Writes the format's files (KVQ_MESH_VARIANTS of them, 150 by default) and judges every reading
// of them; read gives the verdict on the file at a path, with its expectation ("" when right).
void checkVariants(const char* format, int seed, const std::function<std::string(const std::string&, const Expected&)>& read);

}  // namespace mesh_variants
