/*
 * Lists the installed font faces and finds the best face for a name pattern or a language through
 * fontconfig. Each public call builds its own Config, so no state is shared between calls. The two
 * match calls differ in the pattern they build; matchWith completes it, asks for the nearest face
 * and copies the result out. Strings read from a pattern belong to it, so they are copied before
 * it is destroyed.
 */
#include "platform/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace platform {

namespace {

// One configuration for one query, so FONTCONFIG_FILE is honoured as it is now.
class Config {
public:
    Config() : cfg_(FcInitLoadConfigAndFonts()) {}
    ~Config() {
        if (cfg_) FcConfigDestroy(cfg_);
    }
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    FcConfig* get() const { return cfg_; }

private:
    FcConfig* cfg_;
};

// Copies value n of a property; a missing one, or one of another type, gives an empty string.
std::string stringAt(FcPattern* p, const char* object, int n = 0) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
    return reinterpret_cast<const char*>(s);
}

// The English full name; of several, the one that begins with the face's own family (a
// collection lists its shared name first on every face).
std::string englishFullName(FcPattern* p, const std::string& family) {
    std::string first;
    for (int n = 0;; ++n) {
        FcChar8* lang = nullptr;
        // Entry n here is the language of entry n of FC_FULLNAME, so one index serves both; the
        // loop ends at the first missing entry.
        if (FcPatternGetString(p, FC_FULLNAMELANG, n, &lang) != FcResultMatch) break;
        if (!lang || std::strncmp(reinterpret_cast<const char*>(lang), "en", 2) != 0) continue;
        const std::string name = stringAt(p, FC_FULLNAME, n);
        if (first.empty()) first = name;
        if (!family.empty() && name.compare(0, family.size(), family) == 0) return name;
    }
    return first.empty() ? stringAt(p, FC_FULLNAME, 0) : first;
}

bool matchWith(FcPattern* pattern, const char* lang, MatchedFont& out) {
    Config config;
    if (!config.get() || !pattern) return false;
    // FcFontMatch needs the pattern completed first: configuration rules, then defaults for what
    // is still unset.
    FcConfigSubstitute(config.get(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config.get(), pattern, &result);
    bool ok = false;
    if (match && result == FcResultMatch) {
        FcLangSet* langs = nullptr;
        // FcFontMatch returns the nearest face even when it lacks the language, so coverage is
        // checked here. FcLangEqual demands the territory too: a face with only zh-tw fails for
        // zh-cn. langs belongs to match and is not freed.
        const bool covers = !lang || (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                                      FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual);
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out.file = stringAt(match, FC_FILE);
        // Drops the named instance in the high bits: 0x00020001 becomes face 1.
        out.faceIndex = index & 0xFFFF;
        out.family = stringAt(match, FC_FAMILY);
        // out is already filled by now, so callers must go by the result.
        ok = covers && !out.file.empty();
    }
    if (match) FcPatternDestroy(match);
    return ok;
}

}  // namespace

std::vector<InstalledFace> listInstalledFaces() {
    std::vector<InstalledFace> faces;
    Config config;
    if (!config.get()) return faces;
    FcPattern* all = FcPatternCreate();
    // Listed patterns carry just these properties, so one that is read below must be named here.
    FcObjectSet* os = FcObjectSetBuild(FC_FULLNAME, FC_FULLNAMELANG, FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX,
                                       FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(config.get(), all, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            const std::string format = stringAt(p, FC_FONTFORMAT);
            if (format != "TrueType" && format != "CFF") continue;
            InstalledFace face;
            face.family = stringAt(p, FC_FAMILY);
            face.style = stringAt(p, FC_STYLE);
            face.name = englishFullName(p, face.family);
            if (face.name.empty()) face.name = face.style.empty() ? face.family : face.family + " " + face.style;
            face.file = stringAt(p, FC_FILE);
            FcPatternGetInteger(p, FC_INDEX, 0, &face.index);
            if (!face.file.empty() && !face.name.empty()) faces.push_back(std::move(face));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    return faces;
}

bool matchFont(const std::string& pattern, MatchedFont& out) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    const bool ok = matchWith(p, nullptr, out);
    if (p) FcPatternDestroy(p);
    return ok;
}

bool matchFontForLanguage(const std::string& lang, MatchedFont& out) {
    FcPattern* p = FcPatternCreate();
    FcLangSet* ls = FcLangSetCreate();
    FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>(lang.c_str()));
    FcPatternAddLangSet(p, FC_LANG, ls);
    // The pattern holds its own copy of the set, so ls can go at once.
    FcLangSetDestroy(ls);
    const bool ok = matchWith(p, lang.c_str(), out);
    FcPatternDestroy(p);
    return ok;
}

}  // namespace platform
