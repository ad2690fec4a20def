/*
 * Keeps one sorted list of font faces and answers which face or file fits a name, a style or a
 * language. systemFontList() fills the list when it is empty; setSystemFontList() sorts it and
 * derives the family keys and style flags that findSystemFont depends on. Lookups return
 * references into the list or to the shared empty record, so a caller must not hold one across a
 * refill or clear. uiFontFileForLanguage() builds on these lookups and turns to a replaceable
 * finder when the table's face is not installed.
 */
#include "ovu/font_catalogue.h"

#include <algorithm>
#include <atomic>

#include "platform/installed_fonts.h"
#include "platform/window.h"

namespace {

std::vector<SystemFontRecord>& catalogue() {
    static std::vector<SystemFontRecord> list;
    return list;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Byte comparison of the lower-cased texts (the order of a case-insensitive C string compare).
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        const auto x = static_cast<unsigned char>(lowerAscii(a[i])), y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y) return x < y;
    }
    // When one name begins the other, the shorter comes first, which puts "Arial" ahead of "Arial
    // Bold".
    return a.size() < b.size();
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Case matters here, and an empty prefix matches every text.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Face 0 is the default and gets no suffix; face 2 of "a.ttc" becomes "a.ttc?2".
std::string withFaceSuffix(const std::string& file, int faceIndex) {
    return faceIndex >= 1 ? file + "?" + std::to_string(faceIndex) : file;
}

std::string fontconfigLanguageFont(const std::string& lang) {
    platform::MatchedFont m;
    if (!platform::matchFontForLanguage(lang, m) || !isExistingFile(m.file)) return {};
    return withFaceSuffix(m.file, m.faceIndex);
}

std::atomic<LanguageFontFinder> g_languageFinder{fontconfigLanguageFont};

struct UiFontRow {
    const char* code;
    const char* face;
    const char* fontconfigLang;  // stands for the row's fixed system file
};

// The language codes begin UI language codes or keyboard-layout abbreviations ("jpn", "kor").
constexpr UiFontRow kUiFontRows[] = {
    {"jp", "Yu Gothic UI", "ja"},
    {"ko", "Malgun Gothic UI", "ko"},
    {"chs", "Microsoft YaHei UI", "zh-cn"},
    {"cht", "Microsoft JhengHei UI", "zh-tw"},
};

}  // namespace

// One shared object lets lookups return a reference even when nothing matches; callers test for an
// empty name or file.
const SystemFontRecord& emptySystemFontRecord() {
    static const SystemFontRecord empty;
    return empty;
}

// The sort ignores case, so capitalising the first letter afterwards does not disturb the order.
// "arial bold" ends as "Arial Bold" with the key "arial" and bold set. Flags already set in a
// record stay set.
void setSystemFontList(std::vector<SystemFontRecord> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const SystemFontRecord& a, const SystemFontRecord& b) { return lessIgnoringCase(a.name, b.name); });
    for (auto& r : records) {
        if (!r.name.empty()) r.name[0] = upperAscii(r.name[0]);
        r.familyKey = fontFamilyKey(r.name, r.bold, r.italic);
    }
    catalogue() = std::move(records);
}

void clearSystemFontList() { catalogue().clear(); }

// If the platform reports no faces the list stays empty, and the next call asks again.
const std::vector<SystemFontRecord>& systemFontList() {
    if (catalogue().empty()) {
        std::vector<SystemFontRecord> records;
        for (const auto& face : platform::listInstalledFaces()) {
            SystemFontRecord r(face.name, face.file, 1);
            // The low 16 bits of a FreeType face index select the face; the bits above them select
            // a named instance of a variable font.
            r.faceIndex = face.index & 0xFFFF;
            records.push_back(std::move(r));
        }
        setSystemFontList(std::move(records));
    }
    return catalogue();
}

const SystemFontRecord& findSystemFontByFamily(const std::string& name) {
    for (const auto& r : systemFontList())
        if (equalsIgnoringCase(r.name, name)) return r;
    return emptySystemFontRecord();
}

const SystemFontRecord& findSystemFontByPrefix(const std::string& prefix) {
    for (const auto& r : systemFontList())
        if (startsWith(r.name, prefix)) return r;
    return emptySystemFontRecord();
}

// Finds the family's first record by key, then walks on through names that share the first word
// until the style fits, which relies on the sorted order. For "Arial" in bold it starts at
// "Arial", passes "Arial Black", whose key is "arialblack", and stops at "Arial Bold". The wanted
// style comes from the arguments, not from words in name. The first word is compared with case,
// the key without.
const SystemFontRecord& findSystemFont(const std::string& name, bool bold, bool italic) {
    const std::string prefix = name.substr(0, name.find(' '));
    bool b = false, i = false;
    const std::string key = fontFamilyKey(name, b, i);
    const auto& list = systemFontList();
    auto it = std::find_if(list.begin(), list.end(), [&](const SystemFontRecord& r) { return r.familyKey == key; });
    for (; it != list.end() && startsWith(it->name, prefix); ++it)
        if (it->familyKey == key && it->bold == bold && it->italic == italic) return *it;
    return emptySystemFontRecord();
}

