/*
 * Unpacks zip font packs into one folder per entry id and remembers which font files each pack
 * supplied. The record is an ordered map, list_, guarded by mutex_: the key is "id/name in the
 * pack", the value a display name, and the key "id/." with an empty value marks a pack as
 * extracted. The constructor loads the map from a text file, extraction replaces the entries of
 * one id, and the destructor saves the map if changed_ is set. Lookups scan the keys starting with
 * "id/" and hand back display names mapped to paths that begin with the fonts folder's own name.
 */
#include "outlines/text/text_font_manager.h"

#include <archive.h>
#include <archive_entry.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/core/file_system.h"
#include "app/core/path.h"
#include "formats/archive/zip_extractor.h"
#include "ovu/font_catalogue.h"
#include "platform/log.h"

namespace {

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char a = s[s.size() - suffix.size() + i], b = suffix[i];
        // The casts matter: tolower is undefined for negative values, which a plain char holding a
        // non-ASCII byte may have.
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) return false;
    }
    return true;
}

bool hasControl(const std::string& s) {
    // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A relative archive name without ".." components or control characters.
bool isSafeArchiveName(const std::string& name) {
    // Refusing control characters also keeps tabs and line breaks out of the keys, where they
    // would split a line of the saved list.
    if (name.empty() || name[0] == '/' || hasControl(name)) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        // Whole components are compared, so "a/../b" is refused while "a..b/c" passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

bool isRegularFile(const std::string& path) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link to a file counts as not regular.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies one entry block by block. Warnings are logged and copying goes on; anything worse is
// returned. Cancelling returns ARCHIVE_OK as well, so the caller has to look at the flag itself to
// tell a full copy from a partial one. A null budget means no size limit.
int copyData(archive* reader, archive* writer, const std::atomic<bool>* cancelFlag, uint64_t* budget) {
    for (;;) {
        if (cancelFlag && cancelFlag->load()) return ARCHIVE_OK;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return ARCHIVE_OK;
        if (r < ARCHIVE_OK) {
            logError("%s\n", archive_error_string(reader) ? archive_error_string(reader) : "read error");
            if (r < ARCHIVE_WARN) return r;
        }
        if (budget) {
            // Tested before subtracting, since the unsigned budget would wrap round: with 100
            // bytes left, a block of 101 stops the copy and a block of 100 leaves 0.
            if (size > *budget) {
                logError("%s\n", "font pack larger than the size limit");
                return ARCHIVE_FATAL;
            }
            *budget -= size;
        }
        const la_ssize_t w = archive_write_data_block(writer, block, size, offset);
        if (w < ARCHIVE_OK) {
            logError("%s\n", std::strerror(archive_errno(writer)));
            if (w < ARCHIVE_WARN) return static_cast<int>(w);
        }
    }
}

}  // namespace

bool isFontZipEntry(const FontEntryRef& entry) {
    // Only the ending counts, so "font.zip" and "MyFont.ZIP" both match.
    return endsWithNoCase(entry.name, "font.zip");
}

// Lets a name serve as a single folder level. With no slash inside an id, the prefix "1/" cannot
// match keys of the id "12" or of a nested path.
bool isPlainPathComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && !hasControl(name);
}

int copyArchiveData(archive* reader, archive* writer, const std::atomic<bool>* cancelFlag) {
    return copyData(reader, writer, cancelFlag, nullptr);
}

FontManager::FontManager(FontCloudFolders& cloud) : cloud_(cloud) {
    std::string fonts = cloud_.fontsFolder();
    while (fonts.size() > 1 && fonts.back() == '/') fonts.pop_back();
    // Keeps just the last folder name: "/data/fonts/" gives "fonts/". The trailing slashes must be
    // gone first, or rfind would leave an empty name.
    prefix_ = fonts.substr(fonts.rfind('/') + 1) + "/";
    listFile_ = cloud_.cloudFolder() + "/fontslist";
    readList();
}

FontManager::~FontManager() {
    writeList();
}

