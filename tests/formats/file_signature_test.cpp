// The kind check a downloaded design passes before it is kept, against the readers themselves:
// every file a reader reads is of its kind, a binary STL or document cut short is not, and no file
// of one kind passes as another (an error page passes as none).
#include "formats/common/file_signature.h"

#include <archive.h>
#include <archive_entry.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/document/kvq_document.h"
#include "formats/obj/obj_reader.h"
#include "import2d/plenara/document.h"
#include "formats/stl/stl_file.h"
#include "kvq_build_paths.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "model/snap_point.h"
#include "platform/log.h"
#include "temp_xdg.h"

namespace fs = std::filesystem;
using formats::checkFileKind;
using formats::KindCheck;

namespace {

struct Sample {
    std::string kind, name, bytes;
    bool read;  // the kind's reader reads it (pictures and drawings: the corpus says they are good)
};

bool stlReads(const std::string& bytes) {
    std::vector<PLXRmesh> meshes;
    Box3 box;
    return stl::readStlData("s", bytes, meshes, 0xffffffffu, box) == stl::kStlOk;
}

bool objReads(const std::string& bytes) {
    MeshPool pool;
    Box3 box;
    std::vector<SnapPoint> snaps;
    std::vector<std::string> log;
    try {
        obj::readObjText(pool, bytes, "/nonexistent", nullptr, 0xff808080u, false, box, snaps, log);
    } catch (int) {
        return false;
    }
    return !pool.meshes.empty();
}

bool kvqReads(const std::string& bytes) {
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    std::istringstream in(bytes);
    kvq::readKvqDocumentStream(ctx, in, static_cast<int64_t>(bytes.size()), pool, scene, profile);
    return ctx.criticalLines.empty();
}

// FreeType opens it as a face (an independent reader of every font layout).
bool fontReads(const std::string& bytes) {
    FT_Library ft;
    if (FT_Init_FreeType(&ft)) return false;
    FT_Face face;
    const bool ok = FT_New_Memory_Face(ft, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                       static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
    if (ok) FT_Done_Face(face);
    FT_Done_FreeType(ft);
    return ok;
}

// libarchive finds a first member in it.
bool zipReads(const std::string& bytes) {
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_entry* e;
    const bool ok = archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK &&
                    archive_read_next_header(a, &e) == ARCHIVE_OK;
    archive_read_free(a);
    return ok;
}

bool plenaraReads(const std::string& bytes) {
    PlenaraDocument doc;
    int32_t position = 0;
    ShapeOperation op;
    op.reset(true);
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    return doc.parse(data.data(), position, static_cast<int32_t>(data.size()), op) && position >= 0;
}

// Files of a kind under a folder (recursively), at most limit of them.
void collect(std::vector<Sample>& out, const fs::path& folder, const std::string& ext, const std::string& kind,
             size_t limit = 100000) {
    if (!fs::exists(folder)) return;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == "." + ext) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.size() > limit) files.resize(limit);
    for (const auto& f : files) {
        const std::string bytes = readFileOrEmpty(f.string());
        bool read = true;
        if (kind == "stl") read = stlReads(bytes);
        else if (kind == "obj") read = objReads(bytes);
        else if (kind == "kvq") read = kvqReads(bytes);
        else if (kind == "ttf") read = fontReads(bytes);
        else if (kind == "kvz") read = zipReads(bytes);
        else if (kind == "plenara") read = plenaraReads(bytes);
        // The picture suite's broken files start with "x".
        else if (kind == "png") read = f.filename().string()[0] != 'x';
        out.push_back({kind, f.string(), bytes, read});
    }
}

}  // namespace

