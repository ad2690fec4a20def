#pragma once
// PLY import (ASCII and both binary byte orders) into triangle-soup meshes of the pool.
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ply/ply_types.h"
#include "model/scene_model.h"

class MeshPool;

namespace ply {

class PLYReader {
public:
    std::string path;
    std::string baseName;
    int32_t colour = 0;
    std::unique_ptr<std::istream> stream;
    std::string line;
    size_t lineNumber = 0;  // of line, counted from 1
    SceneModel result;
    MeshPool* pool = nullptr;
    std::string format;
    int32_t headerValid = 1;
    std::string headerProblem;  // why a rejected header was rejected: "line N: ..."
    std::vector<std::string> elementNames;
    std::vector<uint32_t> elementCounts;
    std::vector<uint32_t> propertyLineCounts;
    std::vector<std::vector<std::shared_ptr<PropertyDataType>>> elementTypes;
    std::vector<std::vector<std::string>> propertyNames;
    uint32_t triangleCount = 0;
    uint32_t declaredElements = 0;
    uint32_t bodyElement = 0;
    uint32_t extractElement = 0;
    std::vector<std::shared_ptr<PropertyDataType>> valueList;
    std::vector<size_t> elementStarts;  // first value of each element in valueList
    std::vector<std::vector<size_t>> rowLines;  // an ASCII body's line of each row, per element
    std::vector<Vec3> positions;
    std::vector<uint32_t> triangleIndices;
    uint32_t valueCursor = 0;

    // Opens the file for binary input; a file that cannot be opened reads as no header.
    PLYReader(std::string path, int32_t colour);
    // Reads from bytes in memory; path only names the meshes.
    PLYReader(std::string path, int32_t colour, std::string bytes);

    // Header, body, geometry, meshes. A rejected header returns a default node and adds
    // nothing. A malformed body or geometry throws (std::invalid_argument, std::out_of_range or
    // std::runtime_error) with nothing added to the pool.
    SceneModel read(MeshPool* pool);

    void readHeader();
    void readBody();
    void extractGeometry();
    void buildMeshes();
    // The next line that is not a comment, without a final "\r" (and, first, without a
    // byte-order mark); false at the end of the data.
    bool nextLine();

private:
    void readProperties();
    void rejectHeader(const std::string& why);
    void readTextBody();
    void readBinaryBody(bool reverse);
    void collectVertices(size_t element);
    // The polygons of a face element, or the triangle strips of a "tristrips" element.
    void collectFaces(size_t element, bool strips);
    // "line N, face F" in an ASCII body, "face F" in a binary one (F counted from 1).
    std::string faceName(size_t element, uint32_t row) const;
};

}  // namespace ply
