/*
 * These tests drive AppSettings against real JSON files in temporary folders. A test builds a
 * Files fixture, writes a file or sets fields, runs a load or a save, then looks at the fields,
 * the bytes on disk and, in some tests, the errors a LogCapture collected. The capture has to
 * exist before the call it watches. User settings and common settings are two files with a load
 * and a save each, so several tests put both through the same rules. Table rows get a fixture of
 * their own wherever values left by one row could change the next.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app_settings.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include "file_size_limit.h"
#include "log_capture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
// Members are built in this order: settings takes the paths of both folders, so the folders must
// be declared first. The callbacks capture this, so a copied or moved Files would still write to
// the language of the first one. The constructor makes the settings folder in two steps because
// mkdir creates no missing parent.
struct Files {
    TempDir data, user;
    AppSettings settings{path(data.path()), path(user.path())};
    std::string language = "";
    Files() {
        settings.applyLanguage = [this](const std::string& c) { language = c; };
        settings.currentLanguage = [this] { return language; };
        // Stands in for the installed translations: a test that needs another accepted language
        // has to add its code here.
        settings.knowsLanguage = [](const std::string& c) { return c == "en" || c == "de"; };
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
    // Python's parser is a second opinion: it shows the files are plain JSON to a reader other
    // than the program's own.
    for (const std::string& file : {f.settings.userSettingsPath, f.settings.commonSettingsPath}) {
        ProcessResult r = runProcess({testPython(), "-c", "import json,sys; json.load(open(sys.argv[1]))", file});
        EXPECT_EQ(r.exitStatus, 0) << file << r.err;
    }
    // A saved default file reads back to the same values.
    AppSettings again(path(f.data.path()), path(f.user.path()));
    // The language is no field to compare; it is seen only through the callback. It is declared
    // outside the lambda, which holds it by reference until the load is over.
    std::string lang;
    again.applyLanguage = [&lang](const std::string& c) { lang = c; };
    again.loadUserSettings();
    EXPECT_EQ(lang, "en");
    EXPECT_EQ(again.gridSize, 5.0);
}

// Each row's file is loaded over values set beforehand to something other than the default, so a
// row can tell a value that was kept from one that was reset. An empty object turns showToolInfo
// from false to true, the default for a missing key, while a libraryPanel of 5 leaves both panel
// flags at their preset false. A gridSize of 3 ends at 5.0, for a number without a fraction is not
// taken.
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
        {R"({"recentFiles":["/gone/a.kvq",5,"/gone/b.kvq"]})",
         [](AppSettings& s) { EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"/gone/a.kvq", "/gone/b.kvq"})); }},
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
        // The old entry must be gone even after a text that is no JSON, while units keeps its
        // preset in that same row.
        s.recentFiles = {"old"};
        writeFileOrDie(s.userSettingsPath, r.json);
        s.loadUserSettings();
        r.check(s);
        // HasFailure stays true for the rest of the test once a check fails, so going on would
        // blame every later row too. The loop names the first bad row and stops.
        if (!HasFailure()) continue;
        ADD_FAILURE() << r.json;
        break;
    }
}

// Two values come from one key: pip is what the program uses, savedPip what the file is taken to
// hold. For 5 the used value falls to 0 while savedPip stays 5, so pipChanged is true; for -1 both
// are 0 and nothing counts as changed. A negative lastVersionCheck becomes 0 without disturbing
// the pip beside it.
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
    // Fifty entries of 100 characters make at least 5,000 bytes, far over the 64-byte limit below,
    // so the write is bound to fail partway.
    f.settings.recentFiles.assign(50, std::string(100, 'x'));
    LogCapture log;
    bool ok = true;
    {
        // The inner braces end the limit's life right after the save, before the checks below run.
        FileSizeLimit limit(64);
        ok = f.settings.saveUserSettings();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readFileOrEmpty(f.settings.userSettingsPath), "{\"units\":\"inch\"}");
    // The failure is reported once, not once for each step of the write that went wrong.
    EXPECT_EQ(log.errors().size(), 1u);
    f.settings.pip = 1;
    {
        // The common file is only 54 bytes with its default values, so the limit has to be much
        // smaller to make this save fail.
        FileSizeLimit limit(8);
        EXPECT_FALSE(f.settings.saveCommonSettings());
    }
    // savedPip may follow pip only after a successful write; set any earlier, it would claim a 1
    // that never reached the disk.
    EXPECT_EQ(f.settings.savedPip, 0);
}

// A settings file its owner made read-only is left as it was, by every save of it.
TEST(Settings, ReadOnlyFilesAreLeftAsTheyWere) {
    Files f;
    const struct {
        // A pointer to member lets one loop body pick either path out of the same settings object.
        std::string AppSettings::*file;
        std::function<bool(AppSettings&)> save;
    } cases[] = {
        {&AppSettings::userSettingsPath, [](AppSettings& s) { return s.saveUserSettings(); }},
        {&AppSettings::commonSettingsPath, [](AppSettings& s) { return s.saveCommonSettings(); }},
    };
    for (const auto& c : cases) {
        const std::string& file = f.settings.*c.file;
        SCOPED_TRACE(file);
        writeFileOrDie(file, "{\"units\":\"inch\"}");
        ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
        f.settings.pip = 1;
        // Both fields differ from what the file holds, so a save that did go through would show in
        // the text.
        f.settings.recentFiles = {"/tmp/a.kvq"};
        // The result is not checked: the rule here is about the file alone, whatever the save
        // reports.
        c.save(f.settings);
        EXPECT_EQ(readFileOrEmpty(file), "{\"units\":\"inch\"}");
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file-type bits of st_mode. The mode matters beside the text, because
        // replacing a file by renaming a new one over it needs write permission on the folder
        // only, and would get past 0444.
        EXPECT_EQ(st.st_mode & 07777, 0444u);
    }
}

TEST(Settings, UnusableFilesAreSetAsideWithATimeStamp) {
    // The second text is valid JSON but no object. The third is valid too, nested 100,000 deep,
    // which would exhaust the stack of a parser that recurses for each level; the fourth opens as
    // many objects and closes none.
    const std::string texts[] = {"not json", "[1]", std::string(100000, '[') + std::string(100000, ']'),
                                 std::string(100000, '{')};
    for (const std::string& text : texts) {
        // Shortened so that a failure does not print 100,000 brackets.
        SCOPED_TRACE(text.substr(0, 12));
        Files f;
        writeFileOrDie(f.settings.userSettingsPath, text);
        writeFileOrDie(f.settings.commonSettingsPath, text);
        f.settings.pip = 2;
        LogCapture log;
        f.settings.loadUserSettings();
        f.settings.loadCommonSettings();
        // A file that cannot be used leaves the values in memory alone, here the 2 set before the
        // load.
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
            // One per folder also relies on the two settings files living in different folders;
            // side by side, each folder would show two.
            ASSERT_EQ(aside.size(), 1u) << folder;
            // The stamp varies with the clock, so only the length is compared: 21 characters up to
            // the last fixed dash and 15 for date and time, 36 in all.
            EXPECT_EQ(aside[0].size(), std::string("settings.json.broken-20260101-120000").size()) << aside[0];
            // Setting aside is a rename in effect: the user's text must survive whole.
            EXPECT_EQ(readFileOrEmpty(folder + "/" + aside[0]), text);
        }
    }
}


// Every value read is one the program can have written; any other is logged once and the
// default stands.
TEST(Settings, ValuesOutsideTheirSetAreLoggedAndNotUsed) {
    // common picks which file is written and which load runs; bad says whether that load must log
    // an error. The accepted gridSize range includes its lower end: 0.001 is taken and 0.0009 is
    // not, and 1000000.0 is still taken. For updateCheckInterval 0 is a valid value, whereas -1,
    // 100000 and a number in quotes leave the default of 7.
    struct Row {
        bool common;
        const char* json;
        bool bad;
        std::function<void(const AppSettings&, const std::string& language)> check;
    } rows[] = {
        {false, R"({"units":"furlong"})", true, [](auto& s, auto&) { EXPECT_EQ(s.units, "mm"); }},
        {false, R"({"units":1})", true, [](auto& s, auto&) { EXPECT_EQ(s.units, "mm"); }},
        {false, R"({"units":"inch"})", false, [](auto& s, auto&) { EXPECT_EQ(s.units, "inch"); }},
        {false, R"({"gridSize":1e-300})", true, [](auto& s, auto&) { EXPECT_EQ(s.gridSize, 5.0); }},
        {false, R"({"gridSize":1e300})", true, [](auto& s, auto&) { EXPECT_EQ(s.gridSize, 5.0); }},
        {false, R"({"gridSize":0.0009})", true, [](auto& s, auto&) { EXPECT_EQ(s.gridSize, 5.0); }},
        {false, R"({"gridSize":0.001})", false, [](auto& s, auto&) { EXPECT_EQ(s.gridSize, 0.001); }},
        {false, R"({"gridSize":1000000.0})", false, [](auto& s, auto&) { EXPECT_EQ(s.gridSize, 1e6); }},
        {false, R"({"gridSize":"5"})", true, [](auto& s, auto&) { EXPECT_EQ(s.gridSize, 5.0); }},
        {false, R"({"theme":"neon"})", true, [](auto& s, auto&) { EXPECT_EQ(s.theme, "light"); }},
        {false, R"({"gridSnap":"yes"})", true, [](auto& s, auto&) { EXPECT_FALSE(s.gridSnap); }},
        {false, R"({"showToolInfo":0})", true, [](auto& s, auto&) { EXPECT_TRUE(s.showToolInfo); }},
        {false, R"({"language":"xx"})", true, [](auto&, auto& l) { EXPECT_EQ(l, ""); }},
        {false, R"({"language":"../../etc"})", true, [](auto&, auto& l) { EXPECT_EQ(l, ""); }},
        {false, R"({"language":7})", true, [](auto&, auto& l) { EXPECT_EQ(l, ""); }},
        {false, R"({"language":"de"})", false, [](auto&, auto& l) { EXPECT_EQ(l, "de"); }},
        {false, R"({"language":""})", false, [](auto&, auto& l) { EXPECT_EQ(l, ""); }},
        {false, R"({"largeModelAction":-1})", true, [](auto& s, auto&) { EXPECT_EQ(s.largeModelAction, 0); }},
        {false, R"({"libraryPanel":{"expanded":"no"}})", true,
         [](auto& s, auto&) { EXPECT_TRUE(s.libraryPanelExpanded); }},
        {true, R"({"updateCheckInterval":100000})", true, [](auto& s, auto&) { EXPECT_EQ(s.updateCheckInterval, 7); }},
        {true, R"({"updateCheckInterval":-1})", true, [](auto& s, auto&) { EXPECT_EQ(s.updateCheckInterval, 7); }},
        {true, R"({"updateCheckInterval":"30"})", true, [](auto& s, auto&) { EXPECT_EQ(s.updateCheckInterval, 7); }},
        {true, R"({"updateCheckInterval":30})", false, [](auto& s, auto&) { EXPECT_EQ(s.updateCheckInterval, 30); }},
        {true, R"({"updateCheckInterval":0})", false, [](auto& s, auto&) { EXPECT_EQ(s.updateCheckInterval, 0); }},
        {true, R"({"lastVersionCheck":"soon"})", true, [](auto& s, auto&) { EXPECT_EQ(s.lastVersionCheck, 0); }},
        {true, R"({"pip":5})", true, [](auto& s, auto&) { EXPECT_EQ(s.pip, 0); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.json);
        Files f;
        writeFileOrDie(r.common ? f.settings.commonSettingsPath : f.settings.userSettingsPath, r.json);
        LogCapture log;
        if (r.common) f.settings.loadCommonSettings();
        else f.settings.loadUserSettings();
        // The language is passed separately because the fixture's callback stores it; a rejected
        // code never reaches that callback.
        r.check(f.settings, f.language);
        EXPECT_EQ(log.errors().size(), r.bad ? 1u : 0u);
        // The file stays where it is: one bad value does not make the others unusable.
        EXPECT_EQ(readFileOrEmpty(r.common ? f.settings.commonSettingsPath : f.settings.userSettingsPath), r.json);
    }
}

// The recent-file list holds only entries the design screen writes (absolute, normalised, no
// folder or device), once each, at most as many as it keeps, in the file's order.
TEST(Settings, RecentFilesAreCheckedDeduplicatedAndLimited) {
    TempDir docs;
    std::vector<std::string> files;
    // More files than the list can keep, so the limit is reached with valid entries left over.
    for (int i = 0; i < 46; ++i) {
        files.push_back(docs.file("doc" + std::to_string(i) + ".kvq"));
        writeFileOrDie(files.back(), "x");
    }
    ASSERT_EQ(::mkdir(docs.file("folder.kvq").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(docs.file("pipe.kvq").c_str(), 0600), 0);
    // The link counts as an entry of its own: it is not resolved to files[3], which stays in the
    // list under its own path as well.
    ASSERT_EQ(::symlink(files[3].c_str(), docs.file("link.kvq").c_str()), 0);
    const std::string gone = docs.file("gone.kvq");
    // Among the good entries stand a relative name, unnormalised spellings with a dot, a double
    // slash, a parent step and a trailing slash, a folder, a pipe, a device, a repeat and an empty
    // text. The last holds a NUL byte; its length of 8 is given because the string would otherwise
    // end after "/a".
    std::vector<std::string> stored{files[0], "doc1.kvq", docs.path() + "/./" + "doc1.kvq", docs.file("folder.kvq"),
                                    docs.file("pipe.kvq"), files[0], "", docs.path() + "//doc2.kvq",
                                    docs.path() + "/sub/../doc2.kvq", files[1] + "/", "/dev/null", gone,
                                    docs.file("link.kvq"), std::string("/a\0b.kvq", 8)};
    stored.insert(stored.end(), files.begin() + 1, files.end());
    // What the design screen keeps, worked out by hand: the first plain file, the missing one
    // (opening it says so), the link to a file, then files 1 to 12.
    std::vector<std::string> expected{files[0], gone, docs.file("link.kvq")};
    // Continues from files[1] until the list is full. With 3 entries already there and files up to
    // index 45, this works for a kMaxRecentFiles of at most 48; a larger one needs more files
    // above.
    for (int i = 1; expected.size() < AppSettings::kMaxRecentFiles; ++i) expected.push_back(files[i]);

    Files f;
    rapidjson::Document doc(rapidjson::kObjectType);
    rapidjson::Value list(rapidjson::kArrayType);
    // The explicit size carries the entry with the NUL byte over whole, and the allocator makes
    // the document own a copy of each text.
    for (const std::string& e : stored)
        list.PushBack(rapidjson::Value(e.data(), static_cast<rapidjson::SizeType>(e.size()), doc.GetAllocator()),
                      doc.GetAllocator());
    // A number among the strings must be skipped without costing the rest of the list.
    list.PushBack(rapidjson::Value(5), doc.GetAllocator());
    // AddMember moves the array into the document, so list is empty of it from here on.
    doc.AddMember("recentFiles", list, doc.GetAllocator());
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    doc.Accept(w);
    writeFileOrDie(f.settings.userSettingsPath, buf.GetString());
    LogCapture log;
    f.settings.loadUserSettings();
    EXPECT_EQ(f.settings.recentFiles, expected);
    // Only the presence of an error is required, as the number logged for a list with many bad
    // entries is left open.
    EXPECT_FALSE(log.errors().empty());

    // Saved and read again, the list is the same: the file stays one the program reads whole.
    ASSERT_TRUE(f.settings.saveUserSettings());
    AppSettings again{path(f.data.path()), path(f.user.path())};
    again.loadUserSettings();
    EXPECT_EQ(again.recentFiles, expected);
    const ProcessResult py = runProcess(
        {testPython(), "-c", "import json,sys; print(len(json.load(open(sys.argv[1]))['recentFiles']))",
         f.settings.userSettingsPath});
    // Counting with Python checks the file itself: the limit holds in what was written, not just
    // in what the program reads back.
    EXPECT_EQ(py.out, std::to_string(AppSettings::kMaxRecentFiles) + "\n") << py.err;
}
