/*
 * Builds bounding-box trees over small lists of boxes and compares what they find with a plain
 * scan or with values worked out by hand. The helpers make boxes, wrap them as blobs with a centre
 * point and an id, and collect the ids a query visits. Some tests look only at query results;
 * others read the root, the order array and the node pool, and so depend on the leaf size and the
 * split rule. The random inputs come from fixed seeds, so a failure names a round and query that
 * can be run again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "app/core/random.h"
#include "booleans/engine/aabvh.h"
#include "booleans/engine/error_log.h"
#include "temp_xdg.h"

namespace {

Box3d box(double x0, double y0, double z0, double x1, double y1, double z1) {
    Box3d b;
    b.minX = x0, b.minY = y0, b.minZ = z0, b.maxX = x1, b.maxY = y1, b.maxZ = z1;
    return b;
}

// The point is the centre of the box. NineBlobsSplitAtTheMedian compares these points across the
// split, so they must agree with the box.
AABVHBlob blob(const Box3d& b, uintptr_t id) {
    AABVHBlob out;
    out.box = b;
    out.point[0] = (b.minX + b.maxX) * 0.5;
    out.point[1] = (b.minY + b.maxY) * 0.5;
    out.point[2] = (b.minZ + b.maxZ) * 0.5;
    out.id = id;
    return out;
}

// Boxes on a coarse integer lattice, so touching at faces, edges and corners is common.
std::vector<AABVHBlob> latticeBlobs(std::mt19937& rng, int n) {
    std::vector<AABVHBlob> blobs;
    for (int i = 0; i < n; ++i) {
        double lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // Low corners fall on 0 to 11 and sizes on 0 to 2, so flat boxes and single points
            // occur too, and no box reaches past 13.
            lo[a] = double(rng() % 12);
            hi[a] = lo[a] + double(rng() % 3);
        }
        blobs.push_back(blob(box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]), uintptr_t(i)));
    }
    return blobs;
}

// A multiset keeps repeats, so a tree that visits one blob twice fails the comparison just as one
// that misses a blob does.
std::multiset<uintptr_t> query(const AABVH& t, const Box3d& q) {
    std::multiset<uintptr_t> got;
    t.forEachInBox(q, [&](uintptr_t id) { got.insert(id); });
    return got;
}

TEST(AABVH, QueriesMatchBruteForce) {
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        const int n = 1 + rng() % 300;
        std::vector<AABVHBlob> blobs = latticeBlobs(rng, n);
        AABVH tree(blobs);
        for (int qi = 0; qi < 60; ++qi) {
            Box3d q;
            // Every third query, 20 of the 60, is a single point.
            if (qi % 3 == 0) {
                // Zero-size query at a point inside (or on) a blob.
                const Box3d& b = blobs[rng() % n].box;
                // The point takes the lowest y and the highest z of its blob, so it lies on the
                // boundary and is found only if touching counts as overlap.
                const double x = b.minX + (b.maxX - b.minX) * 0.5, y = b.minY, z = b.maxZ;
                q = box(x, y, z, x, y, z);
            } else {
                double lo[3], hi[3];
                for (int a = 0; a < 3; ++a) {
                    // Query corners start between -1 and 12 and reach up to 15, so some boxes
                    // stick out of the lattice or miss it altogether.
                    lo[a] = double(rng() % 14) - 1;
                    hi[a] = lo[a] + double(rng() % 4);
                }
                q = box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
            }
            // The scan uses the same overlaps() for its answer, so this test checks the walk
            // through the tree, not the meaning of overlap; TouchingBoxesOverlap fixes that.
            std::multiset<uintptr_t> expect;
            for (const AABVHBlob& b : blobs)
                if (b.box.overlaps(q)) expect.insert(b.id);
            ASSERT_EQ(query(tree, q), expect) << "round " << round << " query " << qi;
        }
    }
}

TEST(AABVH, TouchingBoxesOverlap) {
    const Box3d unit = box(0, 0, 0, 1, 1, 1);
    // In turn they share a face, an edge and a corner with the unit box; the last is a point
    // inside it.
    const Box3d touching[] = {box(1, 0, 0, 2, 1, 1), box(1, 1, 0, 2, 2, 1), box(1, 1, 1, 2, 2, 2),
                              box(0.5, 0.5, 0.5, 0.5, 0.5, 0.5)};
    AABVH tree(std::vector<AABVHBlob>{blob(unit, 5)});
    for (const Box3d& q : touching) EXPECT_EQ(query(tree, q), (std::multiset<uintptr_t>{5}));
    EXPECT_TRUE(query(tree, box(1.0000001, 0, 0, 2, 1, 1)).empty());
}

TEST(AABVH, SmallListsMakeOneLeafInInputOrder) {
    for (int n = 1; n <= 8; ++n) {
        std::vector<AABVHBlob> blobs;
        // Later blobs lie at lower x, so a build that sorted even a small list would reverse the
        // ids and fail below. With n = 3 the boxes start at x 8, 7 and 6, and the root spans 9 - 3
        // = 6 to 9.
        for (int i = 0; i < n; ++i) blobs.push_back(blob(box(8 - i, 0, 0, 9 - i, 1, 1), uintptr_t(i)));
        AABVH tree(blobs);
        ASSERT_EQ(tree.root->left, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(tree.root->ids.begin(), tree.root->ids.end()).size(), size_t(n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(tree.root->ids[i], uint32_t(i));
        EXPECT_EQ(tree.root->box.minX, 9 - n);
        EXPECT_EQ(tree.root->box.maxX, 9);
        EXPECT_EQ(tree.nodes.liveCount(), 1);
    }
}

TEST(AABVH, NineBlobsSplitAtTheMedian) {
    std::mt19937 rng(5);
    // Nine is the first count that no longer fits one leaf. The blobs differ in x alone, so x is
    // the axis that can tell them apart.
    for (int round = 0; round < 50; ++round) {
        std::vector<AABVHBlob> blobs;
        for (int i = 0; i < 9; ++i) {
            const double x = double(rng() % 5);  // repeated coordinates too
            blobs.push_back(blob(box(x, 0, 0, x, 1, 1), uintptr_t(i)));
        }
        AABVH tree(blobs);
        ASSERT_NE(tree.root->left, nullptr);
        EXPECT_EQ(tree.root->left->ids.size(), 4u);
        EXPECT_EQ(tree.root->right->ids.size(), 5u);
        double maxLow = -1e9, minHigh = 1e9;
        // Place 4 counts to the low side here although the left child holds just four blobs: it is
        // the median, and nothing before it may be greater nor anything after it smaller. Nine
        // blobs on five possible x values must repeat some, so equal values on both sides are
        // allowed.
        for (int p = 0; p <= 4; ++p) maxLow = std::max(maxLow, tree.blobs[tree.order[p]].point[0]);
        for (int p = 5; p < 9; ++p) minHigh = std::min(minHigh, tree.blobs[tree.order[p]].point[0]);
        EXPECT_LE(maxLow, minHigh);
        // Sorting a copy shows that the split only rearranged the blobs: each index from 0 to 8 is
        // still there once.
        std::vector<uint32_t> perm(tree.order);
        std::sort(perm.begin(), perm.end());
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(perm[i], i);
    }
}

TEST(AABVH, GeneratorStateChangesOrderNotSets) {
    std::mt19937 rng(9);
    std::vector<AABVHBlob> blobs = latticeBlobs(rng, 200);
    programRandReseed(1);
    AABVH a(blobs);
    programRandReseed(12345);
    // The extra draws move the second generator further along, so the two trees are built from
    // clearly different states.
    for (int i = 0; i < 17; ++i) programRand();
    AABVH b(blobs);
    for (int qi = 0; qi < 50; ++qi) {
        const double x = double(rng() % 12), y = double(rng() % 12), z = double(rng() % 12);
        const Box3d q = box(x, y, z, x + 2, y + 2, z + 2);
        EXPECT_EQ(query(a, q), query(b, q));
    }
}

TEST(AABVH, EmptyListFailsEnsure) {
    TempDir dir;
    corkErrorLogResetForTest();
    setCorkErrorLogFolder(dir.path());
    testing::internal::CaptureStderr();
    EXPECT_THROW(AABVH(std::vector<AABVHBlob>{}), std::runtime_error);
    // The report must hold the failed condition as a line of its own, indented by four spaces.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\n    blobs.size() > 0\n"), std::string::npos);
    corkErrorLogResetForTest();
}

}  // namespace
