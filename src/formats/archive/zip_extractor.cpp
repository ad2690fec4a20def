#include "formats/archive/zip_extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <map>
#include <set>

#include "app/core/file_system.h"
#include "app/core/text.h"
#include "platform/fd_io.h"
#include "platform/log.h"

namespace zip {

bool isKitIconName(const std::string& name) { return name.size() == 8 && compareNoCase(name, "icon.png"); }

void ArchiveFree::operator()(archive* a) const { archive_read_free(a); }
void ArchiveWriteFree::operator()(archive* a) const { archive_write_free(a); }

namespace {

struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// libarchive turns entry names into the thread's character set (and caches that set per reader);
// under the "C" character type a UTF-8 name cannot be turned and comes back empty with a warning.
// A UTF-8 character type for this thread alone, while a header is read, keeps such names whole.
class Utf8NamesOnThisThread {
public:
    Utf8NamesOnThisThread() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~Utf8NamesOnThisThread() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
    Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = static_cast<locale_t>(0);
};

// The bytes of a name without the UTF-8 flag, read as code page 437; "" when they cannot be.
std::string fromCodePage437(const std::string& raw) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string out(raw.size() * 3, '\0');  // one byte gives at most three
    char* in = const_cast<char*>(raw.data());
    size_t inLeft = raw.size(), outLeft = out.size();
    char* o = out.data();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "";
    out.resize(out.size() - outLeft);
    return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Opens folder/name for reading without following a symbolic link in name (its own or a
// folder's on the way): a kit holds the folder's own files, never another place's bytes. -1
// with errno set (ELOOP for a link, EINVAL for a FIFO, a device or a socket, refused unopened).
int openBelowWithoutLinks(const std::string& folder, const std::string& name) {
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (dir >= 0) {
        const size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool last = end == std::string::npos;
        int next = -1;
        if (part == "..")
            errno = EINVAL;  // nothing outside the folder
        else
            next = part.empty() || part == "."
                       ? ::dup(dir)
                       : last ? platform::openRegularFileAt(dir, part, O_NOFOLLOW)
                              : ::openat(dir, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY);
        struct stat st {};
        // A linked folder on the way fails as "not a folder": it is the link that is refused.
        if (next < 0 && part != ".." && fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        const int why = errno;
        ::close(dir);
        errno = why;
        if (last) return next;
        dir = next;
        start = end + 1;
    }
    return -1;
}

// Creates the folders of rel (components separated by "/") below base; refuses to pass
// through anything that is not a real folder.
bool makeFolders(const std::string& base, const std::string& rel) {
    std::string path = base;
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        path = joinPath(path, rel.substr(start, end - start));
        start = end + 1;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                logError("Refused to extract through '%s'", path.c_str());
                return false;
            }
        } else if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            logError("Cannot create folder '%s': %s", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

}  // namespace

bool cleanEntryName(std::string& name) {
    std::string n = name;
    if (n.empty() || n[0] == '/' || n[0] == '\\') return false;
    if (n.size() > 1 && n[1] == ':') return false;
    std::string out;
    size_t start = 0;
    while (start <= n.size()) {
        size_t end = n.find('/', start);
        if (end == std::string::npos) end = n.size();
        const std::string part = n.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        out += out.empty() ? part : "/" + part;
    }
    if (out.empty()) return false;
    name = out;
    return true;
}

bool openArchiveOnStream(archive* writer, std::ostream& out) {
    auto write = [](archive* a, void* client, const void* buf, size_t n) -> la_ssize_t {
        auto* o = static_cast<std::ostream*>(client);
        errno = 0;
        if (o->write(static_cast<const char*>(buf), static_cast<std::streamsize>(n))) return static_cast<la_ssize_t>(n);
        // libarchive leaves a failed client write without a message; the caller reports this one.
        const int code = errno;
        archive_set_error(a, code ? code : EIO, "write error: %s", code ? std::strerror(code) : "the stream failed");
        return -1;
    };
    return archive_write_set_bytes_in_last_block(writer, 1) == ARCHIVE_OK &&
           archive_write_open(writer, &out, nullptr, write, nullptr) == ARCHIVE_OK;
}

ArchiveReader newZipReader() {
    ArchiveReader r(archive_read_new());
    if (r) {
        archive_read_support_format_zip(r.get());
        archive_read_support_filter_all(r.get());
    }
    return r;
}

int readNextEntry(archive* reader, archive_entry** entry, std::string& name) {
    const Utf8NamesOnThisThread utf8Names;
    name.clear();
    *entry = nullptr;
    const int rc = archive_read_next_header(reader, entry);
    if (rc == ARCHIVE_EOF || rc < ARCHIVE_WARN || !*entry) return rc;
    // Under the UTF-8 character type the multibyte name is UTF-8 when the entry's bytes are; bytes
    // that are not were never flagged as UTF-8 and are code page 437.
    const char* raw = archive_entry_pathname(*entry);
    const char* utf8 = archive_entry_pathname_utf8(*entry);
    if (raw && isValidUtf8(raw))
        name = raw;
    else if (raw)
        name = fromCodePage437(raw);
    else if (utf8)
        name = utf8;
    return rc;
}

bool ZipExtractor::extractAll(archive* reader, const std::string& destination, bool iconOnly) {
    if (!iconOnly) {
        // The destination is the caller's own folder; only what lies below it is checked.
        createDirectoryTree(destination.c_str());
        struct stat st {};
        if (destination.empty() || stat(destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            logError("Cannot extract into '%s'", destination.c_str());
            return false;
        }
    }
    uint64_t extracted = 0;  // the ends of the files written so far, together
    std::set<std::string> written;  // names of the files written, to tell of one written twice
    for (;;) {
        archive_entry* entry = nullptr;
        std::string name;
        const int rc = readNextEntry(reader, &entry, name);
        if (rc == ARCHIVE_EOF) {
            // An icon-only extraction that met no icon wrote nothing: that is a failure.
            if (iconOnly) logError("The package has no icon.png");
            return !iconOnly;
        }
        if (rc < ARCHIVE_OK) {
            logError("%s", archive_error_string(reader) ? archive_error_string(reader) : "archive read error");
            if (rc < ARCHIVE_WARN) return false;
        }
        const std::string raw = name;
        const mode_t type = archive_entry_filetype(entry);
        if (iconOnly) {
            if (!isKitIconName(name) || type != AE_IFREG) continue;
        } else if (!cleanEntryName(name)) {
            logError("Refused archive entry '%s'", raw.c_str());
            return false;
        }
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
            logError("Refused archive entry '%s' (not a plain file or folder)", name.c_str());
            return false;
        }
        std::string target;
        if (iconOnly) {
            target = destination;
        } else {
            const size_t slash = name.rfind('/');
            const std::string parent = type == AE_IFDIR ? name : slash == std::string::npos ? "" : name.substr(0, slash);
            if (!makeFolders(destination, parent)) return false;
            if (type == AE_IFDIR) continue;
            target = joinPath(destination, name);
            // As the disk writer would, the later copy replaces the earlier; the user is told.
            if (!written.insert(name).second)
                logError("The package holds '%s' more than once; the later copy replaces the earlier", name.c_str());
        }
        Fd out;
        out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out.fd < 0) {
            logError("Cannot create '%s': %s", target.c_str(), std::strerror(errno));
            return false;
        }
        uint64_t fileEnd = 0;
        // An empty entry has no data to read: some decoders (LZMA) fail on an empty member, and
        // the file is complete once created. A size the header leaves unset is read to its end.
        const bool hasData = !archive_entry_size_is_set(entry) || archive_entry_size(entry) > 0;
        while (hasData) {
            if (cancelFlag) return false;
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(reader, &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_OK) {
                logError("%s", archive_error_string(reader) ? archive_error_string(reader) : "archive data error");
                if (r < ARCHIVE_WARN) return false;
                continue;
            }
            if (offset < 0 || uint64_t(offset) + size > maxExtractedBytes - extracted) {
                logError("Refused archive entry '%s': the package unpacks to more than %llu bytes", name.c_str(),
                         static_cast<unsigned long long>(maxExtractedBytes));
                return false;
            }
            fileEnd = std::max(fileEnd, uint64_t(offset) + size);
            const char* p = static_cast<const char*>(buf);
            while (size > 0) {
                const ssize_t w = ::pwrite(out.fd, p, size, offset);
                if (w <= 0) {
                    logError("Cannot write '%s': %s", target.c_str(), std::strerror(errno));
                    return false;
                }
                p += w;
                offset += w;
                size -= static_cast<size_t>(w);
            }
            if (afterBlock) afterBlock();
        }
        if (cancelFlag) return false;
        extracted += fileEnd;
        if (::close(out.fd) != 0) {
            out.fd = -1;
            logError("Cannot write '%s': %s", target.c_str(), std::strerror(errno));
            return false;
        }
        out.fd = -1;
        // The first icon is the one: a second would overwrite it.
        if (iconOnly) return true;
    }
}

bool ZipExtractor::extractZipFromMemory(const void* bytes, size_t size, const std::string& destination, bool iconOnly) {
    ArchiveReader r = newZipReader();
    if (!r || archive_read_open_memory(r.get(), bytes, size) != ARCHIVE_OK) {
        if (r) logError("%s", archive_error_string(r.get()) ? archive_error_string(r.get()) : "cannot open archive");
        return false;
    }
    return extractAll(r.get(), destination, iconOnly);
}

bool ZipExtractor::extractZipFromFile(const std::string& archivePath, const std::string& destination, bool iconOnly) {
    ArchiveReader r = newZipReader();
    if (!r || archive_read_open_filename(r.get(), archivePath.c_str(), 10240) != ARCHIVE_OK) {
        if (r) logError("%s", archive_error_string(r.get()) ? archive_error_string(r.get()) : "cannot open archive");
        return false;
    }
    return extractAll(r.get(), destination, iconOnly);
}

int ZipExtractor::copyData(archive* reader, archive* writer) {
    if (cancelFlag) return 0;
    for (;;) {
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(reader, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) return ARCHIVE_OK;
        if (r < ARCHIVE_OK) {
            logError("%s", archive_error_string(reader) ? archive_error_string(reader) : "archive read error");
            return r;
        }
        const la_ssize_t w = archive_write_data_block(writer, buf, size, offset);
        if (w < ARCHIVE_OK) {
            logError("%s", std::strerror(archive_errno(writer)));
            return static_cast<int>(w);
        }
        if (cancelFlag) return ARCHIVE_OK;
    }
}

bool ZipExtractor::packSnapKitFolder(std::string folder, const std::vector<std::string>& files, std::string zipPath,
                                     std::string& error) {
    // A package of nothing is no package: a missing or empty folder is refused, nothing written.
    if (files.empty()) {
        struct stat st {};
        error += "Cannot pack " + folder + ": " +
                 (stat(folder.c_str(), &st) != 0 ? std::strerror(errno)
                  : !S_ISDIR(st.st_mode)         ? "not a folder"
                                                 : "the folder holds no files") +
                 "\n";
        return false;
    }
    // Each entry must unpack to its own file. The zip reader takes "\\" as a folder level and the
    // extraction drops "." and empty levels, the kit's icon is found in any letter case and a kit
    // may be unpacked on a disk that folds case: names one of these makes alike would replace each
    // other, and a name that reads as another path would unpack somewhere else.
    std::map<std::string, std::string> nameOfPath;  // the path as unpacked, case folded -> name
    for (const std::string& name : files) {
        std::string readAs = name;
        std::replace(readAs.begin(), readAs.end(), '\\', '/');
        if (readAs != name || !cleanEntryName(readAs)) {
            error += "Cannot pack " + joinPath(folder, name) + ": " +
                     (readAs != name ? "a backslash in a name is read as a folder level when unpacked"
                                     : "the name leads outside the folder") +
                     "\n";
            return false;
        }
        toLowerInPlace(readAs);
        const auto [it, fresh] = nameOfPath.emplace(readAs, name);
        if (!fresh) {
            error += "Cannot pack " + joinPath(folder, name) + ": it unpacks onto the same file as '" + it->second +
                     "'\n";
            return false;
        }
    }
    // A file whose path is a folder level of another entry could not be unpacked beside it.
    for (const auto& [path, name] : nameOfPath) {
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const auto file = nameOfPath.find(path.substr(0, slash));
            if (file != nameOfPath.end()) {
                error += "Cannot pack " + joinPath(folder, name) + ": '" + file->second +
                         "' is a file where it needs a folder\n";
                return false;
            }
        }
    }
    const bool written = writeFileReplacing(zipPath, [&](std::ostream& out) {
        ArchiveWriter w(archive_write_new());
        if (!w || archive_write_set_format_zip(w.get()) != ARCHIVE_OK ||
            archive_write_set_format_option(w.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
            !openArchiveOnStream(w.get(), out)) {
            error += "Cannot write " + zipPath + ": " +
                     (w && archive_error_string(w.get()) ? archive_error_string(w.get()) : "archive error") + "\n";
            return false;
        }
        std::vector<char> block(8192);
        for (const std::string& name : files) {
            const std::string full = joinPath(folder, name);
            const int fd = openBelowWithoutLinks(folder, name);
            FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
            struct stat st {};
            if (!in || fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
                const int code = in ? EISDIR : errno;
                const std::string why = code == ELOOP    ? "a symbolic link is not packed"
                                        : code == EINVAL ? "not a file (a pipe, a device or a socket is not packed)"
                                                         : std::strerror(code);
                if (in) std::fclose(in);
                else if (fd >= 0) ::close(fd);
                error += "Cannot open " + full + ": " + why + "\n";
                return false;
            }
            std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
            archive_entry_set_pathname_utf8(entry.get(), name.c_str());
            archive_entry_set_size(entry.get(), st.st_size);
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
            bool wrote = archive_write_header(w.get(), entry.get()) == ARCHIVE_OK;
            size_t n = 0;
            errno = 0;
            while (wrote && (n = std::fread(block.data(), 1, block.size(), in)) > 0)
                wrote = archive_write_data(w.get(), block.data(), n) == static_cast<la_ssize_t>(n);
            const bool read = !std::ferror(in);
            const int readCode = errno;
            std::fclose(in);
            if (!read) {
                error += "Cannot pack " + full + ": read error: " + std::strerror(readCode ? readCode : EIO) + "\n";
                return false;
            }
            if (!wrote) {
                const char* why = archive_error_string(w.get());
                error += "Cannot pack " + full + ": " +
                         (why ? std::string(why) : "write error: " + std::string(std::strerror(archive_errno(w.get())))) +
                         "\n";
                return false;
            }
        }
        if (archive_write_close(w.get()) != ARCHIVE_OK) {
            error += "Cannot write " + zipPath + ": " +
                     (archive_error_string(w.get()) ? archive_error_string(w.get()) : "archive error") + "\n";
            return false;
        }
        return true;
    });
    if (!written && error.empty()) error += "Cannot write " + zipPath + ": " + std::strerror(errno) + "\n";
    return written;
}

}  // namespace zip
