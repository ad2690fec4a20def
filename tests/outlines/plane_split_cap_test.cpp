// The mesh plane split capping its cuts through this library's tessellator (installed behind the
// model's seam): both halves keep the whole volume.
#include <gtest/gtest.h>

#include "model/contour_tessellator.h"
#include "model/plane_split.h"
#include "model/primitives.h"
#include "model/scene_model.h"
#include "outlines/tessellation.h"
#include "outlines/text/text_letters.h"
#include "split_checks.h"
#include "text_fonts.h"

namespace {

double volumeOf(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
    double s = 0;
    for (size_t i = 0; i + 2 < ix.size(); i += 3) {
        const Vec3 c = Vec3::cross(v[ix[i + 1]], v[ix[i + 2]]);
        s += (double(v[ix[i]].x) * c.x + double(v[ix[i]].y) * c.y + double(v[ix[i]].z) * c.z) / 6.0;
    }
    return s;
}

struct Installed {
    Installed() { installOutlineTessellator(); }
    ~Installed() { contourTessellator() = tessellateContoursWithGlu; }
};

}  // namespace

TEST(PlaneSplitCaps, HalvesKeepTheVolume) {
    Installed installed;
    struct Case {
        const char* name;
        PLXRmesh mesh;
        float cut;
        size_t loops;
    } cases[] = {{"box", createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false), 0.25f, 1},
                 {"tube", createTubeMesh({0, 0, 0}, 5, 10, 20, 0xffffffffu, 40), 7.3f, 2}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPlaneSplit s(c.mesh, Matrix34Identity, {0, 1, 0}, {0, c.cut, 0});
        ASSERT_TRUE(s.split(false));
        ASSERT_EQ(s.capLoops.size(), c.loops);
        s.buildCap();
        const double whole = volumeOf(c.mesh.vertices, c.mesh.indices);
        const double vn = volumeOf(s.negativeVertices, s.negativeIndices);
        const double vp = volumeOf(s.positiveVertices, s.positiveIndices);
        EXPECT_GT(vn, 0);
        EXPECT_GT(vp, 0);
        EXPECT_NEAR(vn + vp, whole, std::fabs(whole) * 1e-4);
    }
}

// A text model is cut letter by letter: planes through the letters' vertices, edges and whole
// facets (the underside of the T's bar) close both halves of every letter, round ones and
// accented ones made of overlapping parts among them.
TEST(PlaneSplitCaps, TextLettersCutThroughVerticesEdgesAndFacetsAreSound) {
    Installed installed;
    const std::string font = text_fonts::dejaVuSans();
    if (font.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::vector<std::string> letters = {"L", "T", "A", "V", "Z", "O", "\xC3\x85"};
    SceneText text;
    for (const std::string& l : letters) text.text += l;
    buildTextLetterMeshes(text, font, true, 0, 50.0f, 3.0f);
    ASSERT_EQ(text.letters.size(), letters.size());
    for (size_t i = 0; i < text.letters.size(); ++i) {
        const std::string name = "letter " + letters[i];
        const MeshCheck whole = checkMesh(text.letters[i]);
        ASSERT_TRUE(whole.sound()) << name << ": " << whole.summary();
        split_checks::expectSoundSplits(text.letters[i], name);
    }
}
