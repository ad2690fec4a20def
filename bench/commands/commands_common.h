#pragma once
// Shared pieces of bench_commands: the scratch folder, the test meshes and an editor holding one.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "model/mesh_pool.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace commands_bench {

// The scratch folder (in /dev/shm when it exists), made and removed by main.
inline std::string& workDir() {
    static std::string dir;
    return dir;
}

inline uint64_t fileSize(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A gently waved square grid of side x side vertices, 200 mm across, two triangles per cell.
inline PLXRmesh gridMesh(uint32_t side) {
    PLXRmesh m("grid", 0, 0xff808080u);
    const float step = 200.f / static_cast<float>(side - 1);
    m.vertices.reserve(static_cast<size_t>(side) * side);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c) {
            const float x = c * step - 100.f, z = r * step - 100.f;
            m.vertices.push_back({x, 5.f + std::sin(x * 0.05f) * std::cos(z * 0.05f), z});
        }
    m.indices.reserve(static_cast<size_t>(side - 1) * (side - 1) * 6);
    for (uint32_t r = 0; r + 1 < side; ++r)
        for (uint32_t c = 0; c + 1 < side; ++c) {
            const uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
            m.indices.insert(m.indices.end(), {a, d, b, b, d, e});
        }
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    m.computeNormals();
    m.box.fromVertices(m.vertices);
    return m;
}

inline uint32_t sideFor(int64_t vertices) { return static_cast<uint32_t>(std::lround(std::sqrt(double(vertices)))); }
// Grid side for about n triangles (2 per cell).
inline uint32_t sideForTriangles(int64_t n) { return static_cast<uint32_t>(std::lround(std::sqrt(double(n) / 2.0))) + 1; }

inline double mb(double bytes) { return bytes / 1048576.0; }

// An editor over its own pool holding one model of the given mesh.
struct EditorWithMesh {
    MeshPool pool;
    DemoEditorHost host;
    std::unique_ptr<SceneEditor> editor;

    explicit EditorWithMesh(PLXRmesh mesh) {
        pool.meshes.push_back(std::move(mesh));
        editor = std::make_unique<SceneEditor>(1, &host);
        editor->meshPool = &pool;
        editor->scene.models.emplace_back(0, pool);
        editor->scene.update(false, &pool);
    }
    PLXRmesh& mesh() { return pool.meshes[0]; }
};

}  // namespace commands_bench
