// Stacking a group's overlapping children, against the loop over every pair in order.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/scene_model.h"

namespace {

// The stacking rule over every pair (i, k), i < k, in order: the reference.
void stackEveryPair(SceneModel& group) {
    const float bottom = group.worldBox.min.y;
    for (size_t i = 0; i + 1 < group.children.size(); ++i)
        for (size_t k = i + 1; k < group.children.size(); ++k) {
            SceneModel& a = group.children[i];
            SceneModel& b = group.children[k];
            if (group.childFootprintsOverlap(i, k) && a.worldBox.max.y > b.worldBox.min.y) {
                b.localTransform.m[10] = a.worldBox.max.y - bottom;
                b.update(nullptr, Matrix34Identity);
            }
        }
}

}  // namespace

// Random groups: clusters of small children, a few wide ones, flat boxes, children without a
// footprint and masks with holes. Every child ends at the height the pairwise loop gives it.
TEST(FootprintStack, LiftsAsTheLoopOverEveryPair) {
    std::mt19937 rng(31);
    const auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        SceneModel group;
        group.modelType = kGroupModel;
        const int count = pick(2, 300);
        const float spread = real(5, 200);
        for (int c = 0; c < count; ++c) {
            SceneModel child;
            child.modelType = kMeshModel;
            child.meshIndex = 0;
            const bool wide = pick(0, 30) == 0;
            const float x = real(0, spread), z = real(0, spread);
            const float w = wide ? real(spread * 0.5f, spread) : real(0, 12), d = wide ? real(spread * 0.5f, spread) : real(0, 12);
            const float y = real(0, 3), h = pick(0, 9) == 0 ? 0.0f : real(0.5f, 6);
            child.modelBox.addPoint({x, y, z});
            child.modelBox.addPoint({x + (pick(0, 9) == 0 ? 0.0f : w), y + h, z + d});
            if (pick(0, 7) != 0) {
                child.footprintWidth = static_cast<uint32_t>(pick(1, 12));
                child.footprintHeight = static_cast<uint32_t>(pick(1, 12));
                child.footprint.resize(size_t(child.footprintWidth) * child.footprintHeight);
                for (uint8_t& v : child.footprint) v = pick(0, 3) ? 255 : 0;
            }
            group.children.push_back(std::move(child));
        }
        group.update(nullptr, Matrix34Identity);
        SceneModel reference = group;
        stackEveryPair(reference);
        group.stackOverlappingChildren();
        for (int c = 0; c < count; ++c) {
            EXPECT_EQ(group.children[size_t(c)].worldBox.min.y, reference.children[size_t(c)].worldBox.min.y)
                << "round " << round << " child " << c;
            EXPECT_TRUE(group.children[size_t(c)].localTransform == reference.children[size_t(c)].localTransform)
                << "round " << round << " child " << c;
        }
    }
}
