/*
 * Writes a scene with its meshes and textures as one tree of nested, tagged chunks, and saves that
 * tree to a path. A marking pass runs first: it settles which meshes and textures the kept models
 * use and numbers those meshes. Its results are stored in the pool, the scene and the context, and
 * the later steps read them, so marking must come before the pool and scene chunks. Normals and
 * texture coordinates are packed into 32-bit words on the way out, and the unpack functions turn
 * such words back into floats.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/core/file_system.h"
#include "formats/document/kvq_document.h"
#include "formats/document/kvq_texture_bridge.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "platform/log.h"

namespace kvq {
namespace {

constexpr uint32_t kVersionWord = 0x00070000u;

void writeBox(std::ostream& out, const Box3& b) {
    // The order is part of the format: lowest corner, highest corner, then the radius as the
    // seventh float.
    const float v[7] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z, b.radius};
    writeF32s(out, v, 7);
}
void writeMatrix(std::ostream& out, const Matrix34& m) { writeF32s(out, m.m, 12); }
void writeVec3(std::ostream& out, const Vec3& v) {
    const float f[3] = {v.x, v.y, v.z};
    writeF32s(out, f, 3);
}

// Rounds v * scale to the nearest step, held to [-limit, limit]; 0 for a value that is no number.
// Rounding (not truncating) makes a decoded value encode to the same step again.
int32_t quantized(float v, float scale, int32_t limit) {
    if (!std::isfinite(v)) return 0;
    const double d = std::round(static_cast<double>(v) * scale);
    // The clamp must come before the cast, since converting a double outside the int32_t range is
    // undefined. At scale 511 and limit 511, 0.5 gives 255.5 and rounds away from zero to 256,
    // while 2.0 gives 1022 and is held to 511.
    return static_cast<int32_t>(std::clamp(d, -static_cast<double>(limit), static_cast<double>(limit)));
}

// Copies the elements' memory to the stream as it stands, so T must be trivially copyable and its
// layout and byte order become part of the file. An empty vector writes no bytes.
template <typename T>
void writeArray(std::ostream& out, const std::vector<T>& v) {
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// Builds the word that goes into the mesh header. writeMeshChunk branches on this same word for
// its optional blocks, so the header and the blocks that follow it agree.
uint32_t meshFlags(const PLXRmesh& mesh) {
    uint32_t f = 0;
    if (!mesh.vertices.empty()) f |= 1u << 0;
    if (!mesh.normals.empty()) f |= 1u << 1;
    if (!mesh.indices.empty()) f |= 1u << 2;
    if (!mesh.texCoords.empty()) f |= 1u << 3;
    if (!mesh.colours.empty()) f |= 1u << 4;
    if (mesh.support) f |= 1u << 5;
    // Bit 6 selects 32-bit indices. It is set by the index count or by a value that 16 bits cannot
    // hold: 65535 still fits, but 65536 would be cut to 0. The count is tested first, which spares
    // large meshes the scan.
    bool wide = mesh.indices.size() >= 65535;
    if (!wide)
        for (uint32_t i : mesh.indices)
            if (i > 65535) {
                wide = true;
                break;
            }
    if (wide) f |= 1u << 6;
    return f;
}

// First half of the marking pass: applies the visible, deleted and selected tests, then flags the
// mesh and texture a kept mesh model uses. The 1 put in saveIndex and saveRef is just a mark;
// markWrittenMeshes and numberModel replace it with the real number.
void markModel(KvqDocumentContext& ctx, MeshPool& pool, SceneModel& m, bool selectionOnly, bool& badRefLogged) {
    m.saveRef = -1;
    if (!m.visible || m.deleted || (selectionOnly && !m.selected)) return;
    switch (m.modelType) {
        case kMeshModel: {
            if (!pool.isValidMesh(m.meshIndex)) {
                // One flag is shared by the whole pass, so the first missing mesh is logged and
                // later ones are skipped silently. The model keeps saveRef -1, which makes
                // isModelWritten leave it out.
                if (!badRefLogged) logError("Document writer: model names missing mesh %d; not written", m.meshIndex);
                badRefLogged = true;
                return;
            }
            pool.meshes[static_cast<size_t>(m.meshIndex)].saveIndex = 1;
            const int t = m.material.textureIndex;
            // A negative index, or one past the pool, marks nothing; the model itself is still
            // kept.
            if (t >= 0 && static_cast<size_t>(t) < ctx.usedTextures.size()) ctx.usedTextures[static_cast<size_t>(t)] = true;
            m.saveRef = 1;
            break;
        }
        case kGroupModel:
            // Passing false drops the selection test below the top level: a selected group brings
            // its visible, undeleted children along even when they are not selected themselves.
            // writeModelChunk and modelWritten do the same and must stay in step.
            for (auto& c : m.children) markModel(ctx, pool, c, false, badRefLogged);
            break;
        default:
            break;
    }
}

// Second half of the marking pass, run once the meshes have their final numbers. Models that share
// a mesh receive the same number.
void numberModel(const MeshPool& pool, SceneModel& m) {
    if (m.modelType == kMeshModel && m.saveRef > 0) m.saveRef = pool.meshes[static_cast<size_t>(m.meshIndex)].saveIndex;
    for (auto& c : m.children) numberModel(pool, c);
}

void writeSnapPoints(std::ostream& out, const std::vector<SnapPoint>& points) {
    const int64_t snap = beginCountedChunk(out, "SNAP", static_cast<int32_t>(points.size()));
    for (const auto& p : points) {
        const int64_t pt = beginChunk(out, "SNPT");
        writeString(out, p.name);
        writeString(out, p.secondName);
        writeString(out, p.id);
        writeString(out, p.partnerId);
        writeF32s(out, p.frame, 12);
        writeI32(out, p.type);
        writeF32(out, p.markerSize);
        writeI32(out, p.spareInt);
        writeF32s(out, p.spareFloats, 9);
        writeU32(out, swapRedBlue(p.colour));
        writeMatrix(out, p.spareMatrix);
        uint32_t f = 0;
        if (p.flags[0]) f |= 1u << 0;
        // The bit order differs from the array order here: flags[2] goes to bit 1 and flags[1] to
        // bit 2. A reader has to undo the same crossing.
        if (p.flags[2]) f |= 1u << 1;
        if (p.flags[1]) f |= 1u << 2;
        if (p.flags[3]) f |= 1u << 3;
        if (p.flipped) f |= 1u << 4;
        if (p.showsLetter) f |= 1u << 5;
        writeU32(out, f);
        endChunk(out, pt);
    }
    endChunk(out, snap);
}

// Writes the fields shared by the model types, then the part that depends on the type. The
// sequence has no field tags inside the chunk, so moving or inserting a field changes the format.
void writeModelHeader(std::ostream& out, const SceneModel& m, bool withLetters) {
    const int64_t hd = beginChunk(out, "SMHD");
    writeBox(out, m.modelBox);
    writeMatrix(out, m.localTransform);
    writeVec3(out, m.storedVector);
    writeF32s(out, m.storedFloats, 4);
    writeVec3(out, m.scale);
    writeVec3(out, m.center);
    writeMatrix(out, m.bedTransform);
    writeI32(out, m.tabRef);
    // The low four bits carry the model type and the single flags start at bit 4, so a type value
    // above 15 would lose its upper bits.
    uint32_t f = static_cast<uint32_t>(m.modelType) & 0xfu;
    if (m.selected) f |= 1u << 4;
    if (m.visible) f |= 1u << 5;
    if (m.deleted) f |= 1u << 6;
    if (m.defaultPosition) f |= 1u << 7;
    if (m.printable) f |= 1u << 8;
    if (m.laiddown) f |= 1u << 9;
    if (m.weldedGroup) f |= 1u << 10;
    if (withLetters) f |= 1u << 11;
    if (!m.snapPoints.empty()) f |= 1u << 14;
    if (m.hasWeld) f |= 1u << 15;
    if (m.hasBody) f |= 1u << 16;
    if (m.storedByte) f |= 1u << 17;
    writeU32(out, f);
    writeMaterialChunk(out, m.material);
    if (m.modelType == kMeshModel) {
        // This is the mesh's position among the written meshes, not its index in the pool;
        // numberModel must have run before.
        writeI32(out, m.saveRef);
        writeU32(out, swapRedBlue(m.lineColour));
    } else if (m.modelType == kTextModel) {
        writeString(out, m.text.text);
        writeString(out, m.text.font);
        writeString(out, m.text.fontFile);
        writeI32(out, m.text.style);
        if (withLetters) {
            // Letter meshes are stored whole inside the text model. They have no entry in the mesh
            // pool chunk and take no part in its numbering.
            const int64_t tm = beginCountedChunk(out, "SMTM", static_cast<int32_t>(m.text.letters.size()));
            for (const auto& l : m.text.letters) writeMeshChunk(out, l);
            endChunk(out, tm);
        }
    }
    // Bit 14 above is set by this same test, so it tells a reader whether the snap point chunk
    // follows.
    if (!m.snapPoints.empty()) writeSnapPoints(out, m.snapPoints);
    endChunk(out, hd);
}

// Writes one model and, for a group, its children by recursion. The level serves the log line
// alone and does not reach the file.
void writeModelChunk(std::ostream& out, const SceneModel& m, bool selectionOnly, int level) {
    if (!isModelWritten(m, selectionOnly)) return;
    switch (m.modelType) {
        case kMeshModel: {
            const int64_t c = beginChunk(out, "SMSH");
            writeModelHeader(out, m, false);
            endChunk(out, c);
            break;
        }
        case kGroupModel: {
            logInfo("Group level = %d", level);
            const int64_t c = beginChunk(out, "SMGP");
            writeModelHeader(out, m, false);
            int32_t n = 0;
            // The count is written before the children, so it has to use the same test that
            // writeModelChunk applies to each child. Otherwise the stored count would not match
            // the chunks that follow.
            for (const auto& ch : m.children) n += isModelWritten(ch, false) ? 1 : 0;
            const int64_t gm = beginCountedChunk(out, "SMGM", n);
            for (const auto& ch : m.children) writeModelChunk(out, ch, false, level + 1);
            endChunk(out, gm);
            endChunk(out, c);
            break;
        }
        case kTextModel: {
            const int64_t c = beginChunk(out, "SMTX");
            writeModelHeader(out, m, true);
            endChunk(out, c);
            break;
        }
        default:
            break;
    }
}

void writeSceneChunk(std::ostream& out, const Scene& scene, bool selectionOnly) {
    const int64_t sg = beginChunk(out, "SGMG");
    const std::pair<const char*, const std::string*> texts[] = {
        {"SGNM", &scene.name}, {"SGDE", &scene.description}, {"SGTG", &scene.tags}};
    for (const auto& [tag, text] : texts) {
        const int64_t c = beginChunk(out, tag);
        writeString(out, *text);
        endChunk(out, c);
    }
    int32_t n = 0;
    // Counted with the caller's selectionOnly, as the loop below writes them; of five models with
    // two selected, a selection save stores at most 2.
    for (const auto& m : scene.models) n += isModelWritten(m, selectionOnly) ? 1 : 0;
    const int64_t sm = beginCountedChunk(out, "SGSM", n);
    for (const auto& m : scene.models) writeModelChunk(out, m, selectionOnly, 0);
    endChunk(out, sm);
    endChunk(out, sg);
}

// Stream buffer over a file that refuses bytes past a budget (test seam of the save path).
class BudgetBuf : public std::streambuf {
public:
    // The inner buffer is borrowed and must outlive this object.
    BudgetBuf(std::streambuf* inner, int64_t budget) : inner_(inner), budget_(budget) {}

protected:
    // No put area is ever set, so single characters arrive here and are passed to xsputn, which
    // keeps all counting in one place.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Takes the part that still fits. With a budget of 100 and 90 bytes written, a write of 20
        // passes 10 and returns 10; the short count makes the ostream set its badbit.
        const std::streamsize allowed = written_ + n <= budget_ ? n : std::max<std::streamsize>(0, budget_ - written_);
        const std::streamsize done = inner_->sputn(s, allowed);
        written_ += done;
        return done;
    }
    // Seeking leaves written_ alone, so bytes overwritten after a seek back count against the
    // budget a second time.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        return inner_->pubseekoff(off, dir, which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override { return inner_->pubseekpos(pos, which); }
    int sync() override { return inner_->pubsync(); }

private:
    std::streambuf* inner_;
    int64_t budget_;
    int64_t written_ = 0;
};

}  // namespace

// Hands out a reference to one object for the whole process. A hook set here stays in force for
// later saves until it is changed back.
KvqSaveHooks& kvqSaveHooks() {
    static KvqSaveHooks hooks;
    return hooks;
}

// Each component of a packed normal is a signed 10-bit step count of 1/511; one scale both ways,
// so a normal read and written again keeps its word.
constexpr float kNormalSteps = 511.f;
// Texture coordinates are signed 16-bit step counts of 1/4095.
constexpr float kTexCoordSteps = 4095.f;

// Puts x in bits 0 to 9, y in 10 to 19 and z in 20 to 29, leaving the top two bits 0. The mask
// cuts the two's complement step to its field: -1 becomes -511, stored as 0x201.
uint32_t packNormal(float x, float y, float z) {
    auto q = [](float c) { return static_cast<uint32_t>(quantized(c, kNormalSteps, 511)) & 0x3ffu; };
    return q(x) | (q(y) << 10) | (q(z) << 20);
}

void unpackNormal(uint32_t w, float& x, float& y, float& z) {
    auto d = [](uint32_t field) {
        const int32_t s = static_cast<int32_t>(field << 22) >> 22;  // sign-extended 10 bits
        // A 10-bit field can also hold -512, which packNormal does not produce; it would decode to
        // slightly below -1, so it is held to -1.
        return std::max(static_cast<float>(s) / kNormalSteps, -1.f);
    };
    x = d(w & 0x3ffu);
    y = d((w >> 10) & 0x3ffu);
    z = d((w >> 20) & 0x3ffu);
}

namespace {

// Union-find over vertex indices, to group the vertices that triangles join.
int findRoot(std::vector<int>& parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

// Packs the coordinates like packTexCoord, but first slides each connected piece by whole texture
// repeats so that more of them fit in 16 bits. The sliding keeps the look of a repeating texture,
// yet the original offset is not stored. The result counts the values that still had to be held to
// the range, with u and v counted separately.
size_t packTexCoords(const PLXRmesh& mesh, std::vector<uint32_t>& packed) {
    const size_t n = mesh.texCoords.size();
    packed.assign(n, 0);
    // Vertices joined by a triangle (or quad) must move together; every piece moves alone.
    std::vector<int> parent(n);
    for (size_t i = 0; i < n; ++i) parent[i] = static_cast<int>(i);
    const size_t corners = mesh.primitiveMode == 7 ? 4 : 3;
    // Without indices the vertices are taken in order, three or four at a time. The loop condition
    // below ignores an incomplete primitive at the end.
    const size_t count = mesh.indices.empty() ? n : mesh.indices.size();
    auto vertexAt = [&](size_t k) -> size_t { return mesh.indices.empty() ? k : mesh.indices[k]; };
    for (size_t k = 0; k + corners <= count; k += corners) {
        const size_t first = vertexAt(k);
        if (first >= n) continue;
        for (size_t c = 1; c < corners; ++c) {
            const size_t other = vertexAt(k + c);
            // Corners that refer past the texture coordinates are skipped, since parent has one
            // entry per coordinate. If the first corner is out of range, the whole primitive joins
            // nothing.
            if (other < n) parent[findRoot(parent, static_cast<int>(other))] = findRoot(parent, static_cast<int>(first));
        }
    }
    // Step counts, and per piece and axis the lowest and highest of them.
    constexpr double kLimit = 32767;
    std::vector<double> steps(2 * n);
    std::vector<double> low(2 * n, HUGE_VAL), high(2 * n, -HUGE_VAL);
    for (size_t i = 0; i < n; ++i) {
        const int root = findRoot(parent, static_cast<int>(i));
        for (int axis = 0; axis < 2; ++axis) {
            const float c = axis == 0 ? mesh.texCoords[i].x : mesh.texCoords[i].y;
            // The shift is later added as a multiple of 4095 to this rounded step, so a moved
            // piece keeps its step differences exactly.
            const double q = std::isfinite(c) ? std::round(static_cast<double>(c) * kTexCoordSteps) : 0.0;
            steps[2 * i + axis] = q;
            low[2 * root + axis] = std::min(low[2 * root + axis], q);
            high[2 * root + axis] = std::max(high[2 * root + axis], q);
        }
    }
    // The whole number of texture repeats each piece moves by on each axis: none when the piece
    // fits as it is, else the least that brings it into the stored range, else (a piece spanning
    // more than the range) its middle to 0, with the ends held to the range.
    std::vector<double> shift(2 * n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        // The limits were gathered at the roots, so the roots are where the shift is worked out.
        if (parent[i] != static_cast<int>(i)) continue;
        for (int axis = 0; axis < 2; ++axis) {
            const double lo = low[2 * i + axis], hi = high[2 * i + axis];
            if (lo > hi) continue;
            // These are the bounds on the shift that keep both ends in range. A piece from 10 to
            // 12 repeats has steps 40950 to 49140, giving fewest -18 and most -4. Clamping 0
            // between them picks -4, and the piece lands at 6 to 8.
            const double fewest = std::ceil((-kLimit - lo) / kTexCoordSteps);
            const double most = std::floor((kLimit - hi) / kTexCoordSteps);
            // When fewest exceeds most, no shift fits. For a piece from 0 to 20 repeats they are
            // -8 and -12, so the middle, 10, moves to 0 and the ends at -10 and 10 are held below.
            shift[2 * i + axis] = fewest <= most ? std::clamp(0.0, fewest, most)
                                                 : -std::round((lo + hi) / 2 / kTexCoordSteps);
        }
    }
    size_t held = 0;
    for (size_t i = 0; i < n; ++i) {
        const int root = findRoot(parent, static_cast<int>(i));
        uint32_t word = 0;
        for (int axis = 0; axis < 2; ++axis) {
            const double q = steps[2 * i + axis] + shift[2 * root + axis] * kTexCoordSteps;
            const double stored = std::clamp(q, -kLimit, kLimit);
            if (stored != q) ++held;
            // Going through int32_t keeps the sign bits before the mask, so -1 is stored as
            // 0xffff. Axis 0 fills the low half and axis 1 the high half.
            word |= (static_cast<uint32_t>(static_cast<int32_t>(stored)) & 0xffffu) << (16 * axis);
        }
        packed[i] = word;
    }
    return held;
}

// Packs a single pair with no shift, so a coordinate of 10 is held to step 32767, about 8.
uint32_t packTexCoord(float u, float v) {
    return (static_cast<uint32_t>(quantized(u, kTexCoordSteps, 32767)) & 0xffffu) |
           ((static_cast<uint32_t>(quantized(v, kTexCoordSteps, 32767)) & 0xffffu) << 16);
}

void unpackTexCoord(uint32_t w, float& u, float& v) {
    // The int16_t cast restores the sign: 0xf001 becomes -4095 and decodes to -1.
    u = static_cast<float>(static_cast<int16_t>(w & 0xffffu)) / kTexCoordSteps;
    v = static_cast<float>(static_cast<int16_t>(w >> 16)) / kTexCoordSteps;
}

std::string kvqHeaderDate() { return formatCurrentTime("%d-%b-%Y %H:%M:%S"); }

namespace {

// The writer's rule for which models a document holds; meshWritten decides a mesh model.
template <typename MeshWritten>
bool modelWritten(const SceneModel& m, bool selectionOnly, const MeshWritten& meshWritten) {
    // Must match the tests at the top of markModel, or a model could be written whose mesh was
    // never marked.
    if (!m.visible || m.deleted || (selectionOnly && !m.selected)) return false;
    switch (m.modelType) {
        case kMeshModel:
            return meshWritten(m);
        case kGroupModel:
            // A group counts as written when at least one child does, so an empty group, or one
            // whose children are all left out, does not appear in the document.
            for (const auto& c : m.children)
                if (modelWritten(c, false, meshWritten)) return true;
            return false;
        case kTextModel:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Answers from the marks, so markWrittenMeshes must have run with the same selectionOnly; before
// that, saveRef says nothing about this save.
bool isModelWritten(const SceneModel& m, bool selectionOnly) {
    return modelWritten(m, selectionOnly, [](const SceneModel& x) { return x.saveRef >= 0; });
}

// Gives the answer ahead of a save, by asking the pool whether the mesh exists instead of reading
// marks. It changes nothing and needs no earlier call.
bool wouldModelBeWritten(const SceneModel& m, const MeshPool& pool, bool selectionOnly) {
    return modelWritten(m, selectionOnly, [&](const SceneModel& x) { return pool.isValidMesh(x.meshIndex); });
}

// Returns the number of meshes to write, after clearing the mesh marks of an earlier save. The
// order is fixed: models mark meshes, meshes get numbers, then models copy those numbers.
int markWrittenMeshes(KvqDocumentContext& ctx, MeshPool& pool, Scene& scene, bool selectionOnly) {
    for (auto& mesh : pool.meshes) mesh.saveIndex = -1;
    ctx.usedTextures.assign(pool.textures.size(), false);
    bool badRefLogged = false;
    for (auto& m : scene.models) markModel(ctx, pool, m, selectionOnly, badRefLogged);
    int n = 0;
    // Turns marks into consecutive numbers in pool order. If models use meshes 1 and 4 of five,
    // those get 0 and 1 and the rest stay at -1.
    for (auto& mesh : pool.meshes)
        if (mesh.saveIndex >= 0) mesh.saveIndex = n++;
    for (auto& m : scene.models) numberModel(pool, m);
    return n;
}

void writeMaterialChunk(std::ostream& out, const MeshMaterial& mat) {
    const int64_t c = beginChunk(out, "MMAT");
    writeString(out, mat.name);
    writeU32(out, swapRedBlue(mat.ambient));
    writeU32(out, swapRedBlue(mat.diffuse));
    writeU32(out, swapRedBlue(mat.specular));
    writeU32(out, swapRedBlue(mat.emissive));
    writeI32(out, mat.shininess);
    writeI32(out, mat.textureIndex);
    writeString(out, mat.textureFile);
    endChunk(out, c);
}

// Writes a header followed by the optional blocks its flags announce. The count of held texture
// coordinates is added to heldTexCoords rather than assigned, so the caller must start it at 0; a
// null pointer drops the count.
void writeMeshChunk(std::ostream& out, const PLXRmesh& mesh, size_t* heldTexCoords) {
    const int64_t c = beginChunk(out, "MESH");
    const uint32_t flags = meshFlags(mesh);
    const int64_t hd = beginChunk(out, "MEHD");
    writeString(out, mesh.name);
    writeI32(out, mesh.modelId);
    writeBox(out, mesh.box);
    writeU32(out, mesh.elementCount);
    writeU32(out, mesh.primitiveMode);
    writeU64(out, mesh.tag);
    writeU32(out, flags);
    endChunk(out, hd);
    if (flags & (1u << 0)) {
        const int64_t v = beginCountedChunk(out, "VERT", static_cast<int32_t>(mesh.vertices.size()));
        writeArray(out, mesh.vertices);
        endChunk(out, v);
    }
    if (flags & (1u << 1)) {
        const int64_t n = beginCountedChunk(out, "NORM", static_cast<int32_t>(mesh.normals.size()));
        std::vector<uint32_t> packed(mesh.normals.size());
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = packNormal(mesh.normals[i].x, mesh.normals[i].y, mesh.normals[i].z);
        writeArray(out, packed);
        endChunk(out, n);
    }
    if (flags & (1u << 2)) {
        const int64_t ix = beginChunk(out, "INDX");
        if (flags & (1u << 6)) {
            writeIntVector(out, mesh.indices);
        } else {
            writeI32(out, static_cast<int32_t>(mesh.indices.size()));
            // Narrowing to 16 bits loses nothing here, because meshFlags has checked the indices
            // and set bit 6 if one was too large. This branch has to write its own count, as the
            // chunk was opened without one.
            std::vector<uint16_t> narrow(mesh.indices.begin(), mesh.indices.end());
            writeArray(out, narrow);
        }
        endChunk(out, ix);
    }
    if (flags & (1u << 3)) {
        const int64_t uv = beginCountedChunk(out, "UVCO", static_cast<int32_t>(mesh.texCoords.size()));
        std::vector<uint32_t> packed;
        const size_t held = packTexCoords(mesh, packed);
        if (heldTexCoords) *heldTexCoords += held;
        writeArray(out, packed);
        endChunk(out, uv);
    }
    if (flags & (1u << 4)) {
        const int64_t cl = beginChunk(out, "COLS");
        writeIntVector(out, mesh.colours);
        endChunk(out, cl);
    }
    endChunk(out, c);
}

void writeTextureChunk(std::ostream& out, const std::string& pngBytes, const std::string& folder,
                       const std::string& file) {
    const int64_t c = beginChunk(out, "TXTR");
    writeString(out, folder);
    writeString(out, file);
    writeString(out, pngBytes);
    endChunk(out, c);
}

// Marks the scene, then writes header, meshes, textures, scene and resources in that order.
// Exceptions derived from std::exception are logged and turned into false, by which time part of
// the document may already be in the stream. The pool, scene and context keep the marks
// afterwards.
bool writeKvqDocument(KvqDocumentContext& ctx, std::ostream& out, MeshPool& pool, Scene& scene,
                      const std::string& printProfile, bool selectionOnly, const std::string& author) {
    try {
        const int64_t top = beginChunk(out, "KVQ1");
        writeU32(out, kVersionWord);

        const int64_t head = beginChunk(out, "HEAD");
        writeU32(out, 0);
        const bool anon = author.empty();
        writeString(out, "Author: " + (anon ? std::string("Korvanelle3D Software") : author));
        writeString(out, "Date:" + kvqHeaderDate());
        writeString(out, "Copyright: " + (anon ? std::string("<Undefined>") : author));
        writeString(out, "Email/Web: " + (anon ? std::string("<Undefined>") : author));
        writeString(out, "Tags:");
        endChunk(out, head);

        // Has to come before the mesh chunk, which needs the count, and before the scene chunk,
        // whose models refer to meshes by these numbers.
        const int n = markWrittenMeshes(ctx, pool, scene, selectionOnly);
        const int64_t mpol = beginCountedChunk(out, "MPOL", n);
        for (const auto& mesh : pool.meshes) {
            if (mesh.saveIndex < 0) continue;
            size_t held = 0;
            writeMeshChunk(out, mesh, &held);
            // Held coordinates do not fail the save; the mesh is written and the loss is reported
            // through the context. The -8 to 8 in the message is 32767 / 4095, about 8.
            if (held > 0)
                ctx.addCritical("Mesh '" + mesh.name + "': " + std::to_string(held) +
                                    " texture coordinates span more than 16 repeats of the texture within "
                                    "one piece of joined triangles and are stored held to the range -8 to 8",
                                "ERROR");
        }
        endChunk(out, mpol);

        // Textures in use that hold pixels, in pool order.
        std::vector<size_t> written;
        // The list is built first because the chunk count comes before the entries. With no
        // texture to store, the whole chunk is left out.
        for (size_t i = 0; i < pool.textures.size() && i < ctx.usedTextures.size(); ++i) {
            if (ctx.usedTextures[i] && textureHasPixels(pool.textures[i].get())) written.push_back(i);
        }
        if (!written.empty()) {
            const int64_t tpol = beginCountedChunk(out, "TPOL", static_cast<int32_t>(written.size()));
            for (size_t i : written) {
                // An encoding failure gives an empty string here; the entry is still written, so
                // the count stays true.
                const std::string png = texturePng(pool.textures[i].get());
                // The folder and file lists may be shorter than the texture list; a missing entry
                // is written as an empty string.
                const std::string folder = i < pool.textureFolders.size() ? pool.textureFolders[i] : std::string();
                const std::string file = i < pool.textureFiles.size() ? pool.textureFiles[i] : std::string();
                writeTextureChunk(out, png, folder, file);
            }
            endChunk(out, tpol);
        }

        const int64_t spol = beginCountedChunk(out, "SPOL", 1);
        writeSceneChunk(out, scene, selectionOnly);
        endChunk(out, spol);

        const int64_t rsrc = beginCountedChunk(out, "RSRC", 1);
        if (!printProfile.empty()) {
            const int64_t inif = beginChunk(out, "INIF");
            writeString(out, printProfile);
            endChunk(out, inif);
        }
        endChunk(out, rsrc);
        endChunk(out, top);
    } catch (const std::exception& e) {
        logError("Document writer failed: %s", e.what());
        return false;
    }
    // A failed write sets the stream's state rather than throwing by default, so the state is
    // tested once at the end.
    return static_cast<bool>(out);
}

// Runs writeKvqDocument inside writeFileReplacing and passes its result on, so a false from the
// writer reaches the file step as a failure.
bool saveKvqDocumentToFile(KvqDocumentContext& ctx, const std::string& path, MeshPool& pool, Scene& scene,
                           const std::string& printProfile, bool selectionOnly, const std::string& author) {
    const auto& hooks = kvqSaveHooks();
    ReplaceOptions options;
    options.rename = hooks.rename;
    // The filter hands out a raw pointer, so ownership stays here, outside the lambda, and the
    // buffer lives until writeFileReplacing has returned.
    std::unique_ptr<BudgetBuf> budget;
    // A negative budget installs no filter. Zero is a real budget and refuses the very first byte.
    if (hooks.failAfterBytes >= 0)
        options.filter = [&](std::streambuf* file) {
            budget = std::make_unique<BudgetBuf>(file, hooks.failAfterBytes);
            return budget.get();
        };
    const bool ok = writeFileReplacing(path, [&](std::ostream& out) {
        return writeKvqDocument(ctx, out, pool, scene, printProfile, selectionOnly, author);
    }, options);
    if (!ok) logError("Saving '%s' failed", path.c_str());
    return ok;
}

std::string kvqDocumentPathFor(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    // The length test keeps size() - 4 from wrapping around. The match is case-sensitive: part.kvq
    // stays as it is, while part becomes part.kvq and part.KVQ becomes part.KVQ.kvq.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".kvq") != 0) path += ".kvq";
    return path;
}

bool saveKvqDocumentNamed(KvqDocumentContext& ctx, const std::string& folder, const std::string& name,
                          MeshPool& pool, Scene& scene, const std::string& printProfile, bool selectionOnly,
                          const std::string& author) {
    return saveKvqDocumentToFile(ctx, kvqDocumentPathFor(folder, name), pool, scene, printProfile, selectionOnly,
                                 author);
}

}  // namespace kvq
