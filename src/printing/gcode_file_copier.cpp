/*
 * Copies a file in two steps, first to a partial file beside the target and then by a move onto
 * the target name, which is touched only once the copy is complete.
 */
#include "printing/gcode_file_copier.h"

#include <unistd.h>

#include "app/core/file_system.h"
#include "printing/gcode_preview.h"

namespace printing {

std::shared_ptr<GCODEFileCopier> GCODEFileCopier::instance() {
    static std::shared_ptr<GCODEFileCopier> copier = std::make_shared<GCODEFileCopier>();
    return copier;
}

std::string GCODEFileCopier::copy(const std::string& source) {
    if (!screen) return {};
    const size_t cut = source.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? source : source.substr(cut + 1);
    // A path that ends in a separator, such as "a/b/", leaves an empty name and stops here.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
    const std::string local = screen->localFolder();
    if (local.empty()) return {};
    const std::string folder = local + "/temp gcode files";
    createDirectoryTree(folder.c_str());
    const std::string target = folder + "/" + name;
    // The process id keeps two running programs from writing to the same partial file.
    const std::string partial = folder + "/." + name + ".part" + std::to_string(::getpid());
    if (!copyFile(source, partial)) return {};
    if (!moveFileReplace(partial, target)) {
        ::unlink(partial.c_str());
        return {};
    }
    return target;
}

}  // namespace printing
