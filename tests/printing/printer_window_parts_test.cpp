// The printer windows' shared parts: G-code number texts, rounding, the shipped scripts and how a
// script file is read.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "ovu/ui_manager.h"
#include "printing/printer_window_parts.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

// Six decimals and no exponent, whatever the size: 1e-7 becomes 0.000000, and 2.0000005 rounds up
// to 2.000001. The float 0.1 is slightly off as a double, but the error lies beyond the sixth
// decimal.
TEST(PrinterWindowParts, NumbersAreWrittenLikePrintfFloat) {
    const struct {
        double v;
        const char* text;
    } cases[] = {{10, "10.000000"},       {-10, "-10.000000"},    {170, "170.000000"},
                 {1400, "1400.000000"},   {0.5, "0.500000"},      {-0.25, "-0.250000"},
                 {1e-7, "0.000000"},      {2.0000005, "2.000001"}, {123456789.0, "123456789.000000"},
                 {static_cast<float>(0.1), "0.100000"}};
    for (const auto& c : cases) EXPECT_EQ(gcodeNumber(c.v), c.text) << c.v;
}

// Halves move away from zero, so -2.5 gives -3. Values beyond the int32 range stop at its ends,
// which matters because converting such a float directly is undefined in C++.
TEST(PrinterWindowParts, RoundingIsHalfAwayFromZeroAndStaysInRange) {
    const struct {
        float v;
        int32_t r;
    } cases[] = {{0.5f, 1},   {-0.5f, -1},   {1.49f, 1},      {2.5f, 3},    {-2.5f, -3},
                 {0.f, 0},    {-0.4f, 0},    {1e12f, INT32_MAX}, {-1e12f, INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(roundToInt32(c.v), c.r) << c.v;
    // NaN fails every ordered comparison, so range limits alone would not catch it; it has to come
    // out as 0.
    EXPECT_EQ(roundToInt32(std::nanf("")), 0);
    EXPECT_EQ(roundToInt32(INFINITY), INT32_MAX);
}

// readGcodeScript takes only a file name, so the resource folder must be set on the UI manager
// before each test.
class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override { ui_.setResourceFolder(dir_.path()); }
    void write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(dir_.file("gcode files"));
        // Binary mode keeps the line ends exactly as given on every platform.
        std::ofstream(dir_.file("gcode files/" + name), std::ios::binary) << bytes;
    }
    TempDir dir_;
    ovu::UIManager ui_;
};

// A CR LF pair becomes one line feed, not two, and a lone CR becomes one as well. A last line
// without an end stays that way. Empty, missing and folder names all give an empty result, so
// callers have one case to handle.
TEST_F(ScriptFiles, LineEndsBecomeLineFeedsAndUnusableFilesGiveNothing) {
    write("crlf.gcode", "G90\r\nG28\r\n");
    write("cr.gcode", "G90\rG28\r");
    write("mixed.gcode", "G90\nG28\r\nG1 X1\rG4 S1");
    write("empty.gcode", "");
    std::filesystem::create_directories(dir_.file("gcode files/folder.gcode"));
    EXPECT_EQ(readGcodeScript("crlf.gcode"), "G90\nG28\n");
    EXPECT_EQ(readGcodeScript("cr.gcode"), "G90\nG28\n");
    EXPECT_EQ(readGcodeScript("mixed.gcode"), "G90\nG28\nG1 X1\nG4 S1");
    EXPECT_FALSE(readGcodeScript("empty.gcode"));
    EXPECT_FALSE(readGcodeScript("folder.gcode"));
    EXPECT_FALSE(readGcodeScript("missing.gcode"));
    EXPECT_FALSE(readGcodeScript("CRLF.gcode"));  // names are case-sensitive
}

TEST(ShippedScripts, SixScriptsWithExactNamesStartAbsoluteAndUseLineFeeds) {
    const std::string folder = KVQ_SOURCE_DIR "/resources/gcode files/";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted first. Capitals sort before small
    // letters, which puts calibrationFast last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CalibBackPoint.gcode", "CalibFrontLeft.gcode", "CalibFrontRight.gcode",
                                               "LoadFilament.gcode", "UnloadFilament.gcode",
                                               "calibrationFast.gcode"}));
    for (const auto& n : names) {
        std::ifstream in(folder + n, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.rfind("G90\n", 0), 0u) << n;
        EXPECT_EQ(text.find('\r'), std::string::npos) << n;
        // Filament scripts switch to relative moves with G91, so they must end in G90 to leave the
        // printer in absolute mode. The size test comes first because size() - 4 would wrap around
        // on a shorter text.
        if (n.find("Filament") != std::string::npos) {
            EXPECT_NE(text.find("M109 S210\n"), std::string::npos) << n;
            EXPECT_NE(text.find("G91\n"), std::string::npos) << n;
            EXPECT_TRUE(text.size() >= 4 && text.compare(text.size() - 4, 4, "G90\n") == 0) << n;
        } else {
            EXPECT_NE(text.find("G28\n"), std::string::npos) << n;
            // The spaces around Z0 keep a height such as Z0.5 from matching.
            EXPECT_NE(text.find(" Z0 "), std::string::npos) << n;
        }
    }
}

}  // namespace
