// Keeps the shipped resources and the code in step: modules parse strictly, looked-up ids and
// keys exist, named files exist with exactly that case, and the language file is well formed.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "log_capture.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/widget_factory.h"
#include "ovu_fixture.h"
#include "temp_xdg.h"

namespace fs = std::filesystem;
using namespace ovu;

namespace {
const std::string kRes = KVQ_SOURCE_DIR "/resources";
const std::string kIcons = KVQ_SOURCE_DIR "/resources-src/icons";

// Ids the code takes from each module.
const std::vector<std::pair<std::string, std::vector<std::string>>> kModuleIds = {
    {"ui/Custom_Widgets/common.json", {"splashScreen", "label", "button", "primaryButton", "dialogFrame"}},
};
// Language keys the code looks up.
const std::vector<std::string> kLanguageKeys = {"msgOpenGLSupportError", "OK", "Cancel", "Yes", "No",
                                                "appTitle", "splashVersion", "splashLoading"};
// Keys whose text values are translation keys.
const std::set<std::string> kTextKeys = {"text", "windowTitle", "toolTip", "defaultTextKey", "hint"};
// Keys whose values name images.
const std::set<std::string> kImageKeys = {"file",       "icon",        "image",              "handleFile",
                                          "iconOnFile", "iconOffFile", "candystickImageFile"};

std::vector<std::string> shippedModules() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(kRes + "/ui"))
        if (e.is_regular_file() && e.path().extension() == ".json")
            out.push_back(fs::relative(e.path(), kRes).generic_string());
    return out;
}

// Collects the names a module refers to.
struct Refs {
    std::vector<std::string> includes, images, textKeys;
    std::string baseResDir;
};
void walk(const rapidjson::Value& v, Refs& r) {
    if (v.IsObject()) {
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            std::string key = it->name.GetString();
            const std::string bare = key.substr(key.find('.') == std::string::npos ? 0 : key.find('.') + 1);
            if (it->value.IsString()) {
                const std::string text = it->value.GetString();
                if (kImageKeys.count(bare)) {
                    // "spin*" with "count": 8 names spin1 ... spin8.
                    const size_t star = text.find('*');
                    int count = 1;
                    if (v.HasMember("count") && v["count"].IsInt()) count = std::max(1, v["count"].GetInt());
                    if (star == std::string::npos) r.images.push_back(text);
                    for (int i = 1; star != std::string::npos && i <= count; ++i)
                        r.images.push_back(text.substr(0, star) + std::to_string(i) + text.substr(star + 1));
                }
                // A menu item "-" is a separator, not a text; "mnu*" is a pattern for the items' keys.
                if (kTextKeys.count(bare) && !text.empty() && text != "-" && text.find('*') == std::string::npos)
                    r.textKeys.push_back(text);
            }
            walk(it->value, r);
        }
    } else if (v.IsArray()) {
        for (const auto& e : v.GetArray()) walk(e, r);
    }
}
// Widget, template and menu nodes (constants and themes hold colours, not texts).
void walkNodes(const rapidjson::Value& doc, Refs& r) {
    for (const char* k : {"widgets", "templates", "menus"})
        if (doc.IsObject() && doc.HasMember(k)) walk(doc[k], r);
}
// The image folder a module sees: its own "baseResDir", else the one its includes set.
std::string imageFolderOf(const std::string& module, int depth = 0) {
    rapidjson::Document d;
    d.Parse(readFileOrEmpty(kRes + "/" + module).c_str());
    if (d.HasParseError() || !d.IsObject() || depth > 8) return {};
    if (d.HasMember("config") && d["config"].IsObject() && d["config"].HasMember("baseResDir") &&
        d["config"]["baseResDir"].IsString())
        return d["config"]["baseResDir"].GetString();
    if (d.HasMember("include") && d["include"].IsArray())
        for (const auto& i : d["include"].GetArray())
            if (i.IsString())
                if (std::string f = imageFolderOf(i.GetString(), depth + 1); !f.empty()) return f;
    return {};
}
}  // namespace

