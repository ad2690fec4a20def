/*
 * Checks how snap points are paired and how large their markers are drawn. The first test hands
 * pairSnapPoints lists of hand-made copies and compares the two indices it returns. The second
 * checks snapMarkerSize alone, then through drawSnapPoints, which stores the size in the node's
 * own snap point and puts a copy with the reciprocal weight into the output list.
 */
#include <gtest/gtest.h>

#include "view/snap_overlay.h"

namespace {

constexpr uint32_t kRedPoint = 0xff0000ffu, kBluePoint = 0xffff0000u;

// A collected copy: owner >= 0 a resting model, <= -2 a selected one.
SnapPoint copy(int owner, int type, uint32_t colour, float x, float weight = 1.f, const char* partner = "") {
    SnapPoint p;
    p.ownerCode = owner;
    p.type = type;
    p.colour = colour;
    // The copies share y and z, so the distance between two of them is just the difference of
    // their x values.
    p.screenPosition = {x, 0, -100};
    p.weight = weight;
    p.partnerId = partner;
    return p;
}

TEST(SnapPairing, CompatiblePointsPairByWeightedDistance) {
    const struct {
        const char* what;
        std::vector<SnapPoint> copies;
        int selected;
        int first, second;
    } cases[] = {
        {"red with red", {copy(-2, 1, kRedPoint, 0), copy(1, 1, kRedPoint, 150)}, 1, 0, 1},
        {"blue never with red", {copy(-2, 1, kBluePoint, 0), copy(1, 1, kRedPoint, 10)}, 1, -1, -1},
        {"two type-2 points", {copy(-2, 2, kRedPoint, 0), copy(1, 2, kRedPoint, 10)}, 1, -1, -1},
        {"type 2 with two selected", {copy(-2, 1, kRedPoint, 0), copy(1, 2, kRedPoint, 10)}, 2, -1, -1},
        {"selected type 1 meets type 2", {copy(-2, 1, kRedPoint, 0), copy(1, 2, kRedPoint, 10)}, 1, -1, -1},
        {"type 2 meets selected type 1", {copy(1, 2, kRedPoint, 10), copy(-2, 1, kRedPoint, 0)}, 1, -1, -1},
        {"both resting", {copy(0, 1, kRedPoint, 0), copy(1, 1, kRedPoint, 10)}, 1, -1, -1},
        {"selected type 3", {copy(-2, 3, kRedPoint, 0), copy(1, 1, kRedPoint, 10)}, 1, -1, -1},
        {"partnered type 1", {copy(-2, 1, kRedPoint, 0), copy(1, 1, kRedPoint, 10, 1.f, "ab")}, 1, -1, -1},
        {"nearest wins",
         {copy(-2, 1, kRedPoint, 0), copy(1, 1, kRedPoint, 90), copy(3, 1, kRedPoint, -30, 1.f / 3)}, 1, 0, 2},
    };
    for (const auto& c : cases) {
        // The results are positions in the list, not owner codes, and -1, -1 means no pair. In
        // "nearest wins" the copy 30 away beats the earlier one 90 away, so the answer is index 2
        // although its owner is 3.
        const SnapPairing p = pairSnapPoints(c.copies, c.selected);
        EXPECT_EQ(p.first, c.first) << c.what;
        EXPECT_EQ(p.second, c.second) << c.what;
    }
    const SnapPairing far = pairSnapPoints({copy(-2, 1, kRedPoint, 0), copy(1, 1, kRedPoint, 250)}, 1);
    EXPECT_FLOAT_EQ(far.cost, 250.f);  // the renderer reports pairs below 200 x scale only
}

TEST(SnapPairing, MarkerSizeFollowsPointerDistance) {
    const struct {
        float dist, size;
    } cases[] = {{10, 3}, {25, 2}, {50, 1}, {100, 1}, {0, 3}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(snapMarkerSize(c.dist), c.size) << c.dist;

    SceneModel node;
    node.modelType = kGroupModel;
    node.snapPoints.resize(1);
    node.snapPoints[0].setPosition({0, 0, 0});
    Matrix34 view;
    view.setTranslation({0, 0, -100});
    std::vector<SnapPoint> out;
    // The point sits at the origin and the pointer 10 away, so the stored size is 3 and the
    // collected weight 1/3.
    drawSnapPoints(node, Matrix34Identity, view, true, {10, 0}, false, -3, out, nullptr, true, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(node.snapPoints[0].weight, 3.f);
    EXPECT_FLOAT_EQ(out[0].weight, 1.f / 3.f);
    EXPECT_EQ(out[0].ownerCode, -3);
    EXPECT_EQ(out[0].snapIndex, 0);
    node.snapPoints[0].weight = 2.f;  // keep weight: the stored size is used
    // Emptied so that at(0) below is the copy from the second call.
    out.clear();
    // The pointer has not moved, so a fresh size would be 3 again and give 1/3; 0.5 shows that the
    // stored 2 was used.
    drawSnapPoints(node, Matrix34Identity, view, true, {10, 0}, true, 1, out, nullptr, true, false);
    EXPECT_FLOAT_EQ(out.at(0).weight, 0.5f);
}

}  // namespace
