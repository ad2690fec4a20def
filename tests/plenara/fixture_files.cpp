// plenara_fixture_files DIR: writes the documents the end-to-end scripts import, through the
// fixture writer: squares.plenara3 (version 4, squares of 10 and 5), squares_v5.plenara3 (the same
// wrapped as version 5 with a thumbnail) and frame.qzt (old format, one closed 40 x 20 polyline).
#include <cstdio>
#include <fstream>
#include <string>

#include "fixture_writer.h"

using namespace plenara_fixtures;

namespace {

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plenara_fixture_files DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    ShapeList squares;
    squares.shapes.push_back(squareShape(0, 0, 10));
    squares.shapes.push_back(squareShape(20, 0, 5));
    const Bytes v4 = documentBytes(squares);
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xff);
    OldFormatWriter old;
    old.polyline({{0, 0}, {40, 0}, {40, 20}, {0, 20}});
    old.closedFlag(1);
    const bool ok = writeFile(dir + "/squares.plenara3", v4) &&
                    writeFile(dir + "/squares_v5.plenara3", wrapVersion5(v4, encodePng(4, 4, rgba))) &&
                    writeFile(dir + "/frame.qzt", old.bytes());
    if (!ok) std::fprintf(stderr, "plenara_fixture_files: cannot write to %s\n", dir.c_str());
    return ok ? 0 : 1;
}
