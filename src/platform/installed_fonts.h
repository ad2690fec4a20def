#pragma once
// The installed font faces, through fontconfig (the configuration named by FONTCONFIG_FILE
// when set, read afresh on every call).
#include <string>
#include <vector>

namespace platform {

struct InstalledFace {
    std::string name;    // English full name (the face's own one in a collection)
    std::string family;  // first family name
    std::string style;
    std::string file;    // absolute path
    int index = 0;       // fontconfig index: face in the low 16 bits, named instance above
};

// Every TrueType and CFF face, in fontconfig's order.
std::vector<InstalledFace> listInstalledFaces();

struct MatchedFont {
    std::string file;
    int faceIndex = 0;
    std::string family;
};

// fontconfig's best face for a pattern ("sans-serif", "DejaVu Sans:bold"); false when none.
bool matchFont(const std::string& pattern, MatchedFont& out);
// The best face that covers a language ("ja", "ko", "zh-cn"); false when no installed face does.
bool matchFontForLanguage(const std::string& lang, MatchedFont& out);

}  // namespace platform
