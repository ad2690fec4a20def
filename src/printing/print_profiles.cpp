/*
 * Keeps print profiles as JSON trees, loads and saves them as files, and makes the settings text
 * that slicing uses for a printer. The manager's constructor reads the built-in profiles, then the
 * custom ones, then converts old ".ini" files. A PrintProfile reads and changes a setting by
 * walking its keys to the setting's "default_value". Such changes stay in memory until a save
 * writes the profile to the custom folder. For slicing, a copy gets the start G-code chosen for
 * the printer and its temperature filled in.
 */
#include "printing/print_profiles.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/json_parse.h"
#include "app/core/path.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "printing/json_writer.h"
#include "printing/print_files.h"
#include "printing/profile_document.h"
#include "printing/slicer_run.h"

namespace printing {
namespace {

// The points lie between 64 and 65 from the origin, for example X-0.510 Y-64.558, so the arc fits
// only a printer whose origin is the bed's centre. The E values are running totals and must keep
// rising from line to line.
const char* const kPurgeArc =
    "G1 Z2 F800.000\nG1 X-37.984 Y-51.711 F800.000\nG1 Z1\nG1 E5.99500 F4800.00000\n"
    "G1 X-36.594 Y-52.712 E6.79005 F540.000\nG1 X-33.376 Y-54.825 E7.18850\nG1 X-31.774 Y-55.781 E7.22241\n"
    "G1 X-28.512 Y-57.540 E7.58616\nG1 X-26.697 Y-58.422 E7.98434\nG1 X-23.446 Y-59.829 E8.04019\n"
    "G1 X-21.413 Y-60.609 E8.78005\nG1 X-18.195 Y-61.684 E8.85674\nG1 X-15.980 Y-62.321 E9.57605\n"
    "G1 X-12.811 Y-63.085 E9.67501\nG1 X-10.390 Y-63.561 E10.08386\nG1 X-7.329 Y-64.025 E10.37218\n"
    "G1 X-4.725 Y-64.307 E10.49464\nG1 X-1.780 Y-64.497 E10.76990\nG1 X-0.510 Y-64.558 E10.90328\n"
    "G1 X2.780 Y-64.497 E11.16826\nG1 X4.725 Y-64.307 E11.31256\nG1 X7.329 Y-64.025 E11.56583\n"
    "G1 X10.390 Y-63.561 E11.72151\nG1 X12.811 Y-63.085 E11.96409\nG1 Z2.000";

const std::string kRoundBed = std::string("G28 ; home all axes\nG90\nM109 S${LayerOTemp}\n") + kPurgeArc;
// M104 starts heating without waiting while the Z moves run from 110 down to 5; M109 then waits
// for the temperature. G92 E0 after the 50 of extrusion sets the count back to zero, where the
// arc's running totals expect it.
const std::string kKelm = std::string(
                              "G28 ; home all axes\nG90\nM104 S${LayerOTemp}\n"
                              "G1 Z110 F1200\nG1 Z100 F1200\nG1 Z90 F1200\nG1 Z80 F1200\nG1 Z70 F1200\nG1 Z60 F1200\n"
                              "G1 Z50 F1200\nG1 Z40 F1200\nG1 Z30 F1200\nG1 Z20 F1200\nG1 Z10 F1200\nG1 Z5 F1200\n"
                              "G1 X0.000 Y-70.00 F2000.000\n G1 Z0.000 F2000.000\nM109 S${LayerOTemp}\nG92 E0\n"
                              "G1 E50.00000 F100;\nG92 E0\n") +
                          kPurgeArc;

using rapidjson::Value;

// The setting object at a chain of keys, or null.
const Value* settingAt(const rapidjson::Document& doc, const std::vector<std::string>& keys) {
    // The first key is a member of "settings" itself; each further key is looked up in "children"
    // of the one before. {"resolution", "layer_height"} thus leads to settings, resolution,
    // children, layer_height. A gap or a non-object on the way gives null.
    if (keys.empty() || !doc.IsObject()) return nullptr;
    auto s = doc.FindMember("settings");
    if (s == doc.MemberEnd() || !s->value.IsObject()) return nullptr;
    const Value* node = &s->value;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            auto c = node->FindMember("children");
            if (c == node->MemberEnd() || !c->value.IsObject()) return nullptr;
            node = &c->value;
        }
        auto it = node->FindMember(keys[i].c_str());
        if (it == node->MemberEnd() || !it->value.IsObject()) return nullptr;
        node = &it->value;
    }
    return node;
}

