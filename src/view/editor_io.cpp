// Model file import and export of the scene editor.
#include "view/editor_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <ostream>
#include <vector>

#include "app/core/file_system.h"
#include "app/core/one_line_text.h"
#include "app/core/path.h"
#include "app/core/text.h"
#include "formats/obj/obj_reader.h"
#include "formats/obj/obj_writer.h"
#include "formats/stl/stl_file.h"
#include "model/mesh_pool.h"
#include "model/snap_point.h"
#include "model/world_meshes.h"
#include "platform/log.h"
#include "view/scene_editor.h"

namespace {

const MeshPool& poolOf(const SceneEditor& e) { return e.meshPool ? *e.meshPool : MeshPool::instance(); }

}  // namespace

namespace editor_io {

// One filter for the whole process: what is assigned through the reference applies to each later
// writeFileReplacing of this namespace.
StreamFilter& exportStreamFilter() {
    static StreamFilter filter;
    return filter;
}

bool writeFileReplacing(const std::string& target, const std::function<bool(std::ostream&)>& write) {
    ReplaceOptions options;
    options.filter = exportStreamFilter();
    // The leading :: names the global function of the same name; this wrapper adds the export
    // filter and the log entry.
    const bool ok = ::writeFileReplacing(target, write, options);
    if (!ok) logError("Writing '%s' failed", target.c_str());
    return ok;
}

}  // namespace editor_io

bool writeObjFile(std::ostream& out, const SceneEditor& editor, bool selectedOnly, bool onePlate, int plateNumber) {
    return obj::writeObjFile(out, poolOf(editor), editor.scene, selectedOnly, onePlate, plateNumber);
}

// Reads into the pool and shows the outcome itself, so the caller needs only the result. An
// exception from the reader ends here as an error box, and `finished` is called after a failure
// too.
bool SceneEditor::importObjFile(MeshPool& pool, const std::string& folder, const std::string& fileName,
                                std::vector<SnapPoint>& placements, Box3& box, const ImportProgress& progress,
                                void* user, const ImportFinished& finished, bool mergeAll) {
    bool ok = false;
    // The one-line form is for the messages; the reader gets folder and fileName unchanged.
    const std::string file = oneLineText((path::native(folder) / path::native(fileName)).toString('/'));
    // Compared after the read: an unchanged count with an empty report means that the file held no
    // face. With a report the lack of memory is named instead.
    const size_t meshesBefore = pool.meshes.size();
    try {
        std::vector<std::string> report;
        formats::ReadWarnings warnings;
        // A file that holds no face is no model: said as every other unreadable file is, not left
        // to open nothing without a word.
        if (!obj::readObjFile(pool, folder, fileName, createColour, mergeAll, box, placements, report, progress,
                              user, &warnings) ||
            (report.empty() && pool.meshes.size() == meshesBefore)) {
            showError("ObjFileError", file);
        } else if (!report.empty()) {
            // The reader's only report is a read ended by lack of memory.
            showError("NoMemory");
        } else {
            ok = true;
            showReadWarnings(file, warnings);
        }
    } catch (const std::exception& e) {
        showError(e.what());
    } catch (...) {
        showError("ObjFileError", file);
    }
    if (finished) finished(user);
    return ok;
}

bool SceneEditor::importStlFile(MeshPool& pool, const std::string& folder, const std::string& fileName, Box3& box,
                                void* user, const ImportFinished& finished) {
    const std::string file = (path::native(folder) / path::native(fileName)).toString('/');
    formats::ReadWarnings warnings;
    const int result = stl::readStlFile(file, pool.meshes, createColour, box, nullptr, nullptr, nullptr, &warnings);
    // The unreadable file is named: a document handed over from another copy, or one of several
    // opened at once, is not otherwise known in the box.
    if (result == stl::kStlNoMemory) showError("NoMemory");
    else if (result == stl::kStlNotFinite) showError("StlNotFinite", oneLineText(file));
    else if (result != stl::kStlOk) showError("StlFileError", oneLineText(file));
    else showReadWarnings(file, warnings);
    if (finished) finished(user);
    return result == stl::kStlOk;
}

// Moves the meshes of [first, end), their placements and the common box by one shift, so that the
// box's bottom centre comes to the origin and the parts keep their places relative to each other.
void SceneEditor::centreImportedMeshes(Box3& box, MeshPool& pool, int first, int end,
                                       std::vector<SnapPoint>& placements, int firstRecord, int endRecord,
                                       bool skip) {
    if (skip || box.isEmpty()) return;
    // A box from (10, 2, -4) to (30, 12, 6) gives d = (-20, -2, -1) and ends up from (-10, 0, -5)
    // to (10, 10, 5).
    const Vec3 d{-(box.min.x + box.max.x) / 2, -box.min.y, -(box.min.z + box.max.z) / 2};
    for (int i = std::max(first, 0); i < end && pool.isValidMesh(i); ++i) {
        PLXRmesh& mesh = pool.meshes[static_cast<size_t>(i)];
        mesh.translate(d);
        // The stored box is moved as well, to stay in step with the vertices.
        mesh.box.translate(d);
    }
    box.translate(d);
    const int lastRecord = std::min(endRecord, static_cast<int>(placements.size()));
    for (int r = std::max(firstRecord, 0); r < lastRecord; ++r) {
        // The first three floats are the position; the rest of the frame stays, since a shift
        // turns nothing.
        float* f = placements[static_cast<size_t>(r)].frame;
        f[0] += d.x;
        f[1] += d.y;
        f[2] += d.z;
    }
}

