// Developer tool for mesh files: inspect, convert, and pack or unpack snap-kit packages.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "app/core/file_system.h"
#include "app/core/text.h"
#include "formats/archive/zip_extractor.h"
#include "formats/obj/obj_reader.h"
#include "formats/obj/obj_writer.h"
#include "formats/ply/ply_reader.h"
#include "formats/ply/ply_writer.h"
#include "formats/threemf/threemf.h"
#include "formats/stl/stl_file.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "model/snap_point.h"
#include "platform/log.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: meshtool info FILE                 format, triangles, vertices, box, model ids, materials\n"
                 "       meshtool convert IN OUT [--ascii] [--ply=ascii|le|be]\n"
                 "                                          to .obj, .stl (binary, or ASCII), .off, .3mf or .ply\n"
                 "       meshtool pack FOLDER OUT.kvz       every file below FOLDER\n"
                 "       meshtool unpack PACKAGE DIR\n");
    return 2;
}

std::string extensionOf(const std::string& path) {
    // The extension keeps its dot and is lowered, so "part.STL" gives ".stl". A path without a dot
    // gives "", which matches no format.
    const int dot = lastDotPosition(path);
    std::string e = dot == -1 ? std::string() : path.substr(static_cast<size_t>(dot));
    toLowerInPlace(e);
    return e;
}

// Does the reading for readMeshFile and prints its own reason when it returns "". The wrapper adds
// the log's error lines and the test for triangles, so callers go through the wrapper.
std::string readMeshFileQuietly(const std::string& path, MeshPool& pool, formats::ReadWarnings& warnings);

// Reads a mesh file into the pool; the format name or "" on failure, after the reader's own
// error lines (they name the line of a bad number). What a reader passed over in a file it read
// is a warning line; the exit status stays that of a read.
std::string readMeshFile(const std::string& path, MeshPool& pool) {
    std::vector<std::string> errors;
    // The sink holds a reference to the local list, so it has to be removed before this function
    // returns. Lines are collected rather than printed at once because they are wanted only if the
    // read fails.
    const int sink = addLogSink([&](LogLevel level, const std::string& line) {
        if (level == LogLevel::Error) errors.push_back(line);
    });
    formats::ReadWarnings warnings;
    std::string format = readMeshFileQuietly(path, pool, warnings);
    removeLogSink(sink);
    if (format.empty())
        for (const std::string& e : errors) std::fprintf(stderr, "meshtool: %s\n", e.c_str());
    else
        for (const formats::ReadWarning& w : warnings)
            std::fprintf(stderr, "meshtool: warning: '%s': %s\n", path.c_str(), w.text.c_str());
    // A file that gives no triangle (vertices alone, comments, an empty build) is no model:
    // refused, not written out as a file of nothing.
    size_t triangles = 0;
    for (const PLXRmesh& m : pool.meshes) triangles += m.indices.size() / 3;
    // Three indices make a triangle, so a point cloud of 8 vertices and no indices counts 0 and is
    // turned into a failure, although its reader succeeded.
    if (!format.empty() && triangles == 0) {
        std::fprintf(stderr, "meshtool: '%s' (%s) holds no triangle\n", path.c_str(), format.c_str());
        return {};
    }
    return format;
}

