// Real CuraEngine output through the G-code loader: the committed fixtures and the cube sliced
// now with "Standard (PLA)".
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "printing/gcode_loader.h"
#include "printing/print_profiles.h"
#include "printing/slicer_run.h"
#include "slicing_fixture.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

// What the test reads from the text itself: line feeds, the range of G0/G1 coordinates and
// the slicer's last ";TIME_ELAPSED:".
struct Facts {
    uint32_t lineFeeds = 0;
    // The range starts inverted, so the first G0 or G1 line sets both ends without a special case.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    double elapsed = 0;
};

Facts factsOf(const std::string& text) {
    Facts f;
    // Line feeds are counted rather than getline's lines, because getline also returns a last line
    // that has no line feed, and the loader's lineCount is compared with this number.
    f.lineFeeds = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
    std::istringstream in(text);
    std::string line;
    float pos[3] = {0, 0, 0};
    while (std::getline(in, line)) {
        // 14 is the length of the prefix. Each match overwrites the one before, so the last value
        // in the file remains.
        if (line.rfind(";TIME_ELAPSED:", 0) == 0) f.elapsed = std::stod(line.substr(14));
        if (line.rfind("G28", 0) == 0) pos[0] = pos[1] = pos[2] = 0;
        // The space after the number matters: it keeps commands such as G10 out.
        if (line.rfind("G0 ", 0) != 0 && line.rfind("G1 ", 0) != 0) continue;
        std::istringstream words(line.substr(0, line.find(';')));
        std::string w;
        // An axis that a line doesn't name keeps its earlier position: after Z0.2, "G1 X10 Y5"
        // still counts as Z 0.2. from_chars also leaves the position alone if no number follows
        // the letter.
        while (words >> w)
            for (int a = 0; a < 3; ++a)
                if (w[0] == "XYZ"[a] && w.size() > 1) std::from_chars(w.data() + 1, w.data() + w.size(), pos[a]);
        for (int a = 0; a < 3; ++a) f.lo[a] = std::min(f.lo[a], pos[a]), f.hi[a] = std::max(f.hi[a], pos[a]);
    }
    return f;
}

// Compares the loader's result with facts read independently from the same text. The assertions
// only leave this function, not the calling test, so a loop over several files goes on after a
// failure.
void checkAgainstText(const std::string& path, double slicerSeconds) {
    SCOPED_TRACE(path);
    const std::string text = readFileOrEmpty(path);
    ASSERT_FALSE(text.empty());
    const Facts f = factsOf(text);
    auto m = std::make_shared<GCODEModelsContainer>();
    GCodeFileLoader loader(m);
    ASSERT_TRUE(loader.load(path));
    EXPECT_EQ(m->lineCount, f.lineFeeds);
    EXPECT_GT(m->pointCount, 1000u);
    // Points may lie outside the range of the written coordinates by at most this much on each
    // axis.
    const float tol = 0.3f + 1e-3f;
    for (const GCodeToolpathBlock& b : m->blocks)
        for (size_t i = 0; i < b.points.size(); ++i)
            for (int a = 0; a < 3; ++a) {
                ASSERT_TRUE(std::isfinite(b.normals[i][a]));
                ASSERT_GE(b.points[i][a], f.lo[a] - tol) << i;
                ASSERT_LE(b.points[i][a], f.hi[a] + tol) << i;
            }
    // The loader's estimate may differ by a fifth either way: for 1000 s from the slicer, 800 to
    // 1200 s pass.
    EXPECT_NEAR(m->printTime, slicerSeconds, slicerSeconds * 0.2) << "slicer " << slicerSeconds;
}

TEST(RealGCode, CommittedFixturesLoadWithinTheirCoordinates) {
    for (const char* name : {"gcode_cube.gcode", "gcode_two_layers.gcode"}) {
        const std::string path = std::string(KVQ_PRINTING_TEST_DIR) + "/data/" + name;
        checkAgainstText(path, factsOf(readFileOrEmpty(path)).elapsed);
    }
}

TEST(RealGCode, FreshlySlicedCubeMatchesTheSlicersEstimate) {
    TempDir dir;
    PrintProfilesManager profiles(KVQ_RESOURCE_DIR, dir.file("data"));
    PrintProfile* p = profiles.profileByName("Standard (PLA)");
    ASSERT_TRUE(p);
    const std::string model = dir.file("cube.stl");
    ASSERT_TRUE(exportBinaryStlForSlicing(model, printing_test::cubeTriangles(), 0, 0));
    // The settings go next to the model as cube.stl.json, and the finished G-code is read from
    // cube.stl.gcode. All of it lies in the temporary folder.
    writeFileOrDie(model + ".json", profiles.settingsJsonForSlicing(*p, defaultKelmPrinter("Kelm", "A1")));
    const SlicerRunResult r = runCuraEngine(slicerPathIn(KVQ_RESOURCE_DIR), model + ".json", model);
    ASSERT_EQ(r.exitStatus, 0) << r.output.substr(0, 400);
    const size_t at = r.output.find("\nPrint time (s): ");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of the searched text with its leading line feed. stod stops at the first
    // character that is not part of the number, so the rest of the output does no harm.
    const double seconds = std::stod(r.output.substr(at + 17));
    ASSERT_GT(seconds, 0);
    checkAgainstText(model + ".gcode", seconds);
}

}  // namespace
