/*
 * Holds the entries of a cloud tree in two sets over the same pointers, one by id and one in path
 * order, and converts them to and from index text. Edits change both sets together through
 * takeOut() and putIn(), swapping in a changed copy instead of altering an entry's path in place.
 * Path order puts a folder directly before everything inside it, which removing and moving folders
 * depend on. textChanged_ tells text() when its kept result is out of date. For syncing,
 * copyForSync() gives a view without local entries, and diff() compares two indexes line by line.
 */
#include "cloud/index/cloud_index.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "app/core/text.h"
#include "platform/log.h"

namespace {

// Path-order key: a file's folder path, a folder's own path.
std::string_view pathKey(const CloudEntry& e) {
    // The view points into the entry's own pathText, so it is good only while the entry lives and
    // keeps its path.
    std::string_view p(e.pathText);
    if (e.isFolder()) return p;
    // The file "A:1/f:9" gets the key "A:1/", the same as its folder. A file directly in the root
    // has no slash and gets the empty key.
    size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
}

// An empty text passes; callers that need an id test for that separately.
bool isDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isOnlySpaces(const std::string& s) {
    for (char c : s)
        if (c != ' ') return false;
    return true;
}

}  // namespace

// A name the service carries as text: bytes that are not UTF-8 would reach another device changed.
bool isValidCloudName(const std::string& name) {
    // "." is taken as the closing mark of a folder's path. move() passes a plain name here,
    // parseLine() one that is still escaped.
    return !name.empty() && !isOnlySpaces(name) && name != "." && name != ".." && isValidUtf8(name);
}

// A folder's contents all have keys that start with its path, so they form one unbroken run right
// after it.
bool CloudEntryByPathLess::operator()(const CloudEntryPtr& a, const CloudEntryPtr& b) const {
    std::string_view ka = pathKey(*a), kb = pathKey(*b);
    // Byte order, a shorter prefix first; compare() also takes the empty key, whose data() is null.
    if (const int c = ka.compare(kb); c != 0) return c < 0;
    // A folder and the files directly in it share a key, so the folder has to be put first
    // explicitly.
    bool fa = a->isFolder(), fb = b->isFolder();
    if (fa != fb) return fa;
    const std::string& sa = a->sortKey();
    const std::string& sb = b->sortKey();
    if (sa != sb) return sa < sb;
    // Files of the same name in one folder differ only here; without the id the set would take the
    // second one for a duplicate.
    return a->id < b->id;
}

// ---- construction -------------------------------------------------------------------------

CloudIndex::CloudIndex() : root_(std::make_shared<CloudRootEntry>()) {}

// The entries themselves are shared, not copied, so a flag set through one index shows in the
// other. The text is taken over only while it is up to date.
CloudIndex::CloudIndex(const CloudIndex& other)
    : byId_(other.byId_), byPath_(other.byPath_), textChanged_(other.textChanged_),
      root_(std::make_shared<CloudRootEntry>()) {
    if (!textChanged_) cachedText_ = other.cachedText_;
}

// root_ stays the one this index was made with. An outdated text is not copied, since textChanged_
// comes over as true and forces a rebuild.
CloudIndex& CloudIndex::operator=(const CloudIndex& other) {
    if (this == &other) return *this;
    byId_ = other.byId_;
    byPath_ = other.byPath_;
    textChanged_ = other.textChanged_;
    if (!textChanged_) cachedText_ = other.cachedText_;
    return *this;
}

// The root goes as well. The old text stays in cachedText_, but textChanged_ keeps it from being
// used.
void CloudIndex::clear() {
    byId_.clear();
    byPath_.clear();
    textChanged_ = true;
}

// Goes through apply(), whose add() skips ids that are already there, so entries present before
// are kept.
void CloudIndex::addFixedFolders() {
    CloudDiff d;
    d.additions.push_back(root_);
    d.additions.push_back(makeFixedFolderEntry(rootTemplate_, CloudIds::Fonts, "CLOUD_ID_FONTS"));
    d.additions.push_back(makeFixedFolderEntry(rootTemplate_, CloudIds::Patterns, "CLOUD_ID_PATTERNS"));
    // Held in a variable because the next two folders lie inside it and take the start of their
    // path from it.
    CloudEntryPtr library = makeFixedFolderEntry(rootTemplate_, CloudIds::Library, "CLOUD_ID_LIBRARY");
    d.additions.push_back(library);
    d.additions.push_back(makeFixedFolderEntry(*library, CloudIds::RecentDownloads, "CLOUD_ID_RECENT_DOWNLOADS"));
    d.additions.push_back(makeFixedFolderEntry(*library, CloudIds::Designs3D, "3D"));
    d.additions.push_back(makeFixedFolderEntry(rootTemplate_, CloudIds::RecycleBin, "CLOUD_ID_RECYCLE_BIN"));
    apply(d);
}

