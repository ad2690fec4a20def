/*
 * Writes the given entries, in order and with their names unchecked, through libarchive into a
 * scratch zip and returns its bytes, so a test can hold duplicate names or paths such as "../x".
 */
#pragma once
// Zip packages built with libarchive for the package readers' tests.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "temp_xdg.h"

struct ZipEntry {
    // The defaults make a two-string entry a regular file: {"icon.png", "PNG"} needs no type or
    // link.
    ZipEntry(std::string n, std::string d, mode_t t = AE_IFREG, std::string l = std::string())
        : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l)) {}
    std::string name;
    std::string data;
    mode_t type;
    std::string link;  // symlink target
};

// A zip built with libarchive in a scratch file and returned as bytes.
inline std::string makeZip(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    const std::string path = dir.file("z.zip");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.c_str());
    for (const ZipEntry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_filetype(en, e.type);
        archive_entry_set_perm(en, 0644);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(en, e.link.c_str());
        // The size goes into the header, so it is set before the header is written; "PNG" gives 3.
        archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
        archive_write_header(a, en);
        if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(en);
    }
    // Closing writes the zip's central directory, so it must come before the file is read back.
    archive_write_close(a);
    archive_write_free(a);
    return readFileOrEmpty(path);
}

