/*
 * Shows a slicing profile in the fields of a settings window and writes the edited fields back to
 * it. One table ties a number field's place in the layout to a setting in the profile and to a
 * conversion, and loading, saving and the set of known setting names are all driven by it. attach
 * builds the window from the host's template and binds the widgets; the load and write methods
 * then work through those bound pointers, so it has to run first. Edits go into a copy of the
 * profile, which replaces the original's document only after the range check passes. A widget
 * absent from the layout stays a null pointer, and the code that uses it skips it.
 */
#include "printing/print_settings.h"

#include <cmath>
#include <deque>

#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/window_host.h"
#include "platform/log.h"
#include "printing/gcode_preview.h"
#include "printing/print_files.h"
#include "printing/print_settings_find.h"
#include "printing/profile_document.h"
#include "printing/setting_limits.h"

namespace printing {
namespace {

using Keys = std::vector<std::string>;

// How a number field shows a stored value and what it writes back.
enum class Conversion { Plain, Density, Overlap, LayerBefore, FloorInteger };

// One number field of the window and the setting behind it. To add a field it is normally enough
// to add a row: binding, loading, writing and settingsFieldsSet all walk the table.
struct NumberRow {
    // Name of the tab page under which the search for path begins, so equal names on different
    // pages do not clash.
    const char* page;
    std::vector<const char*> path;  // inside the page; the last name is the field's id
    // Keys from the category down through the parent settings. {"shell", "wall_thickness",
    // "wall_line_count"} addresses wall_line_count, nested below wall_thickness in the shell
    // category.
    Keys setting;
    // Applied in both directions: shownValue when loading, savedValue when writing. The two must
    // stay inverses of each other, or a load followed by a store would change the profile.
    Conversion conversion;
};

// The position of a row matters: bindPages fills numberFields in this order, and loading and
// writing pair row i with field i. The table is built on the first call and stays unchanged
// afterwards, so references to it and the name pointers taken from it remain valid.
const std::vector<NumberRow>& numberRows() {
    static const std::vector<NumberRow> rows = {
        {"layersAndInfill", {"layers", "layersSub", "layerHeight"}, {"resolution", "layer_height"}, Conversion::Plain},
        {"layersAndInfill", {"layers", "layersSub", "firstLayerHeight"}, {"resolution", "layer_height_0"}, Conversion::Plain},
        {"layersAndInfill", {"temps", "tempSub", "layerTemperature"}, {"material", "material_print_temperature"}, Conversion::Plain},
        {"layersAndInfill", {"temps", "tempSub", "firstLayerTemperature"}, {"material", "material_print_temperature_layer_0"}, Conversion::Plain},
        {"layersAndInfill", {"shells", "shellsSub", "perimeterShells"}, {"shell", "wall_thickness", "wall_line_count"}, Conversion::Plain},
        {"layersAndInfill", {"shells", "shellsSub", "topLayerShells"}, {"shell", "top_bottom_thickness", "top_thickness", "top_layers"}, Conversion::Plain},
        {"layersAndInfill", {"shells", "shellsSub", "bottomLayerShells"}, {"shell", "top_bottom_thickness", "bottom_thickness", "bottom_layers"}, Conversion::Plain},
        {"layersAndInfill", {"infill", "infillSub", "infillDensity"}, {"infill", "infill_sparse_density", "infill_line_distance"}, Conversion::Density},
        {"layersAndInfill", {"infill", "infillSub", "infillOverlap"}, {"infill", "infill_overlap", "infill_overlap_mm"}, Conversion::Overlap},
        {"supportMaterialandAdhesion", {"supportMaterial", "supportSub", "overHangAngle"}, {"support", "support_angle"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"supportMaterial", "supportSub", "supportInfill"}, {"support", "support_infill_rate", "support_line_distance"}, Conversion::Density},
        {"supportMaterialandAdhesion", {"supportMaterial", "supportSub", "supportGap"}, {"support", "support_z_distance", "support_top_distance"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"supportMaterial", "supportSub", "supportMinDistance"}, {"support", "support_xy_distance"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"Adhesion", "Skirt", "skirtWidth"}, {"platform_adhesion", "skirt_line_count"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"Adhesion", "Skirt", "skirtDist"}, {"platform_adhesion", "skirt_gap"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"Adhesion", "Brim", "brimWidth"}, {"platform_adhesion", "brim_width", "brim_line_count"}, Conversion::FloorInteger},
        {"supportMaterialandAdhesion", {"Adhesion", "Raft", "raftThickness"}, {"platform_adhesion", "raft_surface_layers"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"Adhesion", "Raft", "margin"}, {"platform_adhesion", "raft_margin"}, Conversion::Plain},
        {"supportMaterialandAdhesion", {"Adhesion", "Raft", "raftDist"}, {"platform_adhesion", "raft_airgap"}, Conversion::Plain},
        {"speedAndExtrusion", {"speed", "speedSub", "topLayers"}, {"speed", "speed_print", "speed_topbottom"}, Conversion::Plain},
        {"speedAndExtrusion", {"speed", "speedSub", "bottomLayers"}, {"speed", "speed_layer_0", "speed_print_layer_0"}, Conversion::Plain},
        {"speedAndExtrusion", {"speed", "speedSub", "shellPerimeters"}, {"speed", "speed_print", "speed_wall", "speed_wall_0"}, Conversion::Plain},
        {"speedAndExtrusion", {"speed", "speedSub", "infill"}, {"speed", "speed_print", "speed_infill"}, Conversion::Plain},
        {"speedAndExtrusion", {"speed", "speedSub", "supports"}, {"speed", "speed_print", "speed_support"}, Conversion::Plain},
        {"speedAndExtrusion", {"speed", "speedSub", "travel"}, {"speed", "speed_travel"}, Conversion::Plain},
        {"speedAndExtrusion", {"extrusionWidth", "extrusionWidthSub", "extrusionWidth"}, {"resolution", "line_width", "wall_line_width", "wall_line_width_0"}, Conversion::Plain},
        {"speedAndExtrusion", {"extrusionWidth", "extrusionWidthSub", "firstLayerWidthMult"}, {"resolution", "line_width", "initial_layer_line_width_factor"}, Conversion::Plain},
        {"speedAndExtrusion", {"extrusionWidth", "extrusionWidthSub", "lastLayerWidth"}, {"resolution", "line_width", "skin_line_width"}, Conversion::Plain},
        {"speedAndExtrusion", {"extrusionWidth", "extrusionWidthSub", "infillextrusionWidth"}, {"resolution", "line_width", "infill_line_width"}, Conversion::Plain},
        {"speedAndExtrusion", {"cooling", "coolingSub", "minLayerTime"}, {"cooling", "cool_min_layer_time"}, Conversion::Plain},
        {"speedAndExtrusion", {"cooling", "coolingSub", "minPrintSpeed"}, {"cooling", "cool_min_speed"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "fan", "fanSub", "minFanSpeed"}, {"cooling", "cool_fan_speed_0"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "fan", "fanSub", "maxFanSpeed"}, {"cooling", "cool_fan_speed"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "fan", "fanSub", "layerBeforeFan"}, {"cooling", "cool_fan_full_at_height", "cool_fan_full_layer"}, Conversion::LayerBefore},
        {"fpOpt", {"fpOptSub", "flow", "flowSub", "feedRate"}, {"material", "material_flow"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "retraction", "retractionSub", "retraction"}, {"material", "retraction_amount"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "retraction", "retractionSub", "retractionSpeed"}, {"material", "retraction_speed", "retraction_retract_speed"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "zhop", "zhopSub", "zhop"}, {"travel", "retraction_hop"}, Conversion::Plain},
        {"fpOpt", {"fpOptSub", "bed", "bedTempSub", "bedTemp"}, {"material", "material_bed_temperature_layer_0"}, Conversion::Plain},
    };
    return rows;
}

// These key chains are shared by loadFieldsFromProfile and writeFields, so both directions address
// the same setting.
const Keys kPattern{"infill", "infill_pattern"};
const Keys kSupportEnable{"support", "support_enable"};
const Keys kSupportType{"support", "support_type"};
const Keys kAdhesionType{"platform_adhesion", "adhesion_type"};
const Keys kCoolLiftHead{"cooling", "cool_lift_head"};
const Keys kFanEnabled{"cooling", "cool_fan_enabled"};

// Setting value and list item of the infill patterns.
const std::pair<const char*, const char*> kPatterns[] = {{"grid", "grid"},         {"lines", "lines"},
                                                         {"trihexagon", "tHex"},   {"concentric", "ctric"},
                                                         {"cubicsubdiv", "cSub"}, {"gyroid", "gyriod"}};

// Turns a stored value into the number the user sees. Values without a case of their own,
// including FloorInteger, pass through unchanged.
float shownValue(Conversion c, float stored) {
    switch (c) {
        // Line distance and density are reciprocal: a stored distance of 4 shows as 80 / 4 = 20,
        // and a distance of 2 as 40. Zero maps to zero, which avoids the division and keeps "no
        // infill" the same in both directions.
        case Conversion::Density: return stored == 0 ? 0.f : static_cast<float>(80.0 / stored);
        // The stored overlap is a length, shown as a percentage of 0.4: a stored 0.1 shows as 0.1
        // / 0.4 * 100 = 25.
        case Conversion::Overlap: return static_cast<float>(static_cast<double>(stored) / 0.4 * 100.0);
        // The stored layer is one above the shown one: a stored 3 shows as 2, and savedValue turns
        // 2 back into 3.
        case Conversion::LayerBefore: return stored - 1.f;
        case Conversion::Plain:
        case Conversion::FloorInteger: break;
    }
    return stored;
}

// The inverse of shownValue. It does not round FloorInteger values; writeFields does that, because
// only there is the value stored as an integer.
float savedValue(Conversion c, float shown) {
    switch (c) {
        // The same formula as in shownValue, since 80 / (80 / x) gives x again: a shown density of
        // 20 is stored as the distance 4.
        case Conversion::Density: return shown == 0 ? 0.f : static_cast<float>(80.0 / shown);
        case Conversion::Overlap: return static_cast<float>(static_cast<double>(shown) / 100.0 * 0.4);
        case Conversion::LayerBefore: return shown + 1.f;
        case Conversion::Plain:
        case Conversion::FloorInteger: break;
    }
    return shown;
}

// Plain functions that bridge the event system to the window's methods. userData has to be the
// AdvancedPrintSettings pointer given when the handler was added, because the cast from void*
// checks nothing.
void onTabs(ovu::Event* e) { static_cast<AdvancedPrintSettings*>(e->userData)->onTabChosen(); }
void onSupport(ovu::Event* e) { static_cast<AdvancedPrintSettings*>(e->userData)->onSupportChosen(); }
void onAdhesion(ovu::Event* e) { static_cast<AdvancedPrintSettings*>(e->userData)->onAdhesionChosen(); }
// Reset means going back to the values the current profile holds in memory. Edits not yet stored
// are overwritten in the fields, and the profile itself is not touched.
void onReset(ovu::Event* e) { static_cast<AdvancedPrintSettings*>(e->userData)->loadFieldsFromProfile(); }
void onCancel(ovu::Event* e) { static_cast<AdvancedPrintSettings*>(e->userData)->closeWindow(); }

}  // namespace

// Holds only the last key of each chain, such as "wall_line_count", without its category or
// parents. The set is built once, on the first call.
const std::set<std::string>& settingsFieldsSet() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> k;
        for (const NumberRow& row : numberRows()) k.insert(row.setting.back());
        // A legacy profile's wall speed line sets the outer wall speed itself.
        k.insert("speed_wall_x");
        return k;
    }();
    return keys;
}

