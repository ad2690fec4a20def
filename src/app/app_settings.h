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
