/*
 * Builds, copies, reads and writes a tree in which a Shape holds placement and state and its
 * InternalShape holds the content. Reading goes from readLayerShapes through Shape::read to
 * readInternalShape, and a group's content leads back to readLayerShapes; writing follows the same
 * path. Content that cannot be read becomes an empty placeholder marked invalid, which the list
 * writer skips. The code uses properties and internal without null tests, so constructors and
 * setters replace null with a default object. The helpers at the end build new shapes from
 * geometry or from existing shapes.
 */
#include "import2d/plenara/shapes.h"

#include <cstdint>

#include "app/core/text.h"
#include "import2d/plenara/operation.h"
#include "platform/log.h"

// ---- InternalShape ----

InternalShape::InternalShape(std::unique_ptr<ShapeProperties> props)
    : properties(props ? std::move(props) : std::make_unique<ShapeProperties>()) {
    // A null argument has been replaced by default properties at this point, because cloning and
    // writing dereference the pointer directly.
    bounds.reset();
}

// The properties are cloned through the virtual call, so the copy owns its own object of the same
// variant.
InternalShape::InternalShape(const InternalShape& o)
    : typeCode(o.typeCode),
      bounds(o.bounds),
      name(o.name),
      valid(o.valid),
      hasProperties(o.hasProperties),
      properties(o.properties->clone()) {}

// The first byte is dropped, as the type code is set by the caller's side. properties->read is
// virtual: the variant installed when the shape was constructed decides which record layout is
// expected here.
void InternalShape::readCommon(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    r.readByte();
    hasProperties = r.readBool();
    if (hasProperties) properties->read(r);
    name = rec.left() >= 4 ? r.readString() : std::string();
}

void InternalShape::writeCommon(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(static_cast<uint8_t>(typeCode));
    // The properties are written every time, whatever hasProperties says, so the flag is fixed at
    // true.
    w.writeBool(true);
    properties->write(w);
    w.writeString(name);
    w.endRecord(start);
}

EmptyInternalShape::EmptyInternalShape(int32_t code, bool isValid) {
    typeCode = code;
    valid = isValid;
}

std::unique_ptr<InternalShape> EmptyInternalShape::clone() const {
    return std::unique_ptr<InternalShape>(new EmptyInternalShape(*this));
}

// Also true for text, which derives from the group class.
bool InternalShape::isGroup() const { return dynamic_cast<const InternalShape_group*>(this) != nullptr; }

// ---- polygon family ----

std::unique_ptr<InternalShape> InternalShape_polygon::clone() const {
    return std::unique_ptr<InternalShape>(new InternalShape_polygon(*this));
}

void InternalShape_polygon::read(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    r.readByte();  // the object keeps the code it was created with
    readCommon(r);
    if (r.readBool()) geometry.read(r, false);
}

void InternalShape_polygon::write(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(static_cast<uint8_t>(typeCode));
    writeCommon(w);
    w.writeBool(true);
    geometry.write(w, false);
    w.endRecord(start);
}

// Gives an independent polygon of code 2 and leaves the source unchanged. For a letter, charCode
// and letterGeometry stay behind because only the common and polygon parts are copied.
std::unique_ptr<InternalShape_polygon> InternalShape_polygon::toPlainPolygon() const {
    auto p = std::make_unique<InternalShape_polygon>(properties->clone());
    p->typeCode = 2;
    p->bounds = bounds;
    p->name = name;
    p->hasProperties = hasProperties;
    p->geometry = geometry;
    return p;
}

// ---- letter ----

InternalShape_letter::InternalShape_letter() : InternalShape_polygon(std::make_unique<ShapeProperties_letter>()) {
    typeCode = 6;
}

std::unique_ptr<InternalShape> InternalShape_letter::clone() const {
    return std::unique_ptr<InternalShape>(new InternalShape_letter(*this));
}

float InternalShape_letter::fontSize() const {
    const auto* lp = dynamic_cast<const ShapeProperties_letter*>(properties.get());
    // Falls back to the default size of ShapeProperties_letter when the properties are of another
    // variant.
    return lp ? lp->fontSize : 72.f;
}

// The record carries the character but no outline. The outline follows later in the enclosing
// Shape record, where Shape::read puts it into letterGeometry.
void InternalShape_letter::read(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    typeCode = r.readByte();
    readCommon(r);
    charCode = r.readInt32();
    needsGeometryMove = true;
}

