/*
 * Reads and writes the document body as nested records, each led by an int32 byte size that counts
 * its own four bytes. Fields carry no tags, so their order is the format, and a read and its
 * matching write must change together. Each record read opens a RecordScope, which holds the
 * reader inside the record and moves it to the record's end on leaving. Later fields are guarded
 * by room checks, so shorter records still load with fallback values. DocumentBody drives it all:
 * a presence byte goes before each section, and the writer covers the first five sections only.
 */
#include "import2d/plenara/body.h"

// No field here has a room check, so all are required: a record too short for them hits the limit
// set by the scope and puts the reader in its lasting failed state, after which the remaining
// fields read as zero, false or empty.
void Section1Record::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    value0 = r.readFloat();
    value1 = r.readInt32();
    value2 = r.readInt32();
    flagA = r.readBool();
    flagB = r.readBool();
    text = r.readString();
    colour = r.readColour();
}

void Section1Record::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeFloat(value0);
    w.writeInt32(value1);
    w.writeInt32(value2);
    w.writeBool(flagA);
    w.writeBool(flagB);
    w.writeString(text);
    w.writeColour(colour);
    w.endRecord(s);
}

void MatRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    name = r.readString();
    for (float& v : sizes) v = r.readFloat();
    // The fallbacks are set before the room checks, so a record that ends after the sizes gets
    // these values and not the member defaults, such as the 0.64 grey. flag and value1 have no
    // fallback here and keep what they held.
    colour = ColourRGBA{};
    value0 = 4.9609375f;
    value3 = value4 = 0.f;
    if (rec.room(4)) {
        value0 = r.readFloat();
        // The flag byte belongs to this record only when it is there.
        if (rec.room(1)) flag = r.readBool();
    }
    if (rec.room(4)) value1 = r.readFloat();
    if (rec.room(16)) colour = r.readColour();
    if (rec.room(8)) {
        value3 = r.readFloat();
        value4 = r.readFloat();
    }
}

// Ends after value0. When the result is read back there is no room for flag, value1, the colour or
// the last two floats, so read treats them as absent.
void MatRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeString(name);
    for (float v : sizes) w.writeFloat(v);
    w.writeFloat(value0);
    w.endRecord(s);
}

void ToggleValueRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    enabled = r.readBool();
    // Size and flag alone make 5 bytes, and the float brings the record to 9, so any limit between
    // the two tells the forms apart. The short form gives 0, not the member default of 20.
    value = rec.recordSize() > 6 ? r.readFloat() : 0.f;
}

void ToggleValueRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeBool(enabled);
    w.writeFloat(value);
    w.endRecord(s);
}

void FlagRectRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    flag = r.readBool();
    for (float& v : rect) v = r.readFloat();
}

void FlagRectRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeBool(flag);
    for (float v : rect) w.writeFloat(v);
    w.endRecord(s);
}

void PageDetailRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    flagA = r.readBool();
    valueA = r.readInt32();
    flagB = r.readBool();
    valueB = r.readInt32();
    for (float& v : floats) v = r.readFloat();
    text = r.readString();
    for (FlagRectRecord& fr : rects) fr.read(r);
    flagC = r.readBool();
    valueC = r.readInt32();
}

void PageDetailRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeBool(flagA);
    w.writeInt32(valueA);
    w.writeBool(flagB);
    w.writeInt32(valueB);
    for (float v : floats) w.writeFloat(v);
    w.writeString(text);
    for (const FlagRectRecord& fr : rects) fr.write(w);
    w.writeBool(flagC);
    w.writeInt32(valueC);
    // These eight bytes have no counterpart in read; the scope steps over them when it closes, as
    // it does for any unread tail.
    w.writeVec2(Vec2());
    w.endRecord(s);
}

void PageFloatsRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    value0 = r.readFloat();
    value1 = value2 = value3 = 0.f;
    // The second and third floats are consumed only to reach the later ones. The writer puts zeros
    // there, which keeps value1 to value3 in the fourth to sixth places.
    r.readFloat();
    if (rec.room(4)) r.readFloat();
    if (rec.room(4)) {
        value1 = r.readFloat();
        value2 = r.readFloat();
        value3 = r.readFloat();
    }
}

void PageFloatsRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    for (float v : {value0, 0.f, 0.f, value1, value2, value3}) w.writeFloat(v);
    w.endRecord(s);
}

void PageRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    name = r.readString();
    flag = r.readBool();
    for (float& v : margins) v = r.readFloat();
    value1 = r.readInt32();
    value2 = r.readInt32();
    for (float& v : values) v = r.readFloat();
    // Used per element when the record ends early: one that stops right after values yields 0, 1,
    // 0, 0, whereas a fresh PageRecord starts with 1, 1, 0, 0.
    static const float extraAbsent[4] = {0.f, 1.f, 0.f, 0.f};
    for (int i = 0; i < 4; ++i) extra[i] = rec.room(4) ? r.readFloat() : extraAbsent[i];
    count = rec.room(4) ? r.readInt32() : 0;
    offset = rec.room(8) ? r.readVec2() : Vec2();
    value3 = rec.room(4) ? r.readFloat() : 0.f;
    // The presence byte is consumed even when it is false; the nested record then keeps its
    // current contents. The room check comes first so that a record ending here does not fail the
    // reader.
    if (rec.room(1) && r.readBool()) mat.read(r);
    if (rec.room(1) && r.readBool()) toggleB.read(r);
    if (rec.room(1) && r.readBool()) toggleA.read(r);
    byteA = rec.room(1) ? r.readByte() : 0;
    // Read past to stay aligned with the fields after it; the writer stores false in this place.
    if (rec.room(1)) r.readBool();
    if (rec.room(4)) value4 = r.readInt32();
    if (rec.room(16)) {
        for (float& v : insets) v = r.readFloat();
    } else {
        // Differs from the member default of 0, so a loaded page without stored insets is not the
        // same as a newly built one.
        for (float& v : insets) v = 15.875f;
    }
    value5 = rec.room(4) ? r.readInt32() : 0;
    // A string needs more than its four length bytes to hold text. At the end of the record this
    // gives an empty mode, not "auto:auto".
    mode = rec.left() > 4 ? r.readString() : std::string();
    if (rec.room(1) && r.readBool()) detail.read(r);
    value6 = rec.room(4) ? r.readFloat() : 0.f;
    value7 = rec.room(4) ? r.readFloat() : 0.f;
    if (rec.room(1) && r.readBool()) floats.read(r);
    value8 = rec.room(4) ? r.readFloat() : 0.f;
    if (rec.room(1)) byteB = r.readByte();
    if (rec.room(1)) r.readBool();
    byteC = rec.room(1) ? r.readByte() : 0;
    if (rec.room(1) && r.readBool()) rect.read(r);
}

// The two toggles go in the order the reader reads them, so they keep their places.
void PageRecord::write(DocWriter& w, int32_t version) const {
    const int32_t s = w.beginRecord();
    w.writeString(name);
    w.writeBool(flag);
    for (float v : margins) w.writeFloat(v);
    w.writeInt32(value1);
    w.writeInt32(value2);
    for (float v : values) w.writeFloat(v);
    for (float v : extra) w.writeFloat(v);
    w.writeInt32(count);
    w.writeVec2(offset);
    w.writeFloat(value3);
    w.writeBool(true);
    mat.write(w);
    w.writeBool(true);
    toggleB.write(w);
    w.writeBool(true);
    toggleA.write(w);
    w.writeByte(byteA);
    w.writeBool(false);
    w.writeInt32(value4);
    for (float v : insets) w.writeFloat(v);
    w.writeInt32(value5);
    // For version 4 and below the record ends after value5. Reading that back leaves mode empty
    // and value6 to value8 at 0, while detail, floats and rect are not touched.
    if (version > 4) {
        w.writeString(mode);
        w.writeBool(true);
        detail.write(w);
        w.writeFloat(value6);
        w.writeFloat(value7);
        w.writeBool(true);
        floats.write(w);
        w.writeFloat(value8);
        w.writeByte(byteB);
        w.writeBool(false);
        w.writeByte(byteC);
        w.writeBool(true);
        rect.write(w);
    }
    w.endRecord(s);
}

void FloatListRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    first = r.readFloat();
    // The stored number is the last index, not the count: three values are stored as 2 and an
    // empty list as -1, which skips the loop.
    const int32_t last = r.readInt32();
    // The 64-bit counter lets the loop end even if last is the largest int32. The room check stops
    // it at the record's end when last claims more values than are there. Values are appended to
    // what the vector already holds.
    for (int64_t i = 0; i <= last && r.ok() && rec.room(4); ++i) values.push_back(r.readFloat());
    if (rec.room(8)) {
        second = r.readFloat();
        third = r.readFloat();
    } else {
        second = third = 0.f;
    }
}

void FloatListRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeFloat(first);
    w.writeInt32(static_cast<int32_t>(values.size()) - 1);
    for (float v : values) w.writeFloat(v);
    // A Vec2 is written as two floats, so this matches the two separate reads of second and third.
    w.writeVec2(Vec2(second, third));
    w.endRecord(s);
}

void Section3Record::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    // The stored order is not the member order: value2, value3 and value4 come before value0, then
    // a float that is dropped, then value1.
    value2 = r.readFloat();
    value3 = r.readFloat();
    value4 = r.readFloat();
    value0 = r.readFloat();
    r.readFloat();
    const bool hadRoom = rec.room(4);
    value1 = hadRoom ? r.readFloat() : 0.f;
    // The list flag is looked for only if value1 was there too. A false flag empties the list,
    // while a missing one leaves it as it is.
    if (hadRoom && rec.room(1)) {
        if (r.readBool()) list.read(r);
        else list = FloatListRecord();
    }
    mode = rec.room(4) ? r.readInt32() : 2;
    value5 = rec.room(4) ? r.readFloat() : 0.f;
}

void Section3Record::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    // Only value0 comes from this object. The places of value2, value3 and value4 get their member
    // defaults 0, 0 and 1, and value1 gets 0. The record ends there, so reading it back gives mode
    // 2 and value5 0.
    for (float v : {0.f, 0.f, 1.f, value0, 0.f, 0.f}) w.writeFloat(v);
    w.endRecord(s);
}

void MediaRecord::reset() {
    name = "Print Paper";
    variant = "(Light)";
    code = "PrintPaperLight";
    description = "Standard light-weight printer or copy paper.";
    tool = "adjustable";
    flagA = true;
    flagB = flagC = false;
    valueA = valueB = 10;
    flagD = false;
    toolName = "adjustable";
    toolWidth = 0.1f;
}

void MediaRecord::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    name = r.readString();
    variant = r.readString();
    code = r.readString();
    description = r.readString();
    tool = r.readString();
    flagA = r.readBool();
    flagB = r.readBool();
    flagC = r.readBool();
    valueA = r.readInt32();
    valueB = r.readInt32();
    flagD = rec.room(1) ? r.readBool() : false;
    // Older, shorter records hold only tool, so name and width are derived from it first and the
    // stored fields below replace them if present. With "yellow" and nothing more, the result is
    // "adjustable" and 0.2. A tool not listed keeps the current toolWidth, which is 0.1 after
    // reset.
    toolName = "adjustable";
    if (tool == "blue") toolWidth = 0.1f;
    else if (tool == "yellow") toolWidth = 0.2f;
    else if (tool == "pink") toolWidth = 0.3f;
    else if (tool == "sketchpen") {
        toolWidth = 0.1f;
        toolName = "sketchpen";
    }
    if (rec.room(4)) toolName = r.readString();
    if (rec.room(4)) toolWidth = r.readFloat();
    if (rec.room(4)) r.readFloat();
}

void MediaRecord::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    for (const std::string* t : {&name, &variant, &code, &description, &tool}) w.writeString(*t);
    w.writeBool(flagA);
    w.writeBool(flagB);
    w.writeBool(flagC);
    w.writeInt32(valueA);
    w.writeInt32(valueB);
    w.writeBool(flagD);
    w.writeString(toolName);
    w.writeFloat(toolWidth);
    w.writeFloat(0.f);
    w.endRecord(s);
}

