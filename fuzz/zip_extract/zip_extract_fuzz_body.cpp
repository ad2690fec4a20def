// Extracts arbitrary bytes as a zip package into a scratch folder and checks that nothing
// landed outside it and that no link was made.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/archive/zip_extractor.h"
#include "platform/log.h"

namespace fs = std::filesystem;

int kvqFuzzZipExtract(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    // One scratch folder per process, removed at exit.
    struct Scratch {
        std::string path;
        Scratch() : path((fs::temp_directory_path() / "kvq-zip-fuzz-XXXXXX").string()) {
            if (!mkdtemp(path.data())) std::abort();
        }
        ~Scratch() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Scratch scratch;
    const std::string& root = scratch.path;
    const std::string dest = root + "/dest";
    zip::ZipExtractor x;
    x.extractZipFromMemory(data, size, dest, false);
    x.extractZipFromMemory(data, size, root + "/icon.png", true);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = e.path().string();
        if (e.is_symlink()) __builtin_trap();
        if (p != dest && p != root + "/icon.png" && p.rfind(dest + "/", 0) != 0) __builtin_trap();
    }
    std::error_code ec;
    fs::remove_all(dest, ec);
    fs::remove(root + "/icon.png", ec);
    return 0;
}
