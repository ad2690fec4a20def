#pragma once
// The language table: every visible text is a key looked up for the current language code.
#include <map>
#include <string>
#include <vector>

namespace ovu {

class Translations {
public:
    Translations() = default;
    Translations(const std::string& path, const std::string& code);

    // Tab-separated lines: header (key column, language codes), then one row per key.
    // A missing file leaves the table empty. Returns whether the file was read.
    bool load(const std::string& path);
    bool loadText(const std::string& text);

    void setLanguageCode(const std::string& code) { code_ = code; }
    const std::string& languageCode() const { return code_; }
    const std::vector<std::string>& languages() const { return languages_; }
    int columnCount() const { return columns_; }

    // The text, or the very pointer given when there is none.
    const char* get(const char* key) const;
    std::string translate(const std::string& key) const;
    bool tryTranslate(std::string& out, const std::string& key) const;
    bool has(const std::string& key) const;
    std::string format1(const std::string& key, const std::string& a) const;
    std::string format2(const std::string& key, const std::string& a, const std::string& b) const;

private:
    const std::string* find(const std::string& key) const;
    std::string code_;
    int columns_ = 0;
    std::vector<std::string> languages_;
    std::map<std::string, std::string> texts_;
};

// Splits a line at tabs keeping empty cells by position; one trailing CR is dropped.
std::vector<std::string> splitLangLine(const std::string& line);

}  // namespace ovu
