/*
 * Walks the chunk tree of a document and prints a line for the chunks it meets, or picks out the
 * image bytes of one texture during the same walk. Dumper::children and Dumper::chunk call each
 * other: children steps through siblings up to an end offset, while chunk checks one head, prints
 * it, descends where the tag holds further chunks and then jumps to the chunk's end. Because of
 * that jump a decoder such as mehd may stop anywhere inside its chunk. dumpKvqTree returns the
 * collected text; extractKvqTexture sets wantTexture before the walk and ignores the text.
 */
#include "formats/document/kvq_dump.h"

#include <cstring>
#include <istream>
#include <set>
#include <sstream>

#include "formats/document/kvq_chunk_stream.h"

namespace kvq {
namespace {

// These tags hold a 32-bit item count ahead of their child chunks; those in kContainers start with
// the first child at once.
const std::set<std::string> kCounted = {"MPOL", "TPOL", "SPOL", "SGSM", "SMGM", "SMTM", "SNAP", "RSRC"};
const std::set<std::string> kContainers = {"MESH", "SGMG", "SMSH", "SMGP", "SMTX"};

// A null name leaves its bit out of the text, so flags 0x30 with the SMHD names gives "selected
// visible". n may not exceed the length of names.
std::string bitNames(uint32_t flags, const char* const names[], int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        if (names[i] && (flags >> i) & 1u) s += std::string(s.empty() ? "" : " ") + names[i];
    return s;
}

class Dumper {
public:
    Dumper(std::istream& in, int64_t length) : in_(in), length_(length) {}

    // Fewer than 8 bytes before end cannot hold a chunk head, so such a tail ends the loop without
    // a line. A false from chunk ends only this list: the parent still seeks to its own end and
    // its siblings are listed.
    void children(int64_t end, int depth) {
        while (tellIn(in_) >= 0 && tellIn(in_) + 8 <= end) {
            if (!chunk(end, depth)) return;
        }
    }

    std::ostringstream out;
    // Number of the last TXTR chunk seen, counted from 0 over the whole tree. For a plain listing
    // wantTexture stays -1, which no counted chunk can equal.
    int textureIndex = -1;
    int wantTexture = -1;
    std::string texture;
    bool textureFound = false;

private:
    bool chunk(int64_t parentEnd, int depth) {
        const int64_t at = tellIn(in_);
        char head[8];
        in_.read(head, 8);
        if (in_.gcount() < 8) return false;
        uint32_t size;
        std::memcpy(&size, head + 4, 4);
        const std::string tag(head, 4);
        // The size counts its own 4 bytes but not the tag: a chunk at 100 with size 20 ends at 124
        // and has 16 payload bytes from 108. The 64-bit sum cannot wrap.
        const int64_t end = at + 4 + static_cast<int64_t>(size);
        out << std::string(static_cast<size_t>(depth) * 2, ' ') << printable(tag) << " @" << at << " size=" << size;
        // A size below 4 would put the end inside the head. With it refused, an accepted chunk
        // moves the walk on by at least 8 bytes, so the loop in children comes to an end.
        if (size < 4 || end > parentEnd || end > length_) {
            out << " !\n";
            return false;
        }
        if (depth >= kMaxNesting) {
            out << " nested too deep\n";
            return false;
        }
        if (tag == "KVQ1") {
            out << " version=0x" << std::hex << readU32(in_) << std::dec << "\n";
            children(end, depth + 1);
        } else if (kCounted.count(tag)) {
            out << " count=" << readI32(in_) << "\n";
            children(end, depth + 1);
        } else if (kContainers.count(tag)) {
            out << "\n";
            children(end, depth + 1);
        } else if (tag == "MEHD") {
            mehd(end);
        } else if (tag == "SMHD") {
            smhd(end, depth);
        } else if (tag == "TXTR") {
            txtr(end);
        } else if (tag == "VERT" || tag == "NORM" || tag == "UVCO" || tag == "INDX" || tag == "COLS") {
            out << " count=" << readI32(in_) << "\n";
        } else if (tag == "SGNM" || tag == "SGDE" || tag == "SGTG" || tag == "INIF") {
            std::string s;
            readStringTrimmed(in_, s, end - tellIn(in_));
            out << " text='" << s << "'\n";
        } else {
            out << "\n";
        }
        seekIn(in_, end);
        return true;
    }

