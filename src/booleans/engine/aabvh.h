#pragma once
// Axis-aligned bounding-volume hierarchy over blobs (box, split point, caller handle).
// Leaves hold up to 8 blobs; inner nodes split at the median along x, y, z in turn.
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "booleans/engine/pools.h"

struct Box3d {
    double minX = std::numeric_limits<double>::max(), minY = std::numeric_limits<double>::max(),
           minZ = std::numeric_limits<double>::max();
    double maxX = -std::numeric_limits<double>::max(), maxY = -std::numeric_limits<double>::max(),
           maxZ = -std::numeric_limits<double>::max();

    void unite(const Box3d& o) {
        minX = o.minX < minX ? o.minX : minX;
        minY = o.minY < minY ? o.minY : minY;
        minZ = o.minZ < minZ ? o.minZ : minZ;
        maxX = o.maxX > maxX ? o.maxX : maxX;
        maxY = o.maxY > maxY ? o.maxY : maxY;
        maxZ = o.maxZ > maxZ ? o.maxZ : maxZ;
    }
    // Boxes that only touch overlap.
    bool overlaps(const Box3d& o) const {
        return maxX >= o.minX && o.maxX >= minX && maxY >= o.minY && o.maxY >= minY && maxZ >= o.minZ &&
               o.maxZ >= minZ;
    }
};

struct AABVHBlob {
    Box3d box;
    double point[3] = {0, 0, 0};
    uintptr_t id = 0;
};

struct AABVHNode {
    Box3d box;
    AABVHNode* left = nullptr;
    AABVHNode* right = nullptr;
    ShortVec<uint32_t, 8> ids;
    // The leaf's blobs are the positions first .. first + count - 1 (ids lists the same).
    uint32_t first = 0;
    uint32_t count = 0;
};

class AABVH {
public:
    explicit AABVH(const std::vector<AABVHBlob>& input);
    // Takes the list over instead of copying it.
    explicit AABVH(std::vector<AABVHBlob>&& input);
    AABVH(const AABVH&) = delete;
    AABVH& operator=(const AABVH&) = delete;

    // Calls action(id) for every blob whose box overlaps the query box.
    template <class F>
    void forEachInBox(const Box3d& query, F action) const {
        AABVHNode* stack[128];
        int top = 0;
        stack[top++] = root;
        while (top > 0) {
            const AABVHNode* node = stack[--top];
            if (!node->box.overlaps(query)) continue;
            if (node->left) {
                stack[top++] = node->left;
                stack[top++] = node->right;
            } else {
                for (uint32_t i = node->first; i < node->first + node->count; ++i)
                    if (blobs[i].box.overlaps(query)) action(blobs[i].id);
            }
        }
    }

    AABVHNode* root = nullptr;
    CorkRecordPool<AABVHNode> nodes{10};
    std::vector<AABVHBlob> blobs;  // in tree order after the build
    std::vector<uint32_t> order;

private:
    // The build works on the points beside the indices, so partitions read memory in order.
    struct Item {
        double point[3];
        uint32_t index;
    };
    void build();
    AABVHNode* constructTree(std::vector<Item>& items, uint32_t begin, uint32_t end, int lastDim);
    void quickSelect(std::vector<Item>& items, uint32_t select, uint32_t begin, uint32_t end, int dim);
};
