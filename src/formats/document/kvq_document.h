#pragma once
// Native ".kvq" document: writer and reader entry points over a mesh pool and a scene.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "formats/document/kvq_chunk_stream.h"

class MeshPool;
class PLXRmesh;
class Scene;
class SceneModel;
struct MeshMaterial;
struct SnapPoint;

namespace kvq {

// ---- writer --------------------------------------------------------------------------------
// Writes the whole document; true when the stream took every byte.
bool writeKvqDocument(KvqDocumentContext& ctx, std::ostream& out, MeshPool& pool, Scene& scene,
                      const std::string& printProfile, bool selectionOnly, const std::string& author);
// Writes to a temporary file beside path, then renames it over path. False on any failure,
// with the previous file untouched and no temporary left.
bool saveKvqDocumentToFile(KvqDocumentContext& ctx, const std::string& path, MeshPool& pool, Scene& scene,
                           const std::string& printProfile, bool selectionOnly, const std::string& author);
// folder + "/" + name, with ".kvq" appended unless the name already ends in exactly ".kvq".
bool saveKvqDocumentNamed(KvqDocumentContext& ctx, const std::string& folder, const std::string& name,
                          MeshPool& pool, Scene& scene, const std::string& printProfile, bool selectionOnly,
                          const std::string& author);
std::string kvqDocumentPathFor(const std::string& folder, const std::string& name);

int markWrittenMeshes(KvqDocumentContext& ctx, MeshPool& pool, Scene& scene, bool selectionOnly);
bool isModelWritten(const SceneModel& model, bool selectionOnly);
// Before a save marks the meshes: whether the save would write the model (a mesh model needs a
// mesh of the pool).
bool wouldModelBeWritten(const SceneModel& model, const MeshPool& pool, bool selectionOnly);
// heldTexCoords, when given, grows by the texture coordinates that could not be stored whole.
void writeMeshChunk(std::ostream& out, const PLXRmesh& mesh, size_t* heldTexCoords = nullptr);
void writeMaterialChunk(std::ostream& out, const MeshMaterial& material);
void writeTextureChunk(std::ostream& out, const std::string& pngBytes, const std::string& folder,
                       const std::string& file);

// Packed attribute words of the MESH chunk.
uint32_t packNormal(float x, float y, float z);
void unpackNormal(uint32_t word, float& x, float& y, float& z);
uint32_t packTexCoord(float u, float v);
// The UVCO words of a mesh. The stored range is about -8 to 8 repeats of the texture, so each
// piece of joined triangles is moved by whole repeats (the texture tiles, the picture stays)
// until it fits. Returns how many values still had to be held to the range: those of a piece
// that spans more than the range.
size_t packTexCoords(const PLXRmesh& mesh, std::vector<uint32_t>& packed);
void unpackTexCoord(uint32_t word, float& u, float& v);

// The date text of the HEAD chunk ("%d-%b-%Y %H:%M:%S", program clock, local time).
std::string kvqHeaderDate();

// Test seams of the save path: a rename replacement and a byte budget after which the
// temporary file's stream fails (negative: no limit).
struct KvqSaveHooks {
    std::function<int(const char* from, const char* to)> rename;
    int64_t failAfterBytes = -1;
};
KvqSaveHooks& kvqSaveHooks();

// ---- reader --------------------------------------------------------------------------------
// Reads the document at path into pool and scene. Never throws; the context's lines tell what
// went wrong ("CRITICAL: kvq_cannot_open" when the file cannot be opened). printProfile gets
// the INIF text when the document holds one.
void readKvqDocument(KvqDocumentContext& ctx, const std::string& path, MeshPool& pool, Scene& scene,
                     std::string& printProfile);
// The same over an open seekable stream of the given length.
void readKvqDocumentStream(KvqDocumentContext& ctx, std::istream& in, int64_t length, MeshPool& pool,
                           Scene& scene, std::string& printProfile);
void readMeshChunk(KvqDocumentContext& ctx, std::istream& in, PLXRmesh& mesh);

}  // namespace kvq
