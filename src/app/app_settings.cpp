/*
 * Loads, checks and saves the two JSON settings files. Loading reads the whole file, parses it and
 * copies each member that passes its own check into the object's public fields; a refused member
 * is logged and the rest are still taken. Text that is no JSON object makes the reader return a
 * reason, and the loader then has the file set aside. Saving builds the complete text from the
 * fields and hands it to a file-replacing write. For the common file, savedPip tracks the stored
 * consent, which pipChanged compares with pip.
 */
#include "app/app_settings.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <limits>

#include "app/core/file_system.h"
#include "platform/json_parse.h"
#include "platform/log.h"

namespace {

// A false return leaves out untouched, and both loaders then return with the fields as they were.
bool readFile(const std::string& p, std::string& out) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(p, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// A settings file that does not read as a JSON object is moved aside under a time-stamped name,
// so the user can still look at it and the next save does not silently overwrite it.
void setAside(const std::string& file, const std::string& why) {
    if (const std::string aside = setFileAside(file); !aside.empty())
        logError("Settings file %s is broken (%s): moved to %s, defaults used", file.c_str(), why.c_str(),
                 aside.c_str());
    else
        logError("Settings file %s is broken (%s), defaults used", file.c_str(), why.c_str());
}

// Parses a settings text; an empty why means a usable object.
bool parseSettings(rapidjson::Document& doc, const std::string& text, std::string& why) {
    // The result rests on why alone, so the caller has to pass it in empty. Text such as [1]
    // parses but is still refused, because the readers look up members and FindMember needs an
    // object.
    const platform::JsonParseResult r = platform::parseJson(doc, text);
    if (!r)
        why = r.message() + " at offset " + std::to_string(r.offset);
    else if (!doc.IsObject())
        why = "not a JSON object";
    return why.empty();
}

// A value of the settings file that is not used: said once in the log, with what stands instead.
void rejectValue(const std::string& file, const char* key, const rapidjson::Value& value, const std::string& standing) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    value.Accept(w);
    std::string text(buf.GetString(), buf.GetSize());
    // A long array or nested object would flood the log, so the text stops after 200 bytes and
    // three dots.
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    logError("Settings file %s: \"%s\" of %s is not allowed; %s is used", file.c_str(), key, text.c_str(),
             standing.c_str());
}

std::string quotedText(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool AppSettings::isRecentFileEntry(const std::string& entry) {
    // An embedded zero byte has to be refused here, since stat below takes a C string and would
    // look at only the part before it.
    if (entry.empty() || entry[0] != '/' || entry.size() >= PATH_MAX || entry.find('\0') != std::string::npos)
        return false;
    // lexically_normal keeps a trailing slash, so /a/b/ would pass the comparison below, whereas
    // /a/../b becomes /b there and is refused. The root alone is left for stat to refuse as a
    // folder.
    if (entry.size() > 1 && entry.back() == '/') return false;
    if (std::filesystem::path(entry).lexically_normal().string() != entry) return false;
    struct stat st{};
    // stat follows links, so a link to a regular file counts as one. Any stat failure accepts the
    // entry, not just a missing file.
    return ::stat(entry.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

AppSettings::AppSettings(const path& dataFolder, const path& userFolder) {
    userSettingsPath = (userFolder / "Dravenholt" / "Korvanelle 3D" / "settings.json").toString();
    commonSettingsPath = (dataFolder / "settings.json").toString();
}

// Unlike the number readers below, this one writes destination in either case: a missing member or
// one of another kind gives defaultValue. The false result does not tell those two apart, so
// callers look the key up again before logging.
bool AppSettings::readBoolMember(bool& destination, const rapidjson::Value& object, const char* key, bool defaultValue) {
    auto m = object.FindMember(key);
    if (m != object.MemberEnd() && m->value.IsBool()) {
        destination = m->value.GetBool();
        return true;
    }
    destination = defaultValue;
    return false;
}

// IsDouble holds only for numbers stored as floating point, so 2.0 is read, but 2 is refused and
// destination stays as it was.
bool AppSettings::readDoubleMember(double& destination, const rapidjson::Value& object, const char* key) {
    auto m = object.FindMember(key);
    if (m == object.MemberEnd() || !m->value.IsDouble()) return false;
    destination = m->value.GetDouble();
    return true;
}

// 2147483647 is read; 2147483648 does not fit and returns false.
bool AppSettings::readIntMember(int32_t& destination, const rapidjson::Value& object, const char* key) {
    auto m = object.FindMember(key);
    if (m == object.MemberEnd() || !m->value.IsInt()) return false;
    destination = m->value.GetInt();
    return true;
}

// -1 returns false, while 4294967295 still fits.
bool AppSettings::readUintMember(uint32_t& destination, const rapidjson::Value& object, const char* key) {
    auto m = object.FindMember(key);
    if (m == object.MemberEnd() || !m->value.IsUint()) return false;
    destination = m->value.GetUint();
    return true;
}

std::string AppSettings::readUserSettingsText(const std::string& text) {
    // Cleared before parsing, so a broken text leaves an empty list while the other fields stay
    // untouched.
    recentFiles.clear();
    rapidjson::Document doc;
    std::string why;
    if (!parseSettings(doc, text, why)) return why;
    const std::string& file = userSettingsPath;
    auto member = [&doc](const char* key) -> const rapidjson::Value* {
        auto m = doc.FindMember(key);
        return m == doc.MemberEnd() ? nullptr : &m->value;
    };
    // Built with its length so that zero bytes inside the string survive for the checks. The value
    // must be a string, which is why each use tests IsString first.
    auto string = [](const rapidjson::Value& v) { return std::string(v.GetString(), v.GetStringLength()); };
    // Both callbacks are optional: without knowsLanguage a non-empty code is passed on unchecked,
    // and without applyLanguage it is dropped with no log entry.
    if (const rapidjson::Value* v = member("language")) {
        // An empty code is what a save without a language writes: the system's language then stands.
        if (!v->IsString() || (v->GetStringLength() > 0 && knowsLanguage && !knowsLanguage(string(*v))))
            rejectValue(file, "language", *v, "the system's language");
        else if (v->GetStringLength() > 0 && applyLanguage)
            applyLanguage(string(*v));
    }
    if (const rapidjson::Value* v = member("units")) {
        if (v->IsString() && isUnits(string(*v))) units = string(*v);
        else rejectValue(file, "units", *v, quotedText(units));
    }
    // A grid the interface cannot offer (none, a step below a micrometre or past a kilometre, an
    // integer the file was not written with) is not taken.
    if (const rapidjson::Value* v = member("gridSize")) {
        if (v->IsDouble() && isGridSize(v->GetDouble())) gridSize = v->GetDouble();
        else rejectValue(file, "gridSize", *v, std::to_string(gridSize));
    }
    if (const rapidjson::Value* v = member("gridSnap")) {
        if (v->IsBool()) gridSnap = v->GetBool();
        else rejectValue(file, "gridSnap", *v, gridSnap ? "true" : "false");
    }
    // A missing member resets the field to true in silence; only a present one of the wrong kind
    // is logged.
    if (!readBoolMember(showToolInfo, doc, "showToolInfo", true))
        if (const rapidjson::Value* v = member("showToolInfo")) rejectValue(file, "showToolInfo", *v, "true");
    // Only a theme the interface has is taken: another name would find no colours and draw black.
    if (const rapidjson::Value* v = member("theme")) {
        if (v->IsString() && isTheme(string(*v))) theme = string(*v);
        else rejectValue(file, "theme", *v, quotedText(theme));
    }
    if (const rapidjson::Value* v = member("recentFiles")) {
        if (!v->IsArray()) {
            rejectValue(file, "recentFiles", *v, "no recent file");
        } else {
            // Only what the design screen writes, once each, and no more than it keeps.
            size_t beyond = 0;
            // Entries are kept in file order. With 17 valid, distinct paths the first 15 are kept
            // and beyond ends at 2, giving one log line; a repeat of a kept path is refused before
            // the size test and is not counted.
            for (const auto& e : v->GetArray()) {
                if (!e.IsString() || !isRecentFileEntry(string(e)) ||
                    std::find(recentFiles.begin(), recentFiles.end(), string(e)) != recentFiles.end())
                    rejectValue(file, "recentFiles", e, "the other entries");
                else if (recentFiles.size() == kMaxRecentFiles)
                    ++beyond;
                else
                    recentFiles.push_back(string(e));
            }
            if (beyond > 0)
                logError("Settings file %s: %zu recent files past the newest %zu are dropped", file.c_str(), beyond,
                         kMaxRecentFiles);
        }
    }
    if (const rapidjson::Value* v = member("libraryPanel")) {
        if (v->IsObject()) {
            for (const char* key : {"expanded", "viewAsIcons"}) {
                // The first letter picks the field, so a further key starting with e would land in
                // libraryPanelExpanded.
                bool& flag = key[0] == 'e' ? libraryPanelExpanded : libraryPanelViewAsIcons;
                if (!readBoolMember(flag, *v, key, true) && v->HasMember(key))
                    rejectValue(file, key, (*v)[key], "true");
            }
        } else {
            rejectValue(file, "libraryPanel", *v, "the panel as it was");
        }
    }
    // An integer outside 0 to 2 keeps the current value, while a missing member or one that is no
    // integer resets it to 0.
    const rapidjson::Value* lma = member("largeModelAction");
    if (lma && lma->IsInt()) {
        const int v = lma->GetInt();
        if (v >= 0 && v <= 2) largeModelAction = v;
        else rejectValue(file, "largeModelAction", *lma, std::to_string(largeModelAction));
    } else {
        if (lma) rejectValue(file, "largeModelAction", *lma, "0");
        largeModelAction = 0;
    }
    return {};
}

std::string AppSettings::readCommonSettingsText(const std::string& text) {
    rapidjson::Document doc;
    std::string why;
    if (!parseSettings(doc, text, why)) return why;
    const std::string& file = commonSettingsPath;
    auto lvc = doc.FindMember("lastVersionCheck");
    if (lvc != doc.MemberEnd()) {
        if (lvc->value.IsInt64() && lvc->value.GetInt64() >= 0) lastVersionCheck = lvc->value.GetInt64();
        else rejectValue(file, "lastVersionCheck", lvc->value, std::to_string(lastVersionCheck));
    }
    auto uci = doc.FindMember("updateCheckInterval");
    if (uci != doc.MemberEnd()) {
        // IsInt is tested first because GetInt needs a value that fits; 7 is then found in the
        // list, while 5 is not and leaves the field as it was.
        const bool offered = uci->value.IsInt() && std::find(std::begin(kUpdateCheckIntervals), std::end(kUpdateCheckIntervals),
                                                             uci->value.GetInt()) != std::end(kUpdateCheckIntervals);
        if (offered) updateCheckInterval = uci->value.GetInt();
        else rejectValue(file, "updateCheckInterval", uci->value, std::to_string(updateCheckInterval));
    }
    auto p = doc.FindMember("pip");
    if (p != doc.MemberEnd()) {
        // A consent past the three known ones is remembered as read, so the file is written anew.
        if (p->value.IsUint() && p->value.GetUint() <= static_cast<unsigned>(std::numeric_limits<int32_t>::max()))
            savedPip = static_cast<int32_t>(p->value.GetUint());
        // With 5 in the file and pip at 0, savedPip becomes 5 and pip stays 0, so pipChanged
        // reports a difference. 3000000000 is too large for savedPip, which keeps its old value;
        // the equality test then refuses it instead of passing the old number off as read.
        if (p->value.IsUint() && savedPip <= 2 && static_cast<int64_t>(p->value.GetUint()) == savedPip) pip = savedPip;
        else rejectValue(file, "pip", p->value, std::to_string(pip));
    }
    return {};
}

void AppSettings::loadUserSettings() {
    std::string text;
    if (!readFile(userSettingsPath, text)) return;
    if (const std::string why = readUserSettingsText(text); !why.empty()) setAside(userSettingsPath, why);
}

void AppSettings::loadCommonSettings() {
    std::string text;
    if (!readFile(commonSettingsPath, text)) return;
    if (const std::string why = readCommonSettingsText(text); !why.empty()) setAside(commonSettingsPath, why);
}

// The keys must match those in readUserSettingsText, and each value must be written in the kind
// the reader tests for.
std::string AppSettings::userSettingsText() const {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    const std::string lang = currentLanguage ? currentLanguage() : std::string();
    w.Key("language");
    w.String(lang.data(), static_cast<rapidjson::SizeType>(lang.size()));
    w.Key("units");
    w.String(units.data(), static_cast<rapidjson::SizeType>(units.size()));
    w.Key("gridSize");
    // The writer puts a decimal point on whole values, 5.0 and not 5, so the IsDouble test passes
    // on the next load.
    w.Double(gridSize);
    w.Key("gridSnap");
    w.Bool(gridSnap);
    w.Key("showToolInfo");
    w.Bool(showToolInfo);
    w.Key("theme");
    w.String(theme.data(), static_cast<rapidjson::SizeType>(theme.size()));
    w.Key("largeModelAction");
    w.Int(largeModelAction);
    w.Key("recentFiles");
    w.StartArray();
    for (const auto& f : recentFiles) w.String(f.data(), static_cast<rapidjson::SizeType>(f.size()));
    w.EndArray();
    w.Key("libraryPanel");
    w.StartObject();
    w.Key("expanded");
    w.Bool(libraryPanelExpanded);
    w.Key("viewAsIcons");
    w.Bool(libraryPanelViewAsIcons);
    w.EndObject();
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

std::string AppSettings::commonSettingsText() const {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("lastVersionCheck");
    w.Int64(lastVersionCheck);
    w.Key("updateCheckInterval");
    w.Int(updateCheckInterval);
    w.Key("pip");
    w.Int(pip);
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

bool AppSettings::saveUserSettings() {
    if (!writeFileReplacing(userSettingsPath, userSettingsText())) {
        logError("Cannot save the settings file %s", userSettingsPath.c_str());
        return false;
    }
    return true;
}

bool AppSettings::saveCommonSettings() {
    if (!writeFileReplacing(commonSettingsPath, commonSettingsText())) {
        logError("Cannot save the settings file %s", commonSettingsPath.c_str());
        return false;
    }
    // Updated only after the write succeeded; after a failed one pipChanged goes on reporting the
    // difference.
    savedPip = pip;
    return true;
}