void InternalShape_letter::write(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(6);
    writeCommon(w);
    w.writeInt32(charCode);
    w.endRecord(start);
}

// ---- group and text ----

InternalShape_group::InternalShape_group(std::unique_ptr<ShapeProperties> props) : InternalShape(std::move(props)) {
    typeCode = 5;
}

InternalShape_group::InternalShape_group(const InternalShape_group& o)
    : InternalShape(o), scale(o.scale), children(o.children) {}

std::unique_ptr<InternalShape> InternalShape_group::clone() const {
    return std::unique_ptr<InternalShape>(new InternalShape_group(*this));
}

// Must use the same test as the skip in writeLayerShapes. If the two differed, the flag written by
// a group could promise a list that is not there.
static bool hasWritableChild(const ShapeList& list) {
    for (const Shape& s : list.shapes)
        if (!s.deleted && s.internal->valid) return true;
    return false;
}

void InternalShape_group::read(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    typeCode = r.readByte();
    readCommon(r);
    if (r.readBool()) readLayerShapes(children, r);
    // These two flags are read and dropped; the writer stores false for both. A record without
    // room for the scale gets 1.
    if (rec.room(1)) r.readBool();
    if (rec.room(1)) r.readBool();
    scale = rec.room(4) ? r.readFloat() : 1.f;
}

void InternalShape_group::write(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(5);
    writeCommon(w);
    // A list with no writable Shape writes nothing, so hasChildren must then be false.
    const bool has = hasWritableChild(children);
    w.writeBool(has);
    // The cast is needed because writing changes the children: it refreshes their valid flags and
    // clears letter outlines. A const group is therefore not untouched after a write.
    if (has) writeLayerShapes(const_cast<ShapeList&>(children), w);
    w.writeBool(false);
    w.writeBool(false);
    w.writeFloat(scale);
    w.endRecord(start);
}

InternalShape_text::InternalShape_text() : InternalShape_group(std::make_unique<ShapeProperties_text>()) {
    typeCode = 7;
}

std::unique_ptr<InternalShape> InternalShape_text::clone() const {
    return std::unique_ptr<InternalShape>(new InternalShape_text(*this));
}

void InternalShape_text::read(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    typeCode = r.readByte();
    readCommon(r);
    if (r.readBool()) readLayerShapes(children, r);
    // Four values are skipped to reach textFlag; the writer puts zeros there. Unlike a group
    // record, a text record holds no scale.
    r.readFloat();
    r.readFloat();
    r.readInt32();
    r.readInt32();
    textFlag = r.readBool();
    boxWidth = r.readFloat();
}

void InternalShape_text::write(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(7);
    writeCommon(w);
    const bool has = hasWritableChild(children);
    w.writeBool(has);
    if (has) writeLayerShapes(const_cast<ShapeList&>(children), w);
    w.writeFloat(0.f);
    w.writeFloat(0.f);
    w.writeInt32(0);
    w.writeInt32(0);
    w.writeBool(textFlag);
    w.writeFloat(boxWidth);
    w.endRecord(start);
}

// Joins the characters in list order as UTF-8 and passes over children that are not letters.
std::string InternalShape_text::content() const {
    std::string out;
    for (const Shape& s : children.shapes)
        if (const auto* l = dynamic_cast<const InternalShape_letter*>(s.internal.get()))
            utf8EncodeCodePoint(out, static_cast<uint32_t>(l->charCode));
    return out;
}

// The caret goes back to its start position when editing is turned off as well as on.
void InternalShape_text::startEditing(bool on) {
    editing = on ? 1 : 0;
    caretIndex = 1;
    caretAfter = 0;
}

// ---- creation ----

std::unique_ptr<InternalShape> createInternalShape(uint8_t typeCode) {
    // The result is never null. An unknown code gives an invalid placeholder that remembers the
    // code, so callers test valid and not the pointer.
    std::unique_ptr<InternalShape> s;
    switch (typeCode) {
    case 1: case 2: case 3: case 4: s = std::make_unique<InternalShape_polygon>(); break;
    case 5: s = std::make_unique<InternalShape_group>(); break;
    case 6: s = std::make_unique<InternalShape_letter>(); break;
    case 7: s = std::make_unique<InternalShape_text>(); break;
    default: return std::make_unique<EmptyInternalShape>(typeCode, false);
    }
    // Set after construction because codes 1 to 4 share one class and cannot be told apart by its
    // constructor.
    s->typeCode = typeCode;
    s->valid = true;
    return s;
}

