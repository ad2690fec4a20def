/*
 * Models a drawing as an ownership tree: a Shape holds the placement and record data and solely
 * owns one polymorphic InternalShape, which carries the content. A group's content is a ShapeList
 * stored by value, so the nesting repeats to whatever depth the document has, and a text is a
 * group whose children are its letters. Reading, writing, cloning and applying an operation are
 * virtual on the content, so callers work through Shape without knowing the concrete class. An
 * operation travels with a matrix and a bounds accumulator passed by reference down the tree.
 */
#pragma once
// The shape tree of a document: Shape places one InternalShape with a 2D transform; groups and
// texts hold a ShapeList of children.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import2d/plenara/geometry.h"
#include "import2d/plenara/properties.h"

struct ShapeOperation;
class Shape;

class InternalShape {
public:
    int32_t typeCode = 2;
    ShapeBounds bounds;
    std::string name;
    bool valid = true;
    // Separate from the pointer below: setting one does not update the other, so code that
    // attaches or drops a record must see to both.
    bool hasProperties = false;
    std::unique_ptr<ShapeProperties> properties;

    explicit InternalShape(std::unique_ptr<ShapeProperties> props = nullptr);
    virtual ~InternalShape() = default;
    // Copying through a base pointer has to go through here, because the copy constructor is
    // protected and would slice. Each concrete class needs its own override, or a copy would lose
    // the derived part.
    virtual std::unique_ptr<InternalShape> clone() const = 0;
    virtual void read(DocReader& r) = 0;
    virtual void write(DocWriter& w) const = 0;
    virtual void applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) = 0;

    // Tests the code alone, not the class: 1 and 4 pass, 0 and 5 do not. The default code 2 passes
    // too, so a true result does not by itself justify a cast to InternalShape_polygon.
    bool isPolygonFamily() const { return typeCode >= 1 && typeCode <= 4; }
    // A group or a text (an EmptyInternalShape never is, whatever its code).
    bool isGroup() const;

protected:
    // Written by hand because the unique_ptr member rules out a default copy. A field added to
    // this class must be copied here as well, or clones lose it.
    InternalShape(const InternalShape& o);
    // The common block: kind byte, properties record, name.
    void readCommon(DocReader& r);
    void writeCommon(DocWriter& w) const;
};

class EmptyInternalShape : public InternalShape {
public:
    explicit EmptyInternalShape(int32_t code = 2, bool isValid = true);
    std::unique_ptr<InternalShape> clone() const override;
    // Consumes no bytes, so the reader stays where it was; write likewise emits nothing.
    void read(DocReader&) override {}
    void write(DocWriter&) const override {}
    void applyOperation(ShapeOperation&, ShapeBounds&, const Matrix34&) override {}
};

class InternalShape_polygon : public InternalShape {
public:
    ShapeGeometry geometry;
    // Editing state of rects, polylines and freehand shapes: copied, never read or written.
    std::vector<Vec2> editListA, editListB;
    float editValueA = 0.f, editValueB = 0.f;

    explicit InternalShape_polygon(std::unique_ptr<ShapeProperties> props = nullptr) : InternalShape(std::move(props)) {}
    std::unique_ptr<InternalShape> clone() const override;
    void read(DocReader& r) override;
    void write(DocWriter& w) const override;
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) override;
    std::unique_ptr<InternalShape_polygon> toPlainPolygon() const;

protected:
    // Defaulted, so new copyable fields of this class follow into clones without further work,
    // unlike those of the base.
    InternalShape_polygon(const InternalShape_polygon&) = default;
    // Codes 17 to 19 and any code inside an applied-properties walk; true when handled.
    bool applyPropertyCodes(ShapeOperation& op);
};

class InternalShape_letter : public InternalShape_polygon {
public:
    int32_t charCode = 0;
    ShapeGeometry letterGeometry;
    bool needsGeometryMove = false;
    float advance = 0.f;

    InternalShape_letter();
    std::unique_ptr<InternalShape> clone() const override;
    void read(DocReader& r) override;
    void write(DocWriter& w) const override;
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) override;
    float fontSize() const;
};

class Shape {
public:
    Vec2 auxPoint;
    Matrix2D transform;
    ShapeBounds bounds;
    bool selected = false, deleted = false, loaded = false;
    float rotation = 0.f;
    uint8_t recordKind = 0;
    bool hasInternal = true;
    bool recordFlag = false;
    int64_t longValue = 0;
    std::string text1;
    int32_t text1Value = 0;
    std::string identifier;
    std::string text2;
    std::unique_ptr<InternalShape> internal;
    int32_t tagValue = 0;
    // Where the list reader found the entry (for dumps); -1 for a Shape made in memory.
    int32_t recordOffset = -1;
    int32_t recordSize = 0;