// The extension alone picks the reader; the content is not sniffed. A name with an extension not
// handled here falls through to the last message.
std::string readMeshFileQuietly(const std::string& path, MeshPool& pool, formats::ReadWarnings& warnings) {
    const std::string ext = extensionOf(path);
    Box3 box;
    if (ext == ".stl") {
        // The grey is the colour handed to the reader for the meshes. The box is an output the
        // reader asks for and is not used here; info adds up its own.
        const int r = stl::readStlFile(path, pool.meshes, 0xff808080u, box, nullptr, nullptr, nullptr, &warnings);
        if (r != stl::kStlOk) {
            std::fprintf(stderr, "meshtool: cannot read '%s': %s (STL result %d)\n", path.c_str(), stl::resultText(r), r);
            return {};
        }
        // The reader leaves its verdict in the mesh: model id 13 stands for a text file. back()
        // relies on a good read having added a mesh.
        return pool.meshes.back().modelId == 13 ? "STL (ASCII)" : "STL (binary)";
    }
    if (ext == ".obj") {
        // The reader takes folder and file name apart: "parts/cube.obj" becomes "parts" and
        // "cube.obj", and a bare "cube.obj" is looked for in ".".
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::vector<SnapPoint> snaps;
        std::vector<std::string> log;
        // The OBJ reader reports a broken line by throwing an int, which the std::exception
        // handler further down would not catch, hence a try block of its own.
        try {
            // A read that returns true but left lines in its log is treated as failed too.
            if (!obj::readObjFile(pool, folder, name, 0xff808080u, false, box, snaps, log, nullptr, nullptr,
                                  &warnings) ||
                !log.empty()) {
                std::fprintf(stderr, "meshtool: cannot read '%s'\n", path.c_str());
                return {};
            }
        } catch (int) {
            // The reader's log line names the line and why.
            std::fprintf(stderr, "meshtool: cannot read '%s'\n", path.c_str());
            return {};
        }
        return "OBJ";
    }
    // These two readers throw exceptions derived from std::exception, turned here into one
    // message. Neither is given the warnings list, so a .ply or .3mf file yields no warning lines.
    try {
        if (ext == ".ply") {
            ply::PLYReader reader(path, static_cast<int32_t>(0xff808080u));
            reader.read(&pool);
            // A bad header is reported through the reader's fields and not by an exception, so it
            // has to be asked for after the read.
            if (reader.headerValid == 0) {
                std::fprintf(stderr, "meshtool: '%s' has no valid PLY header: %s\n", path.c_str(),
                             reader.headerProblem.c_str());
                return {};
            }
            return "PLY (" + reader.format + ")";
        }
        if (ext == ".3mf") {
            std::string part;
            // The package is unzipped first and the model part parsed from memory. A zip without
            // that part ends here, before the pool is touched.
            if (!threemf::unzip3mfModel(path, part)) {
                std::fprintf(stderr, "meshtool: '%s' holds no 3D model part\n", path.c_str());
                return {};
            }
            threemf::ThreeMfReader::fromBytes(part, pool).readModel(0xff808080u);
            return "3MF";
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "meshtool: cannot read '%s': %s\n", path.c_str(), e.what());
        return {};
    }
    std::fprintf(stderr, "meshtool: unknown format '%s'\n", path.c_str());
    return {};
}

int info(const std::string& path) {
    MeshPool pool;
    const std::string format = readMeshFile(path, pool);
    if (format.empty()) return 1;
    size_t triangles = 0, vertices = 0;
    Box3 box;
    for (const PLXRmesh& m : pool.meshes) {
        triangles += m.indices.size() / 3;
        vertices += m.vertices.size();
        // A mesh without vertices has no extent of its own, so its box is kept out of the total.
        if (!m.vertices.empty()) box.addBox(m.box);
    }
    std::printf("format: %s\nmeshes: %zu\ntriangles: %zu\nvertices: %zu\n", format.c_str(), pool.meshes.size(), triangles,
                vertices);
    std::printf("box: %g %g %g .. %g %g %g\n", double(box.min.x), double(box.min.y), double(box.min.z), double(box.max.x),
                double(box.max.y), double(box.max.z));
    for (const PLXRmesh& m : pool.meshes)
        std::printf("mesh '%s': model id %d, %zu triangles, diffuse 0x%08x, texture '%s'\n", m.name.c_str(), m.modelId,
                    m.indices.size() / 3, m.material.diffuse, m.material.textureFile.c_str());
    return 0;
}

