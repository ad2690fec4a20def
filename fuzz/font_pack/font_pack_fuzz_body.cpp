// Extracts arbitrary bytes as a font pack in a scratch folder and checks that nothing landed
// outside the pack's folder and that no link was made.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "outlines/text/text_font_manager.h"
#include "platform/log.h"

namespace fs = std::filesystem;

int kvqFuzzFontPack(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    // One scratch folder and FreeType library serve all inputs; the destructor removes them at
    // exit.
    struct Scratch {
        std::string path;
        FT_Library library = nullptr;
        Scratch() : path((fs::temp_directory_path() / "kvq-fontpack-fuzz-XXXXXX").string()) {
            if (!mkdtemp(path.data())) std::abort();
            fs::create_directories(path + "/cloud");
            fs::create_directories(path + "/cache/fonts");
            FT_Init_FreeType(&library);
        }
        ~Scratch() {
            FT_Done_FreeType(library);
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Scratch scratch;
    const std::string& root = scratch.path;
    const std::string pack = root + "/cache/7";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the manager opens it.
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FontFolderTree folders(root);
    {
        // Scoped so that the folder walk below runs after the manager's destructor.
        FontManager manager(folders);
        FontManager::FontMap out;
        manager.extractFontPack(FontEntryRef{"7", "p.font.zip"}, scratch.library, out, nullptr);
    }
    const std::string dest = root + "/cache/fonts/7";
    // The iterator does not follow directory links by default, so a link shows up as an entry
    // itself.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = e.path().string();
        if (e.is_symlink()) __builtin_trap();
        // The slash after dest matters: without it a stray "cache/fonts/70" would pass as part of
        // "cache/fonts/7".
        const bool known = p == root + "/cloud" || p == root + "/cache" || p == root + "/cache/fonts" || p == pack ||
                           p == dest || p.rfind(dest + "/", 0) == 0 || p.rfind(root + "/cloud/", 0) == 0;
        if (!known) __builtin_trap();
    }
    std::error_code ec;
    // Clears the extracted files for the next input, which overwrites the pack itself. With an
    // error code, a missing path does not throw.
    fs::remove_all(dest, ec);
    fs::remove(root + "/cloud/fontslist", ec);
    return 0;
}
