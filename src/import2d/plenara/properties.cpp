/*
 * Sets the default appearance values and moves them to and from nested binary records. The base
 * record has a fixed head, a part that depends on fillMode, and a tail whose fields are read while
 * enough bytes are left. The letter and text records wrap it: a kind byte, the whole base record,
 * then their own fields. Reader and writer have no field names to go by, so a change of order,
 * width or condition in one must be made in the other.
 */
#include "import2d/plenara/properties.h"

// Assigns a chosen set of fields. Label, dashes, fill stops, tags, matrices and the long values
// are left alone, so calling this on a used object does not empty it.
void ShapeProperties::setDefaults() {
    layerName = "Default Layer";
    setColour(strokeColour, 1.f, 0.f, 0.f, 1.f);
    setColour(colourB, 0.58f, 0.64f, 0.66f, 1.f);
    paramH = 1.57f;
    paramI = 1.14f;
    paramG = 0.5f;
    paramJ = 1.f;
    styleName1 = "rounded";
    styleName2 = "rounded";
    styleFlag1 = false;
    styleFlag2 = true;
    fillMode = 0;
    strokeMode = 1;
    strokeParamA = strokeParamB = 0.f;
    fillParamA = fillParamB = 0.f;
    paramE = paramF = 0.f;
    codeValue = 0x4000800;
    vectorA = Vec2(1.f, 1.f);
    flagC = flagD = flagF = flagH = false;
    flagE = flagG = flagI = true;
}

void ShapeProperties::read(DocReader& r) { readBase(r); }
void ShapeProperties::write(DocWriter& w) const { writeBase(w); }