std::string fontDisplayName(const std::string& family, const std::string& style) {
    if (equalsIgnoringCase(style, "Regular") || equalsIgnoringCase(style, "Medium")) return family;
    return family + " " + style;
}

// Drops spaces, lowers letters and cuts out style words: "Gill Sans Demi Bold Italic" leaves
// "gillsans" with both flags set. Words are also found inside longer ones, so "Semibold" after a
// family name leaves "semi" and sets bold.
std::string fontFamilyKey(const std::string& name, bool& bold, bool& italic) {
    std::string key;
    for (char c : name)
        if (c != ' ') key.push_back(lowerAscii(c));
    struct Word {
        const char* text;
        bool* flag;
    } words[] = {{"bold", &bold}, {"demi", &bold}, {"italic", &italic}, {"regular", nullptr}};
    for (const auto& w : words) {
        const size_t len = std::char_traits<char>::length(w.text);
        // Searching from position 1 keeps a style word that begins the name, so cutting cannot
        // empty the key.
        for (size_t pos = key.find(w.text, 1); pos != std::string::npos; pos = key.find(w.text, std::max<size_t>(pos, 1))) {
            key.erase(pos, len);
            if (w.flag) *w.flag = true;
        }
    }
    return key;
}

// The file is checked on disk because the catalogue may be older than the last change there.
std::string systemFontFile(const std::string& prefix) {
    const SystemFontRecord& r = findSystemFontByPrefix(prefix);
    if (r.file.empty() || !isExistingFile(r.file)) return {};
    return withFaceSuffix(r.file, r.faceIndex);
}

// Tries several forms of the name and keeps the first that exists. For "Yu Gothic UI" these are
// "Yu Gothic Regular", "Yu Gothic", "Yu Gothic UI", then a name beginning with "Yu Gothic". If all
// fail or face is empty, the first name beginning with "Arial" serves; without one the record is
// empty.
void uiFontRecord(const std::string& face, SystemFontRecord& record) {
    record.name.clear();
    if (!face.empty()) {
        std::string shortName = face;
        for (size_t p = shortName.find(" UI"); p != std::string::npos; p = shortName.find(" UI", p)) shortName.erase(p, 3);
        const SystemFontRecord* found = nullptr;
        auto tryLookup = [&](const SystemFontRecord& r) {
            if (!found && !r.name.empty()) found = &r;
        };
        if (face.find("Regular") == std::string::npos) tryLookup(findSystemFontByFamily(shortName + " Regular"));
        tryLookup(findSystemFontByFamily(shortName));
        tryLookup(findSystemFontByFamily(face));
        tryLookup(findSystemFontByPrefix(shortName));
        if (found) record = *found;
    }
    if (record.name.empty()) record = findSystemFontByPrefix("Arial");
}

// Keeps the system face's file when it exists and the language is the system's; otherwise goes
// through the table. For "jpn" with otherLanguage set and system face "Arial", the first row
// matches: "Yu Gothic UI" is looked up, then the finder is asked for "ja". If no row yields a
// file, the system face's file is returned, which may be empty.
std::string uiFontFileForLanguage(const std::string& language, const std::string& systemFace, bool& otherLanguage,
                                  SystemFontRecord& record) {
    // Guards against the empty prefix, which would match the first face in the list.
    const std::string s = systemFace.empty() ? std::string() : systemFontFile(systemFace);
    if (!s.empty() && !otherLanguage) {
        bool tableLanguage = false;
        for (const auto& row : kUiFontRows) tableLanguage = tableLanguage || startsWith(language, row.code);
        uiFontRecord(tableLanguage ? systemFace : std::string(), record);
        return s;
    }
    for (const auto& row : kUiFontRows) {
        otherLanguage = startsWith(language, row.code);
        const bool eq = systemFace == row.face;
        // A row for another language is used only when it names the system face and that face's
        // file was not found.
        if (!otherLanguage && (!s.empty() || !eq)) continue;
        if (eq && !s.empty()) {
            uiFontRecord(row.face, record);
            return s;
        }
        std::string candidate;
        // With eq set, the same name has already failed to give a file.
        if (!eq) candidate = systemFontFile(row.face);
        if (candidate.empty()) candidate = g_languageFinder.load()(row.fontconfigLang);
        if (candidate.empty()) continue;
        if (otherLanguage) uiFontRecord(row.face, record);
        return candidate;
    }
    otherLanguage = false;
    uiFontRecord(std::string(), record);
    return s;
}

// Null restores the default finder, so the stored pointer can be called without a check.
void setLanguageFontFinder(LanguageFontFinder finder) {
    g_languageFinder.store(finder ? finder : fontconfigLanguageFont);
}
