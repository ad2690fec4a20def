/*
 * Builds a tree of boxes over a list of blobs, once, from the constructor. constructTree halves
 * ranges of light items (split point and blob number) with quickSelect and unites the boxes on the
 * way back up. The blobs stay put until the tree stands, since items refer to them by number, and
 * are then stored in leaf order. Searches prune by boxes alone.
 */
#include "booleans/engine/aabvh.h"

#include <algorithm>

#include "app/core/random.h"
#include "booleans/engine/error_log.h"

AABVH::AABVH(const std::vector<AABVHBlob>& input) : blobs(input), order(input.size()) { build(); }

// order takes its size from blobs, as input is already moved from; this relies on blobs being
// declared before order.
AABVH::AABVH(std::vector<AABVHBlob>&& input) : blobs(std::move(input)), order(blobs.size()) { build(); }

void AABVH::build() {
    ENSURE(blobs.size() > 0);
    std::vector<Item> items(blobs.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        std::copy(blobs[i].point, blobs[i].point + 3, items[i].point);
        items[i].index = i;
    }
    // A last axis of 2 makes the root split along x: (2 + 1) % 3 = 0.
    root = constructTree(items, 0, static_cast<uint32_t>(items.size()), 2);
    // Blobs are stored in tree order, so a leaf's blobs lie side by side; leaves list
    // positions, and order maps each position to itself.
    std::vector<AABVHBlob> sorted(blobs.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        sorted[i] = blobs[items[i].index];
        order[i] = i;
    }
    blobs.swap(sorted);
}

AABVHNode* AABVH::constructTree(std::vector<Item>& items, uint32_t begin, uint32_t end, int lastDim) {
    ENSURE(end - begin > 0);
    if (end - begin <= 8) {
        AABVHNode* node = nodes.allocate();
        node->first = begin;
        node->count = end - begin;
        for (uint32_t i = begin; i < end; ++i) {
            node->ids.push_back(i);
            node->box.unite(blobs[items[i].index].box);
        }
        return node;
    }
    const int dim = (lastDim + 1) % 3;
    // Nine items from 0 give mid = 4 and leaves of 4 and 5: no half is ever empty.
    const uint32_t mid = (begin + end) / 2;
    quickSelect(items, mid, begin, end, dim);
    AABVHNode* node = nodes.allocate();
    node->left = constructTree(items, begin, mid, dim);
    node->right = constructTree(items, mid, end, dim);
    node->box = node->left->box;
    node->box.unite(node->right->box);
    return node;
}

void AABVH::quickSelect(std::vector<Item>& items, uint32_t select, uint32_t begin, uint32_t end, int dim) {
    auto coord = [&](uint32_t pos) { return items[pos].point[dim]; };
    while (end - 1 != select) {
        const uint32_t pivot = begin + static_cast<uint32_t>(programRand()) % (end - begin);
        const double pv = coord(pivot);
        uint32_t front = begin, back = end - 1;
        while (front < back) {
            if (coord(front) < pv) {
                ++front;
            } else if (coord(back) > pv) {
                --back;
            } else {
                std::swap(items[front], items[back]);
                ++front;
                --back;
            }
        }
        // An item on which both scans meet joins the front part unless it is greater than pv, so
        // nothing before front is greater than pv and nothing from front on is smaller.
        if (front == back && !(coord(front) > pv)) ++front;
        if (select < front) end = front;
        else begin = front;
    }
}