// Searches breadth first, so the match nearest to root wins over a deeper one of the same name.
// The root itself is not compared. A null root, or one that is not a container, gives null, which
// lets callers chain lookups without checking each step.
ovu::Widget* findDescendant(ovu::Widget* root, const std::string& name) {
    auto* c = dynamic_cast<ovu::Container*>(root);
    if (!c) return nullptr;
    std::deque<ovu::Container*> queue{c};
    while (!queue.empty()) {
        ovu::Container* at = queue.front();
        queue.pop_front();
        ovu::Widget* found = nullptr;
        at->forEachChild([&](const std::shared_ptr<ovu::Widget>& w) {
            if (w->name == name) {
                // Returning false ends the walk over the children; the match is picked up after
                // the call. Containers queued earlier are then not searched.
                found = w.get();
                return false;
            }
            if (auto* cc = dynamic_cast<ovu::Container*>(w.get())) queue.push_back(cc);
            return true;
        });
        if (found) return found;
    }
    return nullptr;
}

// Each name is looked up at any depth below the previous match, so a path may leave out levels.
// Because a search skips its own root, a name may repeat: in {"extrusionWidth",
// "extrusionWidthSub", "extrusionWidth"} the last step finds the field inside the group of the
// same name. An empty path returns root.
ovu::Widget* findPath(ovu::Widget* root, const std::vector<const char*>& path) {
    ovu::Widget* at = root;
    for (const char* name : path) {
        at = findDescendant(at, name);
        if (!at) return nullptr;
    }
    return at;
}

