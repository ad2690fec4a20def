/*
 * Answers listing and search queries by walking the path-ordered set. walkStart finds the first
 * entry after a folder, and children and search step forward from there until isUnder fails, which
 * relies on path order keeping a folder's contents together. Search text is split once into words
 * and phrases, then tested against each file's keywords and name.
 */
#include "cloud/index/cloud_index.h"

#include "app/core/text.h"

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCopy(std::string s) {
    for (char& c : s) c = lowerAscii(c);
    return s;
}

bool isSeparator(char c) { return c == ',' || c == ' ' || c == ';' || c == '.'; }

// Text in closed quotes becomes a phrase, trimmed of spaces and dropped if nothing is left; the
// rest is cut at separators into words. For example, red, "Big Cat" 2 gives the words red and 2
// and the phrase big cat.
void splitSearchText(const std::string& text, std::vector<std::string>& words, std::vector<std::string>& phrases) {
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && isSeparator(text[i])) ++i;
        if (i < n && text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close != std::string::npos) {
                std::string phrase = text.substr(i + 1, close - i - 1);
                size_t b = phrase.find_first_not_of(' ');
                size_t e = phrase.find_last_not_of(' ');
                if (b != std::string::npos) phrases.push_back(lowerCopy(phrase.substr(b, e - b + 1)));
                i = close + 1;
                continue;
            }
            ++i;  // an unclosed quote is skipped; what follows reads as a word
        }
        size_t start = i;
        while (i < n && !isSeparator(text[i]) && text[i] != '"') ++i;
        if (i == start) return;
        words.push_back(lowerCopy(text.substr(start, i - start)));
    }
}

}  // namespace

// The word must already be lower-case, since only text is folded. A match may run past a
// separator: with a space as separator, "big cat" fails at the start of "My Big Cat", then matches
// from position 3.
bool segmentStartsWith(const std::string& text, const std::string& word, char separator) {
    if (text.empty()) return false;
    const size_t n = text.size();
    size_t start = 0;
    while (start <= n) {
        size_t k = 0;
        while (k < word.size() && start + k < n &&
               static_cast<unsigned char>(lowerAscii(text[start + k])) == static_cast<unsigned char>(word[k]))
            ++k;
        if (k == word.size()) return true;
        size_t next = text.find(separator, start);
        if (next == std::string::npos) return false;
        start = next + 1;
    }
    return false;
}

// Looks the folder up by id, so the caller need not pass the held object itself. An unknown id or
// a file yields end(), and the callers' loops then run zero times.
CloudIndex::PathSet::const_iterator CloudIndex::walkStart(const CloudEntry& folder) const {
    if (folder.depth() == 1 && folder.pathText.empty()) return byPath_.begin();
    CloudEntryPtr held = findById(folder.id);
    if (!held || !held->isFolder()) return byPath_.end();
    auto it = byPath_.find(held);
    if (it == byPath_.end()) return it;
    return std::next(it);
}

std::vector<CloudEntryPtr> CloudIndex::children(const CloudEntry& folder, bool countItems) const {
    std::vector<CloudEntryPtr> folders, files;
    if (!folder.isFolder()) return folders;
    CloudEntryPtr current;
    uint32_t count = 0;
    const int32_t childDepth = folder.depth() + 1;
    for (auto it = walkStart(folder); it != byPath_.end() && (*it)->isUnder(folder); ++it) {
        const CloudEntryPtr& e = *it;
        if (e->depth() == childDepth) {
            if (e->isFolder()) {
                if (countItems) {
                    // A folder's count is complete only when the next folder at this level turns
                    // up, or after the loop for the last one. With two files in A followed by B,
                    // reaching B stores 2 on A and restarts at 0.
                    if (current) current->setItemCount(count);
                    current = e;
                    count = 0;
                }
                folders.push_back(e);
            } else if (!e->hasFlag(CloudEntryFlags::Hidden)) {
                files.push_back(e);
            }
        } else if (current && e->isFile() && e->isChildOf(*current) && !e->hasFlag(CloudEntryFlags::Hidden)) {
            ++count;
        }
    }
    if (countItems && current) current->setItemCount(count);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

CloudEntryPtr CloudIndex::findChildByName(const CloudEntry& folder, const std::string& name) const {
    // children drops hidden files but keeps hidden folders, so the flag is tested again here.
    for (const auto& e : children(folder, false))
        if (e->displayName == name && !e->hasFlag(CloudEntryFlags::Hidden)) return e;
    return nullptr;
}

bool CloudIndex::isDirectChild(const CloudEntryPtr& key, const CloudEntry& folder) const {
    CloudEntryPtr held = find(key);
    return held && folder.isFolder() && held->isChildOf(folder);
}

std::vector<CloudEntryPtr> CloudIndex::search(const CloudEntry& folder, const char* text) const {
    std::vector<CloudEntryPtr> out;
    if (!folder.isFolder()) return out;
    auto it = walkStart(folder);
    // Null text lists everything below the folder, subfolders included; an empty string goes on to
    // the matching below, where having no words lets every file through.
    if (!text) {
        for (; it != byPath_.end() && (*it)->isUnder(folder); ++it) out.push_back(*it);
        return out;
    }
    std::vector<std::string> words, phrases;
    splitSearchText(text, words, phrases);
    for (; it != byPath_.end() && (*it)->isUnder(folder); ++it) {
        const CloudEntryPtr& e = *it;
        if (e->isFolder()) continue;
        std::string kw = e->property("keywords");
        for (char& c : kw)
            if (c == ',') c = '\0';
        const std::string& name = e->displayName;
        const int dot = lastDotPosition(name);
        std::string stem = dot == -1 ? name : name.substr(0, static_cast<size_t>(dot));
        std::string stemLower = lowerCopy(stem);
        bool all = true;
        // Each word must begin a keyword or occur anywhere in the name without its extension, so
        // cat finds Bobcat.png.
        for (const auto& w : words) {
            if (!segmentStartsWith(kw, w, '\0') && stemLower.find(w) == std::string::npos) {
                all = false;
                break;
            }
        }
        // Phrases are stricter on names: they must start at a space-separated part, so a quoted
        // "cat" finds Big Cat.png but not Bobcat.png by name.
        for (size_t p = 0; all && p < phrases.size(); ++p)
            if (!segmentStartsWith(kw, phrases[p], '\0') && !segmentStartsWith(stem, phrases[p], ' ')) all = false;
        if (all) out.push_back(e);
    }
    return out;
}
