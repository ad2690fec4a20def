#pragma once
// Working folders emptied at a normal exit, and document kinds by file extension.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TemporaryFileRemover {
public:
    // The one instance, created on the first call (thread-safe).
    static std::shared_ptr<TemporaryFileRemover> instance();
    // Registers a folder unless the same text (byte for byte) is already listed.
    void add(std::string folder);
    // Empties every listed folder (the folders stay); failures are logged and skipped.
    void removeAll();
    std::vector<std::string> folders() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> folders_;
};

using DocumentKind = int;
constexpr DocumentKind kDocUnknown = 0;
constexpr DocumentKind kDocDesignKit = 5;     // .kvz
constexpr DocumentKind kDocSnapKit = 7;       // .kve
constexpr DocumentKind kDocPlenara = 8;       // .plenara
constexpr DocumentKind kDocPlenara3 = 9;      // .plenara3
constexpr DocumentKind kDocQzt = 10;          // .qzt
constexpr DocumentKind kDocStl = 12;          // .stl
constexpr DocumentKind kDocKvq = 14;          // .kvq
constexpr DocumentKind kDocObj = 15;          // .obj
constexpr DocumentKind kDocImage = 16;        // .jpg .jpeg .png
constexpr DocumentKind kDocSvg = 17;          // .svg

// Extension without the dot, any ASCII case.
DocumentKind documentKindFromExtension(const char* extension);
// Kind of the text after the last "." anywhere in name; 0 without a dot.
DocumentKind documentKindFromFileName(const std::string& name);
