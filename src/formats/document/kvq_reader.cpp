/*
 * Reads a document from a seekable stream into a mesh pool and a scene. readDocument goes through
 * the top chunks in file order: version and header, meshes, textures, then one scene group, whose
 * models Reader reads recursively. Meshes and textures must be in the pool before the scene,
 * because model headers refer to them by index and by file name. The usual step asks ctx.expectTag
 * for a tag and then seeks to the end it gave, so damage in one chunk need not spoil the next.
 * Problems become "ERROR" lines in the context, or "CRITICAL" lines where the read stops.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "formats/common/sibling_file.h"
#include "formats/document/fonts_provider.h"
#include "formats/document/kvq_document.h"
#include "formats/document/kvq_texture_bridge.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "platform/log.h"

namespace kvq {
namespace {

// 184 bytes: the SMHD fields that readModelHeader reads before the material, namely box 28, local
// transform 48, vector 12, four floats 16, scale 12, center 12, bed transform 48, tabRef 4 and
// flags 4. Change it together with those reads.
constexpr int64_t kHeaderFixedBytes = 28 + 48 + 12 + 16 + 12 + 12 + 48 + 4 + 4;
constexpr int64_t kChunkHeadBytes = 8;
constexpr float kMaxModelDepth = 1000;

std::string num(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", static_cast<double>(v));
    return b;
}

// Gives 0 rather than a negative number when the position is unknown or already past end, so the
// result can be used as a byte limit as it is.
int64_t left(std::istream& in, int64_t end) {
    const int64_t p = tellIn(in);
    return p < 0 || end < p ? 0 : end - p;
}

// After a chunk's counted items: the bytes left before its end, which a count lower than the chunk holds would
// otherwise drop without a word. "" when the items filled the chunk.
std::string leftOver(std::istream& in, int64_t end, const char* tag, int64_t count, const char* items) {
    // Tested before left(), because tellIn leaves the stream out of the failed state and the
    // broken read would go unnoticed.
    if (!in) return {};
    const int64_t n = left(in, end);
    if (n == 0) return {};
    return std::string(tag) + " holds " + std::to_string(n) + " bytes after its " + std::to_string(count) + " " + items;
}

// A count read from the file is trusted only when count items of minItem bytes fit before end.
bool countFits(int64_t count, int64_t minItem, int64_t bytesLeft) {
    // Dividing the space avoids the product count * minItem. With 100 bytes left and 8 per item
    // the limit is 12, so a count of 13 is refused; a count of 0 passes even with nothing left.
    return count >= 0 && count <= bytesLeft / minItem;
}

void readBox(std::istream& in, Box3& b) {
    float v[7];
    readF32s(in, v, 7);
    b.min = {v[0], v[1], v[2]};
    b.max = {v[3], v[4], v[5]};
    b.radius = v[6];
}
void readVec3(std::istream& in, Vec3& v) {
    float f[3];
    readF32s(in, f, 3);
    v = {f[0], f[1], f[2]};
}
bool boxIsFinite(const Box3& b) {
    const float v[7] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z, b.radius};
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

std::string boxText(const Box3& b) {
    return num(b.min.x) + "," + num(b.min.y) + "," + num(b.min.z) + "," + num(b.max.x) + "," + num(b.max.y) + "," +
           num(b.max.z);
}

// Reads the models of one document. Mesh references in the file count from the document's first
// mesh, so meshBase_, the pool size before this document's meshes were added, is added to them.
class Reader {
public:
    Reader(KvqDocumentContext& ctx, std::istream& in, MeshPool& pool, int meshBase)
        : ctx_(ctx), in_(in), pool_(pool), meshBase_(meshBase) {}

    void readScene(Scene& scene);

private:
    // Missing means that no SMHD was found and the caller reports it; Dropped means that the
    // header was there but unusable and readModelHeader has already added the error.
    enum class Header { Read, Missing, Dropped };

    bool readModelChunk(SceneModel& model, int64_t parentEnd, int depth, const std::string& sceneName);
    Header readModelHeader(SceneModel& model);
    void readMaterial(MeshMaterial& material);
    void readText(SceneModel& model, uint32_t colour, bool withLetters, int64_t headerEnd);
    void readSnapPoints(SceneModel& model, int64_t headerEnd);
    void error(const std::string& text) { ctx_.addCritical(text, "ERROR"); }

    KvqDocumentContext& ctx_;
    std::istream& in_;
    MeshPool& pool_;
    int meshBase_;
};

void Reader::readScene(Scene& scene) {
    int64_t end = 0;
    if (!ctx_.expectTag(in_, "SGMG", end, false)) {
        seekIn(in_, end);
        return;
    }
    const int64_t sgmgEnd = end;
    std::string texts[3];
    const char* tags[3] = {"SGNM", "SGDE", "SGTG"};
    for (int i = 0; i < 3; ++i) {
        if (ctx_.expectTag(in_, tags[i], end, false)) {
            if (!readStringTrimmed(in_, texts[i], left(in_, end))) error(std::string("Bad string in ") + tags[i]);
            seekIn(in_, end);
        }
    }
    if (ctx_.expectTag(in_, "SGSM", end, false)) {
        const int64_t sgsmEnd = end;
        const int32_t count = readI32(in_);
        scene.worldBox.reset();
        if (!countFits(count, kChunkHeadBytes, left(in_, sgsmEnd))) {
            error("SceneModelGroup '" + texts[0] + "' count out of range (" + std::to_string(count) + ")");
        } else {
            for (int32_t i = 0; i < count && in_; ++i) {
                SceneModel model;
                if (readModelChunk(model, sgsmEnd, 0, texts[0])) {
                    scene.worldBox.addBox(model.modelBox);
                    scene.models.push_back(std::move(model));
                    // model has been moved from, so its box is read through back() here. An empty
                    // world box is left out of the scene's box.
                    if (!scene.models.back().worldBox.isEmpty()) scene.worldBox.addBox(scene.models.back().worldBox);
                } else {
                    error("SceneModelGroup '" + texts[0] + "' has a count error (" + std::to_string(count) +
                          " objects expected, but only found " + std::to_string(i) + ")");
                }
            }
            const std::string rest = leftOver(in_, sgsmEnd, "SGSM", count, "models");
            if (!rest.empty()) error("SceneModelGroup '" + texts[0] + "' count error (" + rest + ")");
        }
    }
    seekIn(in_, sgmgEnd);
}

// Reads one SMSH, SMGP or SMTX chunk, and for a group its children by calling itself. True means
// that model is filled and may be kept. On false the stream stands behind the chunk if its size
// could be used, so the caller can go on with the next sibling.
bool Reader::readModelChunk(SceneModel& model, int64_t parentEnd, int depth, const std::string& sceneName) {
    const int64_t start = tellIn(in_);
    char head[8];
    in_.read(head, 8);
    if (in_.gcount() < 8) return false;
    uint32_t size = 0;
    std::memcpy(&size, head + 4, 4);
    const int64_t chunkEnd = start + 4 + static_cast<int64_t>(size);
    // A size that is too small or reaches past the parent is not used for seeking. The header is
    // still tried in that case, since SMHD carries its own size.
    const bool endInside = size >= 4 && chunkEnd <= parentEnd;
    const std::string tag(head, 4);
    int expectedKind = -1;
    if (tag == "SMSH") {
        ctx_.logLine("SceneModel: MESH");
        expectedKind = kMeshModel;
    } else if (tag == "SMGP") {
        ctx_.logLine("SceneModel: GROUP");
        expectedKind = kGroupModel;
    } else if (tag == "SMTX") {
        ctx_.logLine("SceneModel: TEXT");
        expectedKind = kTextModel;
    } else {
        if (endInside) seekIn(in_, chunkEnd);
        return false;
    }
    // Models directly in the scene have depth 0, so 256 levels pass, and depth 256 is refused
    // before its header is read.
    if (depth >= kMaxNesting) {
        error("SceneModel nesting too deep");
        if (endInside) seekIn(in_, chunkEnd);
        return false;
    }
    const Header h = readModelHeader(model);
    bool ok = h == Header::Read;
    if (h == Header::Missing) error("SceneModel without header");
    // The kind is stored twice, as the chunk tag and in the low four bits of the header flags.
    // They must agree, because the tag decides whether children follow while the flags decide
    // which fields the header holds.
    if (ok && model.modelType != expectedKind) {
        error("SceneModel kind " + std::to_string(model.modelType) + " does not match chunk '" + tag + "'");
        ok = false;
    }
    if (expectedKind == kGroupModel && ok) {
        int64_t end = 0;
        if (ctx_.expectTag(in_, "SMGM", end, false)) {
            const int64_t smgmEnd = end;
            const int32_t n = readI32(in_);
            ctx_.logLine("    Group count: " + std::to_string(n));
            if (!countFits(n, kChunkHeadBytes, left(in_, smgmEnd))) {
                error("SceneModel group count out of range (" + std::to_string(n) + ")");
            } else {
                for (int32_t i = 0; i < n && in_; ++i) {
                    SceneModel child;
                    if (readModelChunk(child, smgmEnd, depth + 1, sceneName)) {
                        model.modelBox.addBox(child.modelBox);
                        model.worldBox.transform(child.modelBox, model.localTransform);
                        model.children.push_back(std::move(child));
                        ctx_.logLine("    SceneModel GroupBox (" + boxText(model.modelBox) + ")");
                    } else {
                        error("SceneModel subgroup count error");
                    }
                }
                const std::string rest = leftOver(in_, smgmEnd, "SMGM", n, "models");
                if (!rest.empty()) error("SceneModel subgroup count error (" + rest + ")");
            }
            end = smgmEnd;
        }
        seekIn(in_, end);
    }
    // A group that was read has been placed by the seek above. Anything else, a refused group with
    // unread children included, jumps by its own size.
    if (endInside && (!ok || expectedKind != kGroupModel)) seekIn(in_, chunkEnd);
    return ok;
}

// Reads SMHD: the fixed fields, the material, the fields of the kind, then the snap points if
// flagged. The order is that of the file, so a read left out or moved would misplace what follows.
// Once SMHD has been found, the returns leave the stream at its end, where a group's SMGM is
// looked for.
Reader::Header Reader::readModelHeader(SceneModel& model) {
    int64_t end = 0;
    if (!ctx_.expectTag(in_, "SMHD", end, false)) {
        seekIn(in_, end);
        return Header::Missing;
    }
    const int64_t hdEnd = end;
    if (left(in_, hdEnd) < kHeaderFixedBytes) {
        error("SceneModel header too short");
        seekIn(in_, hdEnd);
        return Header::Dropped;
    }
    readBox(in_, model.modelBox);
    readF32s(in_, model.localTransform.m, 12);
    readVec3(in_, model.storedVector);
    readF32s(in_, model.storedFloats, 4);
    readVec3(in_, model.scale);
    readVec3(in_, model.center);
    readF32s(in_, model.bedTransform.m, 12);
    model.tabRef = std::max(0, readI32(in_));
    const uint32_t f = readU32(in_);
    // The low four bits are the kind and the bits above them single switches: 0x121 is kind 1,
    // visible and printable.
    model.modelType = static_cast<int32_t>(f & 0xfu);
    model.selected = (f >> 4) & 1u;
    model.visible = (f >> 5) & 1u;
    model.deleted = (f >> 6) & 1u;
    model.defaultPosition = (f >> 7) & 1u;
    model.printable = (f >> 8) & 1u;
    model.laiddown = (f >> 9) & 1u;
    model.weldedGroup = (f >> 10) & 1u;
    const bool withLetters = (f >> 11) & 1u;
    model.hasWeld = (f >> 15) & 1u;
    model.hasBody = (f >> 16) & 1u;
    model.storedByte = (f >> 17) & 1u;
    // Entries 9 to 11 are the translation; a stored 1200 becomes 800.
    for (int i = 9; i < 12; ++i) model.localTransform.m[i] = std::clamp(model.localTransform.m[i], -800.f, 800.f);

    readMaterial(model.material);
    // The index stored in MMAT is replaced: the pool is searched for the first texture with the
    // same file name, and -1 stays when there is none. A stored number could not account for
    // textures the pool already held.
    model.material.textureIndex = -1;
    for (size_t i = 0; i < pool_.textureFiles.size(); ++i)
        if (pool_.textureFiles[i] == model.material.textureFile) {
            model.material.textureIndex = static_cast<int32_t>(i);
            break;
        }

    ctx_.logLine("    SceneModel modelBox (" + boxText(model.modelBox) + ")");
    ctx_.logLine("    SceneModel center " + num(model.center.x) + "," + num(model.center.y) + "," + num(model.center.z));
    ctx_.logLine("    SceneModel tabRef = " + std::to_string(model.tabRef));
    const std::pair<const char*, int> bits[] = {
        {"visible", model.visible},     {"deleted", model.deleted},
        {"selected", model.selected},   {"defaultPosition", model.defaultPosition},
        {"printable", model.printable}, {"laiddown", model.laiddown},
        {"weldedGroup", model.weldedGroup}};
    for (const auto& [name, v] : bits) ctx_.logLine(std::string("    SceneModel ") + name + " = " + std::to_string(v));
    ctx_.logLine("    SceneModel modelType = " + std::to_string(model.modelType));
    ctx_.logLine("    SceneModel Read Text Meshes = " + std::to_string(withLetters ? 1 : 0));
    ctx_.logLine("    SceneModel SnapPoints = " + std::to_string(f & 0x4000u));

    if (model.modelType == kMeshModel) {
        // Summed in 64 bits, so a large stored value cannot overflow. With 5 meshes in the pool
        // beforehand, a stored 2 means pool mesh 7.
        const int64_t ref = static_cast<int64_t>(readI32(in_)) + meshBase_;
        ctx_.logLine("    SceneModel ref = " + std::to_string(ref));
        model.lineColour = swapRedBlue(readU32(in_));
        // Needed before the depth test: a comparison with NaN is false, so a NaN bound would pass
        // that test.
        if (!boxIsFinite(model.modelBox)) {
            seekIn(in_, hdEnd);
            error("** Mesh model corrupt - invalid bounds**");
            return Header::Dropped;
        }
        if (ref < 0 || ref >= static_cast<int64_t>(pool_.meshes.size())) {
            seekIn(in_, hdEnd);
            error("SceneModel mesh reference out of range");
            return Header::Dropped;
        }
        // A stored box deeper than 1000 along z marks the model as corrupt, unless its mesh is
        // that deep itself: such a model was written as it is and would be lost on every reading.
        const auto depth = [](const Box3& b) { return b.isEmpty() ? 0.f : b.max.z - b.min.z; };
        // Measured from the vertices, because mesh.box is itself a stored value. As a lambda it
        // runs only when the model's box is too deep: a box with z from 0 to 1500 is dropped over
        // a mesh 200 deep and kept over one 1500 deep.
        const auto meshDepth = [&] {
            Box3 meshBox;
            meshBox.fromVertices(pool_.meshes[static_cast<size_t>(ref)].vertices);
            return depth(meshBox);
        };
        if (depth(model.modelBox) > kMaxModelDepth && meshDepth() <= kMaxModelDepth) {
            seekIn(in_, hdEnd);
            error("** Mesh model corrupt - invalid bounds**");
            return Header::Dropped;
        }
        model.meshIndex = static_cast<int32_t>(ref);
        model.update(&pool_, Matrix34Identity);
    } else if (model.modelType == kTextModel) {
        readText(model, 0xff808080u, withLetters, hdEnd);
    }
    if (f & 0x4000u) {
        readSnapPoints(model, hdEnd);
        ctx_.logLine("    SceneModel snaps: " + std::to_string(model.snapPoints.size()));
    }
    seekIn(in_, hdEnd);
    return Header::Read;
}

// Without an MMAT chunk the material keeps its values and the stream returns to where it was, so
// the next field is read from there.
void Reader::readMaterial(MeshMaterial& mat) {
    int64_t end = 0;
    if (ctx_.expectTag(in_, "MMAT", end, false)) {
        if (!readStringTrimmed(in_, mat.name, left(in_, end))) error("Bad material name");
        mat.ambient = swapRedBlue(readU32(in_));
        mat.diffuse = swapRedBlue(readU32(in_));
        mat.specular = swapRedBlue(readU32(in_));
        mat.emissive = swapRedBlue(readU32(in_));
        mat.shininess = readI32(in_);
        mat.textureIndex = readI32(in_);
        if (!readStringTrimmed(in_, mat.textureFile, left(in_, end))) error("Bad material texture name");
        // The stored specular colour is read above to stay in step with the file, then replaced by
        // this fixed one.
        mat.specular = 0xff101010u;
    }
    seekIn(in_, end);
}

// Fills the text model in one of three ways: from letter meshes stored in the file, which needs no
// font; by st.build from a font file; or, when no font is found, with the text and font names
// alone, so that they are kept.
void Reader::readText(SceneModel& model, uint32_t colour, bool withLetters, int64_t headerEnd) {
    std::string text, font, fontFile;
    // The || keeps the reads in file order and stops at the first bad string; the ones after it
    // stay empty.
    if (!readStringTrimmed(in_, text, left(in_, headerEnd)) || !readStringTrimmed(in_, font, left(in_, headerEnd)) ||
        !readStringTrimmed(in_, fontFile, left(in_, headerEnd)))
        error("Bad text model string");
    ctx_.logLine("SceneModel text = " + text);
    ctx_.logLine("SceneModel font = " + font);
    ctx_.logLine("SceneModel fontFile = " + fontFile);
    const int32_t style = readI32(in_);
    const std::string fontPath =
        ctx_.fontsProvider ? ctx_.fontsProvider->findFontFile(font, fontFile) : fontFile;
    SceneText& st = model.text;
    if (withLetters) {
        st.text = text;
        st.font = font;
        st.fontFile = fontFile;
        st.style = style;
        st.letters.clear();
        st.box.reset();
        int64_t end = 0;
        if (ctx_.expectTag(in_, "SMTM", end, false)) {
            const int64_t smtmEnd = end;
            const int32_t n = readI32(in_);
            ctx_.logLine("No of letters = " + std::to_string(n));
            if (!countFits(n, kChunkHeadBytes, left(in_, smtmEnd))) {
                error("Text letter count out of range (" + std::to_string(n) + ")");
            } else {
                for (int32_t i = 0; i < n && in_; ++i) {
                    PLXRmesh letter;
                    readMeshChunk(ctx_, in_, letter);
                    // A letter without vertices adds nothing to the box but is still stored below,
                    // so the letters keep their positions.
                    if (!letter.vertices.empty()) st.box.addBox(letter.box);
                    st.letters.push_back(std::move(letter));
                }
            }
            end = smtmEnd;
        }
        // end is the end of SMTM, or the start of the chunk found in its place, which
        // readModelHeader may then read as SNAP.
        seekIn(in_, end);
    } else if (fontPath.empty()) {
        st.text = text;
        st.font = font;
        st.fontFile = fontFile;
        st.style = style;
        error("Font '" + font + "' (" + fontFile + ") not found");
    } else {
        st.build(text, font, fontFile, fontPath, style, colour);
        if (st.letters.empty() && !text.empty()) error("Font '" + font + "' (" + fontFile + ") could not be used");
    }
    if (!st.box.isEmpty()) model.modelBox.addBox(st.box);
}

void Reader::readSnapPoints(SceneModel& model, int64_t headerEnd) {
    // Becomes 1 only when a point of type 1 is read; a model can have snapPoints and still hasSnap
    // 0.
    model.hasSnap = 0;
    int64_t end = 0;
    if (!ctx_.expectTag(in_, "SNAP", end, false)) return;
    // Kept apart from end, which the loop reuses for the SNPT chunks, and held to the header so
    // that the size of SNAP cannot widen the limit.
    const int64_t snapEnd = std::min(end, headerEnd);
    const int32_t count = readI32(in_);
    if (!countFits(count, kChunkHeadBytes, left(in_, snapEnd))) {
        error("Snap point count out of range (" + std::to_string(count) + ")");
        return;
    }
    for (int32_t i = 0; i < count && in_; ++i) {
        if (ctx_.expectTag(in_, "SNPT", end, false)) {
            SnapPoint p;
            std::string* texts[4] = {&p.name, &p.secondName, &p.id, &p.partnerId};
            for (std::string* t : texts) {
                if (!readString(in_, *t, left(in_, end))) error("Bad snap point string");
                // The string may hold bytes behind a terminator, so it is cut at the first zero:
                // 'A', 0, 'x' becomes "A".
                const size_t zero = t->find('\0');
                if (zero != std::string::npos) t->resize(zero);
            }
            readF32s(in_, p.frame, 12);
            p.type = readI32(in_);
            p.markerSize = readF32(in_);
            p.spareInt = readI32(in_);
            readF32s(in_, p.spareFloats, 9);
            p.colour = swapRedBlue(readU32(in_));
            readF32s(in_, p.spareMatrix.m, 12);
            const uint32_t f = readU32(in_);
            // Bits 1 and 2 are crossed: word 0x2 sets flags[2] and 0x4 sets flags[1]. Whatever
            // writes the word has to use the same order.
            p.flags[0] = f & 1u;
            p.flags[2] = (f >> 1) & 1u;
            p.flags[1] = (f >> 2) & 1u;
            p.flags[3] = (f >> 3) & 1u;
            p.flipped = (f >> 4) & 1u;
            p.showsLetter = (f >> 5) & 1u;
            if (p.type == 1) model.hasSnap = 1;
            model.snapPoints.push_back(std::move(p));
        }
        seekIn(in_, end);
    }
}

// Drops what would index out of bounds later (short attribute lists) and the whole mesh when it
// breaks the rule every reader holds a mesh to.
void checkMesh(KvqDocumentContext& ctx, PLXRmesh& mesh) {
    const size_t nv = mesh.vertices.size();
    auto dropShort = [&](auto& list, const char* what) {
        // These lists are indexed by vertex. With 100 vertices a list of 90 is dropped whole, one
        // of 120 stays, and an empty one means that the mesh lacks the attribute.
        if (!list.empty() && list.size() < nv) {
            ctx.addCritical(std::string("Mesh '") + mesh.name + "' " + what + " do not match its vertices", "ERROR");
            list.clear();
        }
    };
    dropShort(mesh.normals, "normals");
    dropShort(mesh.texCoords, "texture coordinates");
    dropShort(mesh.colours, "colours");
    // A point that is not finite, an index past the points or a count of indices that is not a
    // whole number of triangles (which triangle lost a corner is unknown, so every triangle after
    // it would be misread) leaves nothing of the mesh to trust.
    const std::string fault = mesh.readFault();
    if (!fault.empty()) {
        ctx.addCritical("Mesh '" + mesh.name + "' " + fault, "ERROR");
        mesh.vertices.clear();
        mesh.normals.clear();
        mesh.indices.clear();
        mesh.texCoords.clear();
        mesh.colours.clear();
    }
    // Runs after the clearing, so an emptied mesh gets 0 and elementCount cannot exceed the
    // indices present.
    mesh.elementCount = std::min<uint32_t>(mesh.elementCount, static_cast<uint32_t>(mesh.indices.size()));
}

void readTexturePool(KvqDocumentContext& ctx, std::istream& in, MeshPool& pool, int64_t tpolEnd) {
    ctx.logLine("///// Reading textures /////////////////////////////////////////////////////////");
    const int32_t count = readI32(in);
    if (!countFits(count, kChunkHeadBytes, left(in, tpolEnd))) {
        ctx.addCritical("Texture count out of range (" + std::to_string(count) + ")", "ERROR");
        return;
    }
    int64_t end = 0;
    for (int32_t i = 0; i < count && in; ++i) {
        if (ctx.expectTag(in, "TXTR", end, false)) {
            std::string folder, file, image;
            const bool ok = readStringTrimmed(in, folder, left(in, end)) && readStringTrimmed(in, file, left(in, end));
            ctx.logLine("Reading texture " + file + "(" + folder + ")");
            // A bad folder or file name skips the image read; image is then still empty and the
            // branch below passes -1 for the file.
            if (!ok || !readString(in, image, left(in, end))) ctx.addCritical("Bad texture chunk", "ERROR");
            if (image.size() < 5) {
                pool.setTextureIndexByFile(file, -1);
            } else {
                KvqImage decoded;
                if (!decodePng(image, decoded)) ctx.addCritical("Texture '" + file + "' cannot be decoded", "ERROR");
                const auto texture = textureFromImage(decoded);
                const int index = pool.findOrAddTexture(folder, file, texture.get());
                pool.setTextureIndexByFile(file, index);
            }
        }
        seekIn(in, end);
    }
}

void readDocument(KvqDocumentContext& ctx, std::istream& in, const std::string& path, MeshPool& pool, Scene& scene,
                  std::string& printProfile) {
    ctx.basePosition = tellIn(in);
    int64_t end = 0;
    if (!ctx.expectTag(in, "KVQ1", end, false)) {
        ctx.addCritical("kvq_not_recognised", "CRITICAL");
        return;
    }
    // Only the top two bytes of the word count: 0x00070001 gives major 0, minor 7 and version 7.
    // Versions 6 and 7 are read; a major of 1 would already make 256, which is too new.
    const uint32_t word = readU32(in);
    const uint32_t major = word >> 24, minor = (word >> 16) & 0xffu;
    ctx.version = major * 256 + minor;
    ctx.logLine("File version = " + std::to_string(major) + std::to_string(minor));
    ctx.path = path;
    ctx.versionText = std::to_string(major) + "," + std::to_string(minor);
    if (ctx.version < 6) {
        ctx.addCritical("kvq_no_longer_supported", "CRITICAL");
        return;
    }
    if (ctx.version > 7) {
        ctx.addCritical("kvq_too_new", "CRITICAL");
        return;
    }
    if (!ctx.expectTag(in, "HEAD", end, false)) {
        ctx.addCritical("kvq_no_file_header", "CRITICAL");
        return;
    }
    readU32(in);
    const char* labels[5] = {"Author: ", "Date: ", "Copyright: ", "Link: ", "Tags: "};
    // The results are not checked: a string that cannot be read is logged as empty, since these
    // texts go nowhere but the log.
    for (const char* label : labels) {
        std::string s;
        readStringTrimmed(in, s, left(in, end));
        ctx.logLine(label + s);
    }
    seekIn(in, end);

    const int meshBase = static_cast<int>(pool.meshes.size());
    if (!ctx.expectTag(in, "MPOL", end, false)) {
        ctx.addCritical("kvq_no_meshes", "CRITICAL");
        return;
    }
    const int64_t mpolEnd = end;
    ctx.logLine("///// Reading Meshes /////////////////////////////////////////////////////////");
    const int32_t meshCount = readI32(in);
    if (!countFits(meshCount, kChunkHeadBytes, left(in, mpolEnd))) {
        ctx.addCritical("Mesh count out of range (" + std::to_string(meshCount) + ")", "ERROR");
    } else {
        for (int32_t i = 0; i < meshCount && in; ++i) {
            PLXRmesh mesh;
            readMeshChunk(ctx, in, mesh);
            // An empty or refused mesh is added as well, because models refer to meshes by
            // position: leaving one out would shift the ones behind it.
            pool.meshes.push_back(std::move(mesh));  // a bad_alloc ends the read as NoMemory
        }
    }
    seekIn(in, mpolEnd);

    // TPOL may be absent. end is then the start of the chunk that was read instead, and the seek
    // below returns to it for SPOL.
    if (ctx.expectTag(in, "TPOL", end, true)) {
        const int64_t tpolEnd = end;
        readTexturePool(ctx, in, pool, tpolEnd);
        end = tpolEnd;
    }
    seekIn(in, end);

    ctx.basePosition = tellIn(in);
    if (!ctx.expectTag(in, "SPOL", end, false)) {
        ctx.addCritical("kvq_no_scene_models", "CRITICAL");
        return;
    }
    const int64_t spolEnd = end;
    ctx.logLine("///// Reading Scene Models /////////////////////////////////////////////////////////");
    // The count is read past: one SGMG is read, and the seek to spolEnd skips what follows it.
    readI32(in);
    Reader(ctx, in, pool, meshBase).readScene(scene);
    seekIn(in, spolEnd);

    if (ctx.expectTag(in, "RSRC", end, true)) {
        ctx.logLine("///// Reading Resources /////////////////////////////////////////////////////////");
        readI32(in);
        const int64_t rsrcEnd = end;
        if (ctx.expectTag(in, "INIF", end, true)) {
            std::string text;
            if (readStringTrimmed(in, text, left(in, end))) printProfile = text;
        }
        (void)rsrcEnd;
    }
    seekIn(in, end);
    ctx.expectTag(in, "ENVI", end, true);
    seekIn(in, end);
}

}  // namespace

// Reads one MESH chunk, both for the pool and for the letters of a text. The parts are asked for
// in one fixed order, and a part that is not there sends the stream back to the chunk that was, so
// the next request can match it. MEHD and INDX are required, NORM, UVCO and COLS optional, and
// VERT is asked for only when flag bit 0 is set. Without MEHD flags stays 0, so no vertices are
// read.
void readMeshChunk(KvqDocumentContext& ctx, std::istream& in, PLXRmesh& mesh) {
    int64_t end = 0;
    if (!ctx.expectTag(in, "MESH", end, false)) {
        seekIn(in, end);
        return;
    }
    const int64_t meshEnd = end;
    uint32_t flags = 0;
    if (ctx.expectTag(in, "MEHD", end, false)) {
        if (!readStringTrimmed(in, mesh.name, left(in, end))) ctx.addCritical("Bad mesh name", "ERROR");
        mesh.modelId = readI32(in);
        readBox(in, mesh.box);
        mesh.elementCount = readU32(in);
        mesh.primitiveMode = readU32(in);
        mesh.tag = readU64(in);
        flags = readU32(in);
        ctx.logLine("    Mesh name: " + mesh.name);
        ctx.logLine("    Mesh model ID: " + std::to_string(mesh.modelId));
    }
    seekIn(in, end);
    auto tooMany = [&](const char* what, int64_t count) {
        ctx.addCritical(std::string("Mesh ") + what + " count out of range (" + std::to_string(count) + ")", "ERROR");
    };
    if (flags & 1u) {
        if (ctx.expectTag(in, "VERT", end, false)) {
            const int32_t n = readI32(in);
            // 12 bytes per vertex. The check comes before resize, so a false count cannot cause a
            // huge allocation.
            if (!countFits(n, 12, left(in, end))) {
                tooMany("vertex", n);
            } else {
                mesh.vertices.resize(static_cast<size_t>(n));
                // Fills the vector through its first float, which relies on a vertex being three
                // floats without padding; the test avoids indexing an empty vector.
                if (n > 0) readF32s(in, &mesh.vertices[0].x, static_cast<size_t>(n) * 3);
                ctx.logLine("    Mesh verts: " + std::to_string(mesh.vertices.size()));
            }
        }
        seekIn(in, end);
    }
    if (ctx.expectTag(in, "NORM", end, true)) {
        const int32_t n = readI32(in);
        if (!countFits(n, 4, left(in, end))) {
            tooMany("normal", n);
        } else {
            std::vector<uint32_t> packed(static_cast<size_t>(n));
            in.read(reinterpret_cast<char*>(packed.data()), static_cast<std::streamsize>(packed.size() * 4));
            mesh.normals.resize(packed.size());
            for (size_t i = 0; i < packed.size(); ++i)
                unpackNormal(packed[i], mesh.normals[i].x, mesh.normals[i].y, mesh.normals[i].z);
            ctx.logLine("    Mesh norms: " + std::to_string(mesh.normals.size()));
        }
    }
    seekIn(in, end);
    if (ctx.expectTag(in, "INDX", end, false)) {
        bool counted = true;
        // Bit 6 selects 32-bit indices; without it they are 16 bits wide and are widened after the
        // read.
        if (flags & (1u << 6)) {
            // On false the values that fit have been read all the same. Part of an index list is
            // of no use, so it is cleared, and counted keeps the leftover check from adding a
            // second error.
            if (!readIntVector(in, mesh.indices, left(in, end))) {
                tooMany("index", static_cast<int64_t>(mesh.indices.size()));
                mesh.indices.clear();
                counted = false;
            }
        } else {
            const int32_t n = readI32(in);
            if (!countFits(n, 2, left(in, end))) {
                tooMany("index", n);
                counted = false;
            } else {
                std::vector<uint16_t> narrow(static_cast<size_t>(n));
                in.read(reinterpret_cast<char*>(narrow.data()), static_cast<std::streamsize>(narrow.size() * 2));
                mesh.indices.assign(narrow.begin(), narrow.end());
            }
        }
        ctx.logLine("    Mesh inds: " + std::to_string(mesh.indices.size()));
        // With 6 indices of 16 bits in a payload of 16 bytes after the count, 12 are used and 4
        // are reported.
        const std::string rest =
            counted ? leftOver(in, end, "INDX", static_cast<int64_t>(mesh.indices.size()), "indices") : std::string();
        if (!rest.empty())
            ctx.addCritical("Mesh '" + mesh.name + "' index count error (" + rest + ")", "ERROR");
    } else {
        // Without INDX the vertices are taken in order, 0, 1, 2 and so on, three to a triangle.
        mesh.indices.resize(mesh.vertices.size());
        for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
    }
    seekIn(in, end);
    if (ctx.expectTag(in, "UVCO", end, true)) {
        const int32_t n = readI32(in);
        // Through uint32_t a negative count turns into a huge one: -1 needs 17179869180 bytes,
        // which the 64-bit comparison refuses.
        const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(n)) * 4u;
        if (n != 0 && bytes <= static_cast<uint64_t>(left(in, end))) {
            std::vector<uint32_t> packed(static_cast<uint32_t>(n));
            in.read(reinterpret_cast<char*>(packed.data()), static_cast<std::streamsize>(packed.size() * 4));
            mesh.texCoords.resize(packed.size());
            for (size_t i = 0; i < packed.size(); ++i) unpackTexCoord(packed[i], mesh.texCoords[i].x, mesh.texCoords[i].y);
            ctx.logLine("    Mesh texcoords: " + std::to_string(mesh.texCoords.size()));
        } else {
            ctx.addCritical("UV coord size too big (" + std::to_string(n / 4) + ")", "ERROR");
        }
    }
    seekIn(in, end);
    if (ctx.expectTag(in, "COLS", end, true)) {
        if (!readIntVector(in, mesh.colours, left(in, end))) {
            tooMany("colour", static_cast<int64_t>(mesh.colours.size()));
            mesh.colours.clear();
        }
    }
    seekIn(in, end);
    mesh.support = (flags >> 5) & 1u;
    // Has to wait until the lists are all in, as it compares the others with the vertices.
    checkMesh(ctx, mesh);
    seekIn(in, meshEnd);
}

namespace {
// Both public entry points end here. streamEnd is set first, since expectTag holds chunk ends to
// it. After an exception the meshes and models already added stay in the pool and the scene.
void readFromStream(KvqDocumentContext& ctx, std::istream& in, int64_t length, MeshPool& pool, Scene& scene,
                    std::string& printProfile, const std::string& path) {
    ctx.streamEnd = length;
    // bad_alloc derives from std::exception, so its handler must come first to give the "CRITICAL"
    // line.
    try {
        readDocument(ctx, in, path, pool, scene, printProfile);
    } catch (const std::bad_alloc&) {
        ctx.addCritical("NoMemory", "CRITICAL");
    } catch (const std::exception& e) {
        ctx.addCritical(std::string("Read failed: ") + e.what(), "ERROR");
    }
}
}  // namespace

void readKvqDocumentStream(KvqDocumentContext& ctx, std::istream& in, int64_t length, MeshPool& pool, Scene& scene,
                           std::string& printProfile) {
    readFromStream(ctx, in, length, pool, scene, printProfile, std::string());
}

void readKvqDocument(KvqDocumentContext& ctx, const std::string& path, MeshPool& pool, Scene& scene,
                     std::string& printProfile) {
    std::ifstream in(path, std::ios::binary);
    // A directory can open as a stream on some platforms, so the kind of file is tested too.
    if (!in || !formats::isRegularFile(path)) {
        ctx.addCritical("kvq_cannot_open", "CRITICAL");
        return;
    }
    in.seekg(0, std::ios::end);
    const int64_t length = static_cast<int64_t>(in.tellg());
    in.seekg(0);
    readFromStream(ctx, in, length, pool, scene, printProfile, path);
}

}  // namespace kvq