class ResourceLint : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui_->setResourceFolder(kRes);
        if (!isWidgetClassRegistered("Widget")) registerBuiltinFactories();
    }
};

TEST_F(ResourceLint, EveryModuleLoadsStrictlyAndHasTheIdsTheCodeTakes) {
    auto modules = shippedModules();
    ASSERT_FALSE(modules.empty());
    for (const auto& m : modules) {
        LogCapture log;
        Module mod(m);
        ModuleCache cache;
        EXPECT_TRUE(mod.load(cache)) << m << ": " << (log.errors().empty() ? "" : log.errors().front());
        // Includes log through their own load: each module answers for its own lines.
        for (const auto& e : log.errors()) ADD_FAILURE() << m << ": " << e;
    }
    for (const auto& [file, ids] : kModuleIds) {
        Module mod(file);
        ModuleCache cache;
        ASSERT_TRUE(mod.load(cache)) << file;
        for (const auto& id : ids) EXPECT_TRUE(mod.maps.namedWidgets.count(id)) << file << " lacks " << id;
    }
}

TEST_F(ResourceLint, NamedFilesExistWithExactCase) {
    for (const auto& m : shippedModules()) {
        rapidjson::Document d;
        d.Parse(readFileOrEmpty(kRes + "/" + m).c_str());
        ASSERT_FALSE(d.HasParseError()) << m;
        Refs r;
        r.baseResDir = imageFolderOf(m);
        if (d.HasMember("include")) {
            for (const auto& i : d["include"].GetArray()) EXPECT_TRUE(fs::exists(kRes + "/" + i.GetString())) << m;
        }
        walkNodes(d, r);
        for (std::string img : r.images) {
            if (fs::path(img).extension().empty()) img += ".png";
            const std::string base = r.baseResDir.empty() ? kRes : kRes + "/" + r.baseResDir;
            // The build rasterises resources-src/icons/NAME.svg into images/NAME.png and NAME@2x.png.
            std::string stem = fs::path(img).stem().string();
            if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) stem.resize(stem.size() - 3);
            const bool icon = r.baseResDir == "images" && fs::path(img).extension() == ".png" &&
                              fs::exists(kIcons + "/" + stem + ".svg");
            EXPECT_TRUE(fs::exists(base + "/" + img) || icon) << m << " names missing image " << img;
        }
    }
}

TEST_F(ResourceLint, LanguageFileIsRectangularAndHasEveryKey) {
    const std::string text = readFileOrEmpty(kRes + "/langfile.txt");
    std::istringstream in(text);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const size_t columns = splitLangLine(line).size();
    EXPECT_EQ(columns, 9u);  // key, en, pt, es, fr, de, ko, jp, ru
    int n = 1;
    while (std::getline(in, line)) {
        ++n;
        EXPECT_EQ(splitLangLine(line).size(), columns) << "line " << n;
        EXPECT_EQ(line.find('\r'), std::string::npos) << "line " << n;
    }
    Translations t(kRes + "/langfile.txt", "en");
    std::vector<std::string> keys = kLanguageKeys;
    for (const auto& m : shippedModules()) {
        rapidjson::Document d;
        d.Parse(readFileOrEmpty(kRes + "/" + m).c_str());
        Refs r;
        walkNodes(d, r);
        keys.insert(keys.end(), r.textKeys.begin(), r.textKeys.end());
    }
    for (const auto& k : keys) EXPECT_TRUE(t.has(k)) << "langfile.txt lacks " << k;
}