// Adds the saved lines to list_ without clearing it; emplace keeps the value already there when a
// key repeats. Returns false if the list is not a readable regular file.
bool FontManager::readList() {
    if (!isRegularFile(listFile_)) return false;
    std::ifstream in(listFile_, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> tokens;
        size_t t = 0;
        // Takes at most two non-empty fields split by tabs: "7/a.ttf", tab, "Foo Bold" gives a key
        // and its name. A marker line such as "7/." has one field and gets an empty name back.
        while (t <= line.size() && tokens.size() < 2) {
            size_t e = line.find('\t', t);
            if (e == std::string::npos) e = line.size();
            if (e > t) tokens.push_back(line.substr(t, e - t));
            t = e + 1;
        }
        if (tokens.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        list_.emplace(tokens[0], tokens.size() > 1 ? tokens[1] : std::string());
    }
    return true;
}

bool FontManager::writeList() {
    // False here means nothing to save, so a false result is not always a failure.
    if (!changed_) return false;
    std::string text;
    {
        // The lock covers building the text only; the file is written after it is released.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [key, name] : list_) {
            text += key;
            if (!name.empty()) text += "\t" + name;
            text += "\r\n";
        }
    }
    if (!writeFileReplacing(listFile_, text)) return false;
    // Cleared only after a successful write, so a failed save can be tried again.
    changed_ = false;
    return true;
}

FontManager::FontMap FontManager::installedFontsOfEntry(const FontEntryRef& entry) {
    const std::string keyPrefix = entry.id + "/";
    FontMap out;
    std::lock_guard<std::mutex> lock(mutex_);
    // The map is sorted, so the keys of one entry lie together: start at the first key not below
    // the prefix and stop at the first that lacks it.
    for (auto it = list_.lower_bound(keyPrefix); it != list_.end() && it->first.compare(0, keyPrefix.size(), keyPrefix) == 0;
         ++it)
        if (!it->second.empty()) out.emplace(it->second, prefix_ + it->first);
    return out;
}

// Returns true only if the pack's marker is present and every named font is still a regular file
// on disk. Fonts found before a missing one stay in out, so use out only when the result is true.
bool FontManager::checkEntryFonts(const FontEntryRef& entry, FontMap& out) {
    const std::string keyPrefix = entry.id + "/";
    const std::string fonts = cloud_.fontsFolder();
    bool found = false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = list_.lower_bound(keyPrefix); it != list_.end() && it->first.compare(0, keyPrefix.size(), keyPrefix) == 0;
         ++it) {
        if (!it->second.empty()) {
            if (!isRegularFile(fonts + "/" + it->first)) {
                // One missing file drops the records of the whole pack. The erase invalidates the
                // iterator, hence the immediate return.
                removeEntryFonts(keyPrefix);
                return false;
            }
            out.emplace(it->second, prefix_ + it->first);
        } else if (it->first.back() == '.') {
            found = true;
        }
    }
    return found;
}

// The caller must already hold mutex_; locking it again here would deadlock. Files on disk are
// left alone.
void FontManager::removeEntryFonts(const std::string& keyPrefix) {
    auto it = list_.lower_bound(keyPrefix);
    while (it != list_.end() && it->first.compare(0, keyPrefix.size(), keyPrefix) == 0) it = list_.erase(it);
}

bool FontManager::hasPackMarker(const FontEntryRef& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks at the list only, not at the disk.
    return list_.count(entry.id + "/.") != 0;
}

FontManager::FontMap FontManager::listSnapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, usable without the lock. It maps keys to display names, the reverse of the
    // maps other methods return.
    return list_;
}

