#pragma once
// The two settings files: the per-user interface preferences and the machine-wide update-check
// schedule and usage-statistics consent. Both are compact JSON written through a replace-by-
// rename, so a failed save leaves the old file as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/path.h"
#include <rapidjson/fwd.h>

class AppSettings {
public:
    // What a settings file may hold; any other value read is logged and not used.
    static constexpr size_t kMaxRecentFiles = 15;
    static constexpr double kMinGridSize = 0.001, kMaxGridSize = 1e6;  // millimetres
    static constexpr int32_t kUpdateCheckIntervals[] = {0, 1, 7, 30};  // days: the preferences' choices
    static bool isUnits(const std::string& value) { return value == "mm" || value == "inch"; }
    static bool isTheme(const std::string& value) { return value == "light" || value == "dark"; }
    static bool isGridSize(double value) { return value >= kMinGridSize && value <= kMaxGridSize; }
    // An entry the design screen can have written: an absolute, normalised path of no folder or
    // device (a missing file stays: opening it says so and drops it).
    static bool isRecentFileEntry(const std::string& entry);

    // dataFolder: the machine-wide data folder; userFolder: the local application-data folder.
    AppSettings(const path& dataFolder, const path& userFolder);

    void loadUserSettings();
    void loadCommonSettings();
    bool saveUserSettings();
    bool saveCommonSettings();
    bool pipChanged() const { return pip != savedPip; }

    // The toolkit's language: applied when loaded, read when saved.
    std::function<void(const std::string& code)> applyLanguage;
    std::function<std::string()> currentLanguage;
    // Whether the toolkit has a language; a stored code it does not have is not applied.
    std::function<bool(const std::string& code)> knowsLanguage;

    // Member readers: the destination is set only from a member of the right kind.
    static bool readBoolMember(bool& destination, const rapidjson::Value& object, const char* key, bool defaultValue);
    static bool readDoubleMember(double& destination, const rapidjson::Value& object, const char* key);
    static bool readIntMember(int32_t& destination, const rapidjson::Value& object, const char* key);
    static bool readUintMember(uint32_t& destination, const rapidjson::Value& object, const char* key);

    std::vector<std::string> recentFiles;
    bool libraryPanelExpanded = true;
    bool libraryPanelViewAsIcons = true;
    std::string units = "mm";
    bool gridSnap = false;
    double gridSize = 5.0;
    bool showToolInfo = true;
    std::string theme = "light";
    int64_t lastVersionCheck = 0;
    int32_t updateCheckInterval = 7;
    int32_t pip = 0;
    int32_t largeModelAction = 0;
    std::string userSettingsPath;
    std::string commonSettingsPath;
    int32_t savedPip = 0;

    std::string userSettingsText() const;
    std::string commonSettingsText() const;
    // Apply a settings text; the result says why it is unusable (empty when it was used).
    std::string readUserSettingsText(const std::string& text);
    std::string readCommonSettingsText(const std::string& text);
};
