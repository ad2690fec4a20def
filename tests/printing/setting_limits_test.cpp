// The slicer's ranges over the generated built-in profiles: the shipped profiles are within them,
// a table of settings below, at and above their limits, and a seeded differential run against
// Python's own eval of the same definition expressions.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "platform/json_parse.h"
#include "printing/print_profiles.h"
#include "printing/profile_document.h"
#include "printing/setting_limits.h"
#include "run_process.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

using rapidjson::Value;

// PrintProfilesManager looks profiles up by these exact texts, so a renamed profile fails its test
// at the lookup.
const char* const kBuiltinNames[] = {"Draft (PLA)", "Standard (PLA)", "High Quality (PLA)"};

// Searches depth first and returns the first match: each member's own key is compared before its
// "children" are searched, and members that are not objects are passed over. The pointer leads
// into the document itself, so a write through it edits the profile. Null means the key is nowhere
// in the tree.
Value* settingByKey(Value& map, const std::string& key) {
    if (!map.IsObject()) return nullptr;
    for (auto m = map.MemberBegin(); m != map.MemberEnd(); ++m) {
        if (!m->value.IsObject()) continue;
        if (key == m->name.GetString()) return &m->value;
        auto c = m->value.FindMember("children");
        if (c != m->value.MemberEnd())
            if (Value* found = settingByKey(c->value, key)) return found;
    }
    return nullptr;
}

// Sets a setting's value by its key wherever it sits in the tree.
void put(rapidjson::Document& doc, const std::string& key, Value v) {
    // Only the value of an existing "default_value" is replaced, so the setting named must already
    // have that member.
    Value* s = settingByKey(doc["settings"], key);
    // A failed ASSERT leaves this helper alone and not the test that called it; the test goes on
    // with the setting unedited and the failure recorded.
    ASSERT_NE(s, nullptr) << key;
    (*s)["default_value"] = v;
}

// Each test gets its own manager over the built resources and an empty-handed data folder path in
// a temporary directory. Tests edit the document of the profile standard() hands out and count on
// the next call giving the shipped values again.
class SettingLimits : public ::testing::Test {
protected:
    void SetUp() override {
        profiles = std::make_unique<PrintProfilesManager>(KVQ_RESOURCE_DIR, dir.file("data"));
        // A fatal failure here keeps the test body from running, which is what lets standard()
        // dereference the lookup without a check.
        ASSERT_TRUE(profiles->profileByName("Standard (PLA)"));
    }
    PrintProfile standard() { return *profiles->profileByName("Standard (PLA)"); }
    // Declared before the manager, so it is destroyed after it: the manager holds a path in this
    // directory for its whole life.
    TempDir dir;
    std::unique_ptr<PrintProfilesManager> profiles;
};

TEST_F(SettingLimits, ShippedProfilesAreWithinTheSlicersRanges) {
    for (const char* name : kBuiltinNames) {
        PrintProfile* p = profiles->profileByName(name);
        ASSERT_TRUE(p) << name;
        auto bad = findSettingOutOfRange(p->document->doc);
        EXPECT_FALSE(bad) << name << ": " << (bad ? bad->message() : "");
    }
}

