/*
 * Holds the in-memory form of a document body: one struct per section, gathered in DocumentBody.
 * The initialisers describe a new document, while the read methods often put other values in place
 * of fields missing from shorter records, so the two sets of defaults must not be merged. The
 * structs own their contents by value, and several writers store only part of a struct, so a write
 * followed by a read need not give back the same object.
 */
#pragma once
// The twelve optional sections of a new-format document body.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "import2d/plenara/buffer.h"
#include "import2d/plenara/shapes.h"

struct Section1Record {
    float value0 = 0.f;
    int32_t value1 = 0, value2 = 0;
    bool flagA = false, flagB = false;
    std::string text;
    ColourRGBA colour;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

// The initial colour and value0 apply only to an object that was never loaded; read replaces both
// even when the record lacks them.
struct MatRecord {
    std::string name = "12x12";
    float sizes[4] = {324.8f, 344.8f, 10.f, 20.f};
    float value0 = 0.f;
    bool flag = true;
    float value1 = 0.f;
    ColourRGBA colour{0.64f, 0.64f, 0.64f, 1.f};
    float value3 = 0.f, value4 = 0.f;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct ToggleValueRecord {
    bool enabled = false;
    float value = 20.f;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct FlagRectRecord {
    bool flag = false;
    float rect[4] = {0, 0, 0, 0};
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct PageDetailRecord {
    bool flagA = false;
    int32_t valueA = 0;
    bool flagB = false;
    int32_t valueB = 0;
    float floats[8] = {};
    std::string text;
    FlagRectRecord rects[4];
    bool flagC = false;
    int32_t valueC = 0;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct PageFloatsRecord {
    float value0 = 0.f, value1 = 0.f, value2 = 0.f, value3 = 0.f;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

// margins, values and the fields between them are required in the data. From extra onwards, a
// field may be missing from a shorter record.
struct PageRecord {
    std::string name;
    bool flag = false;
    float margins[4] = {15.88f, 15.88f, 15.88f, 15.88f};
    int32_t value1 = 1, value2 = 1;
    float values[5] = {20.f, 1.f, 2.f, 210.f, 297.f};
    float extra[4] = {1.f, 1.f, 0.f, 0.f};
    int32_t count = 0;
    Vec2 offset;
    float value3 = 0.f;
    MatRecord mat;
    // toggleB is stored ahead of toggleA, and the declaration follows that order.
    ToggleValueRecord toggleB, toggleA;
    uint8_t byteA = 0;
    int32_t value4 = 1;
    float insets[4] = {0, 0, 0, 0};
    int32_t value5 = 0;
    std::string mode = "auto:auto";
    PageDetailRecord detail;
    float value6 = 0.f, value7 = 0.f;
    PageFloatsRecord floats;
    float value8 = 0.f;
    uint8_t byteB = 0, byteC = 0;
    FlagRectRecord rect;
    void read(DocReader& r);
    void write(DocWriter& w, int32_t version) const;
};

// Stored as first, the last index, the values, then second and third as an optional pair.
struct FloatListRecord {
    float first = 1.f;
    std::vector<float> values;
    float second = 0.f, third = 0.f;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

// Members are not in stored order; see read for the sequence. The initial 0, 0 and 1 of value2 to
// value4 are also what write stores for them.
struct Section3Record {
    float value0 = 0.f, value1 = 0.f, value2 = 0.f, value3 = 0.f, value4 = 1.f, value5 = 0.f;
    FloatListRecord list;
    int32_t mode = 2;
    Matrix2D spareTransform;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct MediaRecord {
    std::string name, variant, code, description, tool;
    bool flagA = true, flagB = false, flagC = false;
    int32_t valueA = 10, valueB = 10;
    bool flagD = false;
    std::string toolName = "adjustable";
    float toolWidth = 0.1f;
    // The strings have no initialisers of their own, so reset is what gives a new object its
    // default paper.
    MediaRecord() { reset(); }
    void reset();
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct MediaSection {
    bool flag = false;
    MediaRecord material;
    uint8_t options[4] = {0, 0, 0, 1};
    std::string textA, textB = "default", title = "Untitled-1";
    uint8_t byteA = 0;
    float value = 10.f;
    int32_t count = 0;
    uint8_t byteB = 0;
    std::string identifier;
    int32_t mode = 2;
    // Set to 2 and 3 by read and not taken from the data.
    int32_t spareA = 0, spareB = 0;
    // Restores the values of a new document, including the "Untitled-1" title, unlike read, which
    // starts its optional fields from other values.
    void reset() { *this = MediaSection(); }
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct Section6Record {
    bool flagA = false, flagB = false;
    std::string text;
    int32_t value = 0;
    FlagRectRecord rect;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct NamedEntry {
    std::string textA, textB;
    bool flagA = false, flagB = false, flagC = false;
    int32_t value = 1;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

struct NamedEntryMap {
    int32_t value = 0;
    bool flag = false;
    std::map<std::string, NamedEntry> entries;  // byte-wise key order
    bool trailingFlag = false;
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

// Has no read of its own; StringListSection::read parses each one inside a scope.
struct StringListRecord {
    int32_t value = 0;
    std::vector<std::string> texts;
};

struct StringListSection {
    std::vector<StringListRecord> lists;
    void read(DocReader& r);
};

// Sections 10 to 12 keep nothing but their place.
void skipSizedRecord(DocReader& r);
// Writes a record made of its size field alone, which skipSizedRecord can step over.
void writeBareRecord(DocWriter& w);

struct DocumentBody {
    // Index n - 1 belongs to section n. write consults the first five entries, and clearing one
    // leaves that section out.
    std::array<bool, 12> present;
    Section1Record settings;
    PageRecord page;
    Section3Record view;
    MediaSection media;
    ShapeList shapes;
    Section6Record section6;
    NamedEntryMap entries;
    StringListSection stringLists;
    Shape extraShape;
    bool flag10 = false, flag11 = false, flag12 = false;
    // Bit n - 1 set for each section n the reader found.
    uint32_t sectionsRead = 0;

    DocumentBody() { present.fill(true); }
    void read(DocReader& r);
    // version reaches only the page record, whose tail is written for versions above 4.
    void write(DocWriter& w, int32_t version);
};

float pageUnitFactor();
float toPageUnits(float v);
