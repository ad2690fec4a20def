#pragma once
// The catalogue of installed font faces (read once through fontconfig), face lookups by name,
// family and style, and the UI font file per language.
#include <string>
#include <vector>

struct SystemFontRecord {
    std::string name;       // face name, e.g. "Arial Bold"
    std::string familyKey;  // lower case, no spaces, style words removed
    bool bold = false;
    bool italic = false;
    std::string file;  // absolute path
    int installed = 0;
    int faceIndex = 0;  // face inside a collection file

    SystemFontRecord() = default;
    SystemFontRecord(std::string n, std::string f, int inst) : name(std::move(n)), file(std::move(f)), installed(inst) {}
};

// Returned by lookups that find nothing: empty strings, false, 0.
const SystemFontRecord& emptySystemFontRecord();

// The catalogue, filled from fontconfig on the first call that finds it empty.
const std::vector<SystemFontRecord>& systemFontList();
// Replaces the catalogue with these records, sorted and keyed as a fill does (tests, tools).
void setSystemFontList(std::vector<SystemFontRecord> records);
// Empties the catalogue; the next use reads the installed faces again.
void clearSystemFontList();

const SystemFontRecord& findSystemFontByFamily(const std::string& name);
const SystemFontRecord& findSystemFontByPrefix(const std::string& prefix);
const SystemFontRecord& findSystemFont(const std::string& name, bool bold, bool italic);
std::string fontDisplayName(const std::string& family, const std::string& style);
// Sets (never clears) the flags the style words imply.
std::string fontFamilyKey(const std::string& name, bool& bold, bool& italic);
// Font file of the first face whose name begins with the text, "?n" appended for face n >= 1;
// empty when there is none or the file is gone.
std::string systemFontFile(const std::string& prefix);
void uiFontRecord(const std::string& face, SystemFontRecord& record);
// The FTGL UI font file for a font language. In: otherLanguage says the font language is not the
// system's UI language; out: whether a row of the UI font table chose the font.
std::string uiFontFileForLanguage(const std::string& language, const std::string& systemFace, bool& otherLanguage,
                                  SystemFontRecord& record);

// Stand-in for the UI font table's fixed files: the installed face that covers a language.
// Replaceable for tests; returns "" when none.
using LanguageFontFinder = std::string (*)(const std::string& fontconfigLang);
void setLanguageFontFinder(LanguageFontFinder finder);
