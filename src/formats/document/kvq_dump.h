#pragma once
// A readable listing of a native document's chunk tree (developer tool and tests).
#include <cstdint>
#include <iosfwd>
#include <string>

namespace kvq {

// One line per chunk: indentation by depth, tag, offset of the tag, size, then decoded fields
// of MEHD and SMHD (flag bits by name) and item counts. Damaged data ends a branch with "!".
std::string dumpKvqTree(std::istream& in, int64_t length);

// The PNG bytes of the n-th TXTR chunk; false when there is none.
bool extractKvqTexture(std::istream& in, int64_t length, int n, std::string& png);

}  // namespace kvq
