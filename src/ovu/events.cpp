/*
 * Keeps handlers in one vector and runs those whose code matches an event. Removal only nulls a
 * node's callback; compact erases such nodes, at once when nothing runs, otherwise when the
 * outermost dispatch ends.
 */
#include "ovu/events.h"

#include <algorithm>

namespace ovu {

// Adding an identical handler again moves it to the end: A, B, then A gives B, A and returns 2.
int HandlerList::add(int32_t c, HandlerFn fn, void* data) {
    for (auto& n : nodes_)
        if (n.fn && n.code == c && n.fn == fn && n.data == data) n.fn = nullptr;
    nodes_.push_back({c, fn, data});
    if (!running_) compact();
    return count();
}

void HandlerList::remove(int32_t c, HandlerFn fn) {
    for (auto& n : nodes_)
        if (n.code == c && n.fn == fn) n.fn = nullptr;
    if (!running_) compact();
}

void HandlerList::remove(int32_t c, HandlerFn fn, void* data) {
    for (auto& n : nodes_)
        if (n.code == c && n.fn == fn && n.data == data) n.fn = nullptr;
    if (!running_) compact();
}

void HandlerList::removeAll(HandlerFn fn) {
    for (auto& n : nodes_)
        if (n.fn == fn) n.fn = nullptr;
    if (!running_) compact();
}

// Nodes removed while the list runs are only marked, so indices stay valid; a node added
// during the run is appended and runs in the same pass when its code matches.
void HandlerList::dispatch(Event* e) {
    ++running_;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        // A copy, because a handler that adds another may reallocate the vector and leave a
        // reference dangling.
        Node n = nodes_[i];
        if (!n.fn || n.code != e->code) continue;
        e->userData = n.data;
        n.fn(e);
        if (e->status > kHandled) break;
    }
    // A handler may dispatch on this list again: the inner pass then takes running_ from 2 to 1
    // and must not shift the outer pass's indices.
    if (--running_ == 0) compact();
}

int HandlerList::count() const {
    return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.fn != nullptr; }));
}

std::vector<HandlerList::Node> HandlerList::nodes() const {
    std::vector<Node> out;
    for (const auto& n : nodes_)
        if (n.fn) out.push_back(n);
    return out;
}

void HandlerList::setNodes(std::vector<Node> n) {
    nodes_ = std::move(n);
}

void HandlerList::compact() {
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.fn == nullptr; }), nodes_.end());
}

}  // namespace ovu
