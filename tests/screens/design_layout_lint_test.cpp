// The main window's layout module and its includes hold every id the design screen looks up,
// each exactly once, and every menu item the menus handle.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Reads the design screen's JSON layout as plain data and tallies what it declares, without
// creating a single widget. Each test starts collectModule at the root module; it follows the
// includes and passes widgets to collectWidgets and menus to collectMenu, all adding to one
// Collected. The tests then compare that tally with lists written out by hand, so an id or menu
// item renamed in the layout has to be renamed here too. Nothing is shared between the tests
// except this folder prefix, whose closing slash lets module paths be appended directly.
const std::string kRes = KVQ_SOURCE_DIR "/resources/";

// A file that can't be opened gives an empty string, which the JSON parser then rejects, so a
// missing module shows up as a parse error under its path.
std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Collected {
    // Counted rather than kept as a set, so that an id declared twice can be told from one
    // declared once.
    std::map<std::string, int> ids;
    std::map<std::string, std::set<std::string>> menuItems;  // menu name -> item names
};

// Descends through arrays and "children" only; an object under another key is not searched for
// ids.
void collectWidgets(const rapidjson::Value& v, Collected& c) {
    if (v.IsArray()) {
        for (const auto& e : v.GetArray()) collectWidgets(e, c);
        return;
    }
    if (!v.IsObject()) return;
    if (v.HasMember("id") && v["id"].IsString()) ++c.ids[v["id"].GetString()];
    if (v.HasMember("children")) collectWidgets(v["children"], c);
}

// Files items under the name of the menu directly above them, not under a full path. File >
// OpenRecent > emptyList becomes OpenRecent in the set of File and emptyList in the set of
// OpenRecent. Submenus sharing a name would therefore share one set.
void collectMenu(const rapidjson::Value& menu, const std::string& name, Collected& c) {
    if (!menu.HasMember("children") || !menu["children"].IsArray()) return;
    for (const auto& item : menu["children"].GetArray()) {
        if (!item.IsObject() || !item.HasMember("name")) continue;
        const std::string n = item["name"].GetString();
        c.menuItems[name].insert(n);
        collectMenu(item, n, c);
    }
}

void collectModule(const std::string& file, std::set<std::string>& seen, Collected& c) {
    // Marked before parsing, so a module included from two places is counted once and modules that
    // include each other don't recurse for ever.
    if (!seen.insert(file).second) return;
    rapidjson::Document doc;
    const std::string text = readAll(kRes + file);
    doc.Parse(text.c_str());
    // The assertion leaves only this call. The calling test carries on with what was collected so
    // far and may then report missing ids as a consequence.
    ASSERT_FALSE(doc.HasParseError()) << file;
    if (doc.HasMember("include"))
        for (const auto& inc : doc["include"].GetArray()) collectModule(inc.GetString(), seen, c);
    // Both sections feed the same counts, so a template and a widget with the same id add up to 2.
    for (const char* key : {"widgets", "templates"})
        if (doc.HasMember(key)) collectWidgets(doc[key], c);
    if (doc.HasMember("menus"))
        for (const auto& m : doc["menus"].GetArray()) {
            // A top-level menu is keyed by its id, while submenus are keyed by name. Its id also
            // counts among the widget ids, which is how mainMenu can appear in both tests.
            const std::string id = m["id"].GetString();
            ++c.ids[id];
            collectMenu(m, id, c);
        }
}

}  // namespace

TEST(DesignLayoutLint, EveryLookedUpIdExistsExactlyOnce) {
    Collected c;
    std::set<std::string> seen;
    collectModule("ui/design_screen.json", seen, c);
    const char* ids[] = {
        "mainMenu", "editTextMenu", "canvasContextMenu", "toolTip", "fullScreen", "mainScreen", "leftMainScreen",
        "GCODEpreviewWidget", "topToolbar", "objectTabBar", "libraryExplorer", "canvas",
        "printBedLayoutPanelPagesContainer", "printBedLayoutPanel", "printPreviewEditModelButton", "dynamicToolbar",
        "objectTabBarContainer", "leftToolbar", "mouseControlsHelpMenu", "mouseControlsHelpButton",
        "orientationCube", "expandLibraryExplorerButton", "panelsToolbar", "noModelsInSceneDialog",
        "noModelsInSceneDialogOKButton", "snapKitInfo", "snapKitInfoClose", "aboutDialog", "kvqDialogCnt",
        "pipOptOutDialogExt", "startupSlideShow", "changeFilamentDialog", "loadingModelDialog", "slicingBarDialog",
        "cloudSaveDialog", "textEditDialog", "booleanError", "printTooBigError", "pipOptOutCheckBox",
        "pipInfoHyperLink", "developerWindow", "kvqNotification", "printNotification", "toolInfoNotification"};
    // Indexing adds a missing id with a count of 0, so an absent id and a repeated one both fail
    // here, with the count telling which it was.
    for (const char* id : ids) EXPECT_EQ(c.ids[id], 1) << id;
}

TEST(DesignLayoutLint, MenusHoldTheItemsTheirHandlersKnow) {
    Collected c;
    std::set<std::string> seen;
    collectModule("ui/design_screen.json", seen, c);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"mainMenu", {"File", "Edit", "View", "Object", "Help"}},
        {"File", {"New", "Open", "OpenRecent", "OpenRecovered", "Merge", "Save", "SaveToHD", "SaveToLibrary",
                  "SaveSelToHD", "SaveSelToLibrary", "3DPrintSettings", "3DPrint", "CloseTab", "Quit"}},
        {"OpenRecent", {"emptyList"}},
        {"Edit", {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Duplicate", "SelectAll", "DeselectAll",
                  "Preferences"}},
        {"View", {"ShowDesignArea", "Show3DPrintPreview", "Show3DStore", "ViewingAngle", "Zoom", "Perspective",
                  "Orthographic", "Solid", "Wireframe", "HideSnaps"}},
        {"ViewingAngle", {"Front", "Right", "Back", "Left", "Top", "Bottom", "LeftCorner", "RightCorner",
                          "BackLeftCorner", "BackRightCorner", "TiltedFront"}},
        {"Zoom", {"FitToWindow", "25", "50", "100", "200", "400"}},
        {"Object", {"LevelToBed", "CentreToBed", "RotateZ90", "RotateY90", "Duplicate", "Group", "Ungroup", "Flip",
                    "Mirror", "Align"}},
        {"Flip", {"FlipX", "FlipY", "FlipZ"}},
        {"Mirror", {"MirrorXL", "MirrorXR", "MirrorYT", "MirrorYB", "MirrorZF", "MirrorZB"}},
        {"Align", {"AlignXL", "AlignXC", "AlignXR", "AlignYL", "AlignYC", "AlignYR", "AlignZL", "AlignZC", "AlignZR"}},
        {"Help", {"Manual", "InstructionalVideos", "startupSlideShow", "CheckForUpdates",
                  "PerformanceImprovementProgram", "SoftwareLicenseAgreement", "Website", "AboutKVQ"}},
    };
    // Checks one direction only: an item in the layout that is not in the table passes. A menu
    // that is absent altogether reads as an empty set, so each of its expected items is reported.
    for (const auto& [menu, items] : expected)
        for (const auto& item : items) EXPECT_TRUE(c.menuItems[menu].count(item)) << menu << " > " << item;
}