std::unique_ptr<InternalShape> readInternalShape(DocReader& r) {
    int32_t declared = 0;
    uint8_t code = 0;
    // Looks at the length and at the code in byte 4 without consuming them, since the chosen class
    // reads its record from the beginning.
    if (!r.peekInt32(declared) || !r.peekByte(4, code)) {
        r.fail();
        return std::make_unique<EmptyInternalShape>(2, false);
    }
    // Groups and text are the types that recurse, so they alone are limited. With a limit of 3,
    // groups at depths 0, 1 and 2 are read and one at depth 3 is replaced by a placeholder. It is
    // counted in nestedLeftOut, and the reader is not marked as failed, so its siblings can still
    // be read.
    if ((code == 5 || code == 7) && r.depth >= kMaxShapeNesting) {
        logError("Shape nesting deeper than %d levels skipped", kMaxShapeNesting);
        ++r.nestedLeftOut;
        RecordScope skip(r, 5);
        return std::make_unique<EmptyInternalShape>(code, false);
    }
    std::unique_ptr<InternalShape> s = createInternalShape(code);
    if (!s->valid) {
        RecordScope skip(r, 5);
        return s;
    }
    // Raised only around the nested read and lowered again, so siblings start from the same depth.
    ++r.depth;
    s->read(r);
    --r.depth;
    return s;
}

void writeInternalShape(InternalShape& shape, DocWriter& w) {
    // Validity is worked out anew from the type code. A code outside 1 to 7 writes nothing and
    // marks the shape so that later list writes skip it.
    shape.valid = shape.typeCode >= 1 && shape.typeCode <= 7;
    if (shape.valid) shape.write(w);
}

// ---- Shape ----

Shape::Shape(uint8_t kind, std::unique_ptr<InternalShape> inner)
    : recordKind(kind), internal(inner ? std::move(inner) : std::make_unique<EmptyInternalShape>(2, true)) {
    // A null inner has become an empty shape of code 2, so internal can be used without a test.
    bounds.reset();
}

// Copies the content through clone, so both Shapes own separate trees. The null test covers a
// source whose content was moved away. A new member must be added to this list or copies will lose
// it.
Shape::Shape(const Shape& o)
    : auxPoint(o.auxPoint),
      transform(o.transform),
      bounds(o.bounds),
      selected(o.selected),
      deleted(o.deleted),
      loaded(o.loaded),
      rotation(o.rotation),
      recordKind(o.recordKind),
      hasInternal(o.hasInternal),
      recordFlag(o.recordFlag),
      longValue(o.longValue),
      text1(o.text1),
      text1Value(o.text1Value),
      identifier(o.identifier),
      text2(o.text2),
      internal(o.internal ? o.internal->clone() : std::make_unique<EmptyInternalShape>(2, true)),
      tagValue(o.tagValue),
      recordOffset(o.recordOffset),
      recordSize(o.recordSize) {}

Shape& Shape::assign(const Shape& o) {
    if (this == &o) return *this;
    // The full copy is made before this object changes. That keeps the old value if copying
    // throws, and it allows o to lie inside this shape's own content, which the move destroys.
    Shape copy(o);
    *this = std::move(copy);
    return *this;
}

void Shape::setInternal(std::unique_ptr<InternalShape> inner) {
    internal = inner ? std::move(inner) : std::make_unique<EmptyInternalShape>(2, true);
}