namespace {
// The shipped templates by id, from every module: a node takes the keys it lacks from its template.
struct Templates {
    std::vector<std::unique_ptr<rapidjson::Document>> docs;
    std::map<std::string, const rapidjson::Value*> byId;
    void add(const rapidjson::Value& v) {
        if (v.IsArray())
            for (const auto& c : v.GetArray()) add(c);
        if (!v.IsObject()) return;
        if (v.HasMember("id") && v["id"].IsString()) byId.emplace(v["id"].GetString(), &v);
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) add(it->value);
    }
    // The value of key on the node or, failing that, along its chain of templates.
    const rapidjson::Value* find(const rapidjson::Value& node, const char* key) const {
        const rapidjson::Value* at = &node;
        for (int depth = 0; at && at->IsObject() && depth < 16; ++depth) {
            if (at->HasMember(key)) return &(*at)[key];
            if (!at->HasMember("template") || !(*at)["template"].IsString()) return nullptr;
            auto t = byId.find((*at)["template"].GetString());
            at = t == byId.end() ? nullptr : t->second;
        }
        return nullptr;
    }
    bool derivesFrom(const rapidjson::Value& node, const std::string& id) const {
        const rapidjson::Value* at = &node;
        for (int depth = 0; at && at->IsObject() && depth < 16; ++depth) {
            if (at->HasMember("id") && (*at)["id"].IsString() && id == (*at)["id"].GetString()) return true;
            if (!at->HasMember("template") || !(*at)["template"].IsString()) return false;
            auto t = byId.find((*at)["template"].GetString());
            at = t == byId.end() ? nullptr : t->second;
        }
        return false;
    }
};

// Names the rows of buttons inside forms that hold a primary action but no default button: Return
// in the form's fields presses only a default button. `inForm` once an ancestor is a form.
void formRowsWithoutDefault(const Templates& t, const rapidjson::Value& v, bool inForm, const std::string& where,
                            std::vector<std::string>& out) {
    if (v.IsArray()) {
        for (const auto& c : v.GetArray()) formRowsWithoutDefault(t, c, inForm, where, out);
        return;
    }
    if (!v.IsObject()) return;
    const rapidjson::Value* name = v.HasMember("id") ? &v["id"] : v.HasMember("name") ? &v["name"] : nullptr;
    const std::string path = name && name->IsString() ? where + "/" + name->GetString() : where;
    const rapidjson::Value* form = t.find(v, "form");
    inForm = inForm || (form && form->IsBool() && form->GetBool());
    if (inForm && v.HasMember("children") && v["children"].IsArray()) {
        bool primary = false, marked = false;
        for (const auto& c : v["children"].GetArray()) {
            if (!c.IsObject()) continue;
            primary = primary || t.derivesFrom(c, "primaryButton");
            const rapidjson::Value* d = t.find(c, "default");
            marked = marked || (d && d->IsBool() && d->GetBool());
        }
        if (primary && !marked) out.push_back(path);
    }
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) formRowsWithoutDefault(t, it->value, inForm, path, out);
}
}  // namespace

// Every row of buttons in a form that holds a primary action marks a default button (its own key
// or its template's), so Return in the form's fields acts as that row's primary button does.
TEST_F(ResourceLint, EveryFormRowWithAPrimaryActionHasADefaultButton) {
    Templates t;
    std::vector<std::pair<std::string, const rapidjson::Document*>> modules;
    for (const auto& m : shippedModules()) {
        auto d = std::make_unique<rapidjson::Document>();
        d->Parse(readFileOrEmpty(kRes + "/" + m).c_str());
        ASSERT_FALSE(d->HasParseError()) << m;
        t.add(*d);
        modules.emplace_back(m, d.get());
        t.docs.push_back(std::move(d));
    }
    int forms = 0;
    for (const auto& [m, d] : modules) {
        std::vector<std::string> rows;
        formRowsWithoutDefault(t, *d, false, m, rows);
        for (const auto& r : rows) ADD_FAILURE() << r << ": a primary action without a default button";
        const std::string json = readFileOrEmpty(kRes + "/" + m);
        forms += json.find("\"form\": true") != std::string::npos;
    }
    EXPECT_GT(forms, 0) << "no layout declares a form: the rule above checked nothing";
}