void MediaSection::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    flag = r.readBool();
    r.readFloat();
    if (r.readBool()) material.read(r);
    // Fallbacks for everything after the material, set up front so that each later read can simply
    // be skipped. They are not the member defaults: title becomes empty instead of "Untitled-1",
    // and value 0 instead of 10.
    options[0] = options[1] = options[2] = 0;
    options[3] = 1;
    textA.clear();
    textB = "default";
    title.clear();
    byteA = 0;
    value = 0.f;
    count = 0;
    byteB = 0;
    identifier = kBlankIdentifier;
    mode = 2;
    spareA = 2;
    spareB = 3;
    for (uint8_t& o : options)
        if (rec.room(1)) o = r.readByte();
    if (rec.room(1)) r.readBool();
    // Room for four bytes covers only the length. If the text itself runs past the record,
    // readString fails the reader.
    if (rec.room(4)) textA = r.readString();
    if (rec.room(4)) textB = r.readString();
    if (rec.room(4)) title = r.readString();
    if (rec.room(1)) r.readBool();
    if (rec.room(1)) byteA = r.readByte();
    if (rec.room(4)) value = r.readFloat();
    if (rec.room(4)) count = r.readInt32();
    if (rec.room(1)) byteB = r.readByte();
    if (rec.room(4)) identifier = r.readString();
    if (rec.room(4)) mode = r.readInt32();
}

void MediaSection::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeBool(flag);
    w.writeFloat(0.f);
    w.writeBool(true);
    material.write(w);
    for (uint8_t o : options) w.writeByte(o);
    // The record stops at this placeholder byte. The texts, value, count, identifier and mode are
    // not stored, so reading it back gives them the fallbacks set in read.
    w.writeBool(false);
    w.endRecord(s);
}

void Section6Record::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    flagA = r.readBool();
    flagB = r.readBool();
    text = r.readString();
    value = r.readInt32();
    rect.read(r);
    // A trailing byte, when present, overrides the flagA read at the start. The writer relies on
    // this: it stores false in the first place and the real flag in the last.
    if (rec.room(1)) flagA = r.readBool();
}

void Section6Record::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeBool(false);
    w.writeBool(flagB);
    w.writeString(text);
    w.writeInt32(value);
    rect.write(w);
    w.writeBool(flagA);
    w.endRecord(s);
}

void NamedEntry::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    textA = r.readString();
    textB = r.readString();
    flagA = r.readBool();
    flagB = r.readBool();
    flagC = rec.room(1) ? r.readBool() : false;
    value = rec.room(4) ? r.readInt32() : 1;
}

// value is not stored, so it reads back as 1.
void NamedEntry::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeString(textA);
    w.writeString(textB);
    w.writeBool(flagA);
    w.writeBool(flagB);
    w.writeBool(flagC);
    w.endRecord(s);
}

void NamedEntryMap::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    value = r.readInt32();
    flag = r.readBool();
    const int32_t last = r.readInt32();
    // Each key stands in front of its entry's record, not inside it. The loop ends at the last
    // index, on a failed reader or when the bytes run out, whichever comes first.
    for (int64_t i = 0; i <= last && r.ok() && r.remaining() > 0; ++i) {
        std::string key = r.readString();
        NamedEntry e;
        e.read(r);
        // Checked before storing, so an entry on which the reader failed never reaches the map;
        // those before it stay.
        if (r.failed()) break;
        // When a key occurs twice, the later entry replaces the earlier one.
        entries[key] = e;
    }
    if (rec.room(1)) trailingFlag = r.readBool();
}

void NamedEntryMap::write(DocWriter& w) const {
    const int32_t s = w.beginRecord();
    w.writeInt32(value);
    w.writeBool(flag);
    w.writeInt32(static_cast<int32_t>(entries.size()) - 1);
    for (const auto& [key, e] : entries) {
        w.writeString(key);
        e.write(w);
    }
    w.endRecord(s);
}

