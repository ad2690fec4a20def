// The kind check a downloaded design passes before it is kept, against the readers themselves:
// every file a reader reads is of its kind, a binary STL or document cut short is not, and no file
// of one kind passes as another (an error page passes as none).
#include "formats/common/file_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/document/kvq_document.h"
#include "formats/obj/obj_reader.h"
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

    const std::vector<std::string> kinds = {"stl", "obj", "kvq", "png", "jpg", "svg", "kvz"};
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
        EXPECT_EQ(checkFileKind("scad", s.bytes), KindCheck::kNotChecked);
        EXPECT_EQ(checkFileKind("", s.bytes), KindCheck::kNotChecked);
        // A binary STL or a document cut short is refused by its reader and by the check.
        const bool framed = s.kind == "kvq" || (s.kind == "stl" && s.bytes.compare(0, 5, "solid") != 0);
        if (s.read && framed) {
            const std::string half = s.bytes.substr(0, s.bytes.size() / 2);
            EXPECT_FALSE(s.kind == "kvq" ? kvqReads(half) : stlReads(half));
            EXPECT_EQ(checkFileKind(s.kind, half), KindCheck::kDoesNotMatch) << "cut short";
        }
    }
    // The corpora were there: each kind but the kits had files its reader read.
    for (size_t k = 0; k + 1 < kinds.size(); ++k) EXPECT_GT(readCount[k], 0) << kinds[k];
}