// An invalid record returns before any field is changed. A failure in the head returns later, with
// the fields read so far already overwritten.
void ShapeProperties::readBase(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    kindByte = r.readByte();
    // Values for a record that ends before its tail. They differ from setDefaults: paramH becomes
    // 5 here and 1.57 there, so a short record does not give the same object as a new one.
    layerName = "Layer\n";
    colourB = ColourRGBA{};
    paramG = 0.5f;
    paramH = 5.f;
    paramI = -5.f;
    paramJ = 1.f;
    flagI = true;

    strokeMode = r.readByte();
    // The colour is in the record for mode 1 alone; in other modes the object keeps the stroke
    // colour it had.
    if (strokeMode == 1) strokeColour = r.readColour();
    strokeParamA = r.readFloat();
    strokeParamB = r.readFloat();
    if (r.readBool()) {
        RecordScope lab(r);
        if (lab.valid()) {
            label.labelText1 = r.readString();
            label.labelText2 = r.readString();
            label.labelText3 = r.readString();
            label.labelColour = r.readColour();
            label.labelFlag1 = r.readBool();
            // The second flag may be absent, so the label record is asked for room before one more
            // byte is taken.
            if (lab.room(1)) label.labelFlag2 = r.readBool();
        }
    }
    styleFlag1 = r.readBool();
    styleName1 = r.readString();
    styleFlag2 = r.readBool();
    styleName2 = r.readString();
    fillMode = r.readByte();
    if (fillMode == 1) {
        fillColour = r.readColour();
    } else if (fillMode == 2) {
        RecordScope stops(r);
        if (stops.valid()) {
            fillStops.clear();
            // Lists store their last index, not their size: 2 means three stops and -1 means none,
            // which gives no pass through the loop. The 64-bit counter can pass the largest int32
            // without overflow, and the remaining() test ends the loop early when the stored index
            // promises more than the data holds.
            const int32_t last = r.readInt32();
            for (int64_t i = 0; i <= last && r.ok() && r.remaining() >= 20; ++i) {
                FillStop s;
                s.colour = r.readColour();
                s.position = r.readFloat();
                fillStops.push_back(s);
            }
        }
    } else if (fillMode == 3) {
        fillSource = r.readString();
    } else if (fillMode == 5) {
        // Mode 5 ends the record right here, and writeBase closes it at the same place. The fields
        // below keep their earlier values.
        return;
    }
    fillParamA = r.readFloat();
    fillParamB = r.readFloat();
    flagC = r.readBool();
    flagD = r.readBool();
    flagE = r.readBool();
    codeValue = r.readInt32();
    // Stops before the optional tail, since its size checks mean nothing once a read has failed.
    if (r.failed()) return;

    // From here on a field is read when the record has enough bytes left for it, so a record that
    // ends early leaves the later fields as they were.
    if (rec.left() >= 8) vectorA = r.readVec2();
    if (rec.left() >= 1) flagF = r.readBool();
    if (rec.left() >= 4) paramE = r.readFloat();
    if (rec.left() >= 1) flagG = r.readBool();
    // Read and dropped to keep the following fields aligned; writeBase puts false in this place.
    if (rec.left() >= 1) r.readBool();
    // A matrix follows its flag when that flag is true. With no byte left, both the flag and the
    // matrix stay unchanged.
    auto readMatrix = [&](bool& has, Matrix2D& m) {
        if (rec.left() < 1) return;
        has = r.readBool();
        if (has) m.read(r);
    };
    // The stored order is A, B, C, while the header declares the members as A, C, B. Follow the
    // order used here.
    readMatrix(hasMatrixA, matrixA);
    readMatrix(hasMatrixB, matrixB);
    readMatrix(hasMatrixC, matrixC);
    if (rec.left() >= 1) flagH = r.readBool();
    if (rec.left() >= 4) intValue = r.readInt32();
    if (rec.left() >= 8) vectorB = r.readVec2();
    if (rec.left() >= 1) byteValue = r.readByte();
    if (rec.left() >= 1) {
        dashFlag = r.readBool();
        if (dashFlag) {
            RecordScope dash(r);
            if (dash.valid()) {
                // These two integers are skipped to reach the offset; the writer fills them with
                // zeros.
                r.readInt32();
                r.readInt32();
                dashOffset = r.readFloat();
                const int32_t last = r.readInt32();
                dashes.clear();
                for (int64_t i = 0; i <= last && r.ok() && r.remaining() >= 4; ++i) dashes.push_back(r.readFloat());
            }
        }
    }
    if (rec.left() >= 4) paramF = r.readFloat();
    if (rec.left() >= 1 && r.readBool()) {
        RecordScope list(r);
        if (list.valid()) {
            tags.clear();
            // Again a last index. Each slot starts with a flag, and a false flag means an empty
            // slot, so tags can end up shorter than last + 1.
            const int32_t last = r.readInt32();
            for (int64_t i = 0; i <= last && r.ok() && r.remaining() > 0; ++i) {
                if (!r.readBool()) continue;
                RecordScope entry(r, 5);
                if (!entry.valid()) break;
                ShapeTag t;
                t.kind = r.readByte();
                t.text = r.readString();
                // Checked before the push so that a half-read tag is not added.
                if (r.failed()) break;
                tags.push_back(std::move(t));
            }
        }
    }
    if (rec.left() >= 4) layerName = r.readString();
    if (rec.left() >= 24) {
        colourB = r.readColour();
        paramG = r.readFloat();
        paramH = r.readFloat();
        paramI = r.readFloat();
    }
    // The two values are read as a pair or not at all, longB first.
    if (rec.left() >= 16) {
        longB = r.readInt64();
        longA = r.readInt64();
    }
    if (rec.left() >= 4) paramJ = r.readFloat();
    // Unlike the other tail fields, this one is set to 0 when it is missing.
    longC = rec.left() >= 8 ? r.readInt64() : 0;
}

