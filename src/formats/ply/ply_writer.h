#pragma once
// PLY export of one mesh: positions and faces, ASCII or binary in either byte order.
#include <cstdint>
#include <fstream>
#include <string>

class PLXRmesh;

namespace ply {

class PLYWriter {
public:
    enum Format : int { kBinaryLittleEndian = 0, kBinaryBigEndian = 1, kAscii = 2 };

    const PLXRmesh* mesh = nullptr;
    std::ofstream stream;

    // Writes the mesh as stored (no axis change) to path. 1 when the file cannot be opened or
    // written, the primitive mode is not 4 or 7, or the index count is not a multiple of the
    // vertices per face; 0 otherwise. An unknown format code leaves an empty file.
    int write(const PLXRmesh* mesh, int format, const std::string& path);

private:
    void writeHeader(const char* formatLine);
    void writeAsciiBody();
    void writeBinaryBody(bool bigEndian);
    void writeString(std::string text);
    // Writes and empties s once it holds a megabyte.
    void flushLarge(std::string& s);

    int perFace_ = 3;
    bool wideIndices_ = false;
};

}  // namespace ply
