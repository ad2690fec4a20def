/*
 * Writes one mesh as a PLY file. write checks the mesh, fixes the vertices per face and the index
 * width, opens the file, then sends the header and the matching body. Header and body both depend
 * on those two settings, so they must be set first and stay unchanged until the body is out.
 * Bodies collect in a string that is drained in large pieces.
 */
#include "formats/ply/ply_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/common/number_text.h"
#include "formats/ply/ply_types.h"
#include "model/mesh.h"

namespace ply {

void PLYWriter::writeString(std::string text) { stream.write(text.data(), static_cast<std::streamsize>(text.size())); }

void PLYWriter::flushLarge(std::string& s) {
    // Below 1048576 bytes s stays as it is, so each body must end by writing what is left.
    if (s.size() < (1u << 20)) return;
    writeString(s);
    s.clear();
}

void PLYWriter::writeHeader(const char* formatLine) {
    // Exact, as write refuses a remainder: 6 indices in triangle mode give 2 faces.
    const size_t faces = mesh->indices.size() / static_cast<size_t>(perFace_);
    writeString("ply\r\n");
    writeString(std::string(formatLine) + "\r\n");
    writeString("element vertex " + std::to_string(mesh->vertices.size()) + "\r\n");
    writeString("property float x\r\nproperty float y\r\nproperty float z\r\n");
    writeString("element face " + std::to_string(faces) + "\r\n");
    // Indices above 65535 do not fit 16-bit items. "uint16" and "vertex_indices" are the
    // spellings other readers know ("ushort" and "vertex_index" are not understood by all).
    writeString(wideIndices_ ? "property list uint uint vertex_indices\r\n" : "property list uint uint16 vertex_indices\r\n");
    writeString("end_header\r\n");
}

void PLYWriter::writeAsciiBody() {
    std::string s;
    for (const Vec3& v : mesh->vertices) {
        formats::appendFixed6Line(s, "", v.x, v.y, v.z, "\r\n");
        flushLarge(s);
    }
    const auto& ix = mesh->indices;
    for (size_t f = 0; f + static_cast<size_t>(perFace_) <= ix.size(); f += static_cast<size_t>(perFace_)) {
        // Each face line starts with its vertex count, so a triangle reads "3 0 1 2".
        s += std::to_string(perFace_);
        for (int k = 0; k < perFace_; ++k) s += ' ' + std::to_string(ix[f + static_cast<size_t>(k)]);
        s += "\r\n";
        flushLarge(s);
    }
    writeString(std::move(s));
}

void PLYWriter::writeBinaryBody(bool bigEndian) {
    std::string s;
    auto put = [&](const void* p, uint32_t n) {
        if (bigEndian) {
            std::shared_ptr<char[]> buf(new char[n]);
            std::memcpy(buf.get(), p, n);
            // The value is in little-endian host order, so reversing gives big-endian: a count of
            // 3 goes out as 00 00 00 03.
            reverseByteOrder(buf, n);
            s.append(buf.get(), n);
        } else {
            s.append(static_cast<const char*>(p), n);
        }
    };
    for (const Vec3& v : mesh->vertices) {
        put(&v.x, 4);
        put(&v.y, 4);
        put(&v.z, 4);
        flushLarge(s);
    }
    const auto& ix = mesh->indices;
    const uint32_t per = static_cast<uint32_t>(perFace_);
    for (size_t f = 0; f + per <= ix.size(); f += per) {
        // The count takes 4 bytes to match "list uint" in the header. A triangle is then 4 + 3 * 2
        // = 10 bytes with narrow indices and 16 with wide ones.
        put(&per, 4);
        for (uint32_t k = 0; k < per; ++k) {
            const uint32_t i = ix[f + k];
            // Loses nothing where it is used: wideIndices_ is false only when no index exceeds
            // 65535.
            const uint16_t low = static_cast<uint16_t>(i);
            if (wideIndices_)
                put(&i, 4);
            else
                put(&low, 2);
        }
        flushLarge(s);
    }
    writeString(std::move(s));
}

int PLYWriter::write(const PLXRmesh* m, int format, const std::string& path) {
    mesh = m;
    if (!m || (m->primitiveMode != 4 && m->primitiveMode != 7)) return 1;
    perFace_ = m->primitiveMode == 7 ? 4 : 3;
    // An empty index list passes and gives a file with "element face 0".
    if (m->indices.size() % static_cast<size_t>(perFace_) != 0) return 1;
    // One index of 65536 or more widens the items of the whole file, since the header declares a
    // single item type.
    wideIndices_ = std::any_of(m->indices.begin(), m->indices.end(), [](uint32_t i) { return i > 65535; });
    // Opening truncates, so it comes after the checks: a refused mesh leaves an existing file
    // untouched.
    stream.open(path, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) return 1;
    if (format == kAscii) {
        writeHeader("format ascii 1.0");
        writeAsciiBody();
    } else if (format == kBinaryLittleEndian) {
        writeHeader("format binary_little_endian 1.0");
        writeBinaryBody(false);
    } else if (format == kBinaryBigEndian) {
        writeHeader("format binary_big_endian 1.0");
        writeBinaryBody(true);
    }
    stream.close();
    // Tested after close, which flushes the last buffered bytes and can itself fail, for instance
    // on a full disk.
    return stream.fail() ? 1 : 0;
}

}  // namespace ply
