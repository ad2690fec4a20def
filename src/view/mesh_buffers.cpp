#include "view/mesh_buffers.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window.h"

namespace meshgl {
namespace {

constexpr uint32_t kUnused = 0xffffffffu;

struct GlCopy {
    bool made = false;
    uint32_t generation = 0;
    SDL_GLContext context = nullptr;
    GLuint vertices = 0, normals = 0, colours = 0, uvs = 0, triangles = 0, lines = 0;
    // Set when the runs were built again: every buffer is renewed at the next draw.
    bool stale = true;
    uint64_t revision = 0;
    // The attribute arrays the buffers were made from: arrays replaced without a word to the
    // stamp are seen by their new place or size.
    const void* attributeData[4] = {nullptr, nullptr, nullptr, nullptr};
    size_t attributeSize[4] = {0, 0, 0, 0};
    GLsizei triangleCount = 0;
    // The mesh's vertex of each buffer vertex, and the buffer vertex of each mesh vertex.
    std::vector<uint32_t> gather, renumbered;
    // The line-index cache the line buffer was made from.
    const void* lineSource = nullptr;
    size_t lineSourceSize = 0;
    GLsizei lineCount = 0;
};

struct Entry {
    // What the runs were built from.
    uint64_t revision = 0, topology = 0;
    const void* vertexData = nullptr;
    const void* indexData = nullptr;
    size_t vertexCount = 0, indexCount = 0;
    uint32_t elementCount = 0;
    bool built = false;
    MeshChunks chunks;
    GlCopy gl;
};

struct Registry {
    std::unordered_map<uint64_t, Entry> entries;
    uint64_t nextId = 1;
    // Ids of meshes that went; filled from any thread, emptied on the drawing thread.
    std::mutex releasedMutex;
    std::vector<uint64_t> released;
};

void onRelease(uint64_t id);

Registry& registry() {
    // Never destroyed: meshes may go after every static object.
    static Registry* r = [] {
        auto* made = new Registry;
        MeshDrawStamp::setReleaseHook(&onRelease);
        return made;
    }();
    return *r;
}

void onRelease(uint64_t id) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.releasedMutex);
    r.released.push_back(id);
}

bool glCopyUsable(const GlCopy& g) {
    return g.made && g.generation == gfxContextGeneration() && g.context == SDL_GL_GetCurrentContext();
}

void deleteGl(GlCopy& g) {
    // Names of a context that went (or of another one) are not ours to delete here.
    if (glCopyUsable(g)) {
        const GLuint names[6] = {g.vertices, g.normals, g.colours, g.uvs, g.triangles, g.lines};
        glDeleteBuffers(6, names);
    }
    g = GlCopy{};
}

void dropReleased(Registry& r) {
    std::vector<uint64_t> ids;
    {
        const std::lock_guard<std::mutex> lock(r.releasedMutex);
        ids.swap(r.released);
    }
    for (uint64_t id : ids) {
        auto it = r.entries.find(id);
        if (it == r.entries.end()) continue;
        deleteGl(it->second.gl);
        r.entries.erase(it);
    }
}

Entry& entryFor(const PLXRmesh& mesh) {
    Registry& r = registry();
    dropReleased(r);
    const MeshDrawStamp& stamp = mesh.drawStamp;
    if (stamp.id() == 0) stamp.setId(r.nextId++);
    Entry& e = r.entries[stamp.id()];
    const bool sameShape = e.built && e.topology == stamp.topologyRevision() && e.vertexData == mesh.vertices.data() &&
                           e.indexData == mesh.indices.data() && e.vertexCount == mesh.vertices.size() &&
                           e.indexCount == mesh.indices.size() && e.elementCount == mesh.elementCount;
    if (!sameShape) {
        // New indices or counts, or arrays replaced behind the stamp's back: all anew.
        e.chunks.build(mesh);
        e.topology = stamp.topologyRevision();
        e.gl.stale = true;
    } else if (e.revision != stamp.revision()) {
        e.chunks.refreshBounds(mesh);
    }
    e.revision = stamp.revision();
    e.vertexData = mesh.vertices.data();
    e.indexData = mesh.indices.data();
    e.vertexCount = mesh.vertices.size();
    e.indexCount = mesh.indices.size();
    e.elementCount = mesh.elementCount;
    e.built = true;
    return e;
}

// Uploads an attribute in the buffers' vertex order: entry k is the mesh's vertex gather[k],
// zero where the array does not reach it. An empty array gives no buffer.
template <typename T>
void uploadAttribute(GLuint& name, const std::vector<T>& data, const std::vector<uint32_t>& gather) {
    if (data.empty()) {
        if (name) glDeleteBuffers(1, &name);
        name = 0;
        return;
    }
    std::vector<T> ordered(gather.size());
    for (size_t k = 0; k < gather.size(); ++k)
        if (gather[k] < data.size()) ordered[k] = data[gather[k]];
    if (!name) glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ordered.size() * sizeof(T)), ordered.data(), GL_STATIC_DRAW);
}