// Casting the const away is sound because the document passed in is not const. It spares a second
// copy of the walk.
Value* settingAt(rapidjson::Document& doc, const std::vector<std::string>& keys) {
    return const_cast<Value*>(settingAt(static_cast<const rapidjson::Document&>(doc), keys));
}

// Replaces the old value whatever its type was, or adds the member. Assigning a rapidjson value
// moves it, so v is empty afterwards, and any text in it must live in this document's allocator.
void setDefault(rapidjson::Document& doc, Value& setting, Value v) {
    auto it = setting.FindMember("default_value");
    if (it != setting.MemberEnd())
        it->value = v;
    else
        setting.AddMember("default_value", v, doc.GetAllocator());
}

std::string serialise(const rapidjson::Document& doc) {
    // The size is only the starting capacity; the buffer grows for a longer profile.
    rapidjson::StringBuffer sb(nullptr, 409600);
    PrettyJsonWriter w(sb);
    w.SetIndent(' ', 4);
    doc.Accept(w);
    return std::string(sb.GetString(), sb.GetSize());
}

// Converting a float outside the range of int is undefined, so such values, infinities and NaN
// give 0. The limit is the largest float below 2^31. Others are cut towards zero: -102.5 gives
// -102.
int truncatedInt(float v) {
    if (!std::isfinite(v) || v > 2147483520.0f || v < -2147483520.0f) return 0;
    return static_cast<int>(v);
}

// The suffix is appended to the name, not swapped for an extension, so a name with a period in it
// keeps its tail.
std::string joinPath(const std::string& folder, const std::string& name, const char* suffix) {
    return (std::filesystem::path(folder) / (name + suffix)).string();
}

// Names of the files in folder ending in suffix (any case), without it.
std::vector<std::pair<std::string, std::string>> listFiles(const std::string& folder, const std::string& suffix) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // The error code form does not throw: a folder that cannot be opened gives an empty list, and
    // an error midway ends the walk with what was found so far.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string file = it->path().filename().string();
        // Skips a file called just ".json", which would have an empty name, and keeps the
        // subtraction below from wrapping.
        if (file.size() <= suffix.size()) continue;
        std::string tail = file.substr(file.size() - suffix.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        // Only the file's tail was lowered, so suffix itself must be passed in lower case.
        if (tail == suffix) out.emplace_back(file.substr(0, file.size() - suffix.size()), it->path().string());
    }
    // A directory is walked in no set order; sorting makes the load order the same on each run.
    std::sort(out.begin(), out.end());
    return out;
}