// ascii matters for .stl output and plyFormat for .ply output; with other extensions they have no
// effect. Returns 0 when written, 1 when reading or writing failed and 2 for an output extension
// it does not know.
int convert(const std::string& in, const std::string& out, bool ascii, int plyFormat) {
    MeshPool pool;
    if (readMeshFile(in, pool).empty()) return 1;
    Scene scene;
    // The exporters take a scene and a pool, so each mesh gets one model that refers to it by its
    // index in the pool.
    for (size_t i = 0; i < pool.meshes.size(); ++i) scene.models.emplace_back(static_cast<int>(i), pool);
    const std::string ext = extensionOf(out);
    bool ok = false;
    if (ext == ".obj") {
        ok = obj::exportObjFile(out, pool, scene, false);
    } else if (ext == ".off") {
        ok = obj::exportOffFile(out, pool, scene, false);
    } else if (ext == ".stl") {
        // Back to the file's Z-up axes.
        std::vector<float> t;
        // The merge yields a flat list of nine floats a triangle, three corners of x, y and z. The
        // first flag is true here for Z-up output; the .ply branch passes false and turns the axes
        // itself.
        ok = scene.mergeTriangles(pool, t, true, false, false, false, -1, Vec3(0, 0, 0));
        if (ok && ascii) {
            PLXRmesh m("meshtool", 0, 0xff808080u);
            // The bound admits whole triangles only: with 18 floats k takes 0 and 9, and at 18 the
            // test 26 < 18 ends the loop.
            for (size_t k = 0; k + 8 < t.size(); k += 9) {
                const Vec3 c[3] = {{t[k], t[k + 1], t[k + 2]}, {t[k + 3], t[k + 4], t[k + 5]}, {t[k + 6], t[k + 7], t[k + 8]}};
                // The text writer takes a mesh with a normal beside each vertex, so the face's
                // normal is stored three times, once for each corner.
                const Vec3 n = triangleNormal(c[0], c[1], c[2]);
                for (const Vec3& v : c) {
                    m.vertices.push_back(v);
                    m.normals.push_back(n);
                }
            }
            // The writers differ in what they return: this one, the 3MF packer and the PLY writer
            // give 0 for success, the others a bool.
            ok = stl::saveStlAscii(m, out) == 0;
        } else if (ok) {
            std::ofstream f(out, std::ios::binary | std::ios::trunc);
            // A file that did not open makes the whole expression false, so the writer is not
            // called on it.
            ok = f && stl::writeBinaryStl(f, t);
        }
    } else if (ext == ".3mf") {
        threemf::ThreeMfExport e;
        // The export borrows the pool by pointer, so the pool must stay alive and unchanged until
        // the package is written.
        e.pool = &pool;
        for (size_t i = 0; i < pool.meshes.size(); ++i) {
            // Index and transform lists run in parallel, one default transform for each mesh.
            e.meshIndices.push_back(static_cast<int>(i));
            e.itemTransforms.emplace_back();
        }
        ok = threemf::pack3mfPackage(out, threemf::write3mfModel(e)) == 0;
    } else if (ext == ".ply") {
        // One mesh in the file's axes: the reader maps (x, y, z) to (-x, z, y).
        std::vector<float> t;
        ok = scene.mergeTriangles(pool, t, false, false, false, false, -1, Vec3(0, 0, 0));
        PLXRmesh m("meshtool", 0, 0xff808080u);
        for (size_t k = 0; k + 2 < t.size(); k += 3) {
            // This undoes the reader's mapping. A file point (1, 2, 3) is held as (-1, 3, 2), and
            // taking (-t[k], t[k+2], t[k+1]) gives (1, 2, 3) again.
            m.vertices.push_back({-t[k], t[k + 2], t[k + 1]});
            // The next index is the list's own length, giving 0, 1, 2 and so on. Corners are not
            // shared: two triangles give six vertices even where they touch.
            m.indices.push_back(static_cast<uint32_t>(m.indices.size()));
        }
        ok = ok && ply::PLYWriter().write(&m, plyFormat, out) == 0;
    } else {
        std::fprintf(stderr, "meshtool: unknown output format '%s'\n", out.c_str());
        return 2;
    }
    if (!ok) std::fprintf(stderr, "meshtool: cannot write '%s'\n", out.c_str());
    return ok ? 0 : 1;
}