// Each row edits a new standard profile and states which setting, if any, is to be named. Rows on
// both sides of a bound pin it down: 130 / 2 / 0.4 gives 162.5 skirt lines, so 162 passes and 163
// is refused. Rows with the same value but different texts show that a setting is checked only
// while the feature it belongs to is on.
TEST_F(SettingLimits, SettingsBelowAtAndAboveTheirLimits) {
    struct Case {
        const char* key;
        double value;
        const char* refused;  // the setting named, or "" when accepted
        // The default lets a row leave this out.
        std::vector<std::pair<const char*, const char*>> texts = {};  // settings given a text first
    } cases[] = {
        {"layer_height", -0.1, "layer_height"},
        {"layer_height", 0, "layer_height"},
        // The infill layer is worked out from the layer height (its stored 0.2 mm is no one's choice).
        {"layer_height", 0.001, ""},
        {"layer_height", 0.024, ""},
        {"layer_height", 0.025, ""},
        {"layer_height_0", -1, "layer_height_0"},
        {"material_print_temperature", 365, ""},
        {"material_print_temperature", 366, "material_print_temperature"},
        {"material_print_temperature", -273.15, ""},
        {"material_print_temperature", -274, "material_print_temperature"},
        {"cool_fan_speed", 100, ""},
        {"cool_fan_speed", 100.5, "cool_fan_speed"},
        {"cool_fan_speed_0", -1, "cool_fan_speed_0"},
        // A bound over other settings: half the 130 mm bed in lines of 0.4 mm.
        {"skirt_line_count", 162, ""},
        {"skirt_line_count", 163, "skirt_line_count"},
        {"speed_print", 0.1, ""},
        {"speed_print", 0.05, "speed_print"},
        // Below the minimum fan speed (100), but worked out from it and set by no field: not checked.
        {"cool_fan_speed_max", 90, ""},
        {"infill_sparse_thickness", 5, ""},
        {"infill_line_distance", -4, "infill_line_distance"},
        {"support_angle", 91, ""},  // support is off: its angle takes no part
        {"support_angle", 91, "support_angle", {{"support_enable", "true"}}},
        {"raft_airgap", -1, ""},  // no raft
        {"raft_airgap", -1, "raft_airgap", {{"adhesion_type", "raft"}}},
        {"retraction_amount", -5, ""},  // a length with no bound given: any number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        PrintProfile p = standard();
        rapidjson::Document& doc = p.document->doc;
        for (const auto& [key, text] : c.texts) {
            // The word "true" becomes a JSON boolean, as support_enable is a flag; other texts,
            // such as "raft", stay strings, copied into the profile's own allocator.
            if (std::string(text) == "true") put(doc, key, Value(true));
            else put(doc, key, Value(text, doc.GetAllocator()));
        }
        put(doc, c.key, Value(c.value));
        auto bad = findSettingOutOfRange(doc);
        if (!*c.refused) {
            // The streamed message is evaluated only when the expectation fails, that is, when
            // there is a result to dereference.
            EXPECT_FALSE(bad) << bad->message();
            continue;
        }
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->key, c.refused);
        // Exact comparison holds because the value is reported as it was stored, with no
        // arithmetic in between.
        EXPECT_EQ(bad->value, c.value);
        EXPECT_NE(bad->message().find(c.refused), std::string::npos) << bad->message();
        // An empty label would be found in any message, so the check after this one is needed to
        // give it meaning.
        EXPECT_NE(bad->message().find(bad->label), std::string::npos) << bad->message();
        EXPECT_FALSE(bad->label.empty());
    }
}

// A limit worked out from other settings names them with their values: a bed too narrow for the
// skirt's lines breaks the skirt line count's limit, and the message names the width set.
TEST_F(SettingLimits, ALimitSetByAnotherSettingNamesThatSetting) {
    // Half of 0.5 mm leaves room for 0.625 of a 0.4 mm line. The test does not fix which setting
    // is reported, only that the message carries the label, key and value of the one that was
    // edited.
    const struct {
        const char* key;
        double value;
    } cases[] = {{"machine_width", 0.5}, {"machine_depth", 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        PrintProfile p = standard();
        rapidjson::Document& doc = p.document->doc;
        put(doc, c.key, Value(c.value));
        auto bad = findSettingOutOfRange(doc);
        ASSERT_TRUE(bad);
        const std::string label = settingByKey(doc["settings"], c.key)->operator[]("label").GetString();
        std::ostringstream set;
        // The stream prints 0.5 as "0.5", the form the message must hold; std::to_string would
        // give "0.500000".
        set << label << " (" << c.key << ") = " << c.value;
        EXPECT_NE(bad->message().find(set.str()), std::string::npos) << bad->message();
    }
}

// The JSON type decides, not the look of the value: the string "0.1" is refused although it reads
// as a number, and so is a boolean for a count.
TEST_F(SettingLimits, ValuesThatAreNoNumberAreRefused) {
    PrintProfile p = standard();
    rapidjson::Document& doc = p.document->doc;
    put(doc, "layer_height", Value("0.1", doc.GetAllocator()));
    auto bad = findSettingOutOfRange(doc);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->key, "layer_height");
    EXPECT_TRUE(bad->notANumber);
    EXPECT_EQ(bad->message(), "Layer Height (layer_height) is not a number the slicer accepts.");
    // The search reports a single setting, so the first bad value is put right before the second
    // is planted; otherwise layer_height could be reported again.
    put(doc, "layer_height", Value(0.2));
    put(doc, "wall_line_count", Value(false));
    bad = findSettingOutOfRange(doc);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->key, "wall_line_count");
}

