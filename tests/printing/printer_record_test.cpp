/*
 * Checks how printer records are built, turned into JSON and kept on disk by a manager. The first
 * tests use free functions: records come from form values or a built-in default, and a list goes
 * to JSON text and back. The later ones run a PrinterManager over a temporary data folder, reading
 * its printerStore file before or after the manager's life to see what was loaded and saved. The
 * last one points the manager at the resources in the source tree instead.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <limits>

#include "fake_clock.h"
#include "log_capture.h"
#include "printing/print_files.h"
#include "printing/printer_manager.h"
#include "printing/printer_record.h"
#include "printing_test_util.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

TEST(PrinterRecord, DefaultsFormValuesAndKelm) {
    PrinterRecord d;
    EXPECT_EQ(d.bedShape, 1);
    EXPECT_EQ(d.status, "disconnected");
    EXPECT_EQ(d.linkState, 0);
    EXPECT_FALSE(d.bed || d.ex0 || d.ex1 || d.wipe);
    EXPECT_EQ(d.bedX, 0.0f);

    // Without centring, origin and warm-up point fall on the middle of the bed: 200 x 150 gives
    // 100 and 75. With centring both are 0, since the coordinates already start at the middle.
    struct FormCase {
        bool centred;
        float ox, oy, wx, wy;
    } cases[] = {{false, 100, 75, 100, 75}, {true, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.centred);
        PrinterRecord r = fromFormValues("", "Box", c.centred, {200, 150, 180}, true, 0, "G90\n", "G90\nM84\n", false);
        // An empty serial code is stored as "?", so the key, name and serial joined by a hyphen,
        // never ends in a bare hyphen.
        EXPECT_EQ(r.mySerialCode, "?");
        EXPECT_EQ(r.key(), "Box-?");
        EXPECT_EQ(r.bedX, 200.0f);
        EXPECT_EQ(r.bedY, 150.0f);
        EXPECT_EQ(r.bedZ, 180.0f);
        EXPECT_EQ(r.originX, c.ox);
        EXPECT_EQ(r.originY, c.oy);
        EXPECT_EQ(r.originZ, 0.0f);
        EXPECT_EQ(r.warmUpX, c.wx);
        EXPECT_EQ(r.warmUpY, c.wy);
        EXPECT_EQ(r.warmUpZ, 0.0f);
        EXPECT_EQ(r.minZrez, 10.0f);
        EXPECT_EQ(r.maxZrez, 300.0f);
        EXPECT_EQ(r.status, "");
        EXPECT_EQ(r.centerOrigin, c.centred);
        EXPECT_TRUE(r.ex0);
        EXPECT_EQ(r.bedShape, 0);
    }
    // Shape choice 7 gives the same bedShape as choice 0 above.
    EXPECT_EQ(fromFormValues("S", "R", false, {1, 2, 3}, false, 7, "", "", false).bedShape, 0);

    PrinterRecord k = defaultKelmPrinter("Kelm", "A1");
    EXPECT_EQ(k.key(), "Kelm-A1");
    EXPECT_EQ(k.myEndGcode.size(), 75u);
    EXPECT_EQ(k.myEndGcode, "G92 E0\nG1 E -40.00000 F2000\nG91\nG90\nG92 E0\nG1 E -1.00000 F2400\nM104 S0\nG28\n");
    EXPECT_EQ(k.bedShape, 1);
    EXPECT_EQ(k.bedX, 130.0f);
    EXPECT_EQ(k.minZrez, 0.05f);
    EXPECT_EQ(k.maxZrez, 0.4f);
    EXPECT_EQ(k.warmUpY, -70.0f);
    EXPECT_TRUE(k.centerOrigin && k.ex0 && k.wipe);
    EXPECT_FALSE(k.bed || k.ex1);
    EXPECT_EQ(k.status, "disconnected");
}

TEST(PrinterList, CompactOutputIsExact) {
    PrinterRecord k = defaultKelmPrinter("Kelm", "X");
    k.myStartGcode = "G90\nG28";
    std::string out;
    ASSERT_TRUE(writePrinterList({{"Kelm-X", &k}}, out));
    // The text is compared whole, so member order counts too. Floats are widened to double before
    // printing: 0.4f appears as 0.4000000059604645 and 130 as 130.0. The status and linkState
    // fields are not written.
    EXPECT_EQ(out,
              "{\"Kelm-X\":{\"myPrinterName\":\"Kelm\",\"mySerialCode\":\"X\",\"PrintTime\":\"\",\"RunTime\":\"\","
              "\"myStartGcode\":\"G90\\nG28\",\"myEndGcode\":\"G92 E0\\nG1 E -40.00000 F2000\\nG91\\nG90\\nG92 E0\\n"
              "G1 E -1.00000 F2400\\nM104 S0\\nG28\\n\",\"bedShape\":1,\"bedX\":130.0,\"bedY\":130.0,\"bedZ\":130.0,"
              "\"maxZrez\":0.4000000059604645,\"minZrez\":0.05000000074505806,\"originX\":0.0,\"originY\":0.0,"
              "\"originZ\":0.0,\"centerOrigin\":true,\"bed\":false,\"ex0\":true,\"ex1\":false,\"wipe\":true,"
              "\"warmUpX\":0.0,\"warmUpY\":-70.0,\"warmUpZ\":0.0}}");
    std::vector<std::pair<std::string, PrinterRecord>> back;
    ASSERT_TRUE(parsePrinterList(out, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].second.myStartGcode, "G90\nG28");
    EXPECT_EQ(back[0].second.myEndGcode, k.myEndGcode);
    // Exact equality holds because the widened double narrows back to the same float.
    EXPECT_EQ(back[0].second.minZrez, 0.05f);
}

TEST(PrinterList, ReadingRules) {
    // Only the integer 1 gives bedShape 1; 2, 1.0, "1" and a missing member all read as 0. That
    // differs from a default-constructed record, whose bedShape is 1. A member of the wrong type
    // does not reject the printer, it just reads as false or 0.
    struct Case {
        const char* name;
        std::string member;  // the printer's JSON object
        int bedShape;
        bool bed;
        float bedX;
    } cases[] = {
        {"shape 2 is rectangular", R"({"bedShape":2,"bed":true,"bedX":5})", 0, true, 5},
        {"shape 1.0 does not count", R"({"bedShape":1.0,"bedX":5.5})", 0, false, 5.5f},
        {"shape 1", R"({"bedShape":1,"bedX":1e2})", 1, false, 100},
        {"bed as number", R"({"bedShape":1,"bed":1})", 1, false, 0},
        {"wrong types read as defaults", R"({"bedShape":"1","bed":"true","bedX":"7","myPrinterName":3})", 0, false, 0},
        {"missing everything", R"({})", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, PrinterRecord>> out;
        ASSERT_TRUE(parsePrinterList("{\"P\":" + c.member + "}", out));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].second.bedShape, c.bedShape);
        EXPECT_EQ(out[0].second.bed, c.bed);
        EXPECT_EQ(out[0].second.bedX, c.bedX);
    }
    // One vector serves all three calls, so the final size of 1 also shows that the two failed
    // parses left no entries in the result. The member "a" is skipped because its value is not an
    // object.
    std::vector<std::pair<std::string, PrinterRecord>> out;
    EXPECT_FALSE(parsePrinterList("{\"P\":", out));
    EXPECT_FALSE(parsePrinterList("[1,2]", out));
    EXPECT_TRUE(parsePrinterList(R"({"a":1,"b":{"myPrinterName":"B"}})", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, "b");
}

class PrinterStore : public ::testing::Test {
protected:
    // Each manager gets a free port, a data folder inside the temporary one and no poll timer, so
    // tests neither share state nor depend on timed polling.
    PrinterManagerOptions options() {
        PrinterManagerOptions o;
        o.port = printing_test::freePort();
        o.dataRoot = dir.file("data");
        o.resourceDir = dir.path();
        o.linkServicePath = dir.file("no-service");
        o.startPollTimer = false;
        return o;
    }
    TempDir dir;
    FakeClock clock;
};

// The stored member name stays the key even when name and serial would give another: "My Box" is
// found, "Box-?" is not. The built-in Kelm printer is present in the manager but left out of both
// the JSON and the file.
TEST_F(PrinterStore, MemberNameIsKeptAndOnlyCustomPrintersAreSaved) {
    makeFolders(dir.file("data"));
    writeFileOrDie(dir.file("data/printerStore"), R"({"My Box":{"myPrinterName":"Box","mySerialCode":"?","bedX":200}})");
    {
        PrinterManager m(options());
        EXPECT_TRUE(m.hasPrinter("My Box"));
        EXPECT_FALSE(m.hasPrinter("Box-?"));
        EXPECT_EQ(m.getPrinter("My Box")->linkState, 2);
        EXPECT_TRUE(m.hasPrinter("Kelm-Disconnected"));
        std::string json = m.printersToJson();
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(json.rfind("{\"My Box\":{\"myPrinterName\":\"Box\"", 0), 0u) << json;
        EXPECT_EQ(json.find("Kelm-Disconnected"), std::string::npos);
    }
    std::string saved = readFileOrEmpty(dir.file("data/printerStore"));
    EXPECT_NE(saved.find("\"My Box\""), std::string::npos);
    EXPECT_EQ(saved.find("Kelm"), std::string::npos);
}

// JSON has no infinity, so one such size must not make the whole list unreadable. The bad bedX
// reads back as 0 while bedY survives.
TEST_F(PrinterStore, NonFiniteSizeLeavesAReadableFile) {
    LogCapture log;
    {
        PrinterManager m(options());
        m.addPrinter(fromFormValues("", "Huge", false, {std::numeric_limits<float>::infinity(), 150, 180}, false,
                                    0, "G90\n", "G90\n", false));
    }
    std::vector<std::pair<std::string, PrinterRecord>> back;
    ASSERT_TRUE(parsePrinterList(readFileOrEmpty(dir.file("data/printerStore")), back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].first, "Huge-?");
    EXPECT_EQ(back[0].second.bedX, 0.0f);
    EXPECT_EQ(back[0].second.bedY, 150.0f);
    EXPECT_TRUE(log.contains("not a finite number"));
}

TEST_F(PrinterStore, FailedWriteKeepsThePreviousFile) {
    LogCapture log;
    makeFolders(dir.file("data"));
    const std::string before = R"({"Old-?":{"myPrinterName":"Old","mySerialCode":"?"}})";
    writeFileOrDie(dir.file("data/printerStore"), before);
    PrinterManager m(options());
    // A file-size limit makes every write of the list fail, as a full disk would.
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
    // with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit drops, so it can be raised again without privileges. The list is far
    // longer than 16 bytes.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    m.addPrinter(fromFormValues("", "New", false, {1, 2, 3}, false, 0, "", "", false));
    // The result is held until limit and handler are restored, because an assertion that returned
    // here would leave the limit on for later tests.
    bool saved2 = m.savePrinters();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved2);
    EXPECT_EQ(readFileOrEmpty(dir.file("data/printerStore")), before);
    EXPECT_TRUE(log.contains("Printer list not saved"));
    // Invalid JSON adds nothing.
    auto names = m.printerNames();
    m.loadPrinters("{\"Broken\":");
    EXPECT_EQ(m.printerNames(), names);
}

TEST_F(PrinterStore, PredefinedPrintersLoadAndReadByName) {
    PrinterManagerOptions o = options();
    o.resourceDir = KVQ_SOURCE_DIR "/resources";
    PrinterManager m(o);
    ASSERT_GE(m.predefinedPrinterNames.size(), 3u);
    // The flags gather over the loop, so the shipped set as a whole must include both bed shapes,
    // and printers with and without a bed flag.
    bool round = false, rect = false, heated = false, unheated = false;
    for (const auto& name : m.predefinedPrinterNames) {
        SCOPED_TRACE(name);
        auto r = m.readPrinterProfile(name);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->myPrinterName, name);
        EXPECT_GT(r->bedX, 0.0f);
        EXPECT_EQ(r->myStartGcode.rfind("G90", 0), 0u);
        EXPECT_EQ(r->myEndGcode.rfind("G90", 0), 0u);
        (r->bedShape == 1 ? round : rect) = true;
        (r->bed ? heated : unheated) = true;
    }
    EXPECT_TRUE(round && rect && heated && unheated);
    EXPECT_FALSE(m.readPrinterProfile("nope").has_value());
}

}  // namespace