void Shape::read(DocReader& r) {
    RecordScope rec(r, 5);
    // Set before the validity test, so even an unreadable record leaves the blank identifier in
    // place.
    identifier = kBlankIdentifier;
    if (!rec.valid()) return;
    r.readByte();
    hasInternal = r.readBool();
    if (hasInternal) internal = readInternalShape(r);
    transform.read(r);
    bounds.centre = r.readVec2();
    bounds.halfAxisX = r.readVec2();
    bounds.halfAxisY = r.readVec2();
    tagValue = r.readInt32();
    // What follows is optional; after a failure those members keep their values.
    if (r.failed()) return;
    if (rec.left() > 1) recordFlag = r.readBool();
    bool hasLetterOutline = false;
    if (rec.left() > 1) hasLetterOutline = r.readBool();
    if (hasLetterOutline) {
        // The length is read only to allow skipping. The position is remembered because
        // letterGeometry.read starts at the length itself.
        const int32_t g = r.position();
        const int32_t length = r.readInt32();
        auto* letter = dynamic_cast<InternalShape_letter*>(internal.get());
        // The character must already be known here, which holds because the content was read
        // above. Shape::write uses the same condition, and the two must stay equal.
        if (recordKind == 2 && letter && letter->charCode != 0) {
            r.setPosition(g);
            letter->letterGeometry.clear();
            // The bound is computed in 64 bits so that a very large length cannot wrap round and
            // pass the test.
            letter->letterGeometry.read(r, true);
        } else if (length >= 4 && static_cast<int64_t>(g) + 4 + length <= rec.end()) {
            r.setPosition(g + length);
        }
    }
    if (rec.left() > 1) r.readBool();
    if (rec.left() > 8) longValue = r.readInt64();
    if (rec.left() > 1 && r.readBool()) {
        RecordScope aux(r);
        if (aux.valid()) auxPoint = r.readVec2();
    }
    if (rec.left() > 8) {
        text1 = r.readString();
        text1Value = r.readInt32();
    }
    if (rec.left() > 4) identifier = r.readString();
    if (rec.left() > 4) text2 = r.readString();
    deleted = false;
}

// Writes neither the record start nor the kind byte; writeLayerShapes does that, because the
// framing depends on the kind.
void Shape::write(DocWriter& w) {
    w.writeBool(hasInternal);
    if (hasInternal) writeInternalShape(*internal, w);
    transform.write(w);
    w.writeVec2(bounds.centre);
    w.writeVec2(bounds.halfAxisX);
    w.writeVec2(bounds.halfAxisY);
    w.writeInt32(tagValue);
    w.writeBool(recordFlag);
    if (recordKind == 2) {
        auto* letter = dynamic_cast<InternalShape_letter*>(internal.get());
        const bool has = letter && letter->charCode != 0;
        w.writeBool(has);
        if (has) {
            letter->letterGeometry.write(w, true);
            // The measuring pass must leave the outline alone, or the real pass would write a
            // different size. After the real pass the outline is empty and has to be filled again
            // before the next write.
            if (!w.measuring()) letter->letterGeometry.clear();
        }
    }
}

// ---- lists ----

static void readEntryInto(Shape& s, uint8_t kind, const RecordScope& entry, DocReader& r) {
    // For kind 0 the entry record is itself the shape record, so the reader goes back to its start
    // and Shape::read opens it again. Kinds 1 and 2 have a second record inside the entry. Other
    // kinds read nothing and leave the Shape as it was.
    if (kind == 0) {
        r.setPosition(entry.start());
        s.read(r);
    } else if (kind == 1 || kind == 2) {
        s.read(r);
    }
}

void readLayerShapes(ShapeList& list, DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    // The stored number is the last index, so -1 gives no slots. The sum is made in 64 bits
    // because the largest int32 plus one would overflow.
    const int64_t slots = static_cast<int64_t>(r.readInt32()) + 1;
    // Counts slots, including empty ones, so it can be larger than the number of shapes added
    // below.
    list.count = static_cast<int32_t>(slots < 0 ? 0 : (slots > INT32_MAX ? INT32_MAX : slots));
    for (int64_t i = 0; i < slots && r.ok() && r.remaining() > 0; ++i) {
        if (!r.readBool()) continue;
        RecordScope entry(r, 5);
        // An invalid entry ends the list; shapes read before it are kept.
        if (!entry.valid()) break;
        const uint8_t kind = r.readByte();
        Shape s(kind);
        s.loaded = true;
        s.recordOffset = entry.start();
        s.recordSize = entry.recordSize();
        readEntryInto(s, kind, entry, r);
        s.selected = false;
        s.deleted = false;
        list.shapes.push_back(std::move(s));
    }
}

// Reads one entry over an existing Shape. recordKind has to be set before the read, since
// Shape::read uses it to decide whether an outline is loaded. An invalid entry leaves the Shape
// unchanged.
void readShapeEntry(Shape& shape, DocReader& r) {
    RecordScope entry(r, 5);
    if (!entry.valid()) return;
    const uint8_t kind = r.readByte();
    shape.recordKind = kind;
    readEntryInto(shape, kind, entry, r);
    shape.loaded = true;
    shape.selected = shape.deleted = false;
    shape.rotation = 0.f;
}

