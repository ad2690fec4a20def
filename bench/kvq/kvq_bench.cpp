// Native document save and load speed: scenes of 10k, 100k and 1M triangles with and without
// two large textures, against a plain sequential write and read of the same byte count.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/document/kvq_document.h"
#include "formats/document/kvq_png.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/texture.h"

namespace {

// Builds a scene in memory, saves it as a document, reads it back into an empty pool and scene,
// and times both directions. The size of the saved file then sets how many bytes the plain write
// and read floor moves, so the rates in a row are comparable. Cases with textures also time PNG
// encoding and decoding of one texture on its own. Cases run in sequence and reuse the same two
// paths in a private temporary folder, which is removed at the end.
uint64_t nowMs() { return platform::clock().now(); }

long peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Uses units of 1048576 bytes: 10485760 bytes in 200 ms is 50 MB/s. An interval too short for the
// millisecond clock gives 0 instead of a division by zero.
double mbps(uint64_t bytes, uint64_t ms) { return ms ? bytes / 1048576.0 / (ms / 1000.0) : 0.0; }

std::shared_ptr<CIwTexture> noiseTexture(int size, uint32_t seed) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
    uint32_t s = seed;
    for (size_t i = 0; i < px.size(); ++i) {
        // A linear congruential step on wrapping 32-bit arithmetic, so a given seed yields the
        // same pixels on every run.
        s = s * 1664525u + 1013904223u;
        // Smooth gradients with a little noise, closer to a photo than pure noise.
        px[i] = static_cast<uint8_t>(((i / 4) % size) / 8 + ((s >> 24) & 15));
    }
    auto t = std::make_shared<CIwTexture>();
    t->copyPixels(static_cast<uint16_t>(size), static_cast<uint16_t>(size), 0, 4, px.data());
    return t;
}

// Gives every triangle three vertices of its own, so vertex, normal, texture coordinate and index
// counts all equal three times the triangle count.
void buildScene(MeshPool& pool, Scene& scene, int triangles, int textureSize) {
    PLXRmesh m("bench", 0, 0xff808080u);
    m.vertices.reserve(static_cast<size_t>(triangles) * 3);
    for (int t = 0; t < triangles; ++t)
        for (int c = 0; c < 3; ++c) {
            const float a = static_cast<float>(t) * 0.001f;
            m.vertices.push_back({a + c, a * 0.5f, static_cast<float>(c)});
            m.normals.push_back({0.f, 1.f, 0.f});
            // Keeps the fractional part of a, so triangle 1250 with a = 1.25 gets 0.25 and the
            // coordinate stays below 1.
            m.texCoords.push_back({c * 0.5f, a - static_cast<int>(a)});
            m.indices.push_back(static_cast<uint32_t>(m.indices.size()));
        }
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    m.box.fromVertices(m.vertices);
    pool.addMesh(m);
    SceneModel model(0, pool);
    if (textureSize > 0) {
        for (int i = 0; i < 2; ++i) {
            // These four lists are parallel, so each texture needs one entry in every list, even a
            // null material. Different seeds keep the two images from being identical.
            pool.textures.push_back(noiseTexture(textureSize, 7u + i));
            pool.materials.push_back(nullptr);
            pool.textureFolders.push_back("bench");
            pool.textureFiles.push_back(i == 0 ? "t0.png" : "t1.png");
        }
        model.material.textureIndex = 0;
        // The list takes a copy, so changing the texture index afterwards affects just the second
        // model. Both refer to the same mesh, which is why a textured scene still reads back with
        // one mesh.
        scene.models.push_back(model);
        model.material.textureIndex = 1;
    }
    scene.models.push_back(model);
}

struct Floor {
    uint64_t writeMs, readMs;
};

