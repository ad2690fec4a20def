// Reads arbitrary bytes as a native document and lists its chunk tree.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "formats/document/kvq_document.h"
#include "formats/document/kvq_dump.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "platform/log.h"

int kvqFuzzKvqReader(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        kvq::KvqDocumentContext ctx;
        MeshPool pool;
        // The pool starts with one empty mesh, so the read begins with a pool that already holds
        // an entry.
        pool.addMesh(PLXRmesh());
        Scene scene;
        std::string profile;
        std::istringstream in(bytes);
        // The checks below run whether or not the document was accepted, so a read that stops
        // halfway must also leave pool and scene consistent.
        kvq::readKvqDocumentStream(ctx, in, static_cast<int64_t>(size), pool, scene, profile);
        // Everything the scene refers to must exist.
        for (const auto& m : scene.models)
            if (m.modelType == kMeshModel && !pool.isValidMesh(m.meshIndex)) __builtin_trap();
        for (const auto& mesh : pool.meshes)
            for (uint32_t i : mesh.indices)
                if (i >= mesh.vertices.size()) __builtin_trap();
    }
    // A second stream over the same bytes, because the read above has already moved the first one
    // forward.
    std::istringstream in(bytes);
    (void)kvq::dumpKvqTree(in, static_cast<int64_t>(size));
    return 0;
}
