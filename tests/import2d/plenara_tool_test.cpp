/*
 * Runs import2dtool as a child process on files placed in a temporary folder or kept as fixtures,
 * and checks its exit status and printed text. Output is inspected after the status is asserted to
 * be 0; for input the tool must refuse, a non-zero status is enough. The fuzz replay differs: it
 * calls the entry functions inside the test process, so a crash there ends the whole test program.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/file_system.h"
#include "import2d/plenara/emf.h"
#include "log_capture.h"
#include "plenara_test_util.h"
#include "run_process.h"
#include "temp_xdg.h"

// Declared at global scope to link with definitions elsewhere; inside the unnamed namespace below
// they would name different functions with internal linkage.
int kvqFuzzPlenaraReader(const uint8_t* data, size_t size);
int kvqFuzzEmfRecords(const uint8_t* data, size_t size);
int kvqFuzzPlenaraCutter(const uint8_t* data, size_t size);

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
const std::string kTool = std::string(KVQ_BINARY_DIR) + "/tools/import2dtool";

// A failed ASSERT returns from this helper only: the test is marked as failed but carries on with
// its next line.
void writeFile(const std::string& path, const Bytes& b) { ASSERT_TRUE(writeWholeFile(path, b)); }
}  // namespace

TEST(PlenaraTool, ThumbnailIsAValidPngWithTheSourcePixels) {
    TempDir dir;
    std::vector<uint8_t> rgba(5 * 3 * 4);
    // The values wrap past 255 and vary in the alpha bytes too (24 for the first pixel, 52 for the
    // second), so a thumbnail that lost its alpha or swapped channels would not match.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + 3);
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 1));
    writeFile(dir.file("doc.plenara3"), wrapVersion5(documentBytes(list), encodePng(5, 3, rgba)));
    const std::string png = dir.file("thumb.png");
    ProcessResult r = runProcess({kTool, "plenara-thumb", dir.file("doc.plenara3"), png});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ProcessResult check = runProcess({"pngcheck", png});
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    SDL_Surface* s = IMG_Load(png.c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    SDL_Surface* rgbaSurface = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    ASSERT_NE(rgbaSurface, nullptr);
    ASSERT_EQ(rgbaSurface->w, 5);
    ASSERT_EQ(rgbaSurface->h, 3);
    // Rows are compared one by one because a surface's pitch may be larger than the 5 * 4 = 20
    // bytes of pixels in a row.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(0, std::memcmp(static_cast<uint8_t*>(rgbaSurface->pixels) + y * rgbaSurface->pitch,
                                 rgba.data() + y * 20, 20))
            << y;
    SDL_FreeSurface(rgbaSurface);
    SDL_FreeSurface(s);

    // A version-4 file has no thumbnail.
    writeFile(dir.file("v4.plenara3"), documentBytes(list));
    EXPECT_NE(runProcess({kTool, "plenara-thumb", dir.file("v4.plenara3"), png}).exitStatus, 0);
}

TEST(PlenaraTool, DumpAndOutlinesPrintTheTreeAndItsPaths) {
    TempDir dir;
    writeFile(dir.file("tree.plenara3"), documentBytes(sampleTree()));
    ProcessResult dump = runProcess({kTool, "plenara-dump", dir.file("tree.plenara3")});
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    for (const char* expected : {"header: korvanelle04;", "version: 4", "sections: 1 2 3 4 5", "shapes: 6",
                                 "rect type=1", "group type=5", "letter type=6", "text=\"H\xc3\xa9\"",
                                 "transform=(0 1 -1 0 30 0)", "offset="})
        EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;

    ProcessResult out = runProcess({kTool, "outlines", dir.file("tree.plenara3")});
    ASSERT_EQ(out.exitStatus, 0) << out.err;
    EXPECT_NE(out.out.find("paths: 6"), std::string::npos) << out.out;
    // In SVG's matrix order the transform above sends (x, y) to (30 - y, x), so (0,0), (20,0),
    // (20,20) and (0,20) land on these four corners in this order.
    EXPECT_NE(out.out.find("(30,0) (30,20) (10,20) (10,0)"), std::string::npos) << out.out;

    writeFile(dir.file("other.txt"), Bytes(40, 'x'));
    EXPECT_NE(runProcess({kTool, "outlines", dir.file("other.txt")}).exitStatus, 0);
}

TEST(PlenaraTool, FuzzEntriesReplayTheirCorpora) {
    LogCapture log;
    const struct {
        const char* dir;
        int (*entry)(const uint8_t*, size_t);
    } targets[] = {{"plenara_reader", kvqFuzzPlenaraReader},
                   {"emf_records", kvqFuzzEmfRecords},
                   {"plenara_cutter", kvqFuzzPlenaraCutter}};
    for (const auto& t : targets) {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::string(KVQ_FUZZ_DIR) + "/" + t.dir + "/corpus")) {
            std::ifstream in(e.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(t.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e.path();
            ++n;
        }
        // An empty corpus folder would otherwise pass without calling the entry once.
        EXPECT_GT(n, 0u) << t.dir;
    }
}

TEST(PlenaraTool, CutterTextAndEmfWalk) {
    TempDir dir;
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 10));
    writeFile(dir.file("sq.plenara3"), documentBytes(list));
    ProcessResult text = runProcess({kTool, "cutter", dir.file("sq.plenara3")});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "M0,0<ETX>\nD0,0,0,200,198,200,198,0,0,0\n");
    ProcessResult raw = runProcess({kTool, "cutter", dir.file("sq.plenara3"), "--relative", "--job", "19,5,1,0", "--raw"});
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    // rfind from position 0 compared with 0 is a prefix test. The literals are split after \x03
    // where a hex digit follows, since "\x03F" would be read as the single escape 0x3F.
    EXPECT_EQ(raw.out.rfind(std::string("FX19,0\x03") + "FY0\x03!5,0\x03" + "FC0\x03M0,0\x03" + "E0,0,", 0), 0u) << raw.out;

    // A metafile of a header, a polygon and the end record, laid out by hand.
    Bytes emf;
    auto put = [&](uint32_t v) { for (int i = 0; i < 4; ++i) emf.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    put(1);
    put(108);
    for (int i = 0; i < 8; ++i) put(0);
    put(kEmfSignature);
    for (uint32_t v : {0x10000u, 152u, 3u, 1u, 0u, 0u, 0u, 100u, 100u, 30u, 30u}) put(v);
    while (emf.size() < 108) put(0);
    // The polygon record takes 36 bytes: type and size 8, bounds 16, point count 4, and two points
    // of 4 bytes each, with x in the low half and y in the high half.
    put(86);
    put(36);
    for (int i = 0; i < 4; ++i) put(0);
    put(2);
    put(0x00010001u);
    put(0x00020002u);
    put(14);
    put(20);
    put(0);
    put(16);
    put(20);
    writeFile(dir.file("drawing.emf"), emf);
    ProcessResult walk = runProcess({kTool, "emf-dump", dir.file("drawing.emf")});
    ASSERT_EQ(walk.exitStatus, 0) << walk.out;
    EXPECT_NE(walk.out.find("PF_EMR_POLYGON16 type=86 size=36 points=2"), std::string::npos) << walk.out;
    EXPECT_NE(walk.out.find("PF_EMR_EOF type=14 size=20"), std::string::npos) << walk.out;
    // The record sizes add up to the end: 108 + 36 + 20 = 164.
    EXPECT_NE(walk.out.find("end at 164 of 164"), std::string::npos) << walk.out;
    // The end record starts at 108 + 36 = 144 and needs 20 bytes; cutting at 150 leaves it 6, and
    // the walk must report failure.
    emf.resize(150);
    writeFile(dir.file("cut.emf"), emf);
    EXPECT_NE(runProcess({kTool, "emf-dump", dir.file("cut.emf")}).exitStatus, 0);
}

// Metafiles exported by Inkscape from the SVG files beside them.
TEST(PlenaraTool, RealMetafilesWalkToTheirEndRecord) {
    for (const char* name : {"shapes.emf", "ring.emf"}) {
        const std::string path = std::string(KVQ_EMF_FIXTURES) + "/" + name;
        std::string bytes;
        ASSERT_TRUE(readFileToString(path, bytes)) << path;
        ProcessResult walk = runProcess({kTool, "emf-dump", path});
        ASSERT_EQ(walk.exitStatus, 0) << walk.out;
        EXPECT_NE(walk.out.find("PF_EMR_EOF type=14"), std::string::npos) << name;
        EXPECT_NE(walk.out.find("end at " + std::to_string(bytes.size()) + " of " + std::to_string(bytes.size())),
                  std::string::npos)
            << name;
        EXPECT_EQ(walk.out.find(" type=0 "), std::string::npos) << name;
        // One line per record: the header's own record count.
        const size_t lines = static_cast<size_t>(std::count(walk.out.begin(), walk.out.end(), '\n')) - 1;
        // The label has eight characters, so the digits run from at + 8 to the next space. Without
        // the npos check, npos + 8 would wrap to 7 and pick up unrelated text.
        const size_t at = walk.out.find("records=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::to_string(lines), walk.out.substr(at + 8, walk.out.find(' ', at) - at - 8)) << name;
        // Points are 32-bit pairs here, 8 bytes each: 28 bytes before them plus 3 * 8 gives 52.
        EXPECT_NE(walk.out.find("PF_EMR_POLYBEZIERTO type=5 size=52 points=3"), std::string::npos) << name;
    }
}
