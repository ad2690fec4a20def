#include "app/core/temporary_files.h"

#include <algorithm>
#include <cstring>

#include "app/core/file_system.h"
#include "app/core/text.h"

std::shared_ptr<TemporaryFileRemover> TemporaryFileRemover::instance() {
    static std::shared_ptr<TemporaryFileRemover> holder = std::make_shared<TemporaryFileRemover>();
    return holder;
}

void TemporaryFileRemover::add(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(std::move(folder));
}

void TemporaryFileRemover::removeAll() {
    for (const auto& folder : folders()) deleteWithShell(folder, true);
}

std::vector<std::string> TemporaryFileRemover::folders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_;
}

DocumentKind documentKindFromExtension(const char* extension) {
    static const struct {
        const char* ext;
        DocumentKind kind;
    } kTable[] = {
        {"kvz", kDocDesignKit}, {"kve", kDocSnapKit}, {"plenara", kDocPlenara}, {"plenara3", kDocPlenara3},
        {"qzt", kDocQzt},       {"stl", kDocStl},     {"kvq", kDocKvq},         {"obj", kDocObj},
        {"jpg", kDocImage},     {"jpeg", kDocImage},  {"png", kDocImage},       {"svg", kDocSvg},
    };
    if (!extension) return kDocUnknown;
    std::string lower(extension);
    toLowerInPlace(lower);
    for (const auto& e : kTable)
        if (lower == e.ext) return e.kind;
    return kDocUnknown;
}

DocumentKind documentKindFromFileName(const std::string& name) {
    const int dot = lastDotPosition(name);
    if (dot == -1) return kDocUnknown;
    return documentKindFromExtension(name.c_str() + dot + 1);
}