std::string programFolderText() {
    std::string folder = programFolder();
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

const char* const startGcodeBasic = "G28 ; home all axes\nG90\nM109 S${LayerOTemp}";
// Points into a string built during this file's static initialisation, so that string must stay
// defined above. Static initialisers in other files cannot count on this pointer being set.
const char* const startGcodeRoundBed = kRoundBed.c_str();
const char* const startGcodeKelm = kKelm.c_str();

std::string startGcodeCornerPurge(const PrinterRecord& p) {
    int x1 = truncatedInt(p.originX + 10.0f - p.bedX * 0.5f);
    int x2 = truncatedInt(p.originX + 60.0f - p.bedX * 0.5f);
    int y1 = truncatedInt(p.originY + 10.0f - p.bedY * 0.5f);
    return "G28 ; home all axes\nG90\nM109 S${LayerOTemp}\nG1 Z0.400 E2 F800.000\nG1 X" + std::to_string(x1) + " Y" +
           std::to_string(y1) + " F800.000\nG1 E5.99500 F4800.00000\nG1 X" + std::to_string(x2) + " Y" +
           std::to_string(y1) + " E10 F540.000\nG92 E0\nG1 E -2 F2500\n";
}

// The order decides: without wipe nothing is purged, and a name containing "Kelm" wins over the
// bed shape, so such a printer gets kKelm even if its bedShape is 1. The name test is
// case-sensitive.
std::string chooseStartGcode(const PrinterRecord& p) {
    if (!p.wipe) return startGcodeBasic;
    if (p.myPrinterName.find("Kelm") != std::string::npos) return kKelm;
    if (p.bedShape == 1) return kRoundBed;
    return startGcodeCornerPurge(p);
}

bool slicesAlike(const PrinterRecord& a, const PrinterRecord& b) {
    // A value that is no number always differs.
    auto same = [](float x, float y) { return !std::isnan(x) && !std::isnan(y) && x == y; };
    // Comparing the chosen start G-code covers wipe and the printer's name, so a rename counts as
    // a difference only when it leads to another text.
    return same(a.bedX, b.bedX) && same(a.bedY, b.bedY) && same(a.bedZ, b.bedZ) && a.bedShape == b.bedShape &&
           same(a.originX, b.originX) && same(a.originY, b.originY) && a.centerOrigin == b.centerOrigin &&
           a.myStartGcode == b.myStartGcode && a.myEndGcode == b.myEndGcode &&
           chooseStartGcode(a) == chooseStartGcode(b);
}

// The name becomes part of a file path in writeProfile and deleteProfile, hence the check. Taking
// the bytes as unsigned matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
// count as control characters.
bool isValidProfileName(const std::string& name) {
    if (!isSafePathComponent(name)) return false;
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// ---- PrintProfile ----

PrintProfile::PrintProfile(std::string n, const std::string& jsonText)
    : name(std::move(n)), document(std::make_unique<ProfileDocument>()) {
    // A parse failure is not reported here. Callers have to ask valid(), as insertProfile does.
    platform::parseJson(document->doc, jsonText);
}

PrintProfile::PrintProfile(const PrintProfile& other)
    : name(other.name), document(std::make_unique<ProfileDocument>()), custom(other.custom) {
    // The values are copied into this document's own allocator, so changing the copy leaves the
    // original as it was.
    document->doc.CopyFrom(other.document->doc, document->doc.GetAllocator());
}

// Defined here because destroying the unique_ptr needs the complete ProfileDocument type.
PrintProfile::~PrintProfile() = default;

bool PrintProfile::valid() const { return document->doc.IsObject(); }

std::string PrintProfile::toJsonText() const { return serialise(document->doc); }

// False when the setting or its value is missing or is not a JSON number, as with "0.2" in quotes;
// out is then untouched.
bool PrintProfile::number(const std::vector<std::string>& keys, double& out) const {
    const Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    auto it = s->FindMember("default_value");
    if (it == s->MemberEnd() || !it->value.IsNumber()) return false;
    out = it->value.GetDouble();
    return true;
}

// True even for a setting without a "default_value", so number() or text() can still fail on it.
bool PrintProfile::hasSetting(const std::vector<std::string>& keys) const {
    return settingAt(document->doc, keys) != nullptr;
}

// Changes existing settings only: an unknown path gives false and is not created.
bool PrintProfile::setNumber(const std::vector<std::string>& keys, double value) {
    Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    setDefault(document->doc, *s, Value(value));
    return true;
}

bool PrintProfile::setText(const std::vector<std::string>& keys, const std::string& value) {
    Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    // The text is copied into the document's allocator, since the caller's string may be gone
    // before the profile is.
    setDefault(document->doc, *s,
               Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), document->doc.GetAllocator()));
    return true;
}