// Gets an owning pointer for a widget found by raw pointer. A widget inside a container is asked
// for through its parent; one without a container parent must already be owned by a shared_ptr, as
// shared_from_this requires.
std::shared_ptr<ovu::Widget> sharedOf(ovu::Widget* w) {
    if (!w) return nullptr;
    if (auto* p = dynamic_cast<ovu::Container*>(w->getParent())) return p->sharedChild(w);
    return w->shared_from_this();
}

const char* const AdvancedPrintSettings::kFixedProfiles[3] = {"Draft (PLA)", "Standard (PLA)", "High Quality (PLA)"};

// Only creates the profile manager and sets the width. No widgets are bound until attach runs.
AdvancedPrintSettings::AdvancedPrintSettings() : profilesManager(std::make_unique<PrintProfilesManager>()) {
    setWindowWidth(976, ovu::UnitPx);
}

AdvancedPrintSettings::AdvancedPrintSettings(const std::string& resourceDir, const std::string& dataRoot)
    : profilesManager(std::make_unique<PrintProfilesManager>(resourceDir, dataRoot)) {
    setWindowWidth(976, ovu::UnitPx);
}

AdvancedPrintSettings::~AdvancedPrintSettings() = default;

std::shared_ptr<ovu::Widget> AdvancedPrintSettings::clone() const {
    // One window owns the profiles: a copy shows the same layout without a manager of its own.
    auto c = std::make_shared<OWindow>(*this);
    // The copy is a plain OWindow made from this object's base part, so casting it back to
    // AdvancedPrintSettings gives null.
    cloneChildrenInto(*c);
    return c;
}

