// The settings window's fields against the generated "Standard (PLA)" and small edits of it:
// what each field shows, what it writes back, and the selectors both ways.
#include <rapidjson/document.h>

#include <cmath>
#include <limits>

#include "ovu/widgets/pages.h"
#include "print_settings_fixture.h"
#include "scripted_message_box.h"
#include "printing/profile_document.h"
#include "printing/setting_limits.h"

using namespace printing;
using apstest::SettingsWindowTest;

namespace {

using Keys = std::vector<std::string>;
// The first key is looked up under "settings" and each later one under the "children" of the key
// before it, so infill_line_distance is nested inside infill_sparse_density, not beside it.
const Keys kDistance{"infill", "infill_sparse_density", "infill_line_distance"};
const Keys kOverlap{"infill", "infill_overlap", "infill_overlap_mm"};
const Keys kFullLayer{"cooling", "cool_fan_full_at_height", "cool_fan_full_layer"};
const Keys kBrim{"platform_adhesion", "brim_width", "brim_line_count"};

// Rounds to float and widens again, because number fields hold floats. A saved 3.2 comes back as
// the double value of 3.2f, which is too far from the double 3.2 for EXPECT_DOUBLE_EQ.
double single(double v) { return static_cast<double>(static_cast<float>(v)); }

// Walks the raw document so that a test can check the JSON type of a value, which stored() hides
// by reading numbers as double. The whole path must exist, as rapidjson's operator[] asserts on a
// missing member. The reference points into the profile's document, so fetch it again after a
// store.
const rapidjson::Value& defaultValue(PrintProfile& p, const Keys& keys) {
    const rapidjson::Value* node = &p.document->doc["settings"][keys[0].c_str()];
    for (size_t i = 1; i < keys.size(); ++i) node = &(*node)["children"][keys[i].c_str()];
    return (*node)["default_value"];
}

// No profile is chosen here: opening the window must pick the standard one and fill the fields.
// The values are those shown, not those stored: density 20, for example, stands for a line
// distance of 4.
TEST_F(SettingsWindowTest, StandardProfileIsShownOnAttach) {
    open();
    EXPECT_EQ(w().currentProfileName, "Standard (PLA)");
    struct Case {
        const char* field;
        float value;
    } cases[] = {{"layerHeight", 0.2f},  {"firstLayerHeight", 0.3f}, {"layerTemperature", 205},
                 {"firstLayerTemperature", 210}, {"perimeterShells", 2}, {"infillDensity", 20},
                 {"infillOverlap", 10},  {"supportInfill", 30},      {"layerBeforeFan", 1},
                 {"brimWidth", 20},      {"travel", 120},            {"bedTemp", 60}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(shown(c.field), c.value) << c.field;
    EXPECT_EQ(w().supportSelector->getSelectedName(), "noSupports");
    EXPECT_EQ(w().adhesionSelector->getSelectedName(), "skirt");
    EXPECT_EQ(w().infillStyleList->getSelectedName(), "grid");
    EXPECT_EQ(w().activeHeadList->getSelectedName(), "A");
    EXPECT_EQ(w().filamentDim->getSelectedName(), "175");
    EXPECT_EQ(w().coolingCheckBox->getState(), 0);
    EXPECT_EQ(w().enableFan->getState(), 1);
    EXPECT_EQ(w().skirtPage->visibility, ovu::Visible);
    EXPECT_EQ(w().brimPage->visibility, ovu::Collapsed);
    EXPECT_EQ(w().raftPage->visibility, ovu::Collapsed);
    // Attach created the native window hidden and closed it again; showing makes a new one.
    ASSERT_EQ(factory_.created.size(), 2u);
    EXPECT_TRUE(factory_.created[0]->hidden);
    EXPECT_FALSE(factory_.created[0]->alive);
    EXPECT_TRUE(w().hasNativeWindow());
    EXPECT_EQ(w().parent, owner_.get());
}

// Density and line distance are tied by density × distance = 80: a distance of 4 shows 80 / 4 =
// 20, and entering 25 stores 80 / 25 = 3.2. Zero has no quotient and maps to zero both ways.
// Overlap shows 250 percent per millimetre, so 0.04 shows 10 and 15 stores 0.06. The fan's full
// layer is stored one higher than it is shown.
TEST_F(SettingsWindowTest, NumberFieldsConvertBothWays) {
    open();
    struct Case {
        const char* name;
        Keys setting;
        double storedBefore;
        float expectShown;
        float enter;
        double expectStored;
    } cases[] = {
        {"distance 4 shows 20, 25 stores 3.2", kDistance, 4, 20, 25, single(3.2)},
        {"density 0 stores 0", kDistance, 4, 20, 0, 0},
        {"distance 0 shows 0", kDistance, 0, 0, 10, single(8)},
        {"overlap 0.04 shows 10, 15 stores 0.06", kOverlap, 0.04, 10, 15, single(0.06)},
        {"fan layer 4 shows 3, saves 4", kFullLayer, 4, 3, 3, 4},
        {"layer height", {"resolution", "layer_height"}, 0.2, 0.2f, 0.1f, single(0.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round stores "Case" anew, so the reference is taken again instead of being kept
        // from the round before.
        PrintProfile& p = showCustom("Case", [&](PrintProfile& q) { q.setNumber(c.setting, c.storedBefore); });
        // A setting that is none of the three falls through to layerHeight, so a case for a
        // further setting needs its own branch here or it would check the wrong field.
        const char* id = c.setting == kDistance ? "infillDensity"
                         : c.setting == kOverlap ? "infillOverlap"
                         : c.setting == kFullLayer ? "layerBeforeFan"
                                                   : "layerHeight";
        EXPECT_FLOAT_EQ(shown(id), c.expectShown);
        set(id, c.enter);
        // The result is read back through p, so p must still be the manager's own object after the
        // store.
        w().storeFieldsToProfile("Case");
        EXPECT_DOUBLE_EQ(stored(p, c.setting), c.expectStored);
        EXPECT_TRUE(profiles().saveCustomProfile("Case"));
    }
}

// One field can write several settings: bottomLayers sets both the first layer's print speed and
// the skirt and brim speed, and layerHeight also sets the infill and support infill thickness. A
// hop of 0 turns retraction_hop_enabled off and 0.5 turns it on again.
TEST_F(SettingsWindowTest, SavedSettingsWithTheirCompanions) {
    open();
    PrintProfile& p = showCustom("Mine", [](PrintProfile&) {});
    set("brimWidth", 2.7f);
    set("zhop", 0);
    set("bottomLayers", 20);
    set("infill", 60);
    set("shellPerimeters", 30);
    set("layerHeight", 0.2f);
    w().storeFieldsToProfile("Mine");
    const rapidjson::Value& brim = defaultValue(p, kBrim);
    // Checked before GetInt(), which asserts on a value that is not an int. The entered 2.7 is cut
    // to 2, not rounded to 3.
    ASSERT_TRUE(brim.IsInt());
    EXPECT_EQ(brim.GetInt(), 2);
    EXPECT_DOUBLE_EQ(stored(p, {"travel", "retraction_hop"}), 0);
    EXPECT_TRUE(defaultValue(p, {"travel", "retraction_hop_enabled"}).IsFalse());
    EXPECT_DOUBLE_EQ(stored(p, {"speed", "speed_layer_0", "speed_print_layer_0"}), 20);
    EXPECT_DOUBLE_EQ(stored(p, {"speed", "skirt_brim_speed"}), 20);
    // The expected 45 is the mean of the two speeds entered above, (60 + 30) / 2.
    EXPECT_DOUBLE_EQ(stored(p, {"speed", "speed_print", "speed_wall", "speed_wall_x"}), 45);
    // These are the digits of 0.2f widened to double. An untouched 0.2 would be printed as 0.2, so
    // finding them shows that the field's float was written. The search includes the space after
    // the colon and so depends on the layout of toJsonText().
    EXPECT_NE(p.toJsonText().find("\"default_value\": 0.20000000298023224"), std::string::npos);
    EXPECT_DOUBLE_EQ(stored(p, {"infill", "infill_sparse_thickness"}), single(0.2));
    EXPECT_DOUBLE_EQ(stored(p, {"support", "support_infill_sparse_thickness"}), single(0.2));
    set("zhop", 0.5f);
    w().storeFieldsToProfile("Mine");
    EXPECT_TRUE(defaultValue(p, {"travel", "retraction_hop_enabled"}).IsTrue());
    // The head and filament lists are never written.
    EXPECT_EQ(p.toJsonText().find("\"175\""), std::string::npos);
    // The quotes are part of the search, so only a whole string "A" matches, not the letter inside
    // a longer text.
    EXPECT_EQ(p.toJsonText().find("\"A\""), std::string::npos);
}

// Whatever the fields let through is a profile the slicer takes: each field at its least and at
// its most, with support on and off, the rest as shipped.
TEST_F(SettingsWindowTest, EveryFieldsRangeLiesWithinTheSlicers) {
    open();
    for (const char* support : {"noSupports", "supportsAll"})
        for (const auto& [id, f] : w().numberFields) {
            ASSERT_NE(f, nullptr) << id;
            for (float v : {f->minValue, f->maxValue}) {
                SCOPED_TRACE(id + " = " + std::to_string(v) + ", " + support);
                // Loading the standard values again undoes the previous round, so one field at a
                // time stands at its limit. The support row has to be selected after this, because
                // the load sets the selector from the profile.
                showCustom("Edge", [](PrintProfile&) {});
                w().supportSelector->selectItem(support, false);
                f->setValue(v);
                ScriptedMessageBoxes boxes;
                EXPECT_TRUE(w().storeFieldsToProfile("Edge"));
                // The profile is looked up after the store so that the check sees the written
                // values. The result is true when some setting is out of range.
                EXPECT_FALSE(findSettingOutOfRange(profiles().profileByName("Edge")->document->doc));
            }
        }
}

TEST_F(SettingsWindowTest, ValueThatIsNotANumberLeavesTheSettingAndTheFileWritable) {
    open();
    PrintProfile& p = showCustom("Odd", [](PrintProfile&) {});
    // Assigned to value directly instead of through setValue(), so that the store itself has to
    // deal with these numbers.
    w().field("layerHeight")->value = std::numeric_limits<float>::quiet_NaN();
    w().field("infillDensity")->value = std::numeric_limits<float>::infinity();
    w().storeFieldsToProfile("Odd");
    // Compared with the plain 0.2 and not with single(0.2): the loaded setting must still be
    // there, not a float written over it.
    EXPECT_DOUBLE_EQ(stored(p, {"resolution", "layer_height"}), 0.2);
    EXPECT_DOUBLE_EQ(stored(p, kDistance), 4);
    EXPECT_TRUE(profiles().saveCustomProfile("Odd"));
    rapidjson::Document again;
    // JSON has no NaN or infinity, and rapidjson's writer by default refuses them, so one that got
    // through would spoil the file. An empty text fails to parse as well, which also covers a file
    // that was not written.
    again.Parse(readFileOrEmpty(customFolder() + "Odd.json").c_str());
    EXPECT_FALSE(again.HasParseError());
}

// One selector stands for two settings. On loading, support_enable decides first and support_type
// counts only when it is true, so both types show "noSupports" while support is off.
TEST_F(SettingsWindowTest, SupportSelectorBothWays) {
    open();
    struct Case {
        bool enable;
        const char* type;
        const char* shown;
    } loads[] = {{true, "buildplate", "supportsBed"}, {true, "everywhere", "supportsAll"},
                 {false, "everywhere", "noSupports"}, {false, "buildplate", "noSupports"}};
    for (const auto& c : loads) {
        showCustom("S", [&](PrintProfile& p) {
            p.setBool({"support", "support_enable"}, c.enable);
            p.setText({"support", "support_type"}, c.type);
        });
        EXPECT_EQ(w().supportSelector->getSelectedName(), c.shown) << c.type << c.enable;
    }
    struct Save {
        const char* item;
        bool enable;
        const char* type;
    } saves[] = {{"supportsBed", true, "buildplate"}, {"supportsAll", true, "everywhere"}, {"noSupports", false, "everywhere"}};
    // The rounds build on each other: "noSupports" expects "everywhere" because the "supportsAll"
    // round before it wrote that type. Reordering the rows changes what the last one must expect.
    for (const auto& s : saves) {
        PrintProfile& p = *profiles().profileByName("S");
        w().supportSelector->selectItem(s.item, false);
        w().storeFieldsToProfile("S");
        std::string type;
        EXPECT_TRUE(p.text({"support", "support_type"}, type));
        EXPECT_EQ(p.isTrue({"support", "support_enable"}), s.enable) << s.item;
        EXPECT_EQ(type, s.type) << s.item;  // "noSupports" keeps the type
    }
}

// A load moves the selector but does not touch the fields' enabled state; a user's choice in the
// list does. The fields therefore stay enabled when a profile without support is loaded and are
// disabled once "noSupports" is chosen.
TEST_F(SettingsWindowTest, LoadingLeavesTheSupportFieldsEnabledStateToTheSelector) {
    open();
    choose(w().supportSelector, "supportsBed");
    EXPECT_TRUE(w().field("supportGap")->isEnabled());
    showCustom("Off", [](PrintProfile& p) { p.setBool({"support", "support_enable"}, false); });
    EXPECT_EQ(w().supportSelector->getSelectedName(), "noSupports");
    for (const char* id : {"overHangAngle", "supportInfill", "supportGap", "supportMinDistance"})
        EXPECT_TRUE(w().field(id)->isEnabled()) << id;
    // The load already left the selector at "noSupports", so another row is chosen first to make
    // the next choice a real change.
    choose(w().supportSelector, "supportsAll");
    choose(w().supportSelector, "noSupports");
    for (const char* id : {"overHangAngle", "supportInfill", "supportGap", "supportMinDistance"})
        EXPECT_FALSE(w().field(id)->isEnabled()) << id;
}

// Covers values that the selectors have no row for. The setting "gyroid" belongs to the row named
// "gyriod", so the two spellings must not be merged in one place alone.
TEST_F(SettingsWindowTest, AdhesionAndPatternSelections) {
    open();
    PrintProfile& p = showCustom("None", [](PrintProfile& q) {
        q.setText({"platform_adhesion", "adhesion_type"}, "none");
        q.setText({"infill", "infill_pattern"}, "gyroid");
    });
    EXPECT_EQ(w().adhesionSelector->getSelectedName(), "skirt");
    EXPECT_EQ(w().skirtPage->visibility, ovu::Visible);
    EXPECT_EQ(w().infillStyleList->getSelectedName(), "gyriod");
    showCustom("Zigzag", [](PrintProfile& q) { q.setText({"infill", "infill_pattern"}, "zigzag"); });
    EXPECT_EQ(w().infillStyleList->getSelectedName(), "gyriod");  // unknown: the selection stays
    PrintProfile& z = *profiles().profileByName("Zigzag");
    // The store writes what the selector shows, so the unknown "zigzag" is replaced by the pattern
    // left over from the profile loaded before it.
    w().storeFieldsToProfile("Zigzag");
    std::string pattern, adhesion;
    EXPECT_TRUE(z.text({"infill", "infill_pattern"}, pattern));
    EXPECT_EQ(pattern, "gyroid");
    w().currentProfileName = "None";
    w().loadFieldsFromProfile();
    w().storeFieldsToProfile("None");
    // p was taken before "Zigzag" was stored, so this read relies on the manager keeping a profile
    // in place when another is added.
    EXPECT_TRUE(p.text({"platform_adhesion", "adhesion_type"}, adhesion));
    EXPECT_EQ(adhesion, "skirt");
    choose(w().adhesionSelector, "raft");
    EXPECT_EQ(w().raftPage->visibility, ovu::Visible);
    EXPECT_EQ(w().skirtPage->visibility, ovu::Collapsed);
}

// Both selections are disturbed before the second load, so that "A" and "175" must come from that
// load and not from open().
TEST_F(SettingsWindowTest, HeadAndFilamentAreSelectedOnEveryLoad) {
    open();
    w().activeHeadList->selectItem("", false);
    w().filamentDim->selectItem("", false);
    w().loadFieldsFromProfile();
    EXPECT_EQ(w().activeHeadList->getSelectedName(), "A");
    EXPECT_EQ(w().filamentDim->getSelectedName(), "175");
}

// Reset loads the fields again from the current profile. Both copies are checked, the file's text
// and the profile in memory, and neither may pick up the edited 0.5.
TEST_F(SettingsWindowTest, ResetShowsTheStoredValuesAndWritesNothing) {
    open();
    showCustom("Kept", [](PrintProfile&) {});
    const std::string before = readFileOrEmpty(customFolder() + "Kept.json");
    set("layerHeight", 0.5f);
    set("infillDensity", 50);
    choose(w().adhesionSelector, "brim");
    activate(w().resetToDefaultsButton);
    EXPECT_FLOAT_EQ(shown("layerHeight"), 0.2f);
    EXPECT_FLOAT_EQ(shown("infillDensity"), 20);
    EXPECT_EQ(w().adhesionSelector->getSelectedName(), "skirt");
    EXPECT_EQ(readFileOrEmpty(customFolder() + "Kept.json"), before);
    double h = 0;
    EXPECT_TRUE(profiles().profileByName("Kept")->number({"resolution", "layer_height"}, h));
    EXPECT_DOUBLE_EQ(h, 0.2);
}

TEST_F(SettingsWindowTest, LanguageChangeKeepsTheLoadedAdhesionPage) {
    open();
    PrintProfile& p = showCustom("Brim", [](PrintProfile& q) { q.setText({"platform_adhesion", "adhesion_type"}, "brim"); });
    // A tab-separated table whose first line names the columns: the key, then one column per
    // language. Its one row gives the drop-down's header a text for "xx", which retranslate() must
    // then show.
    ui_->translations().loadText("key\ten\txx\nprintProfileDropDown_KorvanelleProfiles\tKorvanelle profiles\tKorvanelle-Profile\n");
    ui_->translations().setLanguageCode("xx");
    w().retranslate();
    EXPECT_EQ(w().adhesionSelector->getSelectedName(), "brim");
    EXPECT_EQ(w().brimPage->visibility, ovu::Visible);
    EXPECT_EQ(w().raftPage->visibility, ovu::Collapsed);
    EXPECT_GT(w().tabsContainer->height, 0);
    w().storeFieldsToProfile("Brim");
    std::string adhesion;
    // The cast gives null both for a missing row and for one that is not a label, so the assertion
    // below covers both cases.
    auto* header = dynamic_cast<ovu::TextLabel*>(
        w().profileDropDown->popupList->getChild("printProfileDropDown_KorvanelleProfiles").get());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->getText(), "Korvanelle-Profile");
    EXPECT_TRUE(p.text({"platform_adhesion", "adhesion_type"}, adhesion));
    EXPECT_EQ(adhesion, "brim");
}

// The profile has just two settings. A store changes those that exist, here 80 / 40 = 2 for the
// distance, and must not create the others, not even companions such as skirt_brim_speed.
TEST_F(SettingsWindowTest, SparseFixtureProfileReadsAnyNumberAndAddsNothing) {
    open();
    const char* const small =
        R"({"settings":{"resolution":{"children":{"layer_height":{"default_value":1}}},)"
        R"("infill":{"children":{"infill_sparse_density":{"children":{"infill_line_distance":{"default_value":0}}}}}}})";
    ASSERT_TRUE(profiles().storeProfile("Small", small, true));
    w().currentProfileName = "Small";
    w().loadFieldsFromProfile();
    EXPECT_FLOAT_EQ(shown("layerHeight"), 1);  // an integer reads as a number
    EXPECT_FLOAT_EQ(shown("infillDensity"), 0);
    set("infillDensity", 40);
    w().storeFieldsToProfile("Small");
    PrintProfile& p = *profiles().profileByName("Small");
    EXPECT_DOUBLE_EQ(stored(p, kDistance), 2);
    EXPECT_FALSE(p.hasSetting({"speed", "skirt_brim_speed"}));
    EXPECT_FALSE(p.hasSetting({"support", "support_enable"}));
    EXPECT_TRUE(profiles().saveCustomProfile("Small"));
}

// With no named widgets to find, the window's pointers stay null, and each call below has to cope
// with that. open() is not used because it would build the window from the full layout.
TEST_F(SettingsWindowTest, WindowWithoutItsLayoutStaysSafe) {
    host_.widgets.clear();
    window_ = std::make_shared<AdvancedPrintSettings>(builtins(), data());
    window_->attach(&host_);
    window_->createWindow();
    EXPECT_EQ(w().profileDropDown, nullptr);
    EXPECT_EQ(w().field("layerHeight"), nullptr);
    w().currentProfileName = "Standard (PLA)";
    w().loadFieldsFromProfile();
    w().storeFieldsToProfile("Standard (PLA)");
    w().saveProfile();
    w().confirmProfileName();
    w().askToDeleteProfile();
    w().retranslate();
    EXPECT_NE(profiles().profileByName("Standard (PLA)"), nullptr);
    // Nothing has cleared the record in this test, so it also covers calls made during attach.
    EXPECT_TRUE(panel_.calls.empty());
}

TEST_F(SettingsWindowTest, TabsShowTheirPages) {
    open();
    for (const char* page : {"supportMaterialandAdhesion", "speedAndExtrusion", "fpOpt", "layersAndInfill"}) {
        choose(w().tabs, page);
        // Asserted first because the next line reads the page's name through this pointer.
        ASSERT_TRUE(w().tabsContainer->getCurrentPage());
        EXPECT_EQ(w().tabsContainer->getCurrentPage()->name, page);
    }
    // Cancel closes the native window while the window object lives on in the fixture, so it can
    // still be asked.
    activate(w().cancelButton);
    EXPECT_FALSE(w().hasNativeWindow());
}

}  // namespace
