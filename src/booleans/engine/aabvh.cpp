#include "booleans/engine/aabvh.h"

#include "app/core/random.h"
#include "booleans/engine/error_log.h"

AABVH::AABVH(const std::vector<AABVHBlob>& input) : blobs(input), order(input.size()) {
    ENSURE(blobs.size() > 0);
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    root = constructTree(0, static_cast<uint32_t>(order.size()), 2);
}

AABVHNode* AABVH::constructTree(uint32_t begin, uint32_t end, int lastDim) {
    ENSURE(end - begin > 0);
    if (end - begin <= 8) {
        AABVHNode* node = nodes.allocate();
        for (uint32_t i = begin; i < end; ++i) {
            node->ids.push_back(order[i]);
            node->box.unite(blobs[order[i]].box);
        }
        return node;
    }
    const int dim = (lastDim + 1) % 3;
    const uint32_t mid = (begin + end) / 2;
    quickSelect(mid, begin, end, dim);
    AABVHNode* node = nodes.allocate();
    node->left = constructTree(begin, mid, dim);
    node->right = constructTree(mid, end, dim);
    node->box = node->left->box;
    node->box.unite(node->right->box);
    return node;
}

void AABVH::quickSelect(uint32_t select, uint32_t begin, uint32_t end, int dim) {
    auto coord = [&](uint32_t pos) { return blobs[order[pos]].point[dim]; };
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
                std::swap(order[front], order[back]);
                ++front;
                --back;
            }
        }
        if (front == back && !(coord(front) > pv)) ++front;
        if (select < front) end = front;
        else begin = front;
    }
}