TEST(FileSignature, EveryFileItsReaderReadsIsOfItsKindAndOfNoOther) {
    setLogToConsole(false);
    const fs::path src(KVQ_SOURCE_DIR), corpora = src / ".." / "shared" / "corpora";
    std::vector<Sample> samples;
    for (const char* k : {"stl", "obj", "kvq"}) collect(samples, src / "fuzz" / (std::string(k) + "_reader") / "corpus", k, k);
    collect(samples, src / "tests" / "fixtures", "stl", "stl");
    collect(samples, src / "tests" / "fixtures", "obj", "obj");
    collect(samples, corpora / "png-suite", "png", "png");
    collect(samples, corpora / "exif-orientation", "jpg", "jpg");
    collect(samples, corpora / "svg-suite", "svg", "svg");
    // Fonts as Debian installs them: TrueType, OpenType (CFF) and a collection.
    collect(samples, "/usr/share/fonts/truetype/dejavu", "ttf", "ttf", 3);
    collect(samples, "/usr/share/fonts/opentype/urw-base35", "otf", "ttf", 3);
    collect(samples, "/usr/share/fonts/truetype/wqy", "ttc", "ttf", 1);
    // Zips: font packs and kits.
    collect(samples, src / "fuzz" / "font_pack" / "corpus", "zip", "kvz");
    collect(samples, src / "fuzz" / "zip_extract" / "corpus", "kvz", "kvz");
    // Drawings of both layouts.
    for (const char* ext : {"plenara", "plenara3", "qzt"})
        collect(samples, src / "fuzz" / "plenara_reader" / "corpus", ext, "plenara");
    // What the program writes itself: both STL layouts.
    {
        std::ostringstream bin;
        ASSERT_TRUE(stl::writeBinaryStl(bin, {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 10}));
        samples.push_back({"stl", "written binary", bin.str(), true});
        TempDir dir;
        std::vector<PLXRmesh> meshes;
        Box3 box;
        ASSERT_EQ(stl::readStlData("m", bin.str(), meshes, 0xffffffffu, box), stl::kStlOk);
        ASSERT_EQ(stl::saveStlAscii(meshes.front(), dir.file("a.stl")), 0);
        samples.push_back({"stl", "written text", readFileOrEmpty(dir.file("a.stl")), true});
        EXPECT_TRUE(samples.back().read = stlReads(samples.back().bytes));
    }
    // Answers a store or a proxy gives instead of a design.
    for (const char* page : {"<!DOCTYPE html>\n<html><body>Please sign in again</body></html>\n",
                             "<html>proxy error</html>", "{\"success\":false}", "Not Found", " \n\t", ""})
        samples.push_back({"page", page, page, false});

    // Kinds with the same marks are checked alike: a font whatever its ending, a zip, a drawing.
    const std::vector<std::vector<std::string>> alike = {{"ttf", "otf", "ttc"}, {"kvz", "kve", "zip"},
                                                         {"plenara", "plenara3", "qzt"}};
    const std::vector<std::string> kinds = {"stl", "obj", "kvq", "png", "jpg", "svg", "ttf", "plenara", "kvz"};
    std::vector<int> readCount(kinds.size());
    for (const auto& s : samples) {
        SCOPED_TRACE(s.kind + " " + s.name);
        for (size_t i = 0; i < kinds.size(); ++i) {
            const std::string& k = kinds[i];
            const KindCheck got = checkFileKind(k, s.bytes);
            if (k == s.kind && s.read) {
                EXPECT_EQ(got, KindCheck::kMatches) << "a file its reader reads is of its kind";
                ++readCount[i];
            } else if (k != s.kind) {
                EXPECT_EQ(got, KindCheck::kDoesNotMatch) << "not a " << k;
            }
        }
        // The kind may be given in any case; a kind without marks is not checked.
        if (s.read && s.kind != "page") {
            std::string upper = s.kind;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(checkFileKind(upper, s.bytes), KindCheck::kMatches);
        }
        for (const auto& same : alike)
            for (const auto& k : same) EXPECT_EQ(checkFileKind(k, s.bytes), checkFileKind(same.front(), s.bytes)) << k;
        EXPECT_EQ(checkFileKind("scad", s.bytes), KindCheck::kNotChecked);
        // A file of no stated kind passes when it is a file of some kind, and an error page never.
        if (s.read) EXPECT_EQ(checkFileKind("", s.bytes), KindCheck::kMatches);
        if (s.kind == "page") EXPECT_EQ(checkFileKind("", s.bytes), KindCheck::kDoesNotMatch);
        // A binary STL or a document cut short is refused by its reader and by the check.
        const bool framed = s.kind == "kvq" || (s.kind == "stl" && s.bytes.compare(0, 5, "solid") != 0);
        if (s.read && framed) {
            const std::string half = s.bytes.substr(0, s.bytes.size() / 2);
            EXPECT_FALSE(s.kind == "kvq" ? kvqReads(half) : stlReads(half));
            EXPECT_EQ(checkFileKind(s.kind, half), KindCheck::kDoesNotMatch) << "cut short";
        }
    }
    // The corpora were there: each kind had files its reader read.
    for (size_t k = 0; k < kinds.size(); ++k) EXPECT_GT(readCount[k], 0) << kinds[k];
}