bool FontManager::extractFontPack(const FontEntryRef& entry, FT_LibraryRec_* fontLibrary, FontMap& out,
                                  const std::atomic<bool>* cancelFlag, std::vector<std::string>* refused) {
    out.clear();
    // The id becomes both a folder that gets deleted and a key prefix, so it is checked before
    // anything else.
    if (!isPlainPathComponent(entry.id)) {
        logError("Font pack id is not a plain name: %s", entry.id.c_str());
        return false;
    }
    const std::string keyPrefix = entry.id + "/";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Forgotten before the folder is touched, so a failure further down leaves no records of
        // deleted fonts in list_.
        removeEntryFonts(keyPrefix);
    }
    const std::string pack = cloud_.cachePathOf(entry);
    const std::string dest = cloud_.fontsFolder() + "/" + entry.id;
    struct stat st{};
    // lstat also sees a dangling link at this path, which has to go before the folder is made.
    if (lstat(dest.c_str(), &st) == 0 && !deleteWithShell(dest, false)) return false;
    if (!path(dest).mkdirp()) return false;

    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_support_filter_all(reader);
    if (archive_read_open_filename(reader, pack.c_str(), 10240) != ARCHIVE_OK) {
        logError("%s\n", archive_error_string(reader) ? archive_error_string(reader) : "cannot open font pack");
        archive_read_free(reader);
        deleteWithShell(dest, false);
        return false;
    }
    archive* writer = archive_write_disk_new();
    // Names are checked above and joined to the destination, so the written paths are absolute.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    bool ok = true;
    size_t entries = 0;
    // One budget is shared by all entries, so it limits the unpacked data of the whole pack rather
    // than of each file.
    uint64_t budget = kFontPackMaxBytes;
    FontMap named;  // display name -> key
    for (;;) {
        if (cancelFlag && cancelFlag->load()) break;
        archive_entry* e = nullptr;
        std::string name;
        const int r = zip::readNextEntry(reader, &e, name);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_OK) {
            logError("%s\n", archive_error_string(reader) ? archive_error_string(reader) : "bad header");
            if (r < ARCHIVE_WARN) {
                ok = false;
                break;
            }
        }
        // Refused entries count too. A pack with exactly the maximum passes; the next entry fails
        // the whole pack.
        if (++entries > kFontPackMaxEntries) {
            logError("Font pack has more than %zu entries", kFontPackMaxEntries);
            ok = false;
            break;
        }
        const mode_t type = archive_entry_filetype(e);
        if (name.empty()) {
            // Refused by its place in the pack, the only thing known of it.
            const std::string known = "entry " + std::to_string(entries) + " (name cannot be read)";
            logError("Font pack entry skipped: %s", known.c_str());
            if (refused) refused->push_back(known);
            continue;
        }
        // A hard link can carry the regular file type, so it is tested separately.
        if (archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR)) {
            logError("Font pack entry skipped (not a file or folder): %s", name.c_str());
            if (refused) refused->push_back(name);
            continue;
        }
        if (!isSafeArchiveName(name)) {
            logError("Font pack entry skipped (unsafe name): %s", name.c_str());
            if (refused) refused->push_back(name);
            continue;
        }
        const std::string target = dest + "/" + name;
        archive_entry_set_pathname(e, target.c_str());
        // Fixed modes replace whatever permissions the pack asks for.
        archive_entry_set_perm(e, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer, e) < ARCHIVE_OK) {
            logError("%s\n", archive_error_string(writer) ? archive_error_string(writer) : "cannot write entry");
            if (refused) refused->push_back(name);
            // Skipping an entry does not fail the pack; the next header read passes over its
            // unread data.
            continue;
        }
        // An empty file has no data to read (an empty LZMA member fails to decode).
        if (type == AE_IFREG && (!archive_entry_size_is_set(e) || archive_entry_size(e) > 0)) {
            const int c = copyData(reader, writer, cancelFlag, &budget);
            if (c < ARCHIVE_WARN) {
                ok = false;
                break;
            }
        }
        const int f = archive_write_finish_entry(writer);
        if (f < ARCHIVE_OK) {
            logError("%s\n", archive_error_string(writer) ? archive_error_string(writer) : "finish failed");
            if (f < ARCHIVE_WARN) {
                ok = false;
                break;
            }
        }
        // A cancelled copy reports success, so this check keeps a half-written font from being
        // opened.
        if (cancelFlag && cancelFlag->load()) break;
        if (type == AE_IFREG && fontLibrary && (endsWithNoCase(name, ".ttf") || endsWithNoCase(name, ".otf"))) {
            FT_Face face = nullptr;
            if (FT_New_Face(fontLibrary, target.c_str(), 0, &face) == 0) {
                const std::string family = face->family_name ? face->family_name : "";
                const std::string style = face->style_name ? face->style_name : "";
                // When two files yield the same display name, the first one is kept; the other
                // stays on disk without a record.
                if (!family.empty()) named.emplace(fontDisplayName(family, style), keyPrefix + name);
                FT_Done_Face(face);
            }
        }
    }
    archive_read_free(reader);
    archive_write_free(writer);
    // Leaving the loop by cancellation keeps ok true, so the flag is tested again. Either way the
    // partial folder is removed.
    if (!ok || (cancelFlag && cancelFlag->load())) {
        deleteWithShell(dest, false);
        return false;
    }
    // Without a FreeType library no font can be named, so an empty result is then accepted and
    // only the marker is recorded.
    if (fontLibrary && named.empty()) {
        // Marked as extracted, a pack without a font would never be tried again.
        logError("Font pack %s holds no font", entry.id.c_str());
        deleteWithShell(dest, false);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    list_.emplace(keyPrefix + ".", std::string());
    // The two maps run in opposite directions: for "Foo Bold" in "7/a.ttf", list_ gets "7/a.ttf"
    // to "Foo Bold" and out gets "Foo Bold" to "fonts/7/a.ttf".
    for (const auto& [display, key] : named) {
        list_.emplace(key, display);
        out.emplace(display, prefix_ + key);
    }
    changed_ = true;
    return true;
}