// Written in the order the reader reads, so a record written and read back is equal.
void ShapeProperties::writeBase(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(kindByte);
    w.writeByte(strokeMode);
    if (strokeMode == 1) w.writeColour(strokeColour);
    w.writeFloat(strokeParamA);
    w.writeFloat(strokeParamB);
    // The label is written every time, so its presence flag is fixed at true.
    w.writeBool(true);
    const int32_t lab = w.beginRecord();
    w.writeString(label.labelText1);
    w.writeString(label.labelText2);
    w.writeString(label.labelText3);
    w.writeColour(label.labelColour);
    w.writeBool(label.labelFlag1);
    w.writeBool(label.labelFlag2);
    w.endRecord(lab);
    w.writeBool(styleFlag1);
    w.writeString(styleName1);
    w.writeBool(styleFlag2);
    w.writeString(styleName2);
    w.writeByte(fillMode);
    if (fillMode == 1) {
        w.writeColour(fillColour);
    } else if (fillMode == 2) {
        const int32_t s = w.beginRecord();
        // The cast comes before the subtraction, so an empty list gives -1 and not a wrapped
        // unsigned size.
        w.writeInt32(static_cast<int32_t>(fillStops.size()) - 1);
        for (const FillStop& stop : fillStops) {
            w.writeColour(stop.colour);
            w.writeFloat(stop.position);
        }
        w.endRecord(s);
    } else if (fillMode == 3) {
        w.writeString(fillSource);
    } else if (fillMode == 5) {
        // The early return must still close the record opened at the top.
        w.endRecord(start);
        return;
    }
    w.writeFloat(fillParamA);
    w.writeFloat(fillParamB);
    w.writeBool(flagC);
    w.writeBool(flagD);
    w.writeBool(flagE);
    w.writeInt32(codeValue);
    w.writeVec2(vectorA);
    w.writeBool(flagF);
    w.writeFloat(paramE);
    w.writeBool(flagG);
    // Holds the place of the byte that readBase drops.
    w.writeBool(false);
    auto writeMatrix = [&](bool has, const Matrix2D& m) {
        w.writeBool(has);
        if (has) m.write(w);
    };
    writeMatrix(hasMatrixA, matrixA);
    writeMatrix(hasMatrixB, matrixB);
    writeMatrix(hasMatrixC, matrixC);
    w.writeBool(flagH);
    w.writeInt32(intValue);
    w.writeVec2(vectorB);
    w.writeByte(byteValue);
    w.writeBool(dashFlag);
    if (dashFlag) {
        const int32_t d = w.beginRecord();
        w.writeInt32(0);
        w.writeInt32(0);
        w.writeFloat(dashOffset);
        w.writeInt32(static_cast<int32_t>(dashes.size()) - 1);
        for (float v : dashes) w.writeFloat(v);
        w.endRecord(d);
    }
    w.writeFloat(paramF);
    // The tag list is written even when empty, with -1 as its last index.
    w.writeBool(true);
    const int32_t list = w.beginRecord();
    w.writeInt32(static_cast<int32_t>(tags.size()) - 1);
    for (const ShapeTag& t : tags) {
        // Only filled slots are written, so the flag is true for each tag.
        w.writeBool(true);
        const int32_t e = w.beginRecord();
        w.writeByte(t.kind);
        w.writeString(t.text);
        w.endRecord(e);
    }
    w.endRecord(list);
    w.writeString(layerName);
    w.writeColour(colourB);
    w.writeFloat(paramG);
    w.writeFloat(paramH);
    w.writeFloat(paramI);
    w.writeInt64(longB);
    w.writeInt64(longA);
    w.writeFloat(paramJ);
    w.writeInt64(longC);
    w.endRecord(start);
}

// The outer kind byte is stored first and then replaced by the one inside the base record, so
// after a valid base record kindByte holds the inner value.
void ShapeProperties_letter::read(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    kindByte = r.readByte();
    readBase(r);
    fontName = r.readString();
    fontStyle = r.readString();
    letterFlag1 = r.readBool();
    letterFlag2 = r.readBool();
    letterFlag3 = r.readBool();
    fontSizeMetric = r.readFloat();
    fontSize = r.readFloat();
    // The offset is present only behind a true flag; otherwise letterOffset keeps its value.
    if (rec.left() >= 1 && r.readBool()) letterOffset = r.readVec2();
}

void ShapeProperties_letter::write(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    w.writeByte(2);
    writeBase(w);
    w.writeString(fontName);
    w.writeString(fontStyle);
    w.writeBool(letterFlag1);
    w.writeBool(letterFlag2);
    w.writeBool(letterFlag3);
    w.writeFloat(fontSizeMetric);
    w.writeFloat(fontSize);
    // An offset of exactly (0, 0) is left out to save its bytes, and a new object reads back as
    // zero. A NaN component compares unequal to 0, so it counts as an offset and is written.
    const bool hasOffset = !(letterOffset.x == 0.f && letterOffset.y == 0.f);
    w.writeBool(hasOffset);
    if (hasOffset) w.writeVec2(letterOffset);
    w.endRecord(start);
}

// Same wrapping as the letter record. textValue is optional and keeps its old value when fewer
// than four bytes are left.
void ShapeProperties_text::read(DocReader& r) {
    RecordScope rec(r, 5);
    if (!rec.valid()) return;
    kindByte = r.readByte();
    readBase(r);
    alignment = r.readString();
    spacingA = r.readFloat();
    spacingB = r.readFloat();
    if (rec.left() >= 4) textValue = r.readInt32();
}

void ShapeProperties_text::write(DocWriter& w) const {
    const int32_t start = w.beginRecord();
    // The outer kind is fixed at 1 for text and 2 for letters, whatever kindByte holds; writeBase
    // stores kindByte inside.
    w.writeByte(1);
    writeBase(w);
    w.writeString(alignment);
    w.writeFloat(spacingA);
    w.writeFloat(spacingB);
    w.writeInt32(textValue);
    w.endRecord(start);
}
