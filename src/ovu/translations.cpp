/*
 * Turns tab-separated text into one flat map from language code plus key to text, so "de" and
 * "Yes" are stored as "deYes". Lookups join the current code with the key in the same way, which
 * lets a language switch take effect without a reload. The text queries go through find() and fall
 * back to the key itself, so an untranslated key shows up as its own text.
 */
#include "ovu/translations.h"

#include <fstream>
#include <sstream>

namespace ovu {

Translations::Translations(const std::string& path, const std::string& code) : code_(code) {
    load(path);
}

std::vector<std::string> splitLangLine(const std::string& lineIn) {
    std::string line = lineIn;
    // The file is read in binary mode, so CRLF endings still carry their CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    if (line.find('\t') == std::string::npos) return cells;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return cells;
}

bool Translations::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    return loadText(ss.str());
}

bool Translations::loadText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return true;
    std::vector<std::string> header = splitLangLine(line);
    if (header.empty()) return true;
    columns_ = static_cast<int>(header.size());
    // A split header has at least two cells, since it contained a tab, so begin() + 1 is valid.
    languages_.assign(header.begin() + 1, header.end());
    while (std::getline(in, line)) {
        std::vector<std::string> cells = splitLangLine(line);
        if (cells.empty() || cells[0].empty()) continue;
        const std::string& key = cells[0];
        const std::string first = cells.size() > 1 ? cells[1] : std::string();
        for (size_t j = 1; j < header.size(); ++j) {
            std::string t = j < cells.size() ? cells[j] : std::string();
            // Cells stay in their columns: an empty or missing cell falls back to the first
            // language, as "~" does.
            if (t == "~" || t.empty()) t = first;
            if (t.empty()) continue;
            // emplace keeps an existing entry: for a repeated key, or a second load, the earlier
            // text wins.
            texts_.emplace(header[j] + key, t);
        }
    }
    return true;
}

const std::string* Translations::find(const std::string& key) const {
    auto it = texts_.find(code_ + key);
    return it == texts_.end() ? nullptr : &it->second;
}

const char* Translations::get(const char* key) const {
    // The result points into the table or is the caller's own pointer, so it is not to be freed
    // and lives only as long as its source.
    if (!key) return key;
    const std::string* t = find(key);
    return t ? t->c_str() : key;
}

std::string Translations::translate(const std::string& key) const {
    if (key.empty()) return key;
    const std::string* t = find(key);
    return t ? *t : key;
}

bool Translations::tryTranslate(std::string& out, const std::string& key) const {
    const std::string* t = find(key);
    out = t ? *t : key;
    return t != nullptr;
}

bool Translations::has(const std::string& key) const {
    return find(key) != nullptr;
}

namespace {
// The first "%1" becomes a and the first "%2" b, in one pass over the pattern: a marker inside a
// substituted text is never substituted again.
std::string substituteOnce(const std::string& pattern, const std::string* a, const std::string* b) {
    std::string out;
    out.reserve(pattern.size() + (a ? a->size() : 0) + (b ? b->size() : 0));
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            // value points at the local pointer a or b; nulling it marks that marker as spent, so
            // "%1 of %1" with "3" gives "3 of %1".
            const std::string** value = pattern[i + 1] == '1' ? &a : pattern[i + 1] == '2' ? &b : nullptr;
            if (value && *value) {
                out += **value;
                *value = nullptr;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}
}  // namespace

std::string Translations::format1(const std::string& key, const std::string& a) const {
    if (key.empty()) return {};
    // With no second text, a "%2" in the pattern stays as written.
    return substituteOnce(translate(key), &a, nullptr);
}

std::string Translations::format2(const std::string& key, const std::string& a, const std::string& b) const {
    if (key.empty()) return {};
    return substituteOnce(translate(key), &a, &b);
}

}  // namespace ovu