void updateGl(Entry& e, const PLXRmesh& mesh) {
    GlCopy& g = e.gl;
    if (g.made && !glCopyUsable(g)) g = GlCopy{};
    if (!g.made) {
        g.made = true;
        g.generation = gfxContextGeneration();
        g.context = SDL_GL_GetCurrentContext();
    }
    const MeshDrawStamp& stamp = mesh.drawStamp;
    const bool newTopology = g.stale;
    if (newTopology) {
        // The vertices are numbered anew in the order the runs first use them, so a draw reads
        // its vertex data front to back; vertices no triangle uses are left out.
        const std::vector<uint32_t>& order = e.chunks.order;
        std::vector<uint32_t> renumbered(mesh.vertices.size(), kUnused);
        std::vector<uint32_t> sorted(order.size() * 3);
        g.gather.clear();
        for (size_t k = 0; k < order.size(); ++k)
            for (size_t c = 0; c < 3; ++c) {
                const uint32_t v = mesh.indices[order[k] + c];
                if (renumbered[v] == kUnused) {
                    renumbered[v] = static_cast<uint32_t>(g.gather.size());
                    g.gather.push_back(v);
                }
                sorted[3 * k + c] = renumbered[v];
            }
        if (!g.triangles) glGenBuffers(1, &g.triangles);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.triangles);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sorted.size() * 4), sorted.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        g.triangleCount = static_cast<GLsizei>(order.size());
        g.renumbered = std::move(renumbered);
        g.lineSource = nullptr;
    }
    const void* data[4] = {mesh.vertices.data(), mesh.normals.data(), mesh.colours.data(), mesh.texCoords.data()};
    const size_t size[4] = {mesh.vertices.size(), mesh.normals.size(), mesh.colours.size(), mesh.texCoords.size()};
    const bool moved = !std::equal(data, data + 4, g.attributeData) || !std::equal(size, size + 4, g.attributeSize);
    if (newTopology || moved || g.revision != stamp.revision()) {
        uploadAttribute(g.vertices, mesh.vertices, g.gather);
        uploadAttribute(g.normals, mesh.normals, g.gather);
        uploadAttribute(g.colours, mesh.colours, g.gather);
        uploadAttribute(g.uvs, mesh.texCoords, g.gather);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        std::copy(data, data + 4, g.attributeData);
        std::copy(size, size + 4, g.attributeSize);
    }
    g.revision = stamp.revision();
    g.stale = false;
}

void updateLines(GlCopy& g, PLXRmesh& mesh) {
    mesh.buildLineIndices();
    const size_t count = std::min<size_t>(mesh.lineIndexCount, mesh.lineIndices.size()) / 2 * 2;
    if (g.lines && g.lineSource == mesh.lineIndices.data() && g.lineSourceSize == count) return;
    // A pair reaching past the vertices or to one no triangle uses (a cache older than the
    // geometry) is left out.
    std::vector<uint32_t> kept;
    kept.reserve(count);
    const size_t nv = g.renumbered.size();
    for (size_t i = 0; i < count; i += 2) {
        const uint32_t a = mesh.lineIndices[i], b = mesh.lineIndices[i + 1];
        if (a >= nv || b >= nv || g.renumbered[a] == kUnused || g.renumbered[b] == kUnused) continue;
        kept.insert(kept.end(), {g.renumbered[a], g.renumbered[b]});
    }
    if (!g.lines) glGenBuffers(1, &g.lines);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.lines);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kept.size() * 4), kept.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g.lineSource = mesh.lineIndices.data();
    g.lineSourceSize = count;
    g.lineCount = static_cast<GLsizei>(kept.size());
}

void bindArray(GLenum array, GLuint name, void (*point)()) {
    if (!name) {
        glDisableClientState(array);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, name);
    point();
    glEnableClientState(array);
}

// The pixel PixelOnlyDraw keeps; x < 0 when none.
int g_pixelX = -1, g_pixelY = -1;

struct Culler {
    float pmv[16];  // projection times model-view, column-major
    float viewport[4];

    Culler() {
        float p[16], mv[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                float s = 0.f;
                for (int k = 0; k < 4; ++k) s += p[k * 4 + r] * mv[c * 4 + k];
                pmv[c * 4 + r] = s;
            }
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        for (int i = 0; i < 4; ++i) viewport[i] = static_cast<float>(vp[i]);
    }

