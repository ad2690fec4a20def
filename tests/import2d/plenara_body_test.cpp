/*
 * Checks how document records behave at their edges: short records, absent trailing fields, an
 * unknown kind and a repeated key. Bytes are laid out by hand or produced by a record's own write,
 * then read back through a DocReader, whose position shows how much was consumed. A record opens
 * with a four-byte size that counts itself, so patching that number is enough to make it look
 * shorter.
 */
#include <gtest/gtest.h>

#include "plenara_test_util.h"

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
// Serialises in two passes. A writer without a buffer starts at -1 and moves down by each field's
// size, so 11 bytes end at -12 and -1 - (-12) gives 11; the second pass fills a buffer of exactly
// that size.
template <typename Record>
Bytes recordBytes(const Record& rec) {
    DocWriter m(nullptr, -1);
    rec.write(m);
    Bytes b(static_cast<size_t>(-1 - m.position()));
    DocWriter w(b.data(), 0);
    rec.write(w);
    return b;
}
}  // namespace

TEST(PlenaraBody, StopsTwoBytesBeforeItsEnd) {
    Bytes b;
    putInt32(b, 0, 30);
    for (uint8_t v : {0, 0, 0, 1}) b.push_back(v);  // sections 1-3 absent, 4 present
    putInt32(b, 8, 20);                             // a media section of 20 bytes, zeros
    b.resize(28, 0);
    b.push_back(1);  // would announce section 5
    b.push_back(0);
    b.resize(64, 0xff);
    DocumentBody body;
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    body.read(r);
    EXPECT_TRUE(r.ok());
    // The media section covers bytes 8 to 27 and the record ends at 30, so the read stops with two
    // bytes left and the 1 at byte 28 is not taken.
    EXPECT_EQ(r.position(), 28);
    EXPECT_EQ(body.sectionsRead, 1u << 3);
    EXPECT_EQ(body.shapes.size(), 0u);
}

TEST(PlenaraBody, MediaToolWidthFollowsTheTool) {
    struct Case {
        const char* tool;
        float width;
        const char* name;
    } cases[] = {{"pink", 0.3f, "adjustable"}, {"yellow", 0.2f, "adjustable"}, {"sketchpen", 0.1f, "sketchpen"},
                 {"other", 0.7f, "adjustable"}};
    for (const Case& c : cases) {
        MediaRecord m;
        m.tool = c.tool;
        m.toolName = "written";
        Bytes b = recordBytes(m);
        // Cut the record after flagD: no toolName, toolWidth or trailing float.
        const int32_t cut = static_cast<int32_t>(b.size()) - (4 + 7) - 4 - 4;
        // Only the size shrinks. The old bytes stay behind it, so a read that ignored the size
        // would still find "written".
        putInt32(b, 0, cut);
        MediaRecord back;
        // Preset to show that an unknown tool leaves the width alone while the three known ones
        // replace it.
        back.toolWidth = 0.7f;
        DocReader r(b.data(), static_cast<int64_t>(b.size()));
        back.read(r);
        EXPECT_FLOAT_EQ(back.toolWidth, c.width) << c.tool;
        EXPECT_EQ(back.toolName, c.name) << c.tool;
        EXPECT_EQ(r.position(), cut);
    }
    // With the fields present they win.
    MediaRecord m;
    m.tool = "sketchpen";
    m.toolName = "fine";
    m.toolWidth = 0.05f;
    MediaRecord back;
    Bytes b = recordBytes(m);
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    back.read(r);
    EXPECT_EQ(back.toolName, "fine");
    EXPECT_FLOAT_EQ(back.toolWidth, 0.05f);
}

TEST(PlenaraBody, PageRoundTripKeepsInsetsTogglesAndVersionFourMode) {
    PageRecord p;
    for (int i = 0; i < 4; ++i) p.insets[i] = 1.5f + i;
    p.toggleA = {true, 3.f};
    p.toggleB = {false, 7.f};
    p.mat.name = "24x12";
    DocWriter m(nullptr, -1);
    p.write(m, 4);
    Bytes b(static_cast<size_t>(-1 - m.position()));
    DocWriter w(b.data(), 0);
    p.write(w, 4);
    PageRecord back;
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    back.read(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(back.mode, "");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.insets[i], 1.5f + i);
    EXPECT_TRUE(back.toggleA.enabled);
    EXPECT_EQ(back.toggleA.value, 3.f);
    EXPECT_EQ(back.toggleB.value, 7.f);
    EXPECT_EQ(back.mat.name, "24x12");
}

TEST(PlenaraBody, SmallRecordsKeepTheirDefaults) {
    // A toggle of size 5 has value 0.
    Bytes t;
    putInt32(t, 0, 5);
    t.push_back(1);
    // Filler that would decode as a non-zero float if the size of 5 were ignored.
    t.resize(16, 0x41);
    ToggleValueRecord toggle;
    DocReader tr(t.data(), static_cast<int64_t>(t.size()));
    toggle.read(tr);
    EXPECT_TRUE(toggle.enabled);
    EXPECT_EQ(toggle.value, 0.f);
    EXPECT_EQ(tr.position(), 5);

    // A mat record with exactly 4 bytes left reads the float and keeps its flag; the next
    // record's byte is not taken.
    MatRecord mat;
    mat.value0 = 2.5f;
    Bytes b = recordBytes(mat);
    // This zero would clear the flag if the read ran past the record.
    b.push_back(0);
    MatRecord back;
    back.flag = true;
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    back.read(r);
    EXPECT_EQ(back.value0, 2.5f);
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(r.position(), static_cast<int32_t>(b.size()) - 1);
}

TEST(PlenaraBody, DuplicateKeysKeepTheSecondEntry) {
    Bytes b(256);
    DocWriter w(b.data(), 0);
    const int32_t s = w.beginRecord();
    w.writeInt32(9);
    w.writeBool(true);
    w.writeInt32(1);
    for (const char* text : {"first", "second"}) {
        w.writeString("key");
        NamedEntry e;
        e.textA = text;
        e.write(w);
    }
    w.endRecord(s);
    NamedEntryMap map;
    DocReader r(b.data(), w.position());
    map.read(r);
    // Checked first, because entries["key"] would create a missing entry.
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries["key"].textA, "second");
    EXPECT_EQ(map.entries["key"].value, 1);
}

TEST(PlenaraBody, UnknownExtraShapeKindIsSkipped) {
    Bytes b;
    putInt32(b, 0, 12);
    b.push_back(7);
    b.resize(12, 0x33);
    b.push_back(0x55);
    Shape extra;
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    readShapeEntry(extra, r);
    // The skip goes by the record's size, so the 0x55 at byte 12 stays unread.
    EXPECT_EQ(r.position(), 12);
    EXPECT_EQ(extra.recordKind, 7);
    EXPECT_NE(dynamic_cast<EmptyInternalShape*>(extra.internal.get()), nullptr);
}
