/*
 * Checks the store of print profiles on real files in a temporary directory, with no window. The
 * fixture lays out a resource folder with one built-in profile and an empty custom folder; a test
 * adds files there, creates a manager that loads both, and then compares values in memory with
 * bytes on disk. Beyond loading and saving, the tests cover the conversion of old ini files, the
 * choice of a printer's start code and the text handed to the slicer. Files must be in place
 * before load(), because the manager is built from what it finds then.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "log_capture.h"
#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/profile_document.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

// A profile small enough to check by hand. wall_line_count sits below wall_thickness to give a
// path three keys deep, 209.7 shows how a temperature is turned into a whole number, and the end
// code carries a placeholder to be filled in.
const char* const kSmallProfile =
    R"({"settings":{"resolution":{"children":{"layer_height":{"default_value":0.2},)"
    R"("layer_height_0":{"default_value":0.3}}},"shell":{"children":{"wall_thickness":{"default_value":0.8,)"
    R"("children":{"wall_line_count":{"default_value":2}}}}},"material":{"children":{)"
    R"("material_print_temperature_layer_0":{"default_value":209.7}}},"machine_settings":{"children":{)"
    R"("machine_start_gcode":{"default_value":"x"},"machine_end_gcode":{"default_value":"M104 S${LayerOTemp}"}}}}})";

class Profiles : public ::testing::Test {
protected:
    // The built-in profile has to be written before a manager is created, as the old ini files are
    // converted on top of it.
    void SetUp() override {
        std::filesystem::create_directories(dir.file("res/cura json files/default"));
        std::filesystem::create_directories(custom());
        writeFileOrDie(dir.file("res/cura json files/default/Standard (PLA).json"), kSmallProfile);
    }
    std::string custom() const { return dir.file("data/customProfiles"); }
    // Each call builds a new manager from the folders, which stands for a restart of the program.
    std::unique_ptr<PrintProfilesManager> load() {
        return std::make_unique<PrintProfilesManager>(dir.file("res"), dir.file("data"));
    }
    // A null profile or a missing setting fails the expectation and gives -1, so the caller's
    // comparison fails too instead of crashing.
    static double valueAt(PrintProfile* p, const std::vector<std::string>& keys) {
        double v = -1;
        EXPECT_TRUE(p && p->number(keys, v));
        return v;
    }
    TempDir dir;
};

TEST_F(Profiles, LegacyIniLines) {
    // Lengths in the ini are thousandths: 200 becomes 0.2, kept as a float and widened to
    // 0.20000000298023224. The line without a space before "=" expects exactly 0.2, the number the
    // base profile already holds. Text that is no number gives 0.
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> path;
        double expected;
    } cases[] = {
        {"layer thickness", "layerThickness = 200", {"resolution", "layer_height"}, 0.20000000298023224},
        {"no space before =", "layerThickness=200", {"resolution", "layer_height"}, 0.2},
        {"count stored as a number", "insetCount = 3", {"shell", "wall_thickness", "wall_line_count"}, 3.0},
        {"comment key", ";DH-startCodeLayerTemp = 199.5", {"material", "material_print_temperature_layer_0"}, 199.5},
        {"not a number", "layerThickness = abc", {"resolution", "layer_height"}, 0.0},
        {"CRLF line", "layerThickness = 100\r", {"resolution", "layer_height"}, 0.10000000149011612},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Old.json converted in the case before would be loaded in place of the new ini, so
        // the folder is emptied first.
        removeTree(custom());
        std::filesystem::create_directories(custom());
        writeFileOrDie(custom() + "/Old.ini", c.line + "\n");
        auto m = load();
        PrintProfile* p = m->profileByName("Old");
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->custom);
        EXPECT_EQ(valueAt(p, c.path), c.expected);
        // Loading alone writes the converted profile; no save is asked for.
        EXPECT_TRUE(std::filesystem::exists(custom() + "/Old.json"));
    }
    // Once converted, the ini is not read again.
    writeFileOrDie(custom() + "/Old.ini", "layerThickness = 300\n");
    auto m = load();
    // Still the 100 of the last case in the table, not the 300 just written: Old.json takes
    // precedence over the ini.
    EXPECT_EQ(valueAt(m->profileByName("Old"), {"resolution", "layer_height"}), 0.10000000149011612);
}

TEST_F(Profiles, LegacyIniWithoutBaseIsSkipped) {
    LogCapture log;
    // An ini holds just single values and needs "Standard (PLA)" to fill in the rest, so without
    // it no profile can be made.
    std::filesystem::remove(dir.file("res/cura json files/default/Standard (PLA).json"));
    writeFileOrDie(custom() + "/Old.ini", "layerThickness = 200\n");
    auto m = load();
    EXPECT_EQ(m->profileByName("Old"), nullptr);
    EXPECT_TRUE(log.contains("no \"Standard (PLA)\" profile"));
}

TEST_F(Profiles, CustomReplacesBuiltinAndUnknownNamesStayUnknown) {
    std::string mine = std::string(kSmallProfile);
    // The first "0.2}" in the text belongs to layer_height. Three characters are replaced, which
    // leaves the brace in place and turns 0.2 into 0.25.
    mine.replace(mine.find("0.2}"), 3, "0.25");
    writeFileOrDie(custom() + "/Standard (PLA).json", mine);
    auto m = load();
    PrintProfile* p = m->profileByName("Standard (PLA)");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->custom);
    EXPECT_EQ(valueAt(p, {"resolution", "layer_height"}), 0.25);
    EXPECT_EQ(m->profileByName("nope"), nullptr);
    // The custom profile takes the place of the built-in one, so the name is listed once and not
    // twice.
    EXPECT_EQ(m->profileNames(), std::vector<std::string>{"Standard (PLA)"});
}

TEST(StartGcode, Choice) {
    PrinterRecord round = defaultKelmPrinter("Kelm", "1");
    round.myPrinterName = "Round";
    // The printers are built from one another so that several rules fit at once: noWipe also has
    // the name and the round bed, kelmRound also has the round bed. The expected scripts thus fix
    // the order, with wipe first, then the name, then the shape of the bed.
    PrinterRecord kelmRound = round;
    kelmRound.myPrinterName = "My Kelm printer";
    PrinterRecord noWipe = kelmRound;
    noWipe.wipe = false;
    PrinterRecord rect = fromFormValues("", "Box", true, {200, 150, 100}, false, 0, "", "", true);
    struct Case {
        const char* name;
        // References to the printers above, which outlive the table.
        const PrinterRecord& printer;
        std::string expected;
    } cases[] = {
        {"no wipe", noWipe, startGcodeBasic},
        {"Kelm in the name, round bed", kelmRound, startGcodeKelm},
        {"round bed", round, startGcodeRoundBed},
        {"rectangle", rect, startGcodeCornerPurge(rect)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseStartGcode(c.printer), c.expected);
    }
    // The lengths pin the fixed scripts down, so an accidental change to one fails here; a wanted
    // change has to update its number.
    EXPECT_EQ(std::string(startGcodeBasic).size(), 43u);
    EXPECT_EQ(std::string(startGcodeRoundBed).size(), 735u);
    EXPECT_EQ(std::string(startGcodeKelm).size(), 994u);
    std::string purge = startGcodeCornerPurge(rect);
    // Coordinates count from the middle of the bed, and the purge starts 10 inside the corner:
    // -200/2 + 10 = -90 and -150/2 + 10 = -65. The next move runs 50 along X, to -40, while it
    // extrudes.
    EXPECT_NE(purge.find("\nG1 X-90 Y-65 F800.000\n"), std::string::npos) << purge;
    EXPECT_NE(purge.find("\nG1 X-40 Y-65 E10 F540.000\n"), std::string::npos);
    EXPECT_EQ(purge.back(), '\n');
}

TEST_F(Profiles, SettingsTextForSlicing) {
    auto m = load();
    PrintProfile* p = m->profileByName("Standard (PLA)");
    ASSERT_TRUE(p);
    const std::string before = p->toJsonText();
    PrinterRecord printer = fromFormValues("", "Box", true, {200, 150, 100}, false, 0, "", "", false);
    std::string text = m->settingsJsonForSlicing(*p, printer);
    EXPECT_EQ(text.find("${LayerOTemp}"), std::string::npos);
    // The 209.7 of the profile is cut to 209, not rounded to 210.
    EXPECT_NE(text.find("M109 S209"), std::string::npos);
    EXPECT_NE(text.find("\"M104 S209\""), std::string::npos);  // other settings too
    EXPECT_EQ(p->toJsonText(), before);                        // the profile keeps its own start code

    p->setNumber({"material", "material_print_temperature_layer_0"}, 0);
    // Takes the setting out of the document altogether; a missing temperature must give 0 and not
    // leave a placeholder in the start code.
    p->document->doc["settings"]["material"]["children"].RemoveMember("material_print_temperature_layer_0");
    EXPECT_NE(m->settingsJsonForSlicing(*p, printer).find("M109 S0"), std::string::npos);
}

TEST(ProfileText, GoldenLayout) {
    PrintProfile p("x", R"({"settings":{"a":{"default_value":0.2,"children":{"b":{"default_value":3}}}},"l":[1,true]})");
    // Changes the inner value alone. It is printed with the digits of the widened float, while the
    // untouched 0.2 keeps its short form.
    p.setNumber({"a", "b"}, static_cast<double>(0.2f));
    // Fixes the whole layout: four spaces per level, members in the order of the source, and no
    // line end after the last brace.
    EXPECT_EQ(p.toJsonText(),
              "{\n    \"settings\": {\n        \"a\": {\n            \"default_value\": 0.2,\n"
              "            \"children\": {\n                \"b\": {\n"
              "                    \"default_value\": 0.20000000298023224\n                }\n            }\n"
              "        }\n    },\n    \"l\": [\n        1,\n        true\n    ]\n}");
}

TEST_F(Profiles, SavesWriteOnlyWhatChanged) {
    // An odd but valid custom file (compact, CRLF) stays byte-identical through a load.
    const std::string odd = std::string(kSmallProfile) + "\r\n";
    writeFileOrDie(custom() + "/Mine.json", odd);
    auto m = load();
    ASSERT_TRUE(m->profileByName("Mine"));
    EXPECT_EQ(readFileOrEmpty(custom() + "/Mine.json"), odd);
    // Making the text for the slicer must not save the profile as a side effect.
    m->settingsJsonForSlicing(*m->profileByName("Mine"), defaultKelmPrinter("Kelm", "A"));
    EXPECT_EQ(readFileOrEmpty(custom() + "/Mine.json"), odd);

    // A failing write returns false and keeps the old file.
    struct rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that the manager can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. 64 bytes are
    // far fewer than the profile needs.
    tiny.rlim_cur = 64;
    LogCapture log;
    setrlimit(RLIMIT_FSIZE, &tiny);
    bool stored = m->storeProfile("Mine", kSmallProfile, true);
    // The limit is lifted before the handler returns and before the checks, so that no later
    // write, such as the test's own output, runs into it.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(stored);
    EXPECT_EQ(readFileOrEmpty(custom() + "/Mine.json"), odd);

    EXPECT_TRUE(m->storeProfile("Other", kSmallProfile, true));
    EXPECT_EQ(readFileOrEmpty(custom() + "/Other.json"), m->profileByName("Other")->toJsonText());
    EXPECT_EQ(readFileOrEmpty(custom() + "/Mine.json"), odd);  // untouched by another profile's save
    EXPECT_TRUE(m->saveCustomProfiles());
    // "{" is not complete JSON, so the text is refused before a profile of that name exists.
    EXPECT_FALSE(m->storeProfile("Bad", "{", true));
    EXPECT_EQ(m->profileByName("Bad"), nullptr);
}

TEST_F(Profiles, NamesOutsideTheFolderAreRefused) {
    // This is the file that "../x" would reach from the custom folder; its content must be the
    // same at the end.
    writeFileOrDie(dir.file("data/x.json"), "keep");
    writeFileOrDie(custom() + "/a.json", "{}");
    auto m = load();
    LogCapture log;
    for (const char* name : {"", "..", ".", "../x", "a/b", "tab\tname", "/abs"}) {
        SCOPED_TRACE(name);
        // Storing and deleting must both refuse the name, since either one could touch a file
        // outside the folder.
        EXPECT_FALSE(m->storeProfile(name, kSmallProfile, true));
        EXPECT_FALSE(m->deleteProfile(name));
    }
    EXPECT_EQ(readFileOrEmpty(dir.file("data/x.json")), "keep");
    EXPECT_TRUE(std::filesystem::exists(custom() + "/a.json"));
    // The name "a/b" must not have made a folder either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("data/customProfiles/a/b.json")));
    // An ordinary name still works, which shows that the refusals above came from the names; the
    // file and the profile in memory go together.
    EXPECT_TRUE(m->deleteProfile("a"));
    EXPECT_FALSE(std::filesystem::exists(custom() + "/a.json"));
    EXPECT_EQ(m->profileByName("a"), nullptr);
}

}  // namespace
