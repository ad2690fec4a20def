/*
 * Holds the values that the record code in properties.cpp fills and writes, with member defaults
 * for a new object. Mode and flag members decide which neighbouring members are stored. Shapes
 * keep these objects behind base pointers, so copying, reading and writing go through virtual
 * calls that reach the letter or text variant.
 */
#pragma once
// Appearance and bookkeeping values of a shape, with the letter and text variants.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import2d/plenara/buffer.h"
#include "import2d/plenara/geometry.h"

struct FillStop {
    ColourRGBA colour;
    float position = 0.f;
};

struct ShapeTag {
    uint8_t kind = 0;
    std::string text;
};

struct ShapeLabel {
    std::string labelText1, labelText2, labelText3;
    ColourRGBA labelColour;
    bool labelFlag1 = false, labelFlag2 = false, labelFlag3 = true;
};

class ShapeProperties {
public:
    int64_t longA = 0, longB = 0;
    ShapeLabel label;
    float dashOffset = 0.f;
    std::vector<float> dashes;
    float paramF = 0.f;
    // Selects the stored fill data: 1 for fillColour, 2 for fillStops, 3 for fillSource. With 5
    // the record ends right after this byte.
    uint8_t fillMode = 0;
    ColourRGBA fillColour;
    std::vector<FillStop> fillStops;
    std::string fillSource;
    Vec2 vectorB;
    float fillParamA = 0.f;
    int32_t intValue = 0;
    int32_t codeValue = 0x4000800;
    uint8_t kindByte = 0;
    bool styleFlag1 = false;
    bool flagC = false, flagD = false;
    std::string styleName1, styleName2;
    std::string layerName;
    ColourRGBA strokeColour;
    bool styleFlag2 = true;
    float strokeParamB = 0.f, strokeParamA = 0.f;
    bool flagI = true, flagE = true;
    float paramE = 0.f;
    bool flagH = false, flagG = true, flagF = false;
    ColourRGBA colourB;
    float paramH = 1.57f, paramI = 1.14f, paramG = 0.5f, paramJ = 1.0f;
    // strokeColour is stored only while this is 1.
    uint8_t strokeMode = 1;
    float fillParamB = 0.f;
    Vec2 vectorA{1.f, 1.f};
    // A matrix is stored only while its flag is true, so set the flag together with the matrix.
    bool hasMatrixA = false, hasMatrixC = false, hasMatrixB = false;
    Matrix2D matrixA, matrixC, matrixB;
    std::vector<ShapeTag> tags;
    int64_t longC = 0;
    uint8_t byteValue = 0;
    bool dashFlag = false;

    // setDefaults runs after the member initialisers, so for a field set in both places a changed
    // default has to be made there too.
    ShapeProperties() { setDefaults(); }
    // Delegates first, then sets the colours, so the defaults cannot overwrite them. fillMode
    // stays 0, and the fill colour is not written until it becomes 1.
    ShapeProperties(const ColourRGBA& fill, const ColourRGBA& stroke) : ShapeProperties() {
        fillColour = fill;
        strokeColour = stroke;
    }
    virtual ~ShapeProperties() = default;
    ShapeProperties(const ShapeProperties&) = default;
    ShapeProperties& operator=(const ShapeProperties&) = default;

    void setDefaults();
    // A derived class must override this; the base version would copy only the ShapeProperties
    // part.
    virtual std::unique_ptr<ShapeProperties> clone() const { return std::make_unique<ShapeProperties>(*this); }
    virtual void read(DocReader& r);
    virtual void write(DocWriter& w) const;
    // The base record alone (the letter and text records wrap it).
    void readBase(DocReader& r);
    void writeBase(DocWriter& w) const;
};

class ShapeProperties_letter : public ShapeProperties {
public:
    std::string fontStyle = "regular";
    bool letterFlag1 = false;
    Vec2 letterOffset;
    std::string fontName = "Arial";
    bool letterFlag2 = false, letterFlag3 = false;
    float fontSizeMetric = 25.4f;
    float fontSize = 72.f;

    std::unique_ptr<ShapeProperties> clone() const override {
        return std::make_unique<ShapeProperties_letter>(*this);
    }
    void read(DocReader& r) override;
    void write(DocWriter& w) const override;
};

class ShapeProperties_text : public ShapeProperties {
public:
    int32_t textValue = 0;
    std::string alignment = "left";
    float spacingA = 1.f, spacingB = 1.f;

    std::unique_ptr<ShapeProperties> clone() const override { return std::make_unique<ShapeProperties_text>(*this); }
    void read(DocReader& r) override;
    void write(DocWriter& w) const override;
};