// Looks a field up by the last name of its path. Null means either an unknown id or a field the
// layout does not have, so callers check the result.
ovu::NumberField* AdvancedPrintSettings::field(const std::string& id) const {
    for (const auto& [name, f] : numberFields)
        if (name == id) return f;
    return nullptr;
}

// Marks this window as needing layout, then asks the UI manager for a pass. The mark is set even
// when there is no manager yet.
void AdvancedPrintSettings::requestLayout() {
    setNeedsLayout();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

// Looks up the widgets and keeps raw pointers to them; the widget tree owns them. The pointers
// hold only while that tree lives, so a rebuilt layout has to be bound again. content may be null:
// the lookups then yield null and the missing parts are logged.
void AdvancedPrintSettings::bindPages(ovu::Container* content) {
    ovu::Widget* settings = findDescendant(content, "settings");
    tabsContainer = dynamic_cast<ovu::PagesContainer*>(findDescendant(settings, "tabsContainer"));
    tabs = dynamic_cast<ovu::SelectionList*>(findDescendant(settings, "tabs"));
    if (!tabsContainer) ovu::logMissingPart("advancedPrintSettings", "tabsContainer");
    if (tabs) {
        // The first tab is selected before the handler is added, so this initial choice cannot
        // reach onTabChosen; the matching page is therefore shown explicitly below.
        tabs->selectItem("layersAndInfill", false);
        tabs->handlers().add(ovu::code::Activate, onTabs, this);
    } else {
        ovu::logMissingPart("advancedPrintSettings", "tabs");
    }
    if (tabsContainer) tabsContainer->showPageByName("layersAndInfill");

    numberFields.clear();
    for (const auto& row : numberRows()) {
        ovu::Widget* page = tabsContainer ? findDescendant(tabsContainer, row.page) : nullptr;
        auto* f = dynamic_cast<ovu::NumberField*>(findPath(page, row.path));
        if (!f) ovu::logMissingPart("advancedPrintSettings", row.path.back());
        // A missing field still gets its entry, with a null pointer. Leaving it out would shift
        // the later fields against numberRows, and values would go to the wrong settings.
        numberFields.emplace_back(row.path.back(), f);
    }
    auto page = [&](const char* name) { return tabsContainer ? findDescendant(tabsContainer, name) : nullptr; };
    auto list = [&](const char* pageName, const std::vector<const char*>& path) {
        auto* l = dynamic_cast<ovu::SelectionList*>(findPath(page(pageName), path));
        if (!l) ovu::logMissingPart("advancedPrintSettings", path.back());
        return l;
    };
    auto check = [&](const char* pageName, const std::vector<const char*>& path) {
        auto* b = dynamic_cast<ovu::MultiStateButton*>(findPath(page(pageName), path));
        if (!b) ovu::logMissingPart("advancedPrintSettings", path.back());
        return b;
    };
    infillStyleList = list("layersAndInfill", {"infillStyle", "infillStyleSub", "infillStyleselector", "infillStyleList"});
    supportSelector = list("supportMaterialandAdhesion", {"supportMaterialSelector", "supportSelector"});
    adhesionSelector = list("supportMaterialandAdhesion", {"AdhesionMaterialSelector", "adhestionSelector"});
    activeHeadList = list("fpOpt", {"fpOptSub", "activeHead", "activeHeadSub", "activeHeadList"});
    filamentDim = list("fpOpt", {"fpOptSub", "filament", "filamentSub", "filamentDimSub", "filamentDim"});
    coolingCheckBox = check("speedAndExtrusion", {"cooling", "coolingSub", "coolingCheckBox"});
    enableFan = check("fpOpt", {"fpOptSub", "fan", "fanSub", "enableFan"});
    ovu::Widget* adhesion = findDescendant(page("supportMaterialandAdhesion"), "Adhesion");
    skirtPage = findDescendant(adhesion, "Skirt");
    brimPage = findDescendant(adhesion, "Brim");
    raftPage = findDescendant(adhesion, "Raft");
    if (supportSelector) {
        // A starting choice for when no profile is loaded; loadFieldsFromProfile replaces it with
        // the profile's own.
        supportSelector->selectItem("noSupports", false);
        supportSelector->handlers().add(ovu::code::Activate, onSupport, this);
    }
    if (adhesionSelector) {
        adhesionSelector->selectItem("skirt", false);
        adhesionSelector->handlers().add(ovu::code::Activate, onAdhesion, this);
    }
}

// The steps depend on each other: the template has to be built before its widgets can be found,
// and the fields have to be bound before loadFieldsFromProfile can fill them. host may be null, in
// which case the set of named widgets is empty.
void AdvancedPrintSettings::attach(GCodePreviewHost* host) {
    designScreen = host;
    setWindowTitle("advancedPrintSettings");
    static const ovu::NamedWidgets none;
    const ovu::NamedWidgets& named = host ? host->namedWidgets() : none;
    buildFromTemplate(named, "advancedPrintSettings");
    auto* content = dynamic_cast<ovu::Container*>(getChild("advancedPrintSettings").get());
    if (!content) {
        // When the template did not end up as a child container of this window, the host's named
        // widget is bound directly instead.
        auto it = named.find("advancedPrintSettings");
        content = it == named.end() ? nullptr : dynamic_cast<ovu::Container*>(it->second.get());
    }
    if (!content) ovu::logMissingPart("advancedPrintSettings", "advancedPrintSettings");
    bindPages(content);
    profileDropDown = dynamic_cast<ovu::DropDown*>(findPath(content, {"printSettingsProfile", "profileDropDown"}));
    if (profileDropDown) {
        profileDropDown->buildPopup();
        fillProfileDropDown(profileDropDown, userProfilesHeader);
    } else {
        ovu::logMissingPart("advancedPrintSettings", "profileDropDown");
    }
    loadFieldsFromProfile();
    // The buttons are held by shared pointer, unlike the fields, so these members keep them alive
    // on their own.
    resetToDefaultsButton = sharedOf(findPath(content, {"buttons", "resetToDefaultsButton"}));
    cancelButton = sharedOf(findPath(content, {"buttons", "cancelButton"}));
    if (resetToDefaultsButton) resetToDefaultsButton->handlers().add(ovu::code::Activate, onReset, this);
    if (cancelButton) cancelButton->handlers().add(ovu::code::Activate, onCancel, this);
    bindProfileBar(content);

    // The window is created once while marked hidden, so that the work in createWindow is done at
    // attach time. The flag is set back before closing, so a later opening does not inherit it.
    visibility = ovu::Hidden;
    createWindow();
    visibility = ovu::Visible;
    closeWindow();
    if (host) parent = host->ownerScreen();
}

void AdvancedPrintSettings::createWindow() {
    // A window closed before is made anew.
    if (window() && !hasNativeWindow()) setWindow(nullptr);
    OWindow::createWindow();
    // The window keeps one size whichever page shows.
    if (tabsContainer) tabsContainer->fitHeightToTallestPage();
    refreshFromSelection(false);
}

void AdvancedPrintSettings::retranslate() {
    OWindow::retranslate();
    // The drop-down's rows live in its popup, outside the window's tree.
    if (profileDropDown)
        if (auto* popup = dynamic_cast<ovu::Container*>(profileDropDown->popup.get())) {
            // The popup's rows are translated first, then the closed drop-down takes its text
            // again from the selected row; the other way round it would keep the old language.
            popup->retranslate();
            profileDropDown->showSelection();
        }
    // Remembered before the raft page is shown, because showAdhesionPage also changes the list's
    // selection.
    const std::string loaded = adhesionSelector ? adhesionSelector->getSelectedName() : std::string();
    // The raft page is the tallest: the pages take their height with it shown, then the loaded
    // profile's page comes back.
    showAdhesionPage("raft");
    if (tabsContainer) tabsContainer->fitHeightToTallestPage();
    if (!loaded.empty()) showAdhesionPage(loaded);
}

// Keeps the list and the three pages in step: "brim" selects that item, shows the brim page and
// collapses the other two. With another name, or when the named page is absent from the layout,
// the pages stay as they were.
void AdvancedPrintSettings::showAdhesionPage(const std::string& name) {
    if (adhesionSelector) adhesionSelector->selectItem(name, false);
    ovu::Widget* shown = name == "skirt" ? skirtPage : name == "brim" ? brimPage : name == "raft" ? raftPage : nullptr;
    if (shown) {
        for (ovu::Widget* p : {skirtPage, brimPage, raftPage})
            if (p) p->visibility = p == shown ? ovu::Visible : ovu::Collapsed;
    }
    requestLayout();
}

void AdvancedPrintSettings::enableSupportFields(bool on) {
    for (const char* id : {"overHangAngle", "supportInfill", "supportGap", "supportMinDistance"})
        if (ovu::NumberField* f = field(id)) f->setEnabled(on);
}

void AdvancedPrintSettings::onTabChosen() {
    // Works because the tab items carry the same names as the pages, for example
    // "layersAndInfill".
    if (tabs && tabsContainer) tabsContainer->showPageByName(tabs->getSelectedName());
}

void AdvancedPrintSettings::onSupportChosen() {
    const std::string chosen = supportSelector ? supportSelector->getSelectedName() : std::string();
    // A name other than these three leaves the fields' enabled state alone.
    if (chosen == "noSupports") enableSupportFields(false);
    else if (chosen == "supportsBed" || chosen == "supportsAll") enableSupportFields(true);
    requestLayout();
}

void AdvancedPrintSettings::onAdhesionChosen() {
    if (adhesionSelector) showAdhesionPage(adhesionSelector->getSelectedName());
}

// Copies the profile's values into the widgets. A number setting that is absent or not a number
// leaves its field showing the previous value, so fields can carry values over from the profile
// shown before.
void AdvancedPrintSettings::loadFieldsFromProfile() {
    if (currentProfileName.empty()) return;
    PrintProfile* profile = profilesManager->profileByName(currentProfileName);
    if (!profile) return;  // a document's row: no profile behind it
    const auto& rows = numberRows();
    // Both sizes are checked because numberFields has no entries until bindPages has run; the loop
    // then does nothing.
    for (size_t i = 0; i < rows.size() && i < numberFields.size(); ++i) {
        double stored = 0;
        if (numberFields[i].second && profile->number(rows[i].setting, stored))
            numberFields[i].second->setValue(shownValue(rows[i].conversion, static_cast<float>(stored)));
    }
    std::string pattern;
    if (infillStyleList && profile->text(kPattern, pattern))
        for (const auto& [value, item] : kPatterns)
            if (pattern == value) infillStyleList->selectItem(item, false);
    if (supportSelector) {
        std::string type;
        profile->text(kSupportType, type);
        // The enable flag decides first: with it off the type is ignored. With it on, only
        // "everywhere" selects supportsAll; an absent or different type shows as supportsBed.
        const char* item = !profile->isTrue(kSupportEnable) ? "noSupports" : type == "everywhere" ? "supportsAll" : "supportsBed";
        supportSelector->selectItem(item, false);
    }
    std::string adhesion;
    profile->text(kAdhesionType, adhesion);
    // An absent or unknown adhesion type falls back to skirt, so that showAdhesionPage gets a name
    // it has a page for.
    if (adhesion != "skirt" && adhesion != "brim" && adhesion != "raft") adhesion = "skirt";
    if (coolingCheckBox) coolingCheckBox->setState(profile->isTrue(kCoolLiftHead) ? 1 : 0);
    if (enableFan) enableFan->setState(profile->isTrue(kFanEnabled) ? 1 : 0);
    // Head and filament size are set to fixed items here: they are not read from the profile, and
    // writeFields does not store them.
    if (activeHeadList) activeHeadList->selectItem("A", false);
    if (filamentDim) filamentDim->selectItem("175", false);
    showAdhesionPage(adhesion);
}

// Changes the profile in memory only; writing its file is a separate step on the manager. False
// means there is no such profile or a value was refused, and only the refusal shows a message.
bool AdvancedPrintSettings::storeFieldsToProfile(const std::string& name) {
    PrintProfile* profile = profilesManager->profileByName(name);
    if (!profile) return false;
    // The fields are written to a copy, so a refused value leaves the real profile exactly as it
    // was, without undoing single settings.
    PrintProfile candidate(*profile);
    if (!takeFieldsInto(candidate)) return false;
    // Swapping the documents keeps the PrintProfile object itself in place, so pointers to it from
    // the manager stay valid. The old tree goes away with candidate.
    profile->document->doc.Swap(candidate.document->doc);
    return true;
}

// Writes first and checks afterwards, so the given profile is already changed when this returns
// false. Callers should pass a copy they can discard. The check covers the whole document, so a
// bad value that did not come from a field is refused too.
bool AdvancedPrintSettings::takeFieldsInto(PrintProfile& profile) {
    writeFields(&profile);
    const std::optional<SettingOutOfRange> bad = findSettingOutOfRange(profile.document->doc);
    if (!bad) return true;
    logInfo("Print settings refused: %s", bad->message().c_str());
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        ui->showMessageBox(0x10, ui->translations().format1("settingOutOfRange", bad->message()));
    return false;
}

// Overwrites only settings whose widget exists and holds a usable value; the rest of the document
// stays. It checks no limits, which is left to takeFieldsInto.
void AdvancedPrintSettings::writeFields(PrintProfile* profile) {
    const auto& rows = numberRows();
    for (size_t i = 0; i < rows.size() && i < numberFields.size(); ++i) {
        ovu::NumberField* f = numberFields[i].second;
        // A value that is not a finite number cannot be stored: the setting keeps its value.
        if (!f || !std::isfinite(f->value)) continue;
        const float v = savedValue(rows[i].conversion, f->value);
        // Checked again because the conversion can leave the range of float: a density of 1e-38
        // would give 80 / 1e-38 = 8e39, above the largest float.
        if (!std::isfinite(v)) continue;
        if (rows[i].conversion == Conversion::FloorInteger) {
            // Rounds down, so 8.9 is stored as 8 and -0.5 as -1. A result outside the 32-bit
            // integer range is skipped and the setting keeps its value.
            const double whole = std::floor(static_cast<double>(v));
            if (whole >= -2147483648.0 && whole <= 2147483647.0)
                profile->setInteger(rows[i].setting, static_cast<int64_t>(whole));
            continue;
        }
        profile->setNumber(rows[i].setting, static_cast<double>(v));
        // The skirt and brim speed has no field of its own and follows the first layer's speed:
        // entering 20 stores 20 for both.
        if (numberFields[i].first == "bottomLayers") profile->setNumber({"speed", "skirt_brim_speed"}, static_cast<double>(v));
        // Infill and support infill stay one layer thick: the slicer takes no less than half a
        // layer and no more than eight.
        if (numberFields[i].first == "layerHeight")
            for (const Keys& k : {Keys{"infill", "infill_sparse_thickness"}, Keys{"support", "support_infill_sparse_thickness"}})
                profile->setNumber(k, static_cast<double>(v));
        // The hop's on/off setting follows its height: 0.2 turns it on, 0 turns it off.
        if (numberFields[i].first == "zhop") profile->setBool({"travel", "retraction_hop_enabled"}, v > 0);
    }
    ovu::NumberField* infill = field("infill");
    ovu::NumberField* walls = field("shellPerimeters");
    if (infill && walls && std::isfinite(infill->value) && std::isfinite(walls->value)) {
        // speed_wall_x has no field either; it is the mean of infill and wall speed, so 60 and 40
        // give 50. The sum of two very large finite floats can overflow, hence the second check
        // before storing.
        const float wallX = (infill->value + walls->value) * 0.5f;
        if (std::isfinite(wallX)) profile->setNumber({"speed", "speed_print", "speed_wall", "speed_wall_x"}, wallX);
    }
    // Maps the list item back to the setting's value, for example "tHex" to "trihexagon". A
    // selection that is not in the table leaves the stored pattern alone.
    if (infillStyleList)
        for (const auto& [value, item] : kPatterns)
            if (infillStyleList->getSelectedName() == item) profile->setText(kPattern, value);
    const std::string support = supportSelector ? supportSelector->getSelectedName() : std::string();
    // Switching supports off changes only the enable flag and keeps the stored support type.
    // Without a selector the name is empty, neither branch applies, and both settings stay.
    if (support == "noSupports") {
        profile->setBool(kSupportEnable, false);
    } else if (support == "supportsBed" || support == "supportsAll") {
        profile->setBool(kSupportEnable, true);
        profile->setText(kSupportType, support == "supportsBed" ? "buildplate" : "everywhere");
    }
    const std::string adhesion = adhesionSelector ? adhesionSelector->getSelectedName() : std::string();
    // Only the three names that have a page are written, so an empty selection cannot overwrite
    // the stored type.
    if (adhesion == "skirt" || adhesion == "brim" || adhesion == "raft") profile->setText(kAdhesionType, adhesion);
    if (coolingCheckBox) profile->setBool(kCoolLiftHead, coolingCheckBox->getState() != 0);
    if (enableFan) profile->setBool(kFanEnabled, enableFan->getState() != 0);
}

}  // namespace printing