bool PrintProfile::text(const std::vector<std::string>& keys, std::string& out) const {
    const Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    auto it = s->FindMember("default_value");
    if (it == s->MemberEnd() || !it->value.IsString()) return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

// Only a JSON true counts. A missing setting, the number 1 and the text "true" all give false.
bool PrintProfile::isTrue(const std::vector<std::string>& keys) const {
    const Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    auto it = s->FindMember("default_value");
    return it != s->MemberEnd() && it->value.IsTrue();
}

bool PrintProfile::setBool(const std::vector<std::string>& keys, bool value) {
    Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    setDefault(document->doc, *s, Value(value));
    return true;
}

// Keeps the value an integer in the tree; number() reads it all the same.
bool PrintProfile::setInteger(const std::vector<std::string>& keys, int64_t value) {
    Value* s = settingAt(document->doc, keys);
    if (!s) return false;
    setDefault(document->doc, *s, Value(value));
    return true;
}

// ---- PrintProfilesManager ----

PrintProfilesManager::PrintProfilesManager() : PrintProfilesManager(programFolderText(), localDataRoot()) {}

PrintProfilesManager::PrintProfilesManager(const std::string& resourceDir, const std::string& dataRoot) {
    customFolder = (std::filesystem::path(dataRoot) / "customProfiles").string() + "/";
    builtinFolder = (std::filesystem::path(resourceDir) / "cura json files" / "default").string() + "/";
    // The order matters. Custom profiles come second so that they replace built-in ones of the
    // same name, and the conversion comes last because it skips names already taken.
    loadBuiltinProfiles();
    loadCustomProfiles();
    convertLegacyIniProfiles();
}

// The manager keeps ownership. The pointer dies when the profile is deleted or when insertProfile
// puts another under the same name.
PrintProfile* PrintProfilesManager::profileByName(const std::string& name) {
    auto it = profiles_.find(name);
    return it == profiles_.end() ? nullptr : it->second.get();
}

std::vector<std::string> PrintProfilesManager::profileNames() const {
    std::vector<std::string> names;
    for (const auto& p : profiles_) names.push_back(p.first);
    return names;
}

// Both checks come before the map is touched, so a refused name or text leaves an existing profile
// of that name in place. On success the old one is destroyed.
bool PrintProfilesManager::insertProfile(const std::string& name, const std::string& jsonText, bool custom) {
    if (!isValidProfileName(name)) {
        logError("Profile name refused: %s", name.c_str());
        return false;
    }
    auto profile = std::make_unique<PrintProfile>(name, jsonText);
    if (!profile->valid()) {
        logError("Profile %s is not valid JSON; skipped", name.c_str());
        return false;
    }
    profile->custom = custom;
    profiles_[name] = std::move(profile);
    return true;
}

bool PrintProfilesManager::writeProfile(const PrintProfile& profile) {
    // Checked again at the point where the name turns into a path, because a profile's name can be
    // set after insertion.
    if (!isValidProfileName(profile.name)) return false;
    makeFolders(customFolder);
    std::string error;
    if (!writeFileAtomic(joinPath(customFolder, profile.name, ".json"), profile.toJsonText(), &error)) {
        logError("Profile %s not saved: %s", profile.name.c_str(), error.c_str());
        return false;
    }
    return true;
}

// False has two meanings for a custom profile: refused, or held in memory but not written.
// Built-in ones are not written at all.
bool PrintProfilesManager::storeProfile(const std::string& name, const std::string& jsonText, bool custom) {
    if (!insertProfile(name, jsonText, custom)) return false;
    return custom ? writeProfile(*profiles_[name]) : true;
}

bool PrintProfilesManager::addUnsavedCustomProfile(const std::string& name, const std::string& jsonText) {
    return insertProfile(name, jsonText, true);
}

bool PrintProfilesManager::saveCustomProfiles() {
    bool ok = true;
    for (const auto& p : profiles_)
        if (p.second->custom) ok = writeProfile(*p.second) && ok;
    return ok;
}

// Refuses unknown names and built-in profiles, so the latter do not end up in the custom folder.
bool PrintProfilesManager::saveCustomProfile(const std::string& name) {
    PrintProfile* p = profileByName(name);
    return p && p->custom && writeProfile(*p);
}

// Removing a file that does not exist is no error, so an unsaved profile deletes with true. A
// built-in one leaves memory only; its own file stays and is loaded again at the next start.
bool PrintProfilesManager::deleteProfile(const std::string& name) {
    if (!isValidProfileName(name)) {
        logError("Profile name refused for deletion: %s", name.c_str());
        return false;
    }
    // name is used again below, so it must not refer to the name stored inside the profile being
    // erased.
    profiles_.erase(name);
    std::error_code ec;
    std::filesystem::remove(joinPath(customFolder, name, ".json"), ec);
    return !ec;
}

void PrintProfilesManager::loadBuiltinProfiles() {
    for (const auto& [name, file] : listFiles(builtinFolder, ".json")) {
        std::string text;
        if (readWholeFile(file, text)) insertProfile(name, text, false);
    }
}

void PrintProfilesManager::loadCustomProfiles() {
    makeFolders(customFolder);
    for (const auto& [name, file] : listFiles(customFolder, ".json")) {
        std::string text;
        if (readWholeFile(file, text)) insertProfile(name, text, true);
    }
}

// Gives each ".ini" file without a profile of its name a custom one: a copy of "Standard (PLA)"
// with the table's settings put over it. The ".json" written at the end makes later starts skip
// the file, which itself stays.
void PrintProfilesManager::convertLegacyIniProfiles() {
    struct IniKey {
        const char* key;
        std::vector<std::string> path;
        double divisor;
    };
    // The divisor turns whole thousandths into units: layerThickness 200 becomes 0.2. Counts,
    // speeds and the temperature are taken as they are.
    static const IniKey table[] = {
        {"layerThickness", {"resolution", "layer_height"}, 1000},
        {"initialLayerThickness", {"resolution", "layer_height_0"}, 1000},
        {"insetCount", {"shell", "wall_thickness", "wall_line_count"}, 1},
        {"upSkinCount", {"shell", "top_bottom_thickness", "top_thickness", "top_layers"}, 1},
        {"downSkinCount", {"shell", "top_bottom_thickness", "bottom_thickness", "bottom_layers"}, 1},
        {"infillOverlap", {"infill", "infill_overlap", "infill_overlap_mm"}, 1000},
        {"sparseInfillLineDistance", {"infill", "infill_sparse_density", "infill_line_distance"}, 1000},
        {"skirtLineCount", {"platform_adhesion", "skirt_line_count"}, 1},
        {"startCodeLayerTemp", {"material", "material_print_temperature_layer_0"}, 1},
        {"extrusionWidth", {"resolution", "line_width", "wall_line_width", "wall_line_width_0"}, 1000},
        {"initialLayerSpeed", {"speed", "speed_layer_0", "speed_print_layer_0"}, 1},
        {"moveSpeed", {"speed", "speed_travel"}, 1},
        {"infillSpeed", {"speed", "speed_print", "speed_infill"}, 1},
        {"inset0Speed", {"speed", "speed_print", "speed_wall", "speed_wall_x"}, 1},
        {"skirtDistance", {"platform_adhesion", "skirt_gap"}, 1000},
    };
    makeFolders(customFolder);
    for (const auto& [name, file] : listFiles(customFolder, ".ini")) {
        if (profiles_.count(name) || !isValidProfileName(name)) continue;
        PrintProfile* base = profileByName("Standard (PLA)");
        if (!base) {
            logInfo("Legacy profile %s not converted: no \"Standard (PLA)\" profile to start from", name.c_str());
            continue;
        }
        auto profile = std::make_unique<PrintProfile>(*base);
        // The copy still carries the base's name; without this line writeProfile would write to
        // the file of "Standard (PLA)".
        profile->name = name;
        profile->custom = true;
        std::string text;
        readWholeFile(file, text);
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            start = nl == std::string::npos ? text.size() : nl + 1;
            // Lines may end in CR LF; a CR left on would become part of the value.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            size_t eq = line.find('=');
            std::string key, value;
            auto trimSpaces = [](std::string s) {
                size_t b = s.find_first_not_of(' ');
                if (b == std::string::npos) return std::string();
                return s.substr(b, s.find_last_not_of(' ') - b + 1);
            };
            // A line without a key before '=' gets itself as both key and value and is dropped by
            // the comparison below.
            if (eq == std::string::npos || eq == 0) {
                key = line;
                value = trimSpaces(line);
            } else {
                // Lines have the form "key = value", and the one space before '=' is left out. In
                // "layerThickness = 200" the '=' is at 15, so the first 14 characters are the key.
                key = line.substr(0, eq - 1);
                value = trimSpaces(line.substr(eq + 1));
            }
            if (key == value) continue;
            // This key is accepted with its comment prefix. "name" has no entry in the table, so
            // the profile keeps the name of its file.
            if (key == ";DH-startCodeLayerTemp") key = "startCodeLayerTemp";
            if (key == ";DH-name") key = "name";
            for (const auto& k : table) {
                if (key != k.key) continue;
                // Narrowed to float and widened again, so 200 / 1000 is stored as about
                // 0.200000003. A path the base profile lacks is skipped by setNumber, and of
                // repeated keys the last one holds.
                float stored = static_cast<float>(leadingNumber(value) / k.divisor);
                profile->setNumber(k.path, static_cast<double>(stored));
            }
        }
        // Moving the unique_ptr hands over ownership without moving the profile, so the reference
        // stays good after the next line.
        PrintProfile& added = *profile;
        profiles_[name] = std::move(profile);
        writeProfile(added);
    }
}