// ---- edits --------------------------------------------------------------------------------

void CloudIndex::takeOut(const CloudEntryPtr& held) {
    // The sets find the entry by its ordering fields, so held must still have the path and sort
    // key it went in with. It has to be the caller's own pointer too: a reference to the element
    // in byPath_ would be gone before the second erase. Setting textChanged_ is left to the
    // callers.
    byPath_.erase(held);
    byId_.erase(held);
}

// A set ignores an entry equal to one it holds, so the old entry of the same id has to be taken
// out first.
void CloudIndex::putIn(const CloudEntryPtr& e) {
    byId_.insert(e);
    byPath_.insert(e);
}

// An id that is already present leaves the index untouched and gives false; read() uses that to
// refuse duplicate ids.
bool CloudIndex::add(const CloudEntryPtr& entry) {
    if (!entry) return false;
    if (!byId_.insert(entry).second) return false;
    byPath_.insert(entry);
    textChanged_ = true;
    return true;
}

CloudEntryPtr CloudIndex::findById(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : *it;
}

CloudEntryPtr CloudIndex::find(const CloudEntryPtr& key) const { return key ? findById(key->id) : nullptr; }

bool CloudIndex::replace(const CloudEntryPtr& entry) {
    if (!entry) return false;
    // The held entry is looked up by id because its path may differ from the new one's, and
    // byPath_ would not find it through the new entry. Entries inside a replaced folder keep their
    // old path until followFolders() places them.
    CloudEntryPtr held = findById(entry->id);
    if (!held) return false;
    takeOut(held);
    putIn(entry);
    textChanged_ = true;
    return true;
}

// Removes the held entry of the same id, and for a folder everything inside it. Fixed folders are
// refused.
bool CloudIndex::remove(const CloudEntryPtr& entry) {
    if (!entry) return false;
    CloudEntryPtr held = findById(entry->id);
    if (!held) return false;
    if (held->isFolder()) {
        if (held->kind == FixedFolder) return false;
        // upper_bound skips the folder itself; the loop stops at the first entry that no longer
        // lies under it.
        auto it = byPath_.upper_bound(held);
        std::vector<CloudEntryPtr> inside;
        for (; it != byPath_.end() && (*it)->isUnder(*held); ++it) inside.push_back(*it);
        // Done after the search, because erasing during it would invalidate the iterator.
        for (const auto& e : inside) takeOut(e);
    }
    takeOut(held);
    textChanged_ = true;
    return true;
}

// The path has to be written as a folder holds it in pathText, with the closing "/" and no ".".
CloudEntryPtr CloudIndex::findFolderByPath(const std::string& path) const {
    auto probe = std::make_shared<CloudDummyEntry>(path);
    // The probe sorts before every folder of that path (empty sort key and id).
    auto it = byPath_.lower_bound(probe);
    // lower_bound gives the next entry in order even when no folder has this path, so the result
    // is compared in full.
    if (it != byPath_.end() && (*it)->isFolder() && (*it)->pathText == path) return *it;
    return nullptr;
}

// Returns false when nothing would change, when the new name is not valid, or when a folder would
// end up inside itself. These tests come before the first edit, so a refused move leaves the index
// as it was. A null newName keeps the name.
bool CloudIndex::move(const CloudEntryPtr& entry, const CloudEntry& newParent, const std::string* newName) {
    if (!entry) return false;
    CloudEntryPtr held = findById(entry->id);
    if (!held) return false;
    if (held->isChildOf(newParent) && newName && held->displayName == *newName) return false;
    if (held->isChildOf(newParent) && !newName) return false;
    if (newName && !isValidCloudName(*newName)) return false;
    CloudEntryPtr moved = held->movedCopy(newParent, newName);
    if (!held->isFolder()) {
        takeOut(held);
        putIn(moved);
        textChanged_ = true;
        return true;
    }
    // isUnder() is also true for the folder itself, so this covers moving it into itself as well
    // as into a subfolder.
    if (held->kind == FixedFolder || newParent.isUnder(*held)) return false;
    // Collected first, since the loop below changes the set it would be walking.
    std::vector<CloudEntryPtr> inside;
    for (auto it = byPath_.upper_bound(held); it != byPath_.end() && (*it)->isUnder(*held); ++it)
        inside.push_back(*it);
    const int32_t folderDepth = held->depth();
    // The list is in path order, so a subfolder has its copy in place before its contents look for
    // it.
    for (const auto& d : inside) {
        CloudEntryPtr parent;
        // The moved folder is not in the sets yet, so its direct children get it handed over
        // instead of looking it up.
        if (d->depth() == folderDepth + 1) {
            parent = moved;
        } else {
            // When "A:1/" moves into "C:3/", the entry "A:1/B:2/f:9" has the relative parent path
            // "B:2/" and looks for "C:3/A:1/B:2/".
            parent = findFolderByPath(moved->pathText + d->relativeParentPath(*held));
            if (!parent) continue;  // stays where it is
        }
        CloudEntryPtr copy = d->movedCopy(*parent, &d->displayName);
        takeOut(d);
        putIn(copy);
    }
    takeOut(held);
    putIn(moved);
    // Picks up entries whose path names a folder by id but does not match where that folder now
    // stands.
    followFolders();
    textChanged_ = true;
    return true;
}