// The rows follow Python's rules: 2 ** 3 ** 2 is 2 ** 9 = 512 and not 8 ** 2 = 64, and -2 ** 2
// negates the power. A true comparison counts as 1. Unknown names, arithmetic errors, text results
// and broken syntax all make the evaluation return false.
TEST(SettingExpression, UnknownNamesAndFailuresAreNoNumber) {
    // Returning false tells the evaluator that the name is unknown; the output pointer is then
    // left unset.
    const SettingLookup none = [](const std::string&, const Value*&) { return false; };
    struct Case {
        const char* expression;
        bool evaluates;
        double value;
    } cases[] = {
        {"0.001", true, 0.001},
        {"-273.15", true, -273.15},
        {"2 ** 3 ** 2", true, 512},  // right-associative, as Python
        {"-2 ** 2", true, -4},
        {"max(0, 1 - 3) + min(4, 2)", true, 2},
        {"1 if 2 > 3 else 7", true, 7},
        {"'a' not in ['b', 'c']", true, 1},
        {"float('inf')", true, INFINITY},
        {"machine_width / 2", false, 0},  // no such setting here
        {"1 / 0", false, 0},
        {"math.log(0)", false, 0},
        {"'raft'", false, 0},  // a text is no bound
        {"1 +", false, 0},
        {"open('x')", false, 0},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(evaluateSettingExpression(c.expression, none, v), c.evaluates) << c.expression;
        // On failure the output has no agreed value, so it is not looked at.
        if (c.evaluates) {
            EXPECT_EQ(v, c.value) << c.expression;
        }
    }
}