std::string PrintProfilesManager::settingsJsonForSlicing(const PrintProfile& profile,
                                                         const PrinterRecord& printer) const {
    // Work on a copy: the stored profile keeps its own start G-code.
    PrintProfile copy(profile);
    // Has no effect on a profile without this setting, which then goes to the slicer without the
    // chosen start G-code.
    copy.setText({"machine_settings", "machine_start_gcode"}, chooseStartGcode(printer));
    int temperature = 0;
    const Value* s = settingAt(copy.document->doc, {"material", "material_print_temperature_layer_0"});
    if (s) {
        auto it = s->FindMember("default_value");
        if (it != s->MemberEnd() && it->value.IsNumber()) {
            float t = static_cast<float>(it->value.GetDouble());
            // Rounded down, so 209.7 gives 209. A missing, non-numeric or non-finite temperature
            // leaves 0.
            temperature = std::isfinite(t) ? truncatedInt(std::floor(t)) : 0;
        }
    }
    // The replacement runs on the finished text, so the placeholder is filled wherever a setting
    // contains it. With 210, "M109 S${LayerOTemp}" becomes "M109 S210"; digits need no JSON
    // escaping.
    std::string text = copy.toJsonText();
    const std::string placeholder = "${LayerOTemp}";
    const std::string value = std::to_string(temperature);
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

}  // namespace printing
