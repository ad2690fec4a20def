/*
 * Turns scene meshes into 3MF model XML and packs such XML into a zip package with libarchive.
 * write3mfModel builds the text in memory, changing both geometry and placements from the scene's
 * axes to the file's. pack3mfPackage takes a finished model text, adds the relationships and
 * content types parts and, when given, a thumbnail, and streams them through writeFileReplacing.
 * The two share no state: the caller passes the first one's string to the second.
 */
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "app/core/file_system.h"
#include "formats/archive/zip_extractor.h"
#include "formats/common/number_text.h"
#include "formats/threemf/threemf.h"
#include "model/mesh_pool.h"
#include "platform/log.h"

namespace threemf {
namespace {

// Left without its closing tag so that pack3mfPackage can append the thumbnail relationship before
// closing the element.
const char* kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "  <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\" />\n";
const char* kThumbnailRel =
    "  <Relationship Target=\"/Metadata/thumbnail.png\" Id=\"rel1\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail\" />\n";
const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />\n"
    "  <Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\" />\n"
    "  <Default Extension=\"png\" ContentType=\"image/png\" />\n"
    "</Types>\n";

void number(std::string& s, const char* name, float v) {
    s += ' ';
    s += name;
    s += "=\"";
    formats::appendFixed6(s, v);
    s += '"';
}

// The file's axes from the scene's: (x, y, z) -> (x, -z, y).
Matrix34 sceneToFile() {
    // The axes have determinant +1, a pure rotation, so triangles keep their winding and their
    // indices can be written unchanged.
    Matrix34 a;
    a.setAxis(0, {1, 0, 0});
    a.setAxis(1, {0, 0, 1});
    a.setAxis(2, {0, -1, 0});
    return a;
}

}  // namespace

std::string write3mfModel(const ThreeMfExport& e) {
    const size_t n = e.meshIndices.size();
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
                    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
                    "  <resources>\n";
    for (size_t i = 0; i < n; ++i) {
        // A missing pool or mesh still gets an object with empty lists, so ids stay in step with
        // the positions in meshIndices.
        const PLXRmesh* mesh = e.pool ? e.pool->mesh(e.meshIndices[i]) : nullptr;
        // Resource ids start at 1: the format has no id 0.
        s += "    <object id=\"" + std::to_string(i + 1) + "\" type=\"model\">\n      <mesh>\n        <vertices>\n";
        if (mesh)
            for (const Vec3& v : mesh->vertices) {
                s += "          <vertex";
                // The mapping of sceneToFile written out by hand, so the two must change together:
                // scene (1, 2, 3) becomes file (1, -3, 2).
                number(s, "x", v.x);
                number(s, "y", -v.z);
                number(s, "z", v.y);
                s += " />\n";
            }
        s += "        </vertices>\n        <triangles>\n";
        // An incomplete last triple is dropped: seven indices give two triangles.
        if (mesh)
            for (size_t k = 0; k + 2 < mesh->indices.size(); k += 3)
                s += "          <triangle v1=\"" + std::to_string(mesh->indices[k]) + "\" v2=\"" +
                     std::to_string(mesh->indices[k + 1]) + "\" v3=\"" + std::to_string(mesh->indices[k + 2]) + "\" />\n";
        s += "        </triangles>\n      </mesh>\n    </object>\n";
    }
    // Each mesh is wrapped in a component object numbered after all the meshes. With n = 3 the
    // meshes are 1 to 3, the wrappers 4 to 6, and the build items refer to the wrappers.
    for (size_t i = 0; i < n; ++i)
        s += "    <object id=\"" + std::to_string(n + i + 1) + "\" type=\"model\">\n      <components>\n" +
             "        <component objectid=\"" + std::to_string(i + 1) + "\" />\n      </components>\n    </object>\n";
    s += "  </resources>\n  <build>\n";
    const Matrix34 a = sceneToFile(), aInverse = a.inverse();
    for (size_t i = 0; i < n; ++i) {
        // A mesh beyond the end of itemTransforms gets the default matrix.
        const Matrix34 scene = i < e.itemTransforms.size() ? e.itemTransforms[i] : Matrix34();
        // The same placement seen in the file's axes: A, then the transform, then A back.
        const Matrix34 file = aInverse.multiply(scene).multiply(a);
        s += "    <item objectid=\"" + std::to_string(n + i + 1) + "\" transform=\"";
        for (int k = 0; k < 12; ++k) {
            if (k) s += ' ';
            float v = file.m[k] == 0.f ? 0.f : file.m[k];  // no "-0" from the axis change
            // The translation is taken straight from the scene matrix, not from the product: (5,
            // 2, 3) is written as 5 -3 2.
            if (k == 9) v = scene.m[9];
            if (k == 10) v = -scene.m[11];
            if (k == 11) v = scene.m[10];
            formats::appendFixed6(s, v);
        }
        s += "\" />\n";
    }
    s += "  </build>\n</model>\n";
    return s;
}

int pack3mfPackage(const std::string& path, const std::string& modelPart, const std::string& thumbnailPng) {
    std::string rels = kRels;
    if (!thumbnailPng.empty()) rels += kThumbnailRel;
    rels += "</Relationships>\n";
    // The list holds pointers, so every string in it must outlive the writing below; that is why
    // the content types get a named local.
    std::vector<std::pair<std::string, const std::string*>> parts = {{"3D/3dmodel.model", &modelPart},
                                                                     {"_rels/.rels", &rels}};
    if (!thumbnailPng.empty()) parts.emplace_back("Metadata/thumbnail.png", &thumbnailPng);
    const std::string types = kContentTypes;
    parts.emplace_back("[Content_Types].xml", &types);
    const bool written = writeFileReplacing(path, [&](std::ostream& out) {
        zip::ArchiveWriter w(archive_write_new());
        bool ok = w && archive_write_set_format_zip(w.get()) == ARCHIVE_OK && zip::openArchiveOnStream(w.get(), out);
        for (const auto& [name, bytes] : parts) {
            if (!ok) break;
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_size(entry, static_cast<la_int64_t>(bytes->size()));
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // An empty part is a header alone; for others a short write counts as failure.
            ok = archive_write_header(w.get(), entry) == ARCHIVE_OK &&
                 (bytes->empty() ||
                  archive_write_data(w.get(), bytes->data(), bytes->size()) == static_cast<la_ssize_t>(bytes->size()));
            archive_entry_free(entry);
        }
        // Closing writes the zip's central directory, so success is known only after it.
        ok = ok && archive_write_close(w.get()) == ARCHIVE_OK;
        if (!ok && w)
            logError("3MF package '%s': %s", path.c_str(),
                     archive_error_string(w.get()) ? archive_error_string(w.get()) : "");
        return ok;
    });
    // The status is 0 for success and 1 for failure, the reverse of the boolean.
    return written ? 0 : 1;
}

}  // namespace threemf