    // False when the run surely draws nothing that counts: outside one clip plane, or away
    // from the kept pixel.
    bool keeps(const MeshChunks::Bounds& b) const {
        if (!(b.max.x - b.min.x < 3e38f) || !(b.max.y - b.min.y < 3e38f) || !(b.max.z - b.min.z < 3e38f))
            return true;
        int outside[6] = {0, 0, 0, 0, 0, 0};
        bool allInFront = true;
        float x0 = 3e38f, x1 = -3e38f, y0 = 3e38f, y1 = -3e38f;
        for (int i = 0; i < 8; ++i) {
            const float x = i & 1 ? b.max.x : b.min.x, y = i & 2 ? b.max.y : b.min.y, z = i & 4 ? b.max.z : b.min.z;
            float c[4];
            for (int r = 0; r < 4; ++r) c[r] = pmv[r] * x + pmv[4 + r] * y + pmv[8 + r] * z + pmv[12 + r];
            outside[0] += c[0] > c[3];
            outside[1] += c[0] < -c[3];
            outside[2] += c[1] > c[3];
            outside[3] += c[1] < -c[3];
            outside[4] += c[2] > c[3];
            outside[5] += c[2] < -c[3];
            if (!(c[3] > 1e-6f)) {
                allInFront = false;
                continue;
            }
            const float wx = viewport[0] + (c[0] / c[3] + 1.f) * 0.5f * viewport[2];
            const float wy = viewport[1] + (c[1] / c[3] + 1.f) * 0.5f * viewport[3];
            x0 = std::min(x0, wx);
            x1 = std::max(x1, wx);
            y0 = std::min(y0, wy);
            y1 = std::max(y1, wy);
        }
        for (int p = 0; p < 6; ++p)
            if (outside[p] == 8) return false;
        if (g_pixelX < 0 || !allInFront) return true;
        // The pixel's centre, with a pixel of margin for rasterisation and rounding.
        const float px = static_cast<float>(g_pixelX) + 0.5f, py = static_cast<float>(g_pixelY) + 0.5f;
        return px >= x0 - 1.f && px <= x1 + 1.f && py >= y0 - 1.f && py <= y1 + 1.f;
    }
};

void drawTriangleRuns(const Entry& e) {
    const MeshChunks& chunks = e.chunks;
    const Culler culler;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.gl.triangles);
    // Consecutive kept runs are drawn with one call.
    uint32_t first = 0, count = 0;
    auto flush = [&] {
        if (count)
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 3), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * 12));
        count = 0;
    };
    for (size_t r = 0; r < chunks.runs.size(); ++r) {
        if (!culler.keeps(chunks.runs[r])) {
            flush();
            continue;
        }
        if (count == 0) first = chunks.runStart(r);
        count += chunks.runLength(r);
    }
    flush();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace

void draw(PLXRmesh& mesh, uint32_t mode) {
    if (mesh.elementCount == 0 || mesh.indices.size() < mesh.elementCount || !gfxHasCurrentContext()) return;
    if (mode != 1 && mode != GL_TRIANGLES) {
        // Other primitives depend on the mesh's own order: drawn from client arrays.
        const int n = static_cast<int>(mesh.elementCount);
        gfxSetUVStream(mesh.texCoords.empty() ? nullptr : &mesh.texCoords[0].x, n);
        gfxSetNormalStream(mesh.normals.empty() ? nullptr : &mesh.normals[0].x, n);
        gfxSetColourStream(mesh.colours.empty() ? nullptr : reinterpret_cast<const uint8_t*>(mesh.colours.data()), n);
        gfxSetVertexStream(mesh.vertices.empty() ? nullptr : &mesh.vertices[0].x, n);
        gfxDrawElements(static_cast<uint16_t>(mode), mesh.indices.data(), n);
        gfxSetColourStream(nullptr);
        return;
    }
    Entry& e = entryFor(mesh);
    updateGl(e, mesh);
    const GlCopy& g = e.gl;
    bindArray(GL_TEXTURE_COORD_ARRAY, g.uvs, [] { glTexCoordPointer(2, GL_FLOAT, 0, nullptr); });
    bindArray(GL_NORMAL_ARRAY, g.normals, [] { glNormalPointer(GL_FLOAT, 0, nullptr); });
    bindArray(GL_COLOR_ARRAY, g.colours, [] { glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr); });
    bindArray(GL_VERTEX_ARRAY, g.vertices, [] { glVertexPointer(3, GL_FLOAT, 0, nullptr); });
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (mode == 1) {
        updateLines(e.gl, mesh);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.gl.lines);
        glDrawElements(GL_LINES, e.gl.lineCount, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        drawTriangleRuns(e);
    }
    // Later client-array draws set their own streams; none may read these buffers.
    for (GLenum a : {GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_VERTEX_ARRAY})
        glDisableClientState(a);
}

const MeshChunks& chunksOf(const PLXRmesh& mesh) { return entryFor(mesh).chunks; }

size_t liveBufferCount() {
    Registry& r = registry();
    dropReleased(r);
    size_t n = 0;
    for (const auto& [id, e] : r.entries) n += e.gl.made ? 1 : 0;
    return n;
}

PixelOnlyDraw::PixelOnlyDraw(int x, int y) {
    scissorWasOn_ = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, 1, 1);
    g_pixelX = x;
    g_pixelY = y;
}

PixelOnlyDraw::~PixelOnlyDraw() {
    g_pixelX = g_pixelY = -1;
    glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
    if (!scissorWasOn_) glDisable(GL_SCISSOR_TEST);
}

}  // namespace meshgl
