/*
 * Runs the built kvqtool as a separate process on documents saved to a temporary folder and checks
 * its exit status and printed text. One good document serves the dump, lines and texture commands
 * in turn, then a copy with a changed index and a file that is no document show how errors are
 * reported.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include "kvq_test_util.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "run_process.h"
#include "temp_xdg.h"

using namespace kvqtest;

namespace {
const std::string kTool = std::string(KVQ_BINARY_DIR) + "/tools/kvqtool";
}

TEST(KvqTool, DumpLinesAndTexture) {
    LogCapture log;
    TempDir dir;
    MeshPool pool;
    auto t = std::make_shared<CIwTexture>();
    // 8 by 4 pixels of four bytes each, 128 bytes in all.
    std::vector<uint8_t> px(8 * 4 * 4, 0x7f);
    t->copyPixels(8, 4, 0, 4, px.data());
    pool.textures.push_back(t);
    pool.materials.push_back(nullptr);
    pool.textureFolders.push_back("f");
    pool.textureFiles.push_back("t.png");
    pool.addMesh(soup(1, "tri"));
    Scene scene;
    scene.models.push_back(meshModel(pool, 0));
    scene.models[0].material.textureIndex = 0;
    const std::string doc = dir.file("doc.kvq");
    kvq::KvqDocumentContext ctx;
    ASSERT_TRUE(kvq::saveKvqDocumentToFile(ctx, doc, pool, scene, "", false, ""));

    const ProcessResult d = runProcess({kTool, "dump", doc});
    EXPECT_EQ(d.exitStatus, 0);
    EXPECT_NE(d.out.find("MEHD @"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("name='tri'"), std::string::npos);
    EXPECT_NE(d.out.find("TXTR @"), std::string::npos);

    const ProcessResult l = runProcess({kTool, "lines", doc});
    EXPECT_EQ(l.exitStatus, 0);
    // rfind with position 0 matches at the start alone, so this tests a prefix.
    EXPECT_EQ(l.out.rfind("File: '' (Version )\nTAG: KVQ1,", 0), 0u) << l.out;
    EXPECT_NE(l.out.find("    Mesh name: tri\n"), std::string::npos);

    const std::string png = dir.file("t.png");
    ASSERT_EQ(runProcess({kTool, "texture", doc, "0", png}).exitStatus, 0);
    // An outside program judges the image, so pngcheck has to be installed.
    const ProcessResult check = runProcess({"pngcheck", png});
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    // The document holds one texture, so index 1 is out of range and must fail.
    EXPECT_NE(runProcess({kTool, "texture", doc, "1", png}).exitStatus, 0);

    writeFileOrDie(dir.file("bad.kvq"), "not a document");
    const ProcessResult bad = runProcess({kTool, "lines", dir.file("bad.kvq")});
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.out.find("CRITICAL: kvq_not_recognised"), std::string::npos);

    // Each error line is printed once, where the read met it: of a document that is none, and of
    // one whose mesh refers past its vertices.
    std::string damaged = readFileOrEmpty(doc);
    // Past the tag, size and count, 12 bytes in all, lie the 16-bit indices. The word's bytes are
    // 00 00 ff 00, which makes the first two 0 and 255, and the mesh has 3 vertices.
    putU32(damaged, damaged.find("INDX") + 12, 0x00ff0000u);
    writeFileOrDie(dir.file("damaged.kvq"), damaged);
    const ProcessResult hurt = runProcess({kTool, "lines", dir.file("damaged.kvq")});
    // Unlike the file that is no document, a damaged mesh is reported without failing the run.
    EXPECT_EQ(hurt.exitStatus, 0);
    for (const ProcessResult* r : {&bad, &hurt}) {
        std::istringstream lines(r->out);
        size_t errors = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("ERROR: ", 0) == 0 || line.rfind("CRITICAL: ", 0) == 0) {
                ++errors;
                EXPECT_EQ(countOf(r->out, line + "\n"), 1u) << line << " in\n" << r->out;
            }
        // Without this, output with no error lines would pass the loop unchecked.
        EXPECT_GE(errors, 1u) << r->out;
    }
}