    static std::string printable(const std::string& tag) {
        std::string s;
        for (char c : tag) s += (c >= 32 && c < 127) ? c : '?';
        return s;
    }

    void mehd(int64_t end) {
        static const char* const names[] = {"vertices", "normals", "indices", "texcoords", "colours", "support", "index32"};
        std::string name;
        readStringTrimmed(in_, name, end - tellIn(in_));
        const int32_t modelId = readI32(in_);
        float box[7];
        readF32s(in_, box, 7);
        const uint32_t elements = readU32(in_);
        const uint32_t mode = readU32(in_);
        const uint64_t id = readU64(in_);
        const uint32_t flags = readU32(in_);
        out << " name='" << name << "' modelId=" << modelId << " elements=" << elements << " mode=" << mode
            << " id=" << id << " flags=0x" << std::hex << flags << std::dec << " [" << bitNames(flags, names, 7) << "]\n";
    }

    void smhd(int64_t end, int depth) {
        static const char* const names[] = {nullptr, nullptr, nullptr, nullptr, "selected", "visible", "deleted",
                                            "defaultPosition", "printable", "laiddown", "weldedGroup", "letters",
                                            nullptr, nullptr, "snaps", "bit15", "bit16", "bit17"};
        // 44 floats: box 7, local transform 12, vector 3, four loose floats, scale 3, center 3 and
        // bed transform 12. The translation is entries 9 to 11 of the local transform, hence
        // fixed[16] to fixed[18].
        float fixed[44];
        readF32s(in_, fixed, 44);
        const int32_t tabRef = readI32(in_);
        const uint32_t flags = readU32(in_);
        const uint32_t kind = flags & 0xfu;
        out << " kind=" << kind << " tabRef=" << tabRef << " translation=" << fixed[7 + 9] << "," << fixed[7 + 10] << ","
            << fixed[7 + 11] << " flags=0x" << std::hex << flags << std::dec << " [" << bitNames(flags, names, 18) << "]";
        // The material chunk, then the kind's own fields.
        const int64_t mmat = tellIn(in_);
        in_.seekg(4, std::ios::cur);
        const uint32_t mmatSize = readU32(in_);
        std::string matName;
        readStringTrimmed(in_, matName, end - tellIn(in_));
        const uint32_t ambient = readU32(in_), diffuse = readU32(in_);
        // Only the name and two colours of the material are read; the seek passes the rest, so
        // that the kind's own fields start at the right byte.
        seekIn(in_, mmat + 4 + mmatSize);
        out << " material='" << matName << "' diffuse=0x" << std::hex << diffuse << " ambient=0x" << ambient << std::dec;
        if (kind == 0) {
            const int32_t mesh = readI32(in_);
            const uint32_t colour = readU32(in_);
            out << " mesh=" << mesh << " colour=0x" << std::hex << colour << std::dec;
        } else if (kind == 2) {
            std::string t, f, ff;
            readStringTrimmed(in_, t, end - tellIn(in_));
            readStringTrimmed(in_, f, end - tellIn(in_));
            readStringTrimmed(in_, ff, end - tellIn(in_));
            out << " text='" << t << "' font='" << f << "' fontFile='" << ff << "' style=" << readI32(in_);
        }
        out << "\n";
        children(end, depth + 1);
    }

    void txtr(int64_t end) {
        std::string folder, file, png;
        readStringTrimmed(in_, folder, end - tellIn(in_));
        readStringTrimmed(in_, file, end - tellIn(in_));
        readString(in_, png, end - tellIn(in_));
        ++textureIndex;
        out << " folder='" << folder << "' file='" << file << "' image=" << png.size() << "\n";
        if (textureIndex == wantTexture) {
            texture = png;
            // Images under 5 bytes count as no image, the same limit readTexturePool applies;
            // extractKvqTexture then returns false and leaves png unchanged.
            textureFound = png.size() >= 5;
        }
    }

    std::istream& in_;
    int64_t length_;
};

}  // namespace

std::string dumpKvqTree(std::istream& in, int64_t length) {
    Dumper d(in, length);
    d.children(length, 0);
    return d.out.str();
}

bool extractKvqTexture(std::istream& in, int64_t length, int n, std::string& png) {
    Dumper d(in, length);
    d.wantTexture = n;
    d.children(length, 0);
    if (!d.textureFound) return false;
    png = d.texture;
    return true;
}

}  // namespace kvq
