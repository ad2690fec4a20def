// Reads arbitrary bytes as a vector-shape file; every stored part must respect the size limit
// and every shape must hold at least one part.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "view/ui_shapes.h"

int kvqFuzzAShape(const uint8_t* data, size_t size) {
    UiShapeSet set;
    set.loadText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    for (const auto& [name, shape] : set.shapes) {
        if (shape.parts.empty()) __builtin_trap();
        for (const UiShapePart& p : shape.parts)
            if (p.vertices.empty() || p.vertices.size() > UiShapeSet::kMaxPartVertices) __builtin_trap();
    }
    return 0;
}