    explicit Shape(uint8_t kind = 0, std::unique_ptr<InternalShape> inner = nullptr);
    virtual ~Shape() = default;
    // Copying is custom since internal cannot be copied by default. A new field has to be carried
    // by both this constructor and assign.
    Shape(const Shape& o);
    Shape& operator=(const Shape& o) { return assign(o); }
    // Declared explicitly because the copy operations and destructor suppress the implicit moves.
    // A moved-from Shape has a null internal and must be given a new one before use.
    Shape(Shape&&) = default;
    Shape& operator=(Shape&&) = default;
    Shape& assign(const Shape& o);

    // Dereferences internal without a null test. The deleted test comes first, so a deleted shape
    // is never looked into, but any other shape must have its content set.
    bool isLive() const { return !deleted && internal->valid; }
    void setInternal(std::unique_ptr<InternalShape> inner);
    void read(DocReader& r);
    void write(DocWriter& w);
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& parent);
    void refreshFrame(ShapeOperation& op);
};

class ShapeList {
public:
    std::vector<Shape> shapes;
    // Kept apart from shapes.size(): pushing into the public vector directly leaves this number as
    // it was.
    int32_t count = 0;
    Matrix2D transform;
    ShapeBounds bounds;
    bool flagA = false, flagB = false;

    ShapeList() { bounds.reset(); }
    size_t size() const { return shapes.size(); }

    void groupSelected(ShapeOperation& op);
    void ungroupSelected(ShapeOperation& op);
    void duplicateSelected(float dx, float dy);
    void eraseDeleted(int32_t first);
    int countSelected() const;
    // The iterator points into shapes, so anything that grows or erases from the vector
    // invalidates it.
    std::vector<Shape>::iterator firstSelected();
    void markSelectedDeleted();
    void append(ShapeList& other);
    void add(const Shape& shape);
};

class InternalShape_group : public InternalShape {
public:
    float scale = 1.f;
    ShapeList children;

    explicit InternalShape_group(std::unique_ptr<ShapeProperties> props = nullptr);
    InternalShape_group(const InternalShape_group& o);
    std::unique_ptr<InternalShape> clone() const override;
    void read(DocReader& r) override;
    void write(DocWriter& w) const override;
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) override;

protected:
    // Protected so that a derived class's applyOperation can reuse the group walk.
    void visitAsGroup(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world);
};

class InternalShape_text : public InternalShape_group {
public:
    bool textFlag = false;
    float boxWidth = 0.f;
    int32_t caretIndex = 0;
    uint8_t caretAfter = 0, caretShown = 0, editing = 0;

    InternalShape_text();
    std::unique_ptr<InternalShape> clone() const override;
    void read(DocReader& r) override;
    void write(DocWriter& w) const override;
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) override;

    // The letters' char codes as UTF-8.
    std::string content() const;
    void startEditing(bool on);
    void drawCaret(const Matrix34& world);
};

inline constexpr const char* kBlankIdentifier = "00000000000000000000000000000000";

// Takes one byte while typeCode is an int32_t: passing 258 would wrap to 2 and select another
// kind, so check the range before narrowing.
std::unique_ptr<InternalShape> createInternalShape(uint8_t typeCode);
std::unique_ptr<InternalShape> readInternalShape(DocReader& r);
void writeInternalShape(InternalShape& shape, DocWriter& w);
void readLayerShapes(ShapeList& list, DocReader& r);
void writeLayerShapes(ShapeList& list, DocWriter& w);
void readShapeEntry(Shape& shape, DocReader& r);

// The geometry is an rvalue reference, so callers give it up with std::move; the properties are
// const and stay the caller's.
std::unique_ptr<InternalShape_polygon> makePolygonShape(int32_t typeCode, ShapeGeometry&& geometry,
                                                        const ShapeProperties& properties, std::string name);
std::unique_ptr<InternalShape_group> makeGroupShape(std::vector<Shape>& shapes, int32_t typeCode);
Shape makeShapeFromContour(ShapeContour&& contour, const std::string& name, const ColourRGBA& stroke,
                           const ColourRGBA& fill);
Shape makeShapeFromGeometry(ShapeGeometry&& geometry, const std::string& name, const ColourRGBA& stroke,
                            const ColourRGBA& fill);