// Returns how many entries were placed anew. If folder 1 now stands at "C:3/A:1/", a file still at
// "A:1/f:9" has the parent id "1", is found to be no child of it, and moves to "C:3/A:1/f:9".
size_t CloudIndex::followFolders() {
    // An entry's folder is the one its path names by id: a folder moved or renamed elsewhere while
    // an entry was added to it arrives without that entry. Shallow entries first, so each folder
    // stands at its final place before anything inside it is placed.
    std::vector<CloudEntryPtr> order(byId_.begin(), byId_.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const CloudEntryPtr& a, const CloudEntryPtr& b) { return a->depth() < b->depth(); });
    size_t moved = 0;
    for (const auto& e : order) {
        const std::string parentId = e->parentFolderId();
        if (parentId.empty() || parentId == e->id) continue;
        CloudEntryPtr parent = findById(parentId);
        // Left alone are entries whose folder is unknown or no folder, those already in place, and
        // those whose named parent lies inside them, which would close a loop.
        if (!parent || !parent->isFolder() || e->isChildOf(*parent) || parent->isUnder(*e)) continue;
        // Unlike movedCopy(), a clone keeps flags and date, and the thumbnail moves along.
        CloudEntryPtr copy = e->clone(true);
        copy->setLocation(*parent, e->displayName);
        // clone() brought the line with the old path. The sort key may stay, as the name is the
        // same.
        copy->clearCachedLine();
        takeOut(e);
        putIn(copy);
        ++moved;
    }
    if (moved != 0) textChanged_ = true;
    return moved;
}

// Sets the flag on a copy and swaps it in, so an index that shares the old entry does not see it
// hidden. The thumbnail moves to the copy.
bool CloudIndex::hide(const CloudEntryPtr& entry) {
    if (!entry || entry->isFolder()) return false;
    CloudEntryPtr held = findById(entry->id);
    if (!held) return false;
    CloudEntryPtr copy = held->clone(true);
    copy->setFlag(CloudEntryFlags::Hidden);
    return replace(copy);
}

// Puts a new local file in place of an existing user file. With replacesServerEntry the old entry
// stays, hidden, and the new one names it in "_rep"; otherwise the old entry is taken out. Null
// means that the entry is not held here or is no user file.
CloudEntryPtr CloudIndex::addLocalCopy(const CloudEntryPtr& existing, const CloudEntry& parent, const std::string* name,
                                       int64_t fileSize, const std::string& fileHash, bool replacesServerEntry) {
    if (!existing) return nullptr;
    CloudEntryPtr held = findById(existing->id);
    if (!held) return nullptr;
    std::string rep = existing->id;
    CloudEntryPtr fresh =
        held->copyAsLocalFile(parent, name, fileSize, fileHash, replacesServerEntry ? &rep : nullptr, nullptr);
    // The copy is made before any edit, so a failure leaves the index unchanged.
    if (!fresh) return nullptr;
    if (replacesServerEntry) {
        if (!existing->isFolder()) {
            CloudEntryPtr hidden = held->clone(true);
            hidden->setFlag(CloudEntryFlags::Hidden);
            replace(hidden);
        }
    } else {
        takeOut(held);
    }
    putIn(fresh);
    textChanged_ = true;
    return fresh;
}

// ---- text ---------------------------------------------------------------------------------

