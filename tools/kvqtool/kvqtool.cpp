// Developer tool for native documents: chunk tree, reader log, embedded textures.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/message_box.h"
#include "formats/document/kvq_document.h"
#include "formats/document/kvq_dump.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "platform/log.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kvqtool dump FILE        chunk tree with offsets, sizes and decoded headers\n"
                 "       kvqtool lines FILE       the reader's log and error lines\n"
                 "       kvqtool texture FILE N OUT.png   PNG bytes of the N-th texture\n");
    return 2;
}

// On success the stream stands at its first byte and length holds the file's size; on failure the
// message is already printed and length is untouched.
bool openFile(const std::string& path, std::ifstream& in, int64_t& length) {
    in.open(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kvqtool: cannot open '%s'\n", path.c_str());
        return false;
    }
    in.seekg(0, std::ios::end);
    // Binary mode makes the position at the end equal to the byte count, which the document
    // functions need beside the stream.
    length = static_cast<int64_t>(in.tellg());
    in.seekg(0);
    return true;
}

// The stored image string keeps its zero padding; cut it after the PNG's IEND chunk.
std::string trimPng(const std::string& bytes) {
    // The last "IEND" is taken, since the same four bytes could turn up by chance in image data
    // before it. The eight bytes kept are the four letters and the chunk's four-byte checksum:
    // found at 100, the result is 108 bytes long. Without a complete end chunk the bytes come back
    // unchanged.
    const size_t iend = bytes.rfind("IEND");
    return iend != std::string::npos && iend + 8 <= bytes.size() ? bytes.substr(0, iend + 8) : bytes;
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("kvqtool");
    setLogToConsole(false);
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    std::ifstream in;
    int64_t length = 0;
    if (cmd == "dump" && argc == 3) {
        if (!openFile(argv[2], in, length)) return 1;
        std::cout << kvq::dumpKvqTree(in, length);
        return 0;
    }
    if (cmd == "lines" && argc == 3) {
        kvq::KvqDocumentContext ctx;
        MeshPool pool;
        Scene scene;
        std::string profile;
        // The outcome is judged from the context afterwards: the log is printed either way, and a
        // critical entry turns the exit status to 1.
        kvq::readKvqDocument(ctx, argv[2], pool, scene, profile);
        // The log holds every error line where the read met it: printed once, there.
        for (const auto& l : ctx.logLines) std::cout << l << "\n";
        return ctx.firstCritical().empty() ? 0 : 1;
    }
    if (cmd == "texture" && argc == 5) {
        if (!openFile(argv[2], in, length)) return 1;
        std::string png;
        if (!kvq::extractKvqTexture(in, length, std::atoi(argv[3]), png)) {
            std::fprintf(stderr, "kvqtool: no texture %s with an image\n", argv[3]);
            return 1;
        }
        std::ofstream out(argv[4], std::ios::binary);
        png = trimPng(png);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        // Flushing here brings out a write error while it can still reach the exit status; a file
        // that could not be opened fails the same test.
        return out.flush() ? 0 : 1;
    }
    return usage();
}
