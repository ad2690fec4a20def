#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app_settings.h"
#include "file_size_limit.h"
#include "log_capture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
struct Files {
    TempDir data, user;
    AppSettings settings{path(data.path()), path(user.path())};
    std::string language = "";
    Files() {
        settings.applyLanguage = [this](const std::string& c) { language = c; };
        settings.currentLanguage = [this] { return language; };
        ::mkdir((user.path() + "/Dravenholt").c_str(), 0700);
        ::mkdir((user.path() + "/Dravenholt/Korvanelle 3D").c_str(), 0700);
    }
};
}  // namespace

TEST(Settings, DefaultFilesByteForByte) {
    Files f;
    f.language = "en";
    ASSERT_TRUE(f.settings.saveUserSettings());
    ASSERT_TRUE(f.settings.saveCommonSettings());
    EXPECT_EQ(readFileOrEmpty(f.settings.userSettingsPath),
              "{\"language\":\"en\",\"units\":\"mm\",\"gridSize\":5.0,\"gridSnap\":false,\"showToolInfo\":true,"
              "\"theme\":\"light\",\"largeModelAction\":0,\"recentFiles\":[],\"libraryPanel\":{\"expanded\":true,"
              "\"viewAsIcons\":true}}");
    EXPECT_EQ(readFileOrEmpty(f.settings.commonSettingsPath),
              "{\"lastVersionCheck\":0,\"updateCheckInterval\":7,\"pip\":0}");
    for (const std::string& file : {f.settings.userSettingsPath, f.settings.commonSettingsPath}) {
        ProcessResult r = runProcess({testPython(), "-c", "import json,sys; json.load(open(sys.argv[1]))", file});
        EXPECT_EQ(r.exitStatus, 0) << file << r.err;
    }
    // A saved default file reads back to the same values.
    AppSettings again(path(f.data.path()), path(f.user.path()));
    std::string lang;
    again.applyLanguage = [&lang](const std::string& c) { lang = c; };
    again.loadUserSettings();
    EXPECT_EQ(lang, "en");
    EXPECT_EQ(again.gridSize, 5.0);
}

TEST(Settings, UserFileRules) {
    struct Row {
        const char* json;
        std::function<void(AppSettings&)> check;
    } rows[] = {
        {"not json", [](AppSettings& s) { EXPECT_TRUE(s.recentFiles.empty()); EXPECT_EQ(s.units, "inch"); }},
        {R"({"gridSize":2.5})", [](AppSettings& s) { EXPECT_EQ(s.gridSize, 2.5); }},
        {R"({"gridSize":3})", [](AppSettings& s) { EXPECT_EQ(s.gridSize, 5.0); }},
        {R"({"gridSize":0.0})", [](AppSettings& s) { EXPECT_EQ(s.gridSize, 5.0); }},
        {R"({"gridSize":-2.5})", [](AppSettings& s) { EXPECT_EQ(s.gridSize, 5.0); }},
        {R"({})", [](AppSettings& s) { EXPECT_TRUE(s.showToolInfo); }},
        {R"({"largeModelAction":7})", [](AppSettings& s) { EXPECT_EQ(s.largeModelAction, 2); }},
        {R"({"largeModelAction":"x"})", [](AppSettings& s) { EXPECT_EQ(s.largeModelAction, 0); }},
        {R"({"recentFiles":["a",5,"b"]})",
         [](AppSettings& s) { EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"a", "b"})); }},
        {R"({"recentFiles":"a"})", [](AppSettings& s) { EXPECT_TRUE(s.recentFiles.empty()); }},
        {R"({"libraryPanel":{}})",
         [](AppSettings& s) { EXPECT_TRUE(s.libraryPanelExpanded && s.libraryPanelViewAsIcons); }},
        {R"({"libraryPanel":5})",
         [](AppSettings& s) { EXPECT_FALSE(s.libraryPanelExpanded || s.libraryPanelViewAsIcons); }},
    };
    for (const auto& r : rows) {
        Files f;
        AppSettings& s = f.settings;
        s.units = "inch";
        s.showToolInfo = false;
        s.largeModelAction = 2;
        s.libraryPanelExpanded = s.libraryPanelViewAsIcons = false;
        s.recentFiles = {"old"};
        writeFileOrDie(s.userSettingsPath, r.json);
        s.loadUserSettings();
        r.check(s);
        if (!HasFailure()) continue;
        ADD_FAILURE() << r.json;
        break;
    }
}

TEST(Settings, CommonFileRules) {
    struct Row {
        const char* json;
        int pip, savedPip;
        int64_t lastCheck;
        bool changed;
    } rows[] = {
        {R"({"pip":1})", 1, 1, 0, false},
        {R"({"pip":5})", 0, 5, 0, true},
        {R"({"pip":-1})", 0, 0, 0, false},
        {R"({"lastVersionCheck":-4,"pip":2})", 2, 2, 0, false},
        {R"({"lastVersionCheck":1700000000})", 0, 0, 1700000000, false},
    };
    for (const auto& r : rows) {
        Files f;
        writeFileOrDie(f.settings.commonSettingsPath, r.json);
        f.settings.loadCommonSettings();
        EXPECT_EQ(f.settings.pip, r.pip) << r.json;
        EXPECT_EQ(f.settings.savedPip, r.savedPip) << r.json;
        EXPECT_EQ(f.settings.lastVersionCheck, r.lastCheck) << r.json;
        EXPECT_EQ(f.settings.pipChanged(), r.changed) << r.json;
    }
}

TEST(Settings, FailedWriteLeavesOldFile) {
    Files f;
    writeFileOrDie(f.settings.userSettingsPath, "{\"units\":\"inch\"}");
    f.settings.recentFiles.assign(50, std::string(100, 'x'));
    LogCapture log;
    bool ok = true;
    {
        FileSizeLimit limit(64);
        ok = f.settings.saveUserSettings();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readFileOrEmpty(f.settings.userSettingsPath), "{\"units\":\"inch\"}");
    EXPECT_EQ(log.errors().size(), 1u);
    f.settings.pip = 1;
    {
        FileSizeLimit limit(8);
        EXPECT_FALSE(f.settings.saveCommonSettings());
    }
    EXPECT_EQ(f.settings.savedPip, 0);
}

TEST(Settings, UnusableFilesAreSetAsideWithATimeStamp) {
    const std::string texts[] = {"not json", "[1]", std::string(100000, '[') + std::string(100000, ']'),
                                 std::string(100000, '{')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 12));
        Files f;
        writeFileOrDie(f.settings.userSettingsPath, text);
        writeFileOrDie(f.settings.commonSettingsPath, text);
        f.settings.pip = 2;
        LogCapture log;
        f.settings.loadUserSettings();
        f.settings.loadCommonSettings();
        EXPECT_EQ(f.settings.pip, 2);
        EXPECT_EQ(log.errors().size(), 2u);
        for (const std::string& file : {f.settings.userSettingsPath, f.settings.commonSettingsPath}) {
            EXPECT_NE(::access(file.c_str(), F_OK), 0) << file;
            const std::string folder = file.substr(0, file.rfind('/'));
            std::vector<std::string> aside;
            for (const auto& e : std::filesystem::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                // settings.json.broken-YYYYMMDD-HHMMSS
                if (name.rfind("settings.json.broken-", 0) == 0) aside.push_back(name);
            }
            ASSERT_EQ(aside.size(), 1u) << folder;
            EXPECT_EQ(aside[0].size(), std::string("settings.json.broken-20260101-120000").size()) << aside[0];
            EXPECT_EQ(readFileOrEmpty(folder + "/" + aside[0]), text);
        }
    }
}