// Walks the scene twice, because the header states the number of triangles before the first
// record. Both walks must use the same selection and bed arguments, or the header would not match
// the records.
bool SceneEditor::writeBinaryStl(std::ostream& out, bool byBed, int32_t bed, bool selectedOnly, const Vec3& offset) {
    logInfo("Exporting binary STL ...");
    const MeshPool& pool = poolOf(*this);
    size_t count = 0;
    forEachWorldMesh(scene, pool, selectedOnly, byBed, bed, [&](const PLXRmesh& m, const Matrix34&) {
        count += worldTriangleCount(m);
        return true;
    });
    // The format keeps the count in 32 bits, so a larger scene is refused before a byte is
    // written.
    if (count > UINT32_MAX) {
        showError("NoMemory");
        return false;
    }
    // The world triangles go out in runs, laid out in place in one block: a copy of the whole
    // scene first would cost as much as the writing itself. Blocks of 256 kB take few write
    // calls and stay in the second-level cache until the kernel has copied them.
    constexpr size_t kRun = 5120;
    std::vector<char> block(kRun * stl::kRecordBytes);
    // The flush belongs to the result: an error that shows only when buffered data goes out must
    // also count as a failed export.
    const bool written =
        stl::writeBinaryStlHeader(out, count) &&
        forEachWorldMesh(scene, pool, selectedOnly, byBed, bed, [&](const PLXRmesh& m, const Matrix34& w) {
            const WorldTriangles triangles(m, w, true, offset);
            // A mesh of 12000 triangles goes out as 0..5120, 5120..10240 and 10240..12000; the
            // block is reused for each run.
            for (size_t t = 0; t < m.triangleCount(); t += kRun) {
                const size_t n =
                    triangles.get(t, std::min(m.triangleCount(), t + kRun), true, block.data(), stl::kRecordBytes);
                if (!stl::writeBinaryStlRecords(out, block.data(), n)) return false;
            }
            return true;
        }) &&
        static_cast<bool>(out.flush());
    logInfo("Finished binary STL export");
    return written;
}

// byBed is false, so the bed number 0 has no effect. The path is used as given, while the OBJ and
// OFF exports add a missing extension.
bool SceneEditor::exportStl(const std::string& path, bool selectedOnly) {
    return editor_io::writeFileReplacing(
        path, [&](std::ostream& out) { return writeBinaryStl(out, false, 0, selectedOnly, Vec3(0, 0, 0)); });
}

bool SceneEditor::exportObj(std::string path, bool selectedOnly) {
    // The length is tested first because size() - 4 would wrap round on a shorter path and compare
    // would throw. "part" becomes "part.obj".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".obj") != 0) path += ".obj";
    // Clears the results of an earlier bed check in the scene itself; they stay cleared even if
    // the writing fails.
    for (SceneModel& m : scene.models) m.bedStatus = 0;
    return editor_io::writeFileReplacing(
        path, [&](std::ostream& out) { return writeObjFile(out, *this, selectedOnly, false, 0); });
}

bool SceneEditor::exportOff(std::string path, bool selectedOnly) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".off") != 0) path += ".off";
    std::vector<float> t;
    bool gathered = false;
    try {
        // The triangles are gathered before the target is touched, so running out of memory leaves
        // an existing file as it was.
        gathered = scene.mergeTriangles(poolOf(*this), t, true, false, selectedOnly, false, -1, Vec3(0, 0, 0));
    } catch (const std::bad_alloc&) {
        gathered = false;
    }
    if (!gathered) {
        showError("NoMemory");
        return false;
    }
    // Nine floats make a triangle, three corners of x, y and z: 36 floats are 4 triangles.
    return editor_io::writeFileReplacing(
        path, [&](std::ostream& out) { return obj::writeOff(out, t.data(), t.size() / 9); });
}

// True only when a model was really added to the scene. The steps depend on their order: read into
// the pool, centre the new meshes, then build one model from that range.
bool SceneEditor::importModelFile(const std::string& filePath) {
    const size_t slash = filePath.rfind('/');
    // "part.stl" gives the folder ".", "/part.stl" gives "/", and "/a/part.stl" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : filePath.substr(0, slash);
    const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    // Searched in the name alone, so a dot in a folder's name is not taken for the start of the
    // extension.
    const int dot = lastDotPosition(name);
    std::string ext = dot == -1 ? std::string() : name.substr(static_cast<size_t>(dot));
    toLowerInPlace(ext);
    if (ext != ".stl" && ext != ".obj") {
        logError("Not an STL or OBJ file: %s", filePath.c_str());
        return false;
    }
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    // The readers append to the pool, so [first, end) is exactly what this import brought in.
    const int first = static_cast<int>(pool.meshes.size());
    Box3 box;
    std::vector<SnapPoint> placements;
    const bool read = ext == ".stl" ? importStlFile(pool, folder, name, box, nullptr, nullptr)
                                    : importObjFile(pool, folder, name, placements, box, nullptr, nullptr, nullptr, false);
    const int end = static_cast<int>(pool.meshes.size());
    if (!read || end == first) return false;
    const int records = static_cast<int>(placements.size());
    // Must come before the model is built from these meshes. An STL read leaves placements empty,
    // so records is 0 and only meshes move.
    centreImportedMeshes(box, pool, first, end, placements, 0, records, false);
    const size_t before = scene.models.size();
    addMeshRangeAsModel(pool, first, end, placements, 0, records, 1.f, false, false, false, false, true);
    // Success is judged by the scene having grown.
    return scene.models.size() > before;
}