// The inner scopes close each stream before the clock is read, so buffered output is counted.
// Nothing forces the data to disk, so the operating system's cache shapes both figures.
Floor plainFloor(const std::string& path, uint64_t bytes) {
    std::vector<char> block(1 << 20, 'x');
    uint64_t t0 = nowMs();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The last block is cut to what remains: 2.5 MiB is written as 1, 1 and 0.5 MiB.
        for (uint64_t done = 0; done < bytes; done += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), bytes - done)));
    }
    const uint64_t w = nowMs() - t0;
    t0 = nowMs();
    {
        std::ifstream in(path, std::ios::binary);
        // A short final read sets the fail state but still delivers bytes, so gcount keeps the
        // loop going until a read returns nothing.
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        }
    }
    return {w, nowMs() - t0};
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/kvq-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string path = std::string(dir) + "/bench.kvq";
    const std::string floorPath = std::string(dir) + "/floor.bin";
    const std::vector<int> sizes = quick ? std::vector<int>{10000} : std::vector<int>{10000, 100000, 1000000};
    const int textureSize = quick ? 256 : 2048;

    std::printf("%-22s %12s %9s %9s %9s %9s %11s %11s %8s\n", "case", "bytes", "write ms", "read ms", "write MB/s",
                "read MB/s", "floor w MB/s", "floor r MB/s", "peak MB");
    for (int tris : sizes)
        for (bool textures : {false, true}) {
            MeshPool pool;
            Scene scene;
            buildScene(pool, scene, tris, textures ? textureSize : 0);
            kvq::KvqDocumentContext wctx;
            uint64_t t0 = nowMs();
            if (!kvq::saveKvqDocumentToFile(wctx, path, pool, scene, "", false, "")) {
                std::fprintf(stderr, "save failed\n");
                return 1;
            }
            const uint64_t writeMs = nowMs() - t0;
            std::ifstream probe(path, std::ios::binary | std::ios::ate);
            // The stream was opened at its end, so its position is the file size.
            const uint64_t bytes = static_cast<uint64_t>(probe.tellg());

            MeshPool back;
            Scene backScene;
            kvq::KvqDocumentContext rctx;
            std::string profile;
            t0 = nowMs();
            kvq::readKvqDocument(rctx, path, back, backScene, profile);
            const uint64_t readMs = nowMs() - t0;
            // Reading reports failure through the context's critical lines. The mesh count also
            // catches a read that ends quietly without the one mesh that was saved.
            if (!rctx.criticalLines.empty() || back.meshes.size() != 1) {
                std::fprintf(stderr, "read failed: %s\n", rctx.criticalLines.empty() ? "" : rctx.criticalLines[0].c_str());
                return 1;
            }
            const Floor f = plainFloor(floorPath, bytes);
            char name[64];
            std::snprintf(name, sizeof name, "%dk tris%s", tris / 1000, textures ? " + 2 tex" : "");
            std::printf("%-22s %12llu %9llu %9llu %9.1f %9.1f %11.1f %11.1f %8ld\n", name,
                        static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(writeMs),
                        static_cast<unsigned long long>(readMs), mbps(bytes, writeMs), mbps(bytes, readMs),
                        mbps(bytes, f.writeMs), mbps(bytes, f.readMs), peakRssMb());
            if (textures) {
                const CIwTexture& t = *pool.textures[0];
                t0 = nowMs();
                const std::string png = kvq::encodePng(t.width, t.height, t.bytesPerPixel, t.pixels.get());
                const uint64_t enc = nowMs() - t0;
                kvq::KvqImage img;
                t0 = nowMs();
                kvq::decodePng(png, img);
                const uint64_t dec = nowMs() - t0;
                std::printf("    PNG %dx%d: %zu bytes, encode %llu ms, decode %llu ms\n", t.width, t.height, png.size(),
                            static_cast<unsigned long long>(enc), static_cast<unsigned long long>(dec));
            }
        }
    // rmdir removes empty folders only, so both files have to go first.
    unlink(path.c_str());
    unlink(floorPath.c_str());
    rmdir(dir);
    return 0;
}