std::string CloudIndex::write(bool skipLocal) const {
    // One line per entry with "\n" between them and none at the end. skipLocal leaves out entries
    // that still carry an upload mark.
    std::string out;
    bool first = true;
    for (const auto& e : byId_) {
        if (skipLocal && e->isLocalOnly()) continue;
        if (!first) out += '\n';
        first = false;
        out += e->lineText();
    }
    return out;
}

// The returned reference changes with the next rebuild, so a caller that needs the text longer has
// to copy it.
const std::string& CloudIndex::text() {
    if (textChanged_ || (cachedText_.empty() && !byId_.empty())) {
        cachedText_ = write(false);
        textChanged_ = false;
    }
    return cachedText_;
}

// Reads what lineText() writes: "12|a=1|Name:12" gives id 12, a property a with "1", the path
// "Name:12" and the display name "Name". Null means the line is refused; a badly formed property
// is only skipped.
CloudEntryPtr CloudIndex::parseLine(const std::string& line) {
    if (line.empty()) {
        logError("error deserializing index: unexpected end of line in '%s'", line.c_str());
        return nullptr;
    }
    size_t p1 = line.find('|');
    std::string id = line.substr(0, p1);
    if (!isDigits(id)) {
        logError("error deserializing index: invalid id in '%s'", line.c_str());
        return nullptr;
    }
    // lineText() closes a folder's line with ".", which is how a folder whose id has another
    // length is recognised again.
    const bool asFolder = line.back() == '.';
    CloudEntryPtr e = createCloudEntry(id, asFolder);
    if (e->kind == OtherFile) return nullptr;
    // Keeps the line exactly as it came, so write() gives back the same bytes and diff() compares
    // the text that was received.
    e->setLineText(line);

    if (p1 == std::string::npos || p1 + 1 >= line.size()) {
        logError("error deserializing index: empty path in '%s'", line.c_str());
        return nullptr;
    }
    size_t p2 = line.find('|', p1 + 1);
    std::string props = line.substr(p1 + 1, p2 == std::string::npos ? std::string::npos : p2 - p1 - 1);
    size_t start = 0;
    while (start <= props.size()) {
        // Splitting comes before unescaping, so an escaped slash does not separate: "a=1/b=x%2Fy"
        // gives "1" for a and "x/y" for b.
        size_t slash = props.find('/', start);
        std::string item = props.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        size_t eq = item.find('=');
        // A "=" inside a value is written as "%3D", so an item with a second bare "=" did not come
        // from lineText().
        if (!item.empty() && eq != std::string::npos && item.find('=', eq + 1) == std::string::npos)
            e->properties[item.substr(0, eq)] = unescapeCloudText(item.substr(eq + 1));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }

    if (p2 == std::string::npos || p2 + 1 >= line.size() || line[p2 + 1] == '|') {
        logError("error deserializing index: empty path in '%s'", line.c_str());
        return nullptr;
    }
    size_t p3 = line.find('|', p2 + 1);
    e->pathText = line.substr(p2 + 1, p3 == std::string::npos ? std::string::npos : p3 - p2 - 1);

    e->pathComponents.clear();
    {
        const std::string& pt = e->pathText;
        size_t s = 0;
        // The text "A:1/." gives the components "A:1" and ".", the same form that setLocation()
        // builds.
        while (s < pt.size()) {
            size_t slash = pt.find('/', s);
            std::string comp = pt.substr(s, slash == std::string::npos ? std::string::npos : slash - s);
            if (comp.empty() || isOnlySpaces(comp)) {
                logError("empty path item in: %s", line.c_str());
                return nullptr;
            }
            // "." only ends a folder's path. Every other item is a name, a colon and an id: a
            // name that is no name ("", blank, "." or "..") or an id that is no id would put the
            // entry under no folder of the tree.
            const bool last = slash == std::string::npos || slash + 1 == pt.size();
            if (!(comp == "." && last)) {
                const size_t colon = comp.find(':');
                if (colon != std::string::npos && comp.find(':', colon + 1) != std::string::npos) {
                    logError("error deserializing index: unexpected colon character in '%s'", line.c_str());
                    return nullptr;
                }
                const std::string id = colon == std::string::npos ? std::string() : comp.substr(colon + 1);
                if (!isValidCloudName(comp.substr(0, colon)) || (colon != std::string::npos && (id.empty() || !isDigits(id)))) {
                    logError("invalid path item in: %s", line.c_str());
                    return nullptr;
                }
            }
            e->pathComponents.push_back(comp);
            if (slash == std::string::npos) break;
            s = slash + 1;
        }
    }

    // The root's line has only "." as its path. Its text becomes empty again, as in
    // CloudRootEntry, while the component "." stays.
    if (e->pathText == "." && e->id == CloudIds::Root) {
        e->pathText.clear();
        if (p3 != std::string::npos) {
            logError("error deserializing index: unexpected pipe character in '%s'", line.c_str());
            return nullptr;
        }
        return e;
    }

    std::string nameComponent;
    // A folder needs at least its own item and the closing ".", so its name is in the last
    // component but one.
    if (e->isFolder()) {
        if (e->pathComponents.size() < 2 || e->pathComponents.back() != ".") {
            logError("invalid folder path: %s", e->pathText.c_str());
            return nullptr;
        }
        // Drops the "." from the text only, so "A:1/." becomes "A:1/", the form isUnder() and the
        // path order work with.
        e->pathText.pop_back();
        nameComponent = e->pathComponents[e->pathComponents.size() - 2];
    } else {
        nameComponent = e->pathComponents.back();
    }

    size_t colon = nameComponent.find(':');
    if (colon != std::string::npos) {
        if (nameComponent.find(':', colon + 1) != std::string::npos) {
            logError("error deserializing index: unexpected colon character in '%s'", line.c_str());
            return nullptr;
        }
        // Unescaped after the split at the colon, so "a%3Ab:12" gives the name "a:b".
        e->displayName = unescapeCloudText(nameComponent.substr(0, colon));
    }

    if (p3 != std::string::npos) {
        logError("error deserializing index: unexpected pipe character in '%s'", line.c_str());
        return nullptr;
    }
    return e;
}