// Random edits of random settings; Python evaluates every expression and names the first setting
// out of range. KVQ_SETTING_LIMIT_CASES=n runs n cases instead of the fixed sample.
TEST_F(SettingLimits, AgreesWithPythonOnRandomProfiles) {
    int count = 150;
    // Text that is no number reads as 0 and is raised to one case.
    if (const char* env = std::getenv("KVQ_SETTING_LIMIT_CASES")) count = std::max(1, std::atoi(env));
    PrintProfile base = standard();
    rapidjson::Document& doc = base.document->doc;
    // Every numeric setting in tree order, with the texts and flags the "enabled" rules read.
    std::vector<std::string> numeric;
    // A std::function, since the lambda has to call itself by name. Children are visited even when
    // their parent is not numeric, and only settings with a "default_value" are collected, because
    // put() overwrites that member.
    std::function<void(const Value&)> walk = [&](const Value& map) {
        for (auto m = map.MemberBegin(); m != map.MemberEnd(); ++m) {
            if (!m->value.IsObject()) continue;
            auto t = m->value.FindMember("type");
            if (t != m->value.MemberEnd() && t->value.IsString() &&
                (std::string(t->value.GetString()) == "float" || std::string(t->value.GetString()) == "int") &&
                m->value.HasMember("default_value"))
                numeric.push_back(m->name.GetString());
            auto c = m->value.FindMember("children");
            if (c != m->value.MemberEnd()) walk(c->value);
        }
    };
    walk(doc["settings"]);
    // Shows that the walk really found the settings, and keeps the modulo by the list's size below
    // from dividing by zero.
    ASSERT_GT(numeric.size(), 100u);

    // The engine's sequence is laid down by the C++ standard, and plain modulo is used instead of
    // the library's distributions, whose results may differ between implementations. The same
    // profile therefore gives the same cases everywhere.
    std::mt19937 rng(20261214);
    // Many of these sit on or beside bounds from the table above, such as 162 and 163 or 365 and
    // 366, so random edits often land near a limit.
    const double picks[] = {-1000, -274, -1, -0.1, 0, 0.0005, 0.001, 0.05, 0.1, 0.4, 1, 2, 45, 90, 100, 162, 163, 365, 366, 1e6};
    const char* adhesions[] = {"skirt", "brim", "raft", "none"};
    const char* patterns[] = {"grid", "lines", "cubicsubdiv", "lightning"};
    std::vector<std::vector<std::pair<std::string, Value>>> cases(static_cast<size_t>(count));
    // The text values kept in the edit lists are allocated from this document's pool, so it must
    // live for as long as those lists are read.
    rapidjson::Document casesJson(rapidjson::kArrayType);
    auto& a = casesJson.GetAllocator();
    for (auto& edits : cases) {
        Value obj(rapidjson::kObjectType);
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            const std::string& key = numeric[rng() % numeric.size()];
            const double v = picks[rng() % std::size(picks)];
            edits.emplace_back(key, Value(v));
        }
        if (rng() % 3 == 0) edits.emplace_back("adhesion_type", Value(adhesions[rng() % 4], a));
        if (rng() % 3 == 0) edits.emplace_back("infill_pattern", Value(patterns[rng() % 4], a));
        if (rng() % 3 == 0) edits.emplace_back("support_enable", Value(rng() % 2 == 0));
        // One key can be drawn twice. The later value replaces the earlier in the JSON object,
        // just as repeated put() calls leave the last one standing, so both sides see the same
        // profile. Values are deep-copied because the edit list is read again below.
        for (auto& [key, v] : edits) {
            Value k(key.c_str(), a);
            if (obj.HasMember(k)) obj[k].CopyFrom(v, a);
            else obj.AddMember(k, Value(v, a), a);
        }
        casesJson.PushBack(obj, a);
    }
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    casesJson.Accept(w);
    writeFileOrDie(dir.file("profile.json"), base.toJsonText());
    writeFileOrDie(dir.file("cases.json"), std::string(sb.GetString(), sb.GetSize()));
    std::string chosen = "[";
    // Builds a JSON array by hand: the length is 1 only before the first key, so keys a and b give
    // ["a","b"]. Keys go in unescaped and must hold no quote or backslash.
    for (const std::string& key : settingsFieldsSet()) chosen += (chosen.size() > 1 ? ",\"" : "\"") + key + "\"";
    writeFileOrDie(dir.file("chosen.json"), chosen + "]");
    const ProcessResult py = runProcess({testPython(), KVQ_SOURCE_DIR "/tests/printing/setting_limits_oracle.py",
                                         dir.file("profile.json"), dir.file("cases.json"), dir.file("chosen.json")},
                                        110000);
    ASSERT_EQ(py.exitStatus, 0) << py.err;
    // The oracle prints one JSON object per line, in the order of the cases: "bad" is the refused
    // setting's key or no string at all, and "values" lists the results of the expressions.
    std::istringstream lines(py.out);
    std::string line;
    int refused = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << "case " << i;
        rapidjson::Document want;
        ASSERT_TRUE(platform::parseJson(want, line)) << line;
        PrintProfile p = standard();
        rapidjson::Document& d = p.document->doc;
        // Copied into this profile's allocator, since a rapidjson value must not outlive the pool
        // that holds its data.
        for (auto& [key, v] : cases[i]) put(d, key, Value(v, d.GetAllocator()));
        auto bad = findSettingOutOfRange(d);
        const std::string expected = want["bad"].IsString() ? want["bad"].GetString() : "";
        EXPECT_EQ(bad ? bad->key : std::string(), expected) << "case " << i << ": " << casesJson[i].MemberCount() << " edits";
        refused += bad ? 1 : 0;

        // Every expression's value, in the oracle's order.
        std::map<std::string, const Value*> flat;
        std::vector<std::string> order;
        std::function<void(const Value&)> gather = [&](const Value& map) {
            for (auto m = map.MemberBegin(); m != map.MemberEnd(); ++m) {
                if (!m->value.IsObject()) continue;
                // The first setting met under a key wins, the same choice settingByKey makes, and
                // a repeated key is not listed twice.
                if (flat.emplace(m->name.GetString(), &m->value).second) order.push_back(m->name.GetString());
                auto c = m->value.FindMember("children");
                if (c != m->value.MemberEnd()) gather(c->value);
            }
        };
        gather(d["settings"]);
        const SettingLookup lookup = [&](const std::string& key, const Value*& out) {
            auto it = flat.find(key);
            if (it == flat.end() || !it->second->HasMember("default_value")) return false;
            out = &(*it->second)["default_value"];
            return true;
        };
        const Value& values = want["values"];
        // Position is the only link between a result and its expression. The index runs on across
        // all settings of the case and moves only for members that exist: a setting with just the
        // two bounds uses two entries.
        rapidjson::SizeType at = 0;
        for (const std::string& key : order) {
            const Value& s = *flat[key];
            if (!s.HasMember("type") || !s["type"].IsString() || !s.HasMember("default_value")) continue;
            const std::string type = s["type"].GetString();
            if (type != "float" && type != "int") continue;
            for (const char* member : {"enabled", "minimum_value", "maximum_value"}) {
                if (!s.HasMember(member)) continue;
                ASSERT_LT(at, values.Size());
                const Value& e = s[member];
                double got = 0;
                // Literal booleans and numbers are taken directly, the comma expression storing
                // the value and yielding true. Strings go through the evaluator, and any other
                // type counts as having no value.
                bool ok = e.IsBool() ? (got = e.GetBool() ? 1 : 0, true)
                          : e.IsNumber() ? (got = e.GetDouble(), true)
                          : e.IsString() && evaluateSettingExpression(e.GetString(), lookup, got);
                const Value& expect = values[at++];
                // A null from the oracle means that Python got no number either; both sides must
                // agree on that before values are compared.
                ASSERT_EQ(ok, !expect.IsNull()) << key << "." << member << " = " << (e.IsString() ? e.GetString() : "");
                // Results sent as text are read by strtod, which accepts "inf" and "nan". They are
                // compared in printed form, because the difference of two infinities is NaN and
                // fits no tolerance.
                if (expect.IsString()) {
                    EXPECT_EQ(std::to_string(got), std::to_string(std::strtod(expect.GetString(), nullptr))) << key;
                } else if (ok) {
                    // The tolerance is absolute up to 1 and relative above it: 1e-9 for 0.2, but
                    // 2e-7 for 200.
                    EXPECT_NEAR(got, expect.GetDouble(), 1e-9 * std::max(1.0, std::fabs(got))) << key << "." << member;
                }
            }
        }
        // Entries left over would mean that the oracle evaluated expressions this loop did not.
        EXPECT_EQ(at, values.Size());
    }
    // The sample holds both outcomes.
    EXPECT_GT(refused, 0);
    // With both outcomes present, agreement cannot come from two sides that accept everything or
    // refuse everything.
    EXPECT_LT(refused, count);
}

}  // namespace
