#pragma once
// Connection frames of snap-kit parts, and the text part of a text node.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/mesh.h"

struct SnapPoint {
    std::string name;
    std::string secondName;  // set by the OBJ reader
    // Position, then the y, x and z axes of the point's frame, in its node's coordinates.
    float frame[12] = {0, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0};
    uint8_t flipped = 0;
    float markerSize = 0.5f;
    int32_t spareInt = 0;
    float spareFloats[9] = {};
    uint32_t colour = 0xff0000ffu;
    Matrix34 spareMatrix;
    int32_t type = 0;  // 1 "#snap", 2 "#weld" (and text points), 3 "#body"/"#text", 4 "#up"
    uint8_t flags[4] = {1, 0, 0, 0};
    uint8_t showsLetter = 0;
    std::string id;         // 40 lower-case hex digits
    std::string partnerId;  // id of the attached point; empty when free
    int32_t spareIndex = -1;
    // Filled in collected copies by the marker pass.
    int32_t ownerCode = -1;
    int32_t snapIndex = -1;
    Vec3 screenPosition;
    Matrix34 worldMatrix;
    float weight = 1.0f;
    std::string renewedId;

    Vec3 position() const { return {frame[0], frame[1], frame[2]}; }
    void setPosition(const Vec3& p) {
        frame[0] = p.x;
        frame[1] = p.y;
        frame[2] = p.z;
    }
    // The frame as a transform (axes x, y, z and the position as translation).
    Matrix34 frameMatrix() const { return Matrix34::fromTranslationFirst(frame); }
    void assignRandomId();
};

class SceneText;
// The letter builder of the outline code, reached through this seam: fills text.letters and
// text.box from text.text (arguments: record, font path, colour, 1, style, 50.0, 3.0).
using TextLetterBuilder =
    std::function<void(SceneText& text, const std::string& fontPath, uint32_t colour, int flag, int style,
                       float glyphSize, float depth)>;

class SceneText {
public:
    std::string text;
    std::string font;
    std::string fontFile;
    int32_t style = 0;  // 4 bold, 8 italic, the other bits justification
    std::vector<PLXRmesh> letters;
    Box3 box;
    std::vector<SnapPoint> snapList;

    void build(std::string text, std::string font, std::string fontFile, std::string fontPath, int32_t style,
               uint32_t colour);

    // The builder that build() calls; set once by the outline code at start-up.
    static TextLetterBuilder& letterBuilder();
};