// Replaces the contents with the lines of the stream. The first refused line or repeated id ends
// it with false, and the entries read up to then stay in. An empty stream gives an empty index and
// true, while an empty line is refused.
bool CloudIndex::read(std::istream& in, bool hideReplaced) {
    byId_.clear();
    byPath_.clear();
    textChanged_ = true;
    std::string line;
    while (std::getline(in, line)) {
        CloudEntryPtr e = parseLine(line);
        if (!e || !add(e)) return false;
    }
    // Flags are not part of the text, so the hidden state is worked out again from "_rep". This
    // waits until all lines are in, since a replaced entry may come after the one that names it.
    if (hideReplaced) {
        for (const auto& e : byId_) {
            if (!e->hasProperty("_rep")) continue;
            CloudEntryPtr target = findById(e->property("_rep"));
            // May be set in place, because flags play no part in the path order or in the line.
            if (target) target->setFlag(CloudEntryFlags::Hidden);
        }
    }
    return true;
}

// ---- diff ---------------------------------------------------------------------------------

CloudDiff CloudIndex::diff(const CloudIndex& base, const CloudIndex& current) {
    // Describes how to get from base to current. Any difference in the line counts as a move, so a
    // changed property lands there too, not only a new place or name.
    CloudDiff d;
    for (const auto& e : current.byId_) {
        if (e->isLocalOnly()) continue;
        CloudEntryPtr b = base.findById(e->id);
        if (!b)
            d.additions.push_back(e);
        else if (b->lineText() != e->lineText())
            d.moves.push_back(e);
    }
    for (const auto& b : base.byId_) {
        CloudEntryPtr c = current.findById(b->id);
        // An entry that is only local in current counts as deleted, to match the first loop, which
        // leaves such entries out.
        if (!c || c->isLocalOnly()) d.deletions.push_back(b);
    }
    return d;
}

void CloudIndex::apply(const CloudDiff& d) {
    // add() leaves an entry alone whose id is already present.
    for (const auto& e : d.additions) add(e);
    for (const auto& e : d.deletions) remove(e);
    for (const auto& e : d.moves) replace(e);
}

void CloudIndex::copyForSync(const CloudIndex& source) {
    // Clearing below would otherwise empty the source before it is read.
    if (&source == this) return;
    byId_.clear();
    byPath_.clear();
    textChanged_ = true;
    for (const auto& e : source.byId_) {
        if (e->isLocalOnly()) continue;
        if (e->hasFlag(CloudEntryFlags::Hidden)) {
            // The source keeps its hidden entry and its thumbnail, so the flag is cleared on a
            // clone. A server entry hidden behind a local replacement thus still counts as present
            // when indexes are compared.
            CloudEntryPtr c = e->clone(false);
            c->clearFlag(CloudEntryFlags::Hidden);
            putIn(c);
        } else {
            // Entries that need no change are shared with the source, not copied.
            putIn(e);
        }
    }
}

void CloudDiff::clear() {
    additions.clear();
    deletions.clear();
    moves.clear();
}