// Collects file paths relative to root, going down into folders. rel is either "" or ends in '/',
// so names can be joined to it directly: the file a.stl in the folder Blocks comes out as
// "Blocks/a.stl".
void listFiles(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
    std::vector<std::string> names;
    listDirectory(rel.empty() ? root : root + "/" + rel, "", names, false);
    for (const std::string& n : names) {
        // A trailing slash is how the listing marks a folder. Folders are not added themselves, so
        // an empty one leaves no trace in the list.
        if (!n.empty() && n.back() == '/')
            listFiles(root, rel + n.substr(0, n.size() - 1) + "/", out);
        else
            out.push_back(rel + n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("meshtool");
    setLogToConsole(false);
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if (cmd == "info" && argc == 3) return info(argv[2]);
    if (cmd == "convert" && argc >= 4) {
        bool ascii = false;
        // Binary little-endian is the choice when no --ply option is given. With several of them
        // the last one counts.
        int plyFormat = ply::PLYWriter::kBinaryLittleEndian;
        // Options follow the two file names; argv[4] is the first.
        for (int i = 4; i < argc; ++i) {
            const std::string opt = argv[i];
            if (opt == "--ascii")
                ascii = true;
            else if (opt == "--ply=ascii")
                plyFormat = ply::PLYWriter::kAscii;
            else if (opt == "--ply=le")
                plyFormat = ply::PLYWriter::kBinaryLittleEndian;
            else if (opt == "--ply=be")
                plyFormat = ply::PLYWriter::kBinaryBigEndian;
            else
                return usage();
        }
        return convert(argv[2], argv[3], ascii, plyFormat);
    }
    if (cmd == "pack" && argc == 4) {
        std::vector<std::string> files;
        listFiles(argv[2], "", files);
        zip::ZipExtractor x;
        std::string error;
        // The packer gets the folder and the names relative to it, so the names carry no part of
        // the path the folder was given by.
        const bool ok = x.packSnapKitFolder(argv[2], files, argv[3], error);
        if (!ok) std::fputs(error.c_str(), stderr);
        return ok ? 0 : 1;
    }
    if (cmd == "unpack" && argc == 4) {
        zip::ZipExtractor x;
        std::string dest = argv[3];
        // A relative target is put under the current folder: "kit" run from /work becomes
        // "/work/kit". If the current folder cannot be found out, the name is used as given.
        if (!dest.empty() && dest[0] != '/') {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd)) dest = std::string(cwd) + "/" + dest;
        }
        // A failed unpack leaves no partial tree behind where it made the folder; a folder that
        // was there before keeps its own files, and the message says what may have been written.
        struct stat st {};
        // Asked before the extraction, which may create the folder itself. lstat looks at the name
        // and not through it, so a link that leads nowhere also counts as existing and is not
        // deleted.
        const bool existed = lstat(dest.c_str(), &st) == 0;
        // What the extraction logs (a name held twice, a refused entry) is told on stderr.
        const int sink = addLogSink([](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) std::fprintf(stderr, "meshtool: %s\n", line.c_str());
        });
        const bool ok = x.extractZipFromFile(argv[2], dest, false);
        removeLogSink(sink);
        // Deletion is tied to both conditions: the run failed, and the name was free before it
        // began.
        if (!ok && !existed) deleteWithShell(dest, false);
        if (!ok)
            std::fprintf(stderr, existed ? "meshtool: cannot unpack '%s'; files in '%s' may be incomplete\n"
                                         : "meshtool: cannot unpack '%s'\n",
                         argv[2], dest.c_str());
        return ok ? 0 : 1;
    }
    return usage();
}
