/*
 * Makes and changes the nodes of the cloud tree and writes them as lines of index text. A node
 * gets its class and kind from its id first, then name and path from setLocation(), which builds
 * on the parent folder's path, then its properties. Tests for a place in the tree work on that
 * path text and on the number of components. The index line and the sort key are built on first
 * use and kept, so a change to the data behind them has to drop them.
 */
#include "cloud/index/cloud_entry.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cloud/encodings.h"
#include "platform/log.h"

namespace {

// strxfrm runs twice: the first call only measures, the second fills a buffer of that size plus
// the NUL. It has no return value reserved for failure, so errno is cleared before both calls and
// read after them. Thanks to the kept NUL even an empty text gives a key of one byte, so sortKey()
// can take an empty key as not made yet.
bool defaultCollation(const std::string& in, std::string& out) {
    errno = 0;
    size_t n = strxfrm(nullptr, in.c_str(), 0);
    if (errno != 0 || n == static_cast<size_t>(-1)) return false;
    std::string buf(n + 1, '\0');
    errno = 0;
    size_t m = strxfrm(buf.data(), in.c_str(), buf.size());
    if (errno != 0 || m > n) return false;
    buf.resize(m + 1);  // keep the terminating NUL as part of the key
    out = std::move(buf);
    return true;
}

// Atomic, so the transform can be swapped while another thread builds a key. Keys that entries
// already hold are not rebuilt by a swap.
std::atomic<CollationTransform> g_collation{&defaultCollation};

// The separators of the index line, plus the two characters the escape itself uses: "," stands for
// NUL and "%" starts a hex pair. A name such as "a/b" would otherwise split into two path
// components.
bool isEscaped(unsigned char c) {
    return c == ',' || c == '|' || c == '=' || c == '%' || c == '/' || c == ':' || c == '\n' || c == '\r';
}

// Lower-case digits are read too, although escapeCloudText() writes upper case. -1 marks a
// character that is no hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 2017-01-01 00:00 local time, daylight saving taken as not in effect.
time_t dateEpoch() {
    std::tm tm{};
    // tm_year counts from 1900, so 117 is 2017.
    tm.tm_year = 117;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = 0;
    return mktime(&tm);
}

// The whole text has to be a number: "3x", an empty text or a value beyond 64 bits gives 0 with ok
// false.
int64_t parseDecimal(const std::string& s, bool& ok) {
    int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    ok = r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
    return ok ? v : 0;
}

// Changes only A to Z, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 characters stay as they are.
std::string toLowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

void setCollationTransform(CollationTransform t) { g_collation.store(t ? t : &defaultCollation); }

std::string escapeCloudText(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 8);
    for (unsigned char c : text) {
        if (c == 0) {
            out.push_back(',');
        } else if (isEscaped(c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// "%2F" gives hi 2 and lo 15, so 47, which is "/", and the two digits are skipped. "%41" would be
// "A", which is not an escaped character, so the "%" is kept and "41" follows as plain text. A "%"
// with fewer than two characters after it is kept as well.
std::string unescapeCloudText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ',') {
            out.push_back('\0');
        } else if (c == '%') {
            int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            int v = (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
            if (v == 0 || (v > 0 && isEscaped(static_cast<unsigned char>(v)))) {
                out.push_back(static_cast<char>(v));
                i += 2;
            } else {
                out.push_back('%');
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Looks at the length alone; whether the id consists of digits is checked in
// CloudIndex::parseLine(). An empty id gives OtherFile.
CloudEntryKind cloudKindFromId(const std::string& id) {
    size_t n = id.size();
    if (n >= 1 && n <= 11) return Design;
    if (n == 13) return FixedFolder;
    if (n == 30) return UserFolder;
    if (n == 32) return UserFile;
    return OtherFile;
}

// Class and kind have to agree, because depth() differs between the file and folder classes while
// isFolder() goes by the kind. asFolder matters only for ids whose length does not already mean a
// folder: 32 characters asked for as a folder become a UserFolder. Name and path are still empty
// afterwards.
CloudEntryPtr createCloudEntry(const std::string& id, bool asFolder) {
    CloudEntryKind k = cloudKindFromId(id);
    CloudEntryPtr e;
    if (k == FixedFolder || k == UserFolder) {
        e = std::make_shared<CloudFolderEntry>();
    } else if (asFolder) {
        e = std::make_shared<CloudFolderEntry>();
        k = UserFolder;
    } else {
        e = std::make_shared<CloudFileEntry>();
    }
    e->id = id;
    e->kind = k;
    return e;
}

// The path text stays empty, and an empty prefix matches any path, so every entry counts as under
// the root. Its single component "." gives it depth 1.
CloudRootEntry::CloudRootEntry() {
    id = CloudIds::Root;
    kind = FixedFolder;
    pathComponents = {"."};
}

// The folder kind makes the path order use the whole path as key. Id and name stay empty.
CloudDummyEntry::CloudDummyEntry(std::string path) {
    pathText = std::move(path);
    kind = UserFolder;
}

// Needs id and kind set beforehand, as both go into the path. The parent's last component, the "."
// of a folder, is dropped: below the root, name "Docs" with a 30-digit id becomes the components
// "Docs:<id>" and ".", and the text "Docs:<id>/". An index line kept from before is not dropped
// here; followFolders() does that itself.
void CloudEntry::setLocation(const CloudEntry& parent, const std::string& name) {
    displayName = name;
    pathComponents.assign(parent.pathComponents.begin(),
                          parent.pathComponents.empty() ? parent.pathComponents.end() : parent.pathComponents.end() - 1);
    pathComponents.push_back(escapeCloudText(name) + ":" + id);
    pathText = joinStrings(pathComponents.begin(), pathComponents.end(), "/");
    if (isFolder()) {
        // The closing "/" lets isUnder() compare plain prefixes: "A:1/" is no prefix of "A:12/".
        // The "." stays out of the text and is added again by lineText().
        pathText += "/";
        pathComponents.push_back(".");
    }
}

CloudEntryPtr makeFixedFolderEntry(const CloudEntry& root, const std::string& id, const std::string& name) {
    CloudEntryPtr e = createCloudEntry(id, false);
    e->setLocation(root, name);
    return e;
}

// Sets only id and kind, which is enough for CloudIndex::find(), since that reads nothing but the
// id of its key.
CloudEntryPtr makeIdKey(const std::string& id) { return createCloudEntry(id, false); }

// The kind follows from the length of the id, so a user file needs 32 characters. Without an
// originalId the file starts a new original_id of its own.
CloudEntryPtr makeUserFileEntry(const CloudEntry& parent, const std::string& id, const std::string& name,
                                int64_t fileSize, const std::string& deviceName, const std::string& fileHash,
                                const std::string* originalId, const std::string* replacedId,
                                const std::map<std::string, std::string>* take) {
    CloudEntryPtr e = createCloudEntry(id, false);
    e->setLocation(parent, name);
    // Taken-over properties go in first, so that the size, device, hash and marks set below win
    // over old values.
    if (take)
        for (const auto& kv : *take) e->properties[kv.first] = kv.second;
    e->properties["file_size"] = std::to_string(fileSize);
    e->properties["original_id"] = originalId ? *originalId : randomHexString(10);
    e->properties["device_name"] = deviceName;
    e->properties["file_hash"] = fileHash;
    // 3 is bit 0 plus bit 1: both the file and its thumbnail are still to be uploaded.
    e->properties.insert_or_assign("_loc", std::string(1, '3'));
    if (replacedId) e->properties["_rep"] = *replacedId;
    return e;
}

// Thirty digits make the id a user folder's by its length. The new entry is in no index until the
// caller adds it.
CloudEntryPtr CloudFolderEntry::newUserFolder(const std::string& name) const {
    CloudEntryPtr e = createCloudEntry(randomDigits(30), true);
    e->setLocation(*this, name);
    return e;
}

CloudEntryPtr CloudFolderEntry::newUserFile(const std::string& name, int64_t fileSize, const std::string& deviceName,
                                            const std::string& fileHash, const std::string* replacedId) const {
    return makeUserFileEntry(*this, randomDigits(32), name, fileSize, deviceName, fileHash, nullptr, replacedId,
                             nullptr);
}

// An entry also counts as under itself; CloudIndex::move() relies on that to refuse a folder as
// its own target.
bool CloudEntry::isUnder(const CloudEntry& folder) const {
    return pathText.compare(0, folder.pathText.size(), folder.pathText) == 0 &&
           pathText.size() >= folder.pathText.size();
}

// The depths line up across the classes: the root has 1, a top folder with the components "A:1"
// and "." has 2, and a file directly in the root has one component plus 1, also 2.
bool CloudEntry::isChildOf(const CloudEntry& folder) const {
    return isUnder(folder) && depth() == folder.depth() + 1;
}

// For a folder the closing "." is not counted. The file "A:1/f:9" and the folder "A:1/B:2/" both
// have n = 2 and give "1"; with n = 1 there is no folder above but the root.
std::string CloudEntry::parentFolderId() const {
    const size_t n = pathComponents.size() - (isFolder() ? 1 : 0);
    // The empty check comes first because n has wrapped around for a folder without components.
    if (pathComponents.empty() || n < 2) return std::string();
    const std::string& item = pathComponents[n - 2];
    const size_t colon = item.find(':');
    return colon == std::string::npos ? std::string() : item.substr(colon + 1);
}

// For the folder "A:1/" and the file "A:1/B:2/f:9", parentCount is 2 and folderCount is 1, so the
// result is "B:2/". Direct children give an empty text. The depth test also keeps the root out,
// whose component count minus 2 would wrap around.
std::string CloudEntry::relativeParentPath(const CloudEntry& folder) const {
    if (depth() < 2 || !isUnder(folder)) return std::string();
    // Components of this entry's parent folder that lie below the folder.
    size_t parentCount = isFolder() ? pathComponents.size() - 2 : pathComponents.size() - 1;
    size_t folderCount = folder.pathComponents.empty() ? 0 : folder.pathComponents.size() - 1;
    if (parentCount <= folderCount) return std::string();
    std::string out;
    for (size_t i = folderCount; i < parentCount; ++i) out += pathComponents[i] + "/";
    return out;
}

// Accepts .ttf, .otf and a double ending such as "Name.Font.ZIP", in any letter case.
bool CloudEntry::isFont() const {
    std::string e = toLowerAscii(fileExtensionOf(displayName));
    if (e == ".ttf" || e == ".otf") return true;
    if (e == ".zip") {
        std::string base = displayName.substr(0, displayName.size() - 4);
        return toLowerAscii(fileExtensionOf(base)) == ".font";
    }
    // "." is what fileExtensionOf() gives for a name without a dot. Such an entry counts as a font
    // only if its topmost path component ends with the id of the Fonts folder.
    if (e == ".") return !pathComponents.empty() && stringEndsWith(pathComponents.front(), CloudIds::Fonts);
    return false;
}

bool CloudEntry::isKit() const { return toLowerAscii(fileExtensionOf(displayName)) == ".kvz"; }

// A missing property and an empty one look the same here; hasProperty() tells them apart.
std::string CloudEntry::property(const std::string& key) const {
    auto it = properties.find(key);
    return it == properties.end() ? std::string() : it->second;
}

// The kept line was built from the old properties. Code that writes to the map directly has to
// clear it too, as withChanges() does.
void CloudEntry::setProperty(const std::string& key, const std::string& text) {
    properties[key] = text;
    lineText_.clear();
}

void CloudEntry::setIntProperty(const std::string& key, int32_t value) { setProperty(key, std::to_string(value)); }

void CloudEntry::removeProperty(const std::string& key) {
    if (properties.erase(key)) lineText_.clear();
}

// A missing or unreadable "_loc" parses as 0, so neither bit is set.
bool CloudEntry::hasLocalBit(bool thumbnailBit) const {
    if (kind != UserFile) return false;
    bool ok = false;
    int64_t v = parseDecimal(property("_loc"), ok);
    return (v & (thumbnailBit ? 2 : 1)) != 0;
}

// For marks 1 to 3, the result tells whether an upload is still open. With 3, clearing the file
// bit leaves "2" and returns true; with 2, clearing the thumbnail bit leaves nothing and returns
// false. Clearing a bit that is not set changes nothing and returns true.
bool CloudEntry::clearLocalBit(bool thumbnailBit) {
    if (kind != UserFile) return false;
    bool ok = false;
    int64_t v = parseDecimal(property("_loc"), ok);
    if (v <= 0) return false;
    const int64_t bit = thumbnailBit ? 2 : 1;
    if (!(v & bit)) return true;
    int64_t rest = v & ~bit;
    if (rest & 3) {
        setProperty("_loc", std::to_string(rest));
    } else {
        // isLocalOnly() tests only whether "_loc" is there, so a stored "0" would keep the entry
        // out of a sync. The link to the replaced entry goes with it.
        removeProperty("_loc");
        removeProperty("_rep");
    }
    return v != bit;
}

void CloudEntry::setDate(time_t t) {
    if (t == 0) {
        time_t now = time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // Reads the wall clock as standard time, like dateEpoch(). Otherwise the first hour of a
        // day in summer time would count as the day before.
        tm.tm_isdst = 0;
        t = mktime(&tm);
    }
    // Whole days since the start of 2017: noon on 3 January 2017 gives 2.
    int64_t days = (static_cast<int64_t>(t) - static_cast<int64_t>(dateEpoch())) / 86400;
    if (days < 0) days = 0;
    uint32_t low = static_cast<uint32_t>(days) & CloudEntryFlags::LowMask;
    uint32_t cur = flags.load();
    // Flags share this word and may change on another thread, so the low bits are swapped in a
    // loop; a failed exchange loads the current word into cur and tries again.
    while (!flags.compare_exchange_weak(cur, (cur & ~CloudEntryFlags::LowMask) | low)) {
    }
}

std::tm CloudEntry::date() const {
    std::tm tm{};
    uint32_t days = lowBits();
    if (days == 0) return tm;
    tm.tm_year = 117;
    tm.tm_mon = 0;
    // mktime() turns the overlong day of January into a real date: 31 days give day 32, which
    // becomes 1 February.
    tm.tm_mday = 1 + static_cast<int>(days);
    tm.tm_isdst = 0;
    mktime(&tm);
    return tm;
}

void CloudEntry::setItemCount(uint32_t count) {
    // Capped, because 65536 does not fit the low 16 bits and would run into the flags.
    uint32_t low = count > 65535 ? 65535 : count;
    uint32_t cur = flags.load();
    while (!flags.compare_exchange_weak(cur, (cur & ~CloudEntryFlags::LowMask) | low)) {
    }
}

namespace {
// The collation key of a text; on failure the text with its first letter lower-cased (logged).
std::string makeSortKey(const std::string& text) {
    std::string key;
    if (g_collation.load()(text, key)) return key;
    key = text;
    if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] + 32);
    logError("SetDisplayName failed for %s\n", text.c_str());
    return key;
}
}  // namespace

// Fixed folders sort by their plain name, taken anew on each call, so a key from setSortKey() has
// no effect on them. For other entries this const method fills a mutable field on the first call.
const std::string& CloudEntry::sortKey() const {
    if (kind == FixedFolder) {
        sortKey_ = displayName;
        return sortKey_;
    }
    if (sortKey_.empty()) sortKey_ = makeSortKey(displayName);
    return sortKey_;
}

// The key is part of the path order, so it has to be set before the entry goes into a CloudIndex.
void CloudEntry::setSortKey(const std::string& text) { sortKey_ = makeSortKey(text); }

// The form is id|key=value/key=value|path, for example
// "1000000000000||CLOUD_ID_FONTS:1000000000000/." for a folder without properties. The map keeps
// its keys sorted, so equal properties give equal lines, which CloudIndex::diff() needs.
const std::string& CloudEntry::lineText() const {
    if (lineText_.empty()) {
        std::string line = id;
        line += '|';
        bool first = true;
        for (const auto& kv : properties) {
            if (!first) line += '/';
            first = false;
            line += kv.first;
            line += '=';
            line += escapeCloudText(kv.second);
        }
        line += '|';
        line += pathText;
        if (isFolder()) line += '.';
        lineText_ = std::move(line);
    }
    return lineText_;
}

// The thumbnail is left out because it has a single owner; clone() decides whether it moves along.
// The kept line and sort key are copied, so a caller that then changes the copy has to clear them.
void CloudEntry::copyFieldsTo(CloudEntry& to) const {
    to.flags.store(flags.load());
    to.pathComponents = pathComponents;
    to.id = id;
    to.pathText = pathText;
    to.kind = kind;
    to.displayName = displayName;
    to.properties = properties;
    to.lineText_ = lineText_;
    to.sortKey_ = sortKey_;
    to.thumbnailUrl_ = thumbnailUrl_;
    to.storeFileType = storeFileType;
}

// With takeThumbnail the source loses its thumbnail to the copy, which suits a source that is
// about to be replaced.
CloudEntryPtr CloudEntry::clone(bool takeThumbnail) {
    CloudEntryPtr c;
    if (isFolder())
        c = std::make_shared<CloudFolderEntry>();
    else
        c = std::make_shared<CloudFileEntry>();
    copyFieldsTo(*c);
    if (takeThumbnail) c->thumbnail_ = std::move(thumbnail_);
    return c;
}

CloudEntryPtr CloudEntry::withChanges(const std::string* newName, const std::map<std::string, std::string>& props) {
    CloudEntryPtr c = clone(true);
    if (newName) {
        c->displayName = *newName;
        std::string comp = escapeCloudText(*newName) + ":" + id;
        if (c->pathComponents.empty())
            c->pathComponents.push_back(comp);
        else
            c->pathComponents.back() = comp;
        c->pathText = joinStrings(c->pathComponents.begin(), c->pathComponents.end(), "/");
        c->sortKey_.clear();
    }
    for (const auto& kv : props) c->properties[kv.first] = kv.second;
    c->lineText_.clear();
    return c;
}

// Starts from a fresh entry: id, name and properties carry over, and the line and sort key are
// built anew. Passing isFolder() keeps a folder a folder even when its id has another length.
CloudEntryPtr CloudEntry::movedCopy(const CloudEntry& newParent, const std::string* newName) const {
    CloudEntryPtr c = createCloudEntry(id, isFolder());
    c->setLocation(newParent, newName ? *newName : displayName);
    c->properties = properties;
    return c;
}

// The copy gets a new id but keeps the original_id of its source. Entries other than user files
// give null.
CloudEntryPtr CloudEntry::copyAsLocalFile(const CloudEntry& parent, const std::string* name, int64_t fileSize,
                                          const std::string& fileHash, const std::string* replacedId,
                                          std::map<std::string, std::string>* propsInOut) const {
    if (kind != UserFile) return nullptr;
    // emplace does not overwrite, so the caller's values win over this entry's, and the caller's
    // map holds the merged set afterwards.
    if (propsInOut)
        for (const auto& kv : properties) propsInOut->emplace(kv.first, kv.second);
    std::string originalId = property("original_id");
    return makeUserFileEntry(parent, randomDigits(32), name ? *name : displayName, fileSize, property("device_name"),
                             fileHash, &originalId, replacedId, propsInOut ? propsInOut : &properties);
}

// Takes ownership of t, except on a folder, where t stays with the caller.
void CloudEntry::setThumbnail(Thumbnail* t) {
    if (isFolder()) return;
    // reset() with the pointer already held would delete the object and keep the dead pointer.
    if (thumbnail_.get() == t) return;
    thumbnail_.reset(t);
}

// Null removes the address; an empty text is kept as an address that is present.
void CloudEntry::setThumbnailUrl(const char* url) {
    if (isFolder()) return;
    if (url)
        thumbnailUrl_ = std::string(url);
    else
        thumbnailUrl_.reset();
}
