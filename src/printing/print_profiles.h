#pragma once
// Slicing profiles by name: generated built-ins, the user's custom JSON profiles and
// legacy ".ini" profiles converted once; and the slicer settings text for one run.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "printing/printer_record.h"

namespace printing {

struct ProfileDocument;  // the parsed JSON tree (printing/profile_document.h)

class PrintProfile {
public:
    PrintProfile(std::string name, const std::string& jsonText);
    PrintProfile(const PrintProfile& other);
    ~PrintProfile();
    bool valid() const;  // the text parsed as a JSON object
    std::string toJsonText() const;

    // A setting by its chain of keys from the category ("material", "material_flow"):
    // its "default_value" as a number; false when absent or not a number.
    bool number(const std::vector<std::string>& keys, double& out) const;
    bool hasSetting(const std::vector<std::string>& keys) const;
    bool setNumber(const std::vector<std::string>& keys, double value);
    bool setText(const std::vector<std::string>& keys, const std::string& value);
    // "default_value" as a string, or as JSON true; false when absent or of another type.
    bool text(const std::vector<std::string>& keys, std::string& out) const;
    bool isTrue(const std::vector<std::string>& keys) const;
    bool setBool(const std::vector<std::string>& keys, bool value);
    bool setInteger(const std::vector<std::string>& keys, int64_t value);

    std::string name;
    std::unique_ptr<ProfileDocument> document;
    bool custom = false;
};

extern const char* const startGcodeBasic;
extern const char* const startGcodeRoundBed;
extern const char* const startGcodeKelm;
std::string startGcodeCornerPurge(const PrinterRecord& printer);
std::string chooseStartGcode(const PrinterRecord& printer);
// True when a bed sliced for one printer makes the same G-code for the other: the same bed size
// and shape, origin (the model's shift), chosen start script and the printer's own scripts.
bool slicesAlike(const PrinterRecord& a, const PrinterRecord& b);

// True when name can be a profile file name: one path component, no control characters.
bool isValidProfileName(const std::string& name);

class PrintProfilesManager {
public:
    // Folders default to the program's resource folder and the local data root.
    PrintProfilesManager();
    PrintProfilesManager(const std::string& resourceDir, const std::string& dataRoot);

    PrintProfile* profileByName(const std::string& name);
    bool storeProfile(const std::string& name, const std::string& jsonText, bool custom);
    // A custom profile in memory only, for the caller to change before saveCustomProfile writes
    // it: its file then appears once, complete.
    bool addUnsavedCustomProfile(const std::string& name, const std::string& jsonText);
    std::vector<std::string> profileNames() const;
    bool deleteProfile(const std::string& name);
    bool saveCustomProfiles();
    // Writes one custom profile's file; false when it is no custom profile or the write failed.
    bool saveCustomProfile(const std::string& name);
    std::string settingsJsonForSlicing(const PrintProfile& profile, const PrinterRecord& printer) const;

    std::string customFolder;   // with a trailing "/"
    std::string builtinFolder;  // with a trailing "/"

private:
    void loadBuiltinProfiles();
    void loadCustomProfiles();
    void convertLegacyIniProfiles();
    bool insertProfile(const std::string& name, const std::string& jsonText, bool custom);
    bool writeProfile(const PrintProfile& profile);

    std::map<std::string, std::unique_ptr<PrintProfile>> profiles_;
};

}  // namespace printing