void StringListSection::read(DocReader& r) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    const int32_t last = r.readInt32();
    for (int64_t i = 0; i <= last && r.ok() && r.remaining() > 0; ++i) {
        // Each list is a sized record of its own, so the next pass starts at the right byte even
        // if this list has unread data at its end.
        RecordScope item(r);
        if (!item.valid()) break;
        StringListRecord l;
        l.value = r.readInt32();
        const int32_t m = r.readInt32();
        // Every string has at least a four-byte length, so fewer bytes than that end the list. The
        // texts gathered so far are still kept.
        for (int64_t k = 0; k <= m && r.ok() && r.remaining() >= 4; ++k) l.texts.push_back(r.readString());
        lists.push_back(std::move(l));
    }
}

// The work is done by the scope's destructor, which moves the reader past a valid record without
// looking at its contents.
void skipSizedRecord(DocReader& r) { RecordScope rec(r); }

// A size of 4 covers only the size field itself, which makes this the smallest valid record with
// no contents.
void writeBareRecord(DocWriter& w) { w.writeInt32(4); }

void DocumentBody::read(DocReader& r) {
    int32_t end = r.position();
    {
        RecordScope rec(r);
        if (!rec.valid()) return;
        // Consumes the presence byte and notes the section before its contents are parsed, so a
        // set bit means announced, not fully read. present is never cleared here; sectionsRead is
        // what tells which sections the data had.
        auto section = [&](int n) {
            if (!r.ok() || !r.readBool()) return false;
            present[n - 1] = true;
            sectionsRead |= 1u << (n - 1);
            return true;
        };
        if (section(1)) settings.read(r);
        if (section(2)) page.read(r);
        if (section(3)) view.read(r);
        if (section(4)) media.read(r);
        // Sections from 5 on may be missing altogether, even their presence byte. At least three
        // bytes must be left: with the record ending at 200, position 197 goes on and 198 stops.
        auto more = [&]() { return r.ok() && static_cast<int64_t>(r.position()) < static_cast<int64_t>(rec.end()) - 2; };
        if (more() && section(5)) readLayerShapes(shapes, r);
        if (more() && section(6)) section6.read(r);
        if (more() && section(7)) entries.read(r);
        if (more() && section(8)) stringLists.read(r);
        if (more() && section(9)) readShapeEntry(extraShape, r);
        for (int n = 10; n <= 12; ++n)
            if (more() && section(n)) skipSizedRecord(r);
        // Must be taken while the scope is alive. Its destructor moves the reader to the declared
        // end of the record, and the inner block makes that happen before setPosition puts this
        // position back.
        end = r.position();
    }
    // The position stays where the last section ended.
    r.setPosition(end);
}

// Stops at the first shape that counts. internal is dereferenced for each shape not marked
// deleted, so it has to be set on those.
static bool hasWritableShape(const ShapeList& list) {
    for (const Shape& s : list.shapes)
        if (!s.deleted && s.internal->valid) return true;
    return false;
}

// The record ends after section 5 with no presence bytes for the others; the reader accepts this
// because its checks find no bytes left. version affects the page section only.
void DocumentBody::write(DocWriter& w, int32_t version) {
    const int32_t s = w.beginRecord();
    w.writeBool(present[0]);
    if (present[0]) settings.write(w);
    w.writeBool(present[1]);
    if (present[1]) page.write(w, version);
    w.writeBool(present[2]);
    if (present[2]) view.write(w);
    w.writeBool(present[3]);
    if (present[3]) media.write(w);
    // An empty list writes nothing, so its section is then marked absent.
    const bool withShapes = present[4] && hasWritableShape(shapes);
    w.writeBool(withShapes);
    if (withShapes) writeLayerShapes(shapes, w);
    w.endRecord(s);
}

// The factor is written out again in toPageUnits, so both must change together; a value of 2
// becomes 7.
float pageUnitFactor() { return 3.5f; }
float toPageUnits(float v) { return v * 3.5f; }
