#pragma once
// Named vector shapes read from ".ashape" text files: the manipulator's flat icons and the
// stretch arrow. Each shape is a list of GL primitives with a colour and a selection colour.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/matrix.h"

struct UiShapePart {
    int32_t mode = 6;  // 3 line strip ("outline"), 4 triangles, 5 strip, 6 fan
    uint32_t colour = 0;
    uint32_t selectionColour = 0xff0000ffu;
    std::vector<Vec3> vertices;

    // The packed colour the part is drawn in: an outline never takes the selection colour; a
    // non-zero override replaces it with alpha 0xff.
    uint32_t drawColour(bool selected, uint32_t overrideColour) const;
    void draw(uint32_t overrideColour, bool selected) const;
    void drawTransformed(const Vec3& position, int orientation, const Matrix34& view, const Matrix34& frame,
                         float scale, bool orthographic, uint32_t pickColour, bool highlighted) const;
};

struct UiShape {
    std::string name;
    std::vector<UiShapePart> parts;

    void draw(uint32_t overrideColour, bool selected) const;
    void drawTransformed(const Vec3& position, int orientation, const Matrix34& view, const Matrix34& frame,
                         float scale, bool orthographic, uint32_t pickColour, bool highlighted) const;
};

class UiShapeSet {
public:
    // Parts drawn transformed go through a fixed array of this many points.
    static constexpr size_t kMaxPartVertices = 1000;

    std::map<std::string, UiShape> shapes;
    std::map<std::string, float> floats;

    // Adds the shapes of a file; names already present keep their shape. A file that cannot be
    // opened adds nothing. A bad number ends the read there (logged with file and line); the
    // shapes stored before it stay. False when the read ended on an error.
    bool load(const std::string& path);
    bool loadText(std::string_view text, const std::string& sourceName = "<text>");

    bool addShape(const UiShape& shape);
    // "float NAME any VALUE" (the text after the keyword).
    void defineFloat(std::string_view rest);
    // "v X Y Z" (the text after the keyword).
    Vec3 readVertex(std::string_view rest) const;
    // A leading '-' is removed once and negates; named numbers win over numerals.
    float parseNumber(std::string_view token) const;

    const UiShape* find(const std::string& name) const;
    void drawShape(const std::string& name, uint32_t overrideColour, bool selected) const;
    void drawShapeTransformed(const std::string& name, const Vec3& position, int orientation, const Matrix34& view,
                              const Matrix34& frame, float scale, bool orthographic, uint32_t pickColour,
                              bool highlighted) const;
};

// The view transform and 800 px perspective of one point.
Vec3 projectShapePoint(const Vec3& p, const Matrix34& view, bool orthographic);
// The (a, b, c) triple of a vertex for orientation 0-11 (other values: 0), times scale.
Vec3 orientShapeVertex(const Vec3& v, int orientation, float scale);
