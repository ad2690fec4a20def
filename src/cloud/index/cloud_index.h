#pragma once
// A library's tree: every entry held twice, ordered by id and by path. In path order everything
// under a folder forms one unbroken run right after it.
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cloud/index/cloud_entry.h"
#include "cloud/serializable_param.h"

struct CloudEntryByIdLess {
    using is_transparent = void;
    bool operator()(const CloudEntryPtr& a, const CloudEntryPtr& b) const { return a->id < b->id; }
    bool operator()(const CloudEntryPtr& a, const std::string& b) const { return a->id < b; }
    bool operator()(const std::string& a, const CloudEntryPtr& b) const { return a < b->id; }
};

struct CloudEntryByPathLess {
    bool operator()(const CloudEntryPtr& a, const CloudEntryPtr& b) const;
};

class CloudIndex;

// Additions, deletions and changed entries between two indexes; also a request parameter.
class CloudDiff : public SerializableParam {
public:
    std::vector<CloudEntryPtr> additions;
    std::vector<CloudEntryPtr> deletions;
    std::vector<CloudEntryPtr> moves;

    void write(CloudJsonWriter& writer) const override;
    // Appends the reply's lines, leaving out (and logging) each one the reader refuses.
    bool read(const CloudJsonValue& object);
    void clear();
    bool isEmpty() const { return additions.empty() && deletions.empty() && moves.empty(); }
};

// A name an entry may have in the tree: not empty, not only spaces, not "." or "..", UTF-8. The index
// reader refuses a path that holds any other, so no edit may give one.
bool isValidCloudName(const std::string& name);

class CloudIndex {
public:
    CloudIndex();
    CloudIndex(const CloudIndex& other);
    CloudIndex& operator=(const CloudIndex& other);

    void addFixedFolders();
    bool add(const CloudEntryPtr& entry);
    CloudEntryPtr find(const CloudEntryPtr& key) const;
    CloudEntryPtr findById(const std::string& id) const;
    bool contains(const std::string& id) const { return byId_.count(id) != 0; }
    bool replace(const CloudEntryPtr& entry);
    bool remove(const CloudEntryPtr& entry);
    bool move(const CloudEntryPtr& entry, const CloudEntry& newParentFolder, const std::string* newName);
    bool hide(const CloudEntryPtr& entry);
    // Places every entry whose path still names a folder's old place under that folder (found by
    // id) where it is now; returns how many entries moved.
    size_t followFolders();
    CloudEntryPtr addLocalCopy(const CloudEntryPtr& existing, const CloudEntry& parentFolder, const std::string* name,
                               int64_t fileSize, const std::string& fileHash, bool replacesServerEntry);

    // Text form.
    std::string write(bool skipLocal) const;
    const std::string& text();
    static CloudEntryPtr parseLine(const std::string& line);
    bool read(std::istream& in, bool hideReplaced);

    // Diff and sync.
    static CloudDiff diff(const CloudIndex& base, const CloudIndex& current);
    void apply(const CloudDiff& diff);
    void copyForSync(const CloudIndex& source);

    // Listing and search.
    std::vector<CloudEntryPtr> children(const CloudEntry& folder, bool countItems) const;
    CloudEntryPtr findChildByName(const CloudEntry& folder, const std::string& name) const;
    bool isDirectChild(const CloudEntryPtr& key, const CloudEntry& folder) const;
    std::vector<CloudEntryPtr> search(const CloudEntry& folder, const char* text) const;

    const std::shared_ptr<CloudRootEntry>& root() const { return root_; }
    size_t size() const { return byId_.size(); }
    bool textChanged() const { return textChanged_; }
    const std::set<CloudEntryPtr, CloudEntryByIdLess>& entriesById() const { return byId_; }
    const std::set<CloudEntryPtr, CloudEntryByPathLess>& entriesByPath() const { return byPath_; }
    void clear();

private:
    using PathSet = std::set<CloudEntryPtr, CloudEntryByPathLess>;
    void takeOut(const CloudEntryPtr& held);
    void putIn(const CloudEntryPtr& e);
    PathSet::const_iterator walkStart(const CloudEntry& folder) const;
    CloudEntryPtr findFolderByPath(const std::string& path) const;

    std::set<CloudEntryPtr, CloudEntryByIdLess> byId_;
    PathSet byPath_;
    std::string cachedText_;
    bool textChanged_ = false;
    CloudRootEntry rootTemplate_;
    std::shared_ptr<CloudRootEntry> root_;
};

// True when some separator-delimited segment of text begins with word (ASCII letters of text
// compared lower-cased); every byte of the word must match.
bool segmentStartsWith(const std::string& text, const std::string& word, char separator);
