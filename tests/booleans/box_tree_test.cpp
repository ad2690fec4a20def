// The box tree against every box looked at one by one: on seeded random boxes (flush, flat, many
// on one centre, sizes far apart, distances halving), each query finds exactly the boxes it meets, and a search for
// an accepted box finds one exactly when one is met.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "booleans/box_tree.h"

namespace {

std::vector<CGAL::Bbox_3> randomBoxes(std::mt19937& rng, int kind, uint32_t count) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<CGAL::Bbox_3> boxes;
    for (uint32_t i = 0; i < count; ++i) {
        double lo[3], size[3];
        for (int d = 0; d < 3; ++d) {
            lo[d] = 100 * unit(rng);
            size[d] = 12 * unit(rng);
        }
        if (kind == 1) size[i % 3] = 0;  // flat: a face of a flat region
        if (kind == 2) lo[0] = lo[1] = lo[2] = 50 - size[0] / 2, size[1] = size[2] = size[0];  // a fan round one point
        if (kind == 3)
            for (int d = 0; d < 3; ++d) lo[d] = std::ldexp(lo[d], -int(i % 60)), size[d] = std::ldexp(size[d], -int(i % 60));
        if (kind == 4)
            for (int d = 0; d < 3; ++d) lo[d] = std::floor(lo[d] / 10) * 10, size[d] = 10;  // a grid: boxes flush
        if (kind == 5)  // halving distances: a level of the tree for each
            for (int d = 0; d < 3; ++d) lo[d] = std::ldexp(100, -int(i % 64) * (d + 1) / 3), size[d] = 1e-9;
        boxes.emplace_back(lo[0], lo[1], lo[2], lo[0] + size[0], lo[1] + size[1], lo[2] + size[2]);
    }
    return boxes;
}

TEST(BoxTree, FindsExactlyTheBoxesAQueryMeets) {
    std::mt19937 rng(20261216);
    long met = 0;
    for (int round = 0; round < 100; ++round) {
        const int kind = round % 6;
        const uint32_t count = round < 5 ? uint32_t(round) : 20 + uint32_t(rng() % 3000);
        const std::vector<CGAL::Bbox_3> boxes = randomBoxes(rng, kind, count);
        const BoxTree tree(boxes);
        const std::vector<CGAL::Bbox_3> queries = randomBoxes(rng, (kind + 1) % 6, 60);
        for (const CGAL::Bbox_3& q : queries) {
            std::vector<uint32_t> expected, found;
            for (uint32_t i = 0; i < boxes.size(); ++i)
                if (CGAL::do_overlap(boxes[i], q)) expected.push_back(i);
            tree.each(q, [&](uint32_t i) { found.push_back(i); });
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << "round " << round;
            met += long(expected.size());
            EXPECT_EQ(tree.meets(q), !expected.empty());
            // Accepted: odd numbers only; the search stops at the first.
            const bool odd = std::any_of(expected.begin(), expected.end(), [](uint32_t i) { return i % 2 == 1; });
            long asked = 0;
            EXPECT_EQ(tree.meets(q, [&](uint32_t i) { return ++asked, i % 2 == 1; }), odd) << "round " << round;
            if (!odd) EXPECT_EQ(asked, long(expected.size()));
        }
    }
    EXPECT_GT(met, 3000);  // the queries met boxes: the comparison was not of empty lists
}

}  // namespace
