#pragma once
// One node of a cloud library's tree. An entry carries its place as escaped path components
// ("name:id"); a folder's components end with ".". Entries are values held by shared pointers:
// a change of name, place or properties makes a new entry; only flags, thumbnails and upload
// marks change in place.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/thumbnail.h"

enum CloudEntryKind : int32_t {
    Design = 0,       // 1..11 character id
    UserFile = 1,     // 32 character id
    UserFolder = 2,   // 30 character id, or any id asked for as a folder
    FixedFolder = 3,  // 13 character id
    OtherFile = 4,    // any other length
};

namespace CloudEntryFlags {
constexpr uint32_t ThumbnailRequested = 0x10000;
constexpr uint32_t OnScreen = 0x20000;
constexpr uint32_t DownloadRequested = 0x40000;
constexpr uint32_t DownloadUrgent = 0x80000;
constexpr uint32_t ThumbnailUploadQueued = 0x100000;
constexpr uint32_t FileUploadQueued = 0x200000;
constexpr uint32_t Downloaded = 0x400000;
constexpr uint32_t Hidden = 0x1000000;
constexpr uint32_t Selected = 0x2000000;
constexpr uint32_t CutMarked = 0x4000000;
constexpr uint32_t LowMask = 0xFFFF;
}  // namespace CloudEntryFlags

// Ids of the root and the fixed folders.
namespace CloudIds {
inline const char* const Fonts = "1000000000000";
inline const char* const Patterns = "1000000000001";
inline const char* const Library = "1000000000002";
inline const char* const RecentDownloads = "1000000000003";
inline const char* const RecycleBin = "1000000000005";
inline const char* const Root = "1000000000006";
inline const char* const Designs3D = "1000000000009";
}  // namespace CloudIds

class CloudEntry;
class CloudFolderEntry;
using CloudEntryPtr = std::shared_ptr<CloudEntry>;

class CloudEntry {
public:
    virtual int32_t depth() const = 0;
    virtual ~CloudEntry() = default;

    // Low 16 bits: a file's date (days since 2017-01-01) or a folder's item count; above: flags.
    std::atomic<uint32_t> flags{0};
    std::vector<std::string> pathComponents;
    std::string id;
    std::string pathText;
    int32_t kind = OtherFile;
    std::string displayName;
    std::map<std::string, std::string> properties;
    // The kind of file the store named when it sent this design (its reply's file type, no dot);
    // empty until then. Set and read on the main thread only.
    std::string storeFileType;

    bool isFolder() const { return kind == UserFolder || kind == FixedFolder; }
    bool isFile() const { return !isFolder(); }
    bool hasFlag(uint32_t f) const { return (flags.load() & f) != 0; }
    void setFlag(uint32_t f) { flags.fetch_or(f); }
    void clearFlag(uint32_t f) { flags.fetch_and(~f); }

    // Gives a new entry its display name and its place below parentFolder (a folder or the root).
    void setLocation(const CloudEntry& parentFolder, const std::string& name);

    bool isChildOf(const CloudEntry& folder) const;
    // The id its path gives the folder it lies in; empty for the root and the top folders.
    std::string parentFolderId() const;
    bool isUnder(const CloudEntry& folder) const;
    std::string relativeParentPath(const CloudEntry& folder) const;
    bool isFont() const;
    bool isKit() const;

    std::string property(const std::string& key) const;
    bool hasProperty(const std::string& key) const { return properties.count(key) != 0; }
    std::string replacedId() const { return property("_rep"); }
    void setProperty(const std::string& key, const std::string& text);
    void setIntProperty(const std::string& key, int32_t value);
    void removeProperty(const std::string& key);

    // Upload marks of user files ("_loc": bit 0 file, bit 1 thumbnail).
    bool hasLocalBit(bool thumbnailBit) const;
    bool clearLocalBit(bool thumbnailBit);
    bool isLocalOnly() const { return kind == UserFile && hasProperty("_loc"); }

    // Seconds since 1970 (0 = now). Before 2017 stores 0 (no date).
    void setDate(time_t t);
    // Broken-down local time; all zero when the entry has no date.
    std::tm date() const;
    void setItemCount(uint32_t count);
    uint32_t lowBits() const { return flags.load() & CloudEntryFlags::LowMask; }

    const std::string& sortKey() const;
    void setSortKey(const std::string& text);
    // The entry's index line, made on first use and kept.
    const std::string& lineText() const;
    void setLineText(std::string line) { lineText_ = std::move(line); }
    void clearCachedLine() { lineText_.clear(); }

    // Changed copies.
    CloudEntryPtr clone(bool takeThumbnail);
    CloudEntryPtr withChanges(const std::string* newName, const std::map<std::string, std::string>& props);
    CloudEntryPtr movedCopy(const CloudEntry& newParentFolder, const std::string* newName) const;
    CloudEntryPtr copyAsLocalFile(const CloudEntry& parentFolder, const std::string* name, int64_t fileSize,
                                  const std::string& fileHash, const std::string* replacedId,
                                  std::map<std::string, std::string>* propertiesInOut) const;

    // Thumbnail fields (files only; no effect on folders).
    Thumbnail* thumbnail() const { return thumbnail_.get(); }
    void setThumbnail(Thumbnail* t);
    const std::optional<std::string>& thumbnailUrl() const { return thumbnailUrl_; }
    void setThumbnailUrl(const char* url);

protected:
    std::unique_ptr<Thumbnail> thumbnail_;
    std::optional<std::string> thumbnailUrl_;
    mutable std::string lineText_;
    mutable std::string sortKey_;
    void copyFieldsTo(CloudEntry& to) const;
};

class CloudFileEntry : public CloudEntry {
public:
    int32_t depth() const override { return static_cast<int32_t>(pathComponents.size()) + 1; }
};

class CloudFolderEntry : public CloudEntry {
public:
    int32_t depth() const override { return static_cast<int32_t>(pathComponents.size()); }
    CloudEntryPtr newUserFolder(const std::string& name) const;
    CloudEntryPtr newUserFile(const std::string& name, int64_t fileSize, const std::string& deviceName,
                              const std::string& fileHash, const std::string* replacedId) const;
};

class CloudRootEntry : public CloudFolderEntry {
public:
    CloudRootEntry();
};

// A key that carries only a path, for looking a folder up by path.
class CloudDummyEntry : public CloudEntry {
public:
    explicit CloudDummyEntry(std::string path);
    int32_t depth() const override { return 2; }
};

CloudEntryPtr createCloudEntry(const std::string& id, bool asFolder);
CloudEntryKind cloudKindFromId(const std::string& id);
CloudEntryPtr makeFixedFolderEntry(const CloudEntry& root, const std::string& id, const std::string& name);
CloudEntryPtr makeIdKey(const std::string& id);
CloudEntryPtr makeUserFileEntry(const CloudEntry& parentFolder, const std::string& id, const std::string& name,
                                int64_t fileSize, const std::string& deviceName, const std::string& fileHash,
                                const std::string* originalId, const std::string* replacedId,
                                const std::map<std::string, std::string>* propertiesToTakeOver);

// The escape of property values and display names ("%" and two upper-case hex digits; NUL as ",").
std::string escapeCloudText(const std::string& text);
// Single pass: "," gives NUL; "%XX" of an escaped character (or 00) gives it; anything else is kept.
std::string unescapeCloudText(const std::string& text);

// Collation used for sort keys; replaceable for tests. Returns false on failure.
using CollationTransform = bool (*)(const std::string& in, std::string& out);
void setCollationTransform(CollationTransform t);
