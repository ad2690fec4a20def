#include "app/app_settings.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unistd.h>

#include <cmath>
#include <limits>

#include "app/core/file_system.h"
#include "platform/json_parse.h"
#include "platform/log.h"

namespace {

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
    const platform::JsonParseResult r = platform::parseJson(doc, text);
    if (!r)
        why = r.message() + " at offset " + std::to_string(r.offset);
    else if (!doc.IsObject())
        why = "not a JSON object";
    return why.empty();
}

}  // namespace

AppSettings::AppSettings(const path& dataFolder, const path& userFolder) {
    userSettingsPath = (userFolder / "Dravenholt" / "Korvanelle 3D" / "settings.json").toString();
    commonSettingsPath = (dataFolder / "settings.json").toString();
}

bool AppSettings::readBoolMember(bool& destination, const rapidjson::Value& object, const char* key, bool defaultValue) {
    auto m = object.FindMember(key);
    if (m != object.MemberEnd() && m->value.IsBool()) {
        destination = m->value.GetBool();
        return true;
    }
    destination = defaultValue;
    return false;
}

bool AppSettings::readDoubleMember(double& destination, const rapidjson::Value& object, const char* key) {
    auto m = object.FindMember(key);
    if (m == object.MemberEnd() || !m->value.IsDouble()) return false;
    destination = m->value.GetDouble();
    return true;
}

bool AppSettings::readIntMember(int32_t& destination, const rapidjson::Value& object, const char* key) {
    auto m = object.FindMember(key);
    if (m == object.MemberEnd() || !m->value.IsInt()) return false;
    destination = m->value.GetInt();
    return true;
}

bool AppSettings::readUintMember(uint32_t& destination, const rapidjson::Value& object, const char* key) {
    auto m = object.FindMember(key);
    if (m == object.MemberEnd() || !m->value.IsUint()) return false;
    destination = m->value.GetUint();
    return true;
}

std::string AppSettings::readUserSettingsText(const std::string& text) {
    recentFiles.clear();
    rapidjson::Document doc;
    std::string why;
    if (!parseSettings(doc, text, why)) return why;
    auto str = [&doc](const char* key, std::string& out) {
        auto m = doc.FindMember(key);
        if (m != doc.MemberEnd() && m->value.IsString()) {
            out.assign(m->value.GetString(), m->value.GetStringLength());
            return true;
        }
        return false;
    };
    std::string language;
    if (str("language", language) && applyLanguage) applyLanguage(language);
    str("units", units);
    auto gs = doc.FindMember("gridSize");
    // A grid without spacing draws nothing and stops snapped drags: such a stored size is ignored.
    if (gs != doc.MemberEnd() && gs->value.IsDouble() && gs->value.GetDouble() > 0 && std::isfinite(gs->value.GetDouble()))
        gridSize = gs->value.GetDouble();
    auto snap = doc.FindMember("gridSnap");
    if (snap != doc.MemberEnd() && snap->value.IsBool()) gridSnap = snap->value.GetBool();
    readBoolMember(showToolInfo, doc, "showToolInfo", true);
    // Only a theme the interface has is taken: another name would find no colours and draw black.
    std::string storedTheme;
    if (str("theme", storedTheme) && (storedTheme == "light" || storedTheme == "dark")) theme = storedTheme;
    auto rf = doc.FindMember("recentFiles");
    if (rf != doc.MemberEnd() && rf->value.IsArray())
        for (const auto& v : rf->value.GetArray())
            if (v.IsString()) recentFiles.emplace_back(v.GetString(), v.GetStringLength());
    auto lp = doc.FindMember("libraryPanel");
    if (lp != doc.MemberEnd() && lp->value.IsObject()) {
        readBoolMember(libraryPanelExpanded, lp->value, "expanded", true);
        readBoolMember(libraryPanelViewAsIcons, lp->value, "viewAsIcons", true);
    }
    auto lma = doc.FindMember("largeModelAction");
    if (lma != doc.MemberEnd() && lma->value.IsInt()) {
        const int v = lma->value.GetInt();
        if (v >= 0 && v <= 2) largeModelAction = v;
    } else {
        largeModelAction = 0;
    }
    return {};
}

std::string AppSettings::readCommonSettingsText(const std::string& text) {
    rapidjson::Document doc;
    std::string why;
    if (!parseSettings(doc, text, why)) return why;
    auto lvc = doc.FindMember("lastVersionCheck");
    if (lvc != doc.MemberEnd() && lvc->value.IsInt64() && lvc->value.GetInt64() >= 0)
        lastVersionCheck = lvc->value.GetInt64();
    auto uci = doc.FindMember("updateCheckInterval");
    if (uci != doc.MemberEnd() && uci->value.IsUint() &&
        uci->value.GetUint() <= static_cast<unsigned>(std::numeric_limits<int32_t>::max()))
        updateCheckInterval = static_cast<int32_t>(uci->value.GetUint());
    auto p = doc.FindMember("pip");
    if (p != doc.MemberEnd() && p->value.IsUint() &&
        p->value.GetUint() <= static_cast<unsigned>(std::numeric_limits<int32_t>::max())) {
        savedPip = static_cast<int32_t>(p->value.GetUint());
        if (savedPip >= 0 && savedPip <= 2) pip = savedPip;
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
    savedPip = pip;
    return true;
}
