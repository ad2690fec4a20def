#pragma once
// 3D text: a font opened with FreeType, each character's glyph outline as a BezierPath laid out
// in lines, and every glyph extruded into one letter mesh of a SceneText.
#include <cstdint>
#include <string>
#include <vector>

#include "outlines/bezier_path.h"

class SceneText;
struct FT_LibraryRec_;
struct FT_FaceRec_;

// Splits "file?N" into the file and face N. Only a last "?" followed by decimal digits up to the
// end counts; any other "?" belongs to the file name.
void splitFontFaceSpec(const std::string& spec, std::string& file, long& faceIndex);

// Decodes the code point at p and advances p (utf8Decode); never reads at or past end.
uint32_t utf8NextCodePoint(const char*& p, const char* end);

// The FreeType library and one opened face.
class GlyphFont {
public:
    GlyphFont();
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    // Opens the face; when that fails shows the "Font not found" warning and opens the toolkit's
    // default font. False when no face could be opened at all.
    bool open(const std::string& fontFile);
    bool ok() const { return face_ != nullptr; }
    FT_FaceRec_* face() const { return face_; }
    // The file and face index actually opened.
    const std::string& openedFile() const { return openedFile_; }
    long openedFace() const { return openedFace_; }

private:
    bool openFace(const std::string& file, long index);
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
    std::string openedFile_;
    long openedFace_ = 0;
};

// The default font of the toolkit (fontconfig's sans-serif outline face) as file and face.
bool defaultTextFont(std::string& file, long& faceIndex);

using GlyphLines = std::vector<std::vector<BezierPath>>;

// The glyph path of one character at the pen (outline units: half pixels at 96 dpi, y down),
// advancing the pen; a newline moves the pen to the next line and sets newLine.
BezierPath glyphPath(GlyphFont& font, int charSize, uint32_t codePoint, Vec2& pen, bool& newLine);
// The lines of glyph paths of a UTF-8 text at size s (s / 2 points). Every line break (CR LF as
// one) starts a line, a tab takes the room of four spaces, other control characters take none.
void textGlyphPaths(GlyphFont& font, const std::string& text, float size, GlyphLines& lines);

// Replaces the letter meshes and the box of the text with one extruded mesh per glyph.
// alignment & 3: 0 left, 1 centred, 2 right, 3 left.
void buildTextLetterMeshes(SceneText& text, const std::string& fontFile, bool centre, int alignment, float size,
                           float depth);

// Makes SceneText::build call buildTextLetterMeshes.
void installTextLetterBuilder();