void writeLayerShapes(ShapeList& list, DocWriter& w) {
    // Remembered so that a list without writable shapes can be taken back completely.
    const int32_t saved = w.position();
    const int32_t start = w.beginRecord();
    // A placeholder for the last index, since the number of entries is known only after the loop.
    const int32_t lastAt = w.writeInt32(0);
    int32_t written = 0;
    for (Shape& s : list.shapes) {
        if (s.deleted || !s.internal->valid) continue;
        w.writeBool(true);
        const int32_t entry = w.beginRecord();
        w.writeByte(s.recordKind);
        if (s.recordKind == 0) {
            s.write(w);
        } else if (s.recordKind == 1 || s.recordKind == 2) {
            // Kinds 1 and 2 repeat the kind byte in an inner record, matching readEntryInto.
            const int32_t inner = w.beginRecord();
            w.writeByte(s.recordKind);
            s.write(w);
            w.endRecord(inner);
        }
        w.endRecord(entry);
        ++written;
    }
    if (written == 0) {
        w.setPosition(saved);
        return;
    }
    // Three written entries store 2. Nothing is patched in the measuring pass.
    if (!w.measuring()) w.patchInt32(lastAt, written - 1);
    w.endRecord(start);
}

// ---- construction helpers ----

std::unique_ptr<InternalShape_polygon> makePolygonShape(int32_t typeCode, ShapeGeometry&& geometry,
                                                        const ShapeProperties& properties, std::string name) {
    logInfo("Creating polygon");
    std::unique_ptr<InternalShape> made = createInternalShape(static_cast<uint8_t>(typeCode));
    std::unique_ptr<InternalShape_polygon> p;
    // Ownership passes from the base pointer to the typed one. A code outside the polygon family
    // is not an error: its object is dropped and a plain polygon takes its place.
    if (made->isPolygonFamily()) p.reset(static_cast<InternalShape_polygon*>(made.release()));
    else p = std::make_unique<InternalShape_polygon>();
    if (!p->isPolygonFamily()) p->typeCode = 2;
    p->properties = properties.clone();
    // The contours are moved, not copied, and the source is cleared below, so the caller's
    // geometry is empty afterwards.
    p->geometry.contours = std::move(geometry.contours);
    p->geometry.lastIndex = geometry.lastIndex;
    p->geometry.bounds = geometry.bounds;
    p->bounds = geometry.bounds;
    p->name = std::move(name);
    geometry.clear();
    logInfo("Created polygon");
    return p;
}

std::unique_ptr<InternalShape_group> makeGroupShape(std::vector<Shape>& shapes, int32_t typeCode) {
    logInfo("Creating group");
    std::unique_ptr<InternalShape_group> g;
    // Only 7 makes a text object; every other code makes a plain group, yet the given code is
    // stored unchanged below. Pass a code that fits one of these two classes.
    if (typeCode == 7) g = std::make_unique<InternalShape_text>();
    else g = std::make_unique<InternalShape_group>();
    for (Shape& s : shapes) {
        // Deselected before copying, so the children start unselected inside the group.
        s.selected = false;
        g->children.shapes.push_back(s);
    }
    g->children.count = static_cast<int32_t>(g->children.shapes.size());
    g->scale = 1.f;
    g->name = "Group";
    g->typeCode = typeCode;
    logInfo("Created group");
    // The children are copies. Emptying the input destroys the originals, so pointers to them must
    // not be used after this call.
    shapes.clear();
    return g;
}

Shape makeShapeFromGeometry(ShapeGeometry&& geometry, const std::string& name, const ColourRGBA& stroke,
                            const ColourRGBA& fill) {
    // The constructor takes fill before stroke, the reverse of this function's parameters.
    ShapeProperties props(fill, stroke);
    Shape s(0, makePolygonShape(2, std::move(geometry), props, name));
    // New shapes start out selected, unlike shapes read from a record.
    s.selected = true;
    return s;
}

Shape makeShapeFromContour(ShapeContour&& contour, const std::string& name, const ColourRGBA& stroke,
                           const ColourRGBA& fill) {
    ShapeGeometry g;
    // The bounds must be taken before the contour is moved on the next line.
    g.bounds = contour.bounds;
    g.contours.push_back(std::move(contour));
    return makeShapeFromGeometry(std::move(g), name, stroke, fill);
}
