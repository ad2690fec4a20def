/*
 * Runs isSolid() on five meshes made from boxes and checks its return value together with the text
 * it prints. Each case names the expected answer, whether stdout carries the degeneracy line, and
 * which of two reports appears on stderr. Both streams are captured around each call, and the
 * random generator is reseeded so that no case depends on the draws of the one before.
 */
#include <gtest/gtest.h>

#include "app/core/random.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "cork_fixtures.h"
#include "temp_xdg.h"

namespace {

TEST(Solidity, Cases) {
    TempDir dir;
    corkErrorLogResetForTest();
    setCorkErrorLogFolder(dir.path());
    const char* kSpurious = "This self-intersection might be spurious. Degeneracies were detected.\n";
    const char* kSelf = "isSolid() was given a self-intersecting mesh";
    const char* kOpen = "isSolid() was given a non-closed mesh";

    FlatMesh box = boxMesh(0, 0, 0, 1, 1, 1);
    FlatMesh holed = box;
    // Three indices are one triangle, so its three sides are left with a single triangle each.
    holed.tris.resize(holed.tris.size() - 3);
    FlatMesh reversed = box;
    // Swapping two corners turns one triangle over without removing it; the table expects the
    // non-closed report for this too.
    std::swap(reversed.tris[0], reversed.tris[1]);
    FlatMesh pair = box;
    FlatMesh other = boxMesh(0.5f, 0.5f, 0.5f, 2, 2, 2);
    for (float v : other.verts) pair.verts.push_back(v);
    // The first box owns vertices 0 to 7, so the second's index 0 becomes 8.
    for (uint32_t i : other.tris) pair.tris.push_back(i + 8);
    // A second box whose corner lies exactly on a face of the first.
    FlatMesh touching = box;
    // Its x = 1 side lies in the plane of the box's face and overlaps it for y and z from 0.5 to
    // 1.
    FlatMesh corner = boxMesh(1, 0.5f, 0.5f, 2, 1.5f, 1.5f);
    for (float v : corner.verts) touching.verts.push_back(v);
    for (uint32_t i : corner.tris) touching.tris.push_back(i + 8);

    struct Case {
        const char* name;
        FlatMesh* mesh;
        bool solid;
        bool spuriousLine;
        bool selfReport;
        bool openReport;
    };
    const Case cases[] = {
        {"closed box", &box, true, false, false, false},
        {"box with a hole", &holed, false, false, false, true},
        {"reversed triangle", &reversed, false, false, false, true},
        {"two overlapping boxes", &pair, false, true, true, false},
        {"degenerate touching", &touching, false, true, true, false},
    };
    for (const Case& c : cases) {
        programRandReseed(1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool solid = isSolid(c.mesh->view());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(solid, c.solid) << c.name;
        EXPECT_EQ(out == kSpurious, c.spuriousLine) << c.name << ": " << out;
        // Without this, any other unexpected text on stdout would pass as "not the spurious line".
        if (!c.spuriousLine) {
            EXPECT_EQ(out, "") << c.name;
        }
        EXPECT_EQ(err.find(kSelf) != std::string::npos, c.selfReport) << c.name;
        EXPECT_EQ(err.find(kOpen) != std::string::npos, c.openReport) << c.name;
    }
    corkErrorLogResetForTest();
}

}  // namespace
