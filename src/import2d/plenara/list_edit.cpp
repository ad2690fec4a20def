/*
 * Edits a shape list in place and measures a single shape's frame. Grouping, ungrouping and
 * duplicating work on shapes that are selected and not deleted, and put their results at the end
 * of the list, which applyOperationToShapes visits last. Deletion takes two steps:
 * markSelectedDeleted only sets a flag, so positions in the list stay valid, and eraseDeleted
 * removes the flagged shapes later.
 */
#include "import2d/plenara/operation.h"
#include "import2d/plenara/shapes.h"

static bool isSelectedLive(const Shape& s) { return s.selected && !s.deleted; }

void ShapeList::groupSelected(ShapeOperation& op) {
    std::vector<Shape> picked, kept;
    for (Shape& s : shapes) {
        if (isSelectedLive(s)) {
            picked.push_back(std::move(s));
        } else {
            // Only the new group ends up selected; deleted shapes keep their flag as it was.
            if (!s.deleted) s.selected = false;
            kept.push_back(std::move(s));
        }
    }
    shapes = std::move(kept);
    Shape group(0, makeGroupShape(picked, 5));
    group.selected = true;
    shapes.push_back(std::move(group));
    shapes.back().refreshFrame(op);
    count = static_cast<int32_t>(shapes.size());
}

void ShapeList::ungroupSelected(ShapeOperation& op) {
    // The bound is fixed before children are added, so a group released here is not opened in
    // turn: one call undoes one level.
    const size_t initial = shapes.size();
    for (size_t i = 0; i < initial; ++i) {
        if (!isSelectedLive(shapes[i]) || !shapes[i].internal->isGroup()) continue;
        // Copied, because push_back below can move the list's storage.
        const Matrix2D g = shapes[i].transform;
        auto* group = static_cast<InternalShape_group*>(shapes[i].internal.get());
        std::vector<Shape> children = std::move(group->children.shapes);
        group->children.shapes.clear();
        for (Shape& child : children) {
            if (auto* letter = dynamic_cast<InternalShape_letter*>(child.internal.get())) {
                if (letter->geometry.contours.empty()) continue;
                child.setInternal(letter->toPlainPolygon());
                child.recordKind = 0;
                // Measured under the child's own transform first; the group's transform is then
                // joined to both transform and bounds.
                child.refreshFrame(op);
            }
            child.transform = child.transform.then(g);
            child.bounds.mapPoints(g);
            shapes.push_back(std::move(child));
            shapes.back().selected = true;
        }
    }
    std::vector<Shape> kept;
    kept.reserve(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        const bool emptyGroup = i < initial && shapes[i].internal->isGroup() &&
                                static_cast<InternalShape_group*>(shapes[i].internal.get())->children.shapes.empty();
        if (!emptyGroup) kept.push_back(std::move(shapes[i]));
    }
    shapes = std::move(kept);
    count = static_cast<int32_t>(shapes.size());
}

void ShapeList::duplicateSelected(float dx, float dy) {
    const size_t initial = shapes.size();
    const Matrix2D move = Matrix2D::translation(dx, dy);
    for (size_t i = 0; i < initial; ++i) {
        if (!isSelectedLive(shapes[i])) continue;
        Shape copy(shapes[i]);
        // The move acts after the shape's own scale: with a = 2, tx = 10 and dx = 5 the copy gets
        // tx = 15, not 20.
        copy.transform = copy.transform.then(move);
        copy.bounds.mapPoints(move);
        copy.selected = true;
        shapes[i].selected = false;
        shapes.push_back(std::move(copy));
    }
    count = static_cast<int32_t>(shapes.size());
}

void ShapeList::eraseDeleted(int32_t first) {
    if (first < 0) first = 0;
    // Backwards, so an erase never shifts a shape still to be checked. The signed index starts at
    // -1 for an empty list, which ends the loop at once.
    for (int64_t i = static_cast<int64_t>(shapes.size()) - 1; i >= first; --i)
        if (shapes[static_cast<size_t>(i)].deleted) shapes.erase(shapes.begin() + i);
    count = static_cast<int32_t>(shapes.size());
}

int ShapeList::countSelected() const {
    int n = 0;
    for (const Shape& s : shapes)
        if (isSelectedLive(s)) ++n;
    return n;
}

std::vector<Shape>::iterator ShapeList::firstSelected() {
    for (auto it = shapes.begin(); it != shapes.end(); ++it)
        if (isSelectedLive(*it)) return it;
    return shapes.end();
}

void ShapeList::markSelectedDeleted() {
    for (Shape& s : shapes)
        if (s.selected) s.deleted = true;
}

void ShapeList::append(ShapeList& other) {
    for (const Shape& s : other.shapes) shapes.push_back(s);
    other.shapes.clear();
    other.count = 0;
}

void ShapeList::add(const Shape& shape) { shapes.push_back(shape); }

void Shape::refreshFrame(ShapeOperation& op) {
    // The caller's op comes back with opCode and localMatrix changed.
    op.opCode = kOpBounds;
    op.localMatrix = transform;
    bounds.reset();
    internal->applyOperation(op, bounds, Matrix34());
    const boundingBox& lb = bounds.localBox;
    const float x0 = lb.minX, y0 = lb.minY, x1 = lb.maxX, y1 = lb.maxY;
    // A local box of 2..10 by 0..4 gives half axes (4, 0) and (0, 2) and centre (6, 2). A negative
    // a then turns the first axis into (-4, 0), so mirroring is kept in the sign.
    bounds.halfAxisX = Vec2((x1 - x0) / 2.f, 0.f);
    bounds.halfAxisY = Vec2(0.f, (y1 - y0) / 2.f);
    bounds.centre = Vec2(x0 + (x1 - x0) / 2.f, y0 + (y1 - y0) / 2.f);
    if (transform.a < 0.f) bounds.halfAxisX = bounds.halfAxisX * -1.f;
    if (transform.d < 0.f) bounds.halfAxisY = bounds.halfAxisY * -1.f;
}
