#pragma once
#include <CGAL/Bbox_3.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/morton.h"

// Boxes in a tree of nested boxes, asked whether any meets a given box, or which do. Where many
// boxes share a point (a cone's fan round its tip), CGAL's search of every meeting pair goes
// through far more pairs than it reports; this one can stop at the first box met, and costs by
// the boxes asked about rather than by all boxes when few are.
class BoxTree {
public:
    explicit BoxTree(const std::vector<CGAL::Bbox_3>& boxes) {
        if (boxes.empty()) return;
        // The boxes in the order of their centres along a Morton curve, each node a block of it:
        // one sort of integer keys instead of a partition of every node's boxes, and each node's
        // box the union of its halves'.
        CGAL::Bbox_3 all;
        for (const CGAL::Bbox_3& b : boxes) all += b;
        std::vector<std::pair<uint64_t, uint32_t>> keys(boxes.size());
        for (uint32_t i = 0; i < keys.size(); ++i) {
            uint64_t code = 0;
            for (int d = 0; d < 3; ++d)
                code |= morton::spread(morton::cell((boxes[i].min(d) + boxes[i].max(d)) / 2, all.min(d), all.max(d))) << d;
            keys[i] = {code, i};
        }
        std::sort(keys.begin(), keys.end());
        order_.resize(keys.size());
        boxes_.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            order_[i] = keys[i].second;
            boxes_[i] = boxes[keys[i].second];
        }
        nodes_.reserve(2 * keys.size() / kLeaf + 1);
        nodes_.resize(1);
        build(keys, 0, 0, uint32_t(keys.size()));
    }

    bool meets(const CGAL::Bbox_3& q) const {
        return meets(q, [](uint32_t) { return true; });
    }

    // Each box i that q meets, to visit(i).
    template <class Visit>
    void each(const CGAL::Bbox_3& q, Visit visit) const {
        meets(q, [&](uint32_t i) {
            visit(i);
            return false;
        });
    }

    // Each box i that q meets and that near(box) calls near, to visit(i); a node whose box near
    // refuses is not entered (near: a test any box holding a near one passes too, such as whether a
    // thin triangle across q passes through the box).
    template <class Near, class Visit>
    void eachNear(const CGAL::Bbox_3& q, Near near, Visit visit) const {
        if (nodes_.empty()) return;
        uint32_t stack[128];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (!CGAL::do_overlap(node.box, q) || !near(node.box)) continue;
            if (node.count <= kLeaf) {
                for (uint32_t i = node.first; i < node.first + node.count; ++i)
                    if (CGAL::do_overlap(boxes_[i], q) && near(boxes_[i])) visit(order_[i]);
                continue;
            }
            stack[top++] = node.first;
            stack[top++] = node.first + 1;
        }
    }

    // Whether q meets a box i for which accept(i) holds, trying them until one does.
    template <class Accept>
    bool meets(const CGAL::Bbox_3& q, Accept accept) const {
        if (nodes_.empty()) return false;
        uint32_t stack[128];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (!CGAL::do_overlap(node.box, q)) continue;
            if (node.count <= kLeaf) {
                for (uint32_t i = node.first; i < node.first + node.count; ++i)
                    if (CGAL::do_overlap(boxes_[i], q) && accept(order_[i])) return true;
                continue;
            }
            stack[top++] = node.first;  // the two halves' nodes
            stack[top++] = node.first + 1;
        }
        return false;
    }

private:
    static constexpr uint32_t kLeaf = 4;
    // A node holds boxes_[first, first + count) when a leaf; else its halves are nodes first and
    // first + 1.
    struct Node {
        CGAL::Bbox_3 box;
        uint32_t first, count;
    };

    // Split where the keys' highest differing bit changes, so that each half is one block of
    // the curve (halved by count where all keys are alike): at most 63 + 32 levels, within the
    // nodes a search holds at once.
    void build(const std::vector<std::pair<uint64_t, uint32_t>>& keys, uint32_t at, uint32_t first, uint32_t count) {
        if (count <= kLeaf) {
            CGAL::Bbox_3 box;
            for (uint32_t i = first; i < first + count; ++i) box += boxes_[i];
            nodes_[at] = {box, first, count};
            return;
        }
        uint32_t half = count / 2;
        const uint64_t low = keys[first].first, high = keys[first + count - 1].first;
        if (low != high) {
            // The first key with the highest differing bit set.
            const uint64_t bit = uint64_t(1) << (63 - __builtin_clzll(low ^ high));
            const auto split = std::partition_point(keys.begin() + first, keys.begin() + first + count,
                                                    [&](const auto& key) { return !(key.first & bit); });
            half = uint32_t(split - (keys.begin() + first));
        }
        const uint32_t halves = uint32_t(nodes_.size());
        nodes_.resize(nodes_.size() + 2);
        build(keys, halves, first, half);
        build(keys, halves + 1, first + half, count - half);
        nodes_[at] = {nodes_[halves].box + nodes_[halves + 1].box, halves, count};
    }

    std::vector<CGAL::Bbox_3> boxes_;  // in the leaves' order
    std::vector<uint32_t> order_;      // the number each of boxes_ was given by
    std::vector<Node> nodes_;
};
