/*
 * Runs the tool bar that changes with the selection: it shows the matching groups of widgets,
 * fills their fields from the editor and applies what the user enters. attach() comes first,
 * because it finds the widgets and binds the handlers. After that, selection and mode changes
 * reach refresh(), which picks a bit set for showWidgetSets(), while field edits go through
 * commitValueField(). Groups may exist twice, in the bar and as a copy in a popup, so handlers
 * work from the event's widget and then bring the bar's own one into line. The font code merges
 * installed and other fonts into one list.
 */
#include "screens/dynamic_toolbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/app_settings.h"
#include "app/core/text.h"
#include "ovu/font_catalogue.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"
#include "screens/design_screen.h"
#include "screens/font_chooser.h"
#include "screens/library_explorer.h"
#include "screens/pop_out_icon.h"
#include "screens/preferences_dialog.h"
#include "view/bed_grid.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

constexpr float kDegreesPerRadian = 57.2958f;
constexpr float kRadiansPerDegree = 0.0174533f;
// Ninety degrees in radians, as the rotation calls in onToolbarClick() take their angle.
constexpr float kQuarterTurn = 1.570797f;
constexpr int32_t kKeypadEnter = 0x40000058;

// Changes the letters A to Z and leaves other bytes alone, so accented letters in font names still
// compare by case.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// A name that is a prefix of another sorts first: "Arial" comes before "arial black".
// fillFontDropDown() uses this order for both its sort and its merge.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

// The handlers' static side: the tool bar rides in the user data.
template <void (DynamicToolbar::*Handler)(ovu::Event*)>
void forward(ovu::Event* e) {
    (static_cast<DynamicToolbar*>(e->userData)->*Handler)(e);
}

// Accepts a null parent, so lookups can be chained and a layout without the group simply yields
// null.
ovu::Container* childContainer(const ovu::Container* parent, const std::string& name) {
    return parent ? parent->findChildRaw<ovu::Container>(name) : nullptr;
}

// Collapsed, not merely hidden from the caller's view of the group, is the off state; a null
// widget is skipped because layouts may lack a group.
void setVisible(ovu::Widget* w, bool on) {
    if (w) w->visibility = on ? ovu::Visible : ovu::Collapsed;
}

std::vector<FontRecord> catalogueRecords() {
    std::vector<FontRecord> out;
    for (const auto& r : systemFontList()) out.push_back(catalogueFontRecord(r));
    return out;
}

// The widget an event is about: the one whose handler runs, else the one that sent it.
ovu::Widget* eventWidget(ovu::Event* e) { return e->current ? e->current : e->origin; }

}  // namespace

// Sets the system flag, by which populateFontList() tells installed fonts from the others when it
// drops duplicates.
FontRecord catalogueFontRecord(const SystemFontRecord& r) {
    FontRecord out;
    out.family = r.name;
    out.bold = r.bold;
    out.italic = r.italic;
    out.file = r.file;
    out.system = true;
    out.face = r.faceIndex;
    return out;
}

DynamicToolbar::DynamicToolbar() = default;
DynamicToolbar::~DynamicToolbar() = default;

std::shared_ptr<ovu::Widget> DynamicToolbar::clone() const { return std::make_shared<DynamicToolbar>(*this); }

SceneEditor* DynamicToolbar::editor() const {
    return designScreen && designScreen->canvas ? designScreen->canvas->currentEditor() : nullptr;
}

// Searches the named widgets of the whole screen and not just this bar's children, so it also
// finds groups placed elsewhere. Null when the id is unknown or no screen is attached.
ovu::Widget* DynamicToolbar::screenWidget(const std::string& id) const {
    if (!designScreen) return nullptr;
    auto it = designScreen->namedWidgets.find(id);
    return it == designScreen->namedWidgets.end() ? nullptr : it->second.get();
}

// A missing group, a widget that is not a container and a missing values container all end as
// null, which the field helpers accept.
ovu::Container* DynamicToolbar::valueGroup(const std::string& groupId, const std::string& valuesName) const {
    return childContainer(dynamic_cast<ovu::Container*>(screenWidget(groupId)), valuesName);
}

// ---------------------------------------------------------------- attach

void DynamicToolbar::attach(DesignScreen* screen) {
    // Set before anything else, because editor() and screenWidget() depend on it.
    designScreen = screen;
    if (!screen) return;
    // Starts from the empty bar: this saves the layout's colours, clears them and disables input
    // until refresh() finds something to show.
    showWidgetSets(0);
    // The listener captures this as a plain pointer, as the handlers bound below do, so the bar
    // has to outlive their use.
    if (screen->canvas) screen->canvas->setSelectionListener([this](int forced) { onSelectionChanged(forced); });
    refresh(true);

    auto* text = childContainer(this, "textWidgets");
    fontDropDown = text ? text->findChildRaw<ovu::DropDown>("fontStyleDropDown") : nullptr;
    if (fontDropDown) {
        // The popup has to be built before its list is used to fill in the fonts and, further
        // down, to bind the handler.
        fontDropDown->buildPopup();
        if (auto* list = dynamic_cast<ovu::FontNameList*>(fontDropDown->popupList)) list->fontsProvider = screen;
        populateFontList(catalogueRecords());
    }
    boldButton = text ? text->getChild("bold").get() : nullptr;
    if (boldButton) boldNormalLook = boldButton->clone();
    italicButton = text ? text->getChild("italic").get() : nullptr;
    justificationList = text ? text->findChildRaw<ovu::SelectionList>("justification") : nullptr;

    auto* sculpt = childContainer(this, "sculptWidgets");
    brushSizeSlider = sculpt ? sculpt->findChildRaw<ovu::Slider>("brushSizeSlider") : nullptr;
    brushStrengthSlider = sculpt ? sculpt->findChildRaw<ovu::Slider>("brushStrengthSlider") : nullptr;
    symmetryButton = dynamic_cast<ovu::MultiStateButton*>(screenWidget("symmetryBtn"));

    auto* icons = childContainer(this, "iconBtns");
    editModeDropDown = icons ? icons->findChildRaw<ovu::DropDown>("editModeDropDown") : nullptr;
    if (editModeDropDown) {
        editModeDropDown->buildPopup();
        if (editModeDropDown->popupList)
            for (const char* mode : {"dimensions", "rotation", "scale"})
                editModeDropDown->popupList->addItem(mode, mode, true, 0);
        editModeDropDown->selectItem("dimensions");
    }

    dimLock = dynamic_cast<ovu::MultiStateButton*>(screenWidget("dimLock"));
    scaleLock = dynamic_cast<ovu::MultiStateButton*>(screenWidget("scaleLock"));
    // State 1 is locked. The y and z scale fields are disabled at the end of this method to agree
    // with it.
    if (scaleLock) scaleLock->setState(1);

    auto* grid = childContainer(this, "gridsnap");
    gridSnapCheckBox = grid ? grid->findChildRaw<ovu::MultiStateButton>("gridsnapCheckBox") : nullptr;
    if (auto* colours = childContainer(this, "filamentColourPickerWidgets"))
        if (auto* picker = colours->findChildRaw<FilamentColourPicker>("filamentColourPickerButton")) picker->attach(screen);

    if (auto* more = dynamic_cast<ovu::MoreButton*>(screenWidget("moreDynamicToolsButton"))) {
        // A container without a form record may have its children collapsed one by one; widgets
        // named "sep" count as separators.
        more->canCollapseInside = [](ovu::Container& c) { return c.formRecord() == nullptr; };
        more->isSeparator = [](ovu::Widget& w) { return w.name == "sep"; };
    }

    using ovu::code::Activate;
    // Widgets the layout does not have are null here and are skipped, so one missing control does
    // not stop the rest from being bound.
    auto bind = [this](ovu::Widget* w, int32_t code, ovu::HandlerFn fn) {
        if (w) w->handlers().add(code, fn, this);
    };
    bind(brushSizeSlider, Activate, &forward<&DynamicToolbar::onBrushSizeChanged>);
    bind(brushStrengthSlider, Activate, &forward<&DynamicToolbar::onBrushStrengthChanged>);
    bind(symmetryButton, Activate, &forward<&DynamicToolbar::onSymmetryChanged>);
    // One handler on the bar and one on the overflow popup serve all the plain buttons;
    // onToolbarClick() tells them apart by the name of the clicked widget.
    bind(this, ovu::code::Release, &forward<&DynamicToolbar::onToolbarClick>);
    bind(screenWidget("moreDynamicTools"), ovu::code::Release, &forward<&DynamicToolbar::onToolbarClick>);
    if (fontDropDown) bind(fontDropDown->popupList, Activate, &forward<&DynamicToolbar::onFontFamilyChosen>);
    if (editModeDropDown) bind(editModeDropDown->popupList, Activate, &forward<&DynamicToolbar::onEditModeChanged>);
    bind(dimLock, Activate, &forward<&DynamicToolbar::onDimLockChanged>);
    bind(scaleLock, Activate, &forward<&DynamicToolbar::onScaleLockChanged>);
    bind(gridSnapCheckBox, Activate, &forward<&DynamicToolbar::onGridSnapChanged>);
    bindValueFields("standardMode", "dimensions");
    bindValueFields("rotationMode", "rotations");
    bindValueFields("scaleMode", "scales");

    lastEditMode = 1;
    setYZEnabled(valueGroup("scaleMode", "scales"), false);
    // The saved units go to the screen as well as to this bar, and the check box takes the saved
    // grid snap state.
    if (screen->settings) {
        units = screen->settings->units;
        screen->setUnits(units);
        if (gridSnapCheckBox) gridSnapCheckBox->setState(screen->settings->gridSnap ? 1 : 0);
    }
}

// Gives the three fields of a group their edit cycle: gaining focus remembers the text, Enter or
// Escape ends the edit, and losing focus commits a changed text.
void DynamicToolbar::bindValueFields(const std::string& groupId, const std::string& valuesName) {
    ovu::Container* group = valueGroup(groupId, valuesName);
    if (!group) return;
    for (const char* field : {"xValue", "yValue", "zValue"}) {
        ovu::Widget* w = group->getChild(field).get();
        if (!w) continue;
        w->handlers().add(ovu::code::KeyDown, &forward<&DynamicToolbar::onValueFieldKey>, this);
        w->handlers().add(ovu::code::FocusGained, &forward<&DynamicToolbar::rememberFieldText>, this);
        w->handlers().add(ovu::code::FocusLost, &forward<&DynamicToolbar::commitValueField>, this);
    }
}

// The flag makes the next refresh() with a selection run showWidgetSets() even if the set is the
// same, since that is where the unit label is written.
void DynamicToolbar::setUnits(const std::string& newUnits) {
    units = newUnits;
    forceShowWidgetSets = true;
}

// ---------------------------------------------------------------- refresh

void DynamicToolbar::refresh(bool forced) {
    SceneEditor* e = editor();
    if (!e) return;
    int textIndex = -1;
    const int selected = e->scene.countSelectedAndFindText(textIndex);
    int set = 0;
    if (selected > 0 && e->toolMode < 2) {
        const int mode = e->dynamicToolbarMode;
        // Mode 0 leaves the bar untouched, including lastEditMode and a pending
        // forceShowWidgetSets.
        if (mode == 0) return;
        // The drop-down is reselected when the mode differs from the one last shown or on a forced
        // refresh, not on each change of the values.
        const bool reselect = lastEditMode != mode || forced;
        if (mode == 1) {
            if (reselect && editModeDropDown) editModeDropDown->selectItem("dimensions");
            showDimensions(nullptr, e->manipulator.getSize(e->scene));
            // The sets for the three edit modes are the plain set 642 plus one bit each: 646 adds
            // 4, 650 adds 8 and 658 adds 16.
            set = 646;
        } else if (mode == 3) {
            if (reselect && editModeDropDown) editModeDropDown->selectItem("rotation");
            // The scene works in radians and the fields show degrees: 1.5708 becomes 90.00.
            writeValues(valueGroup("rotationMode", "rotations"), e->manipulator.getRotation(e->scene) * kDegreesPerRadian);
            set = 650;
        } else if (mode == 4) {
            if (reselect && editModeDropDown) editModeDropDown->selectItem("scale");
            // A scale factor of 1.5 is shown as 150.00; readScaleFields() does the reverse.
            writeValues(valueGroup("scaleMode", "scales"), e->manipulator.getScale(e->scene) * 100.f);
            set = 658;
        } else {
            set = 642;
        }
        lastEditMode = static_cast<uint8_t>(mode);
        // Font and style controls describe one text, so they appear only when that text is the
        // whole selection.
        if (textIndex >= 0 && selected == 1) {
            const SceneText& text = e->scene.models[static_cast<size_t>(textIndex)].text;
            if (fontDropDown) fontDropDown->selectItem(text.font);
            enableFontToggles(text.font);
            // Style bits: 1 is centred, 2 is right, 4 is bold and 8 is italic. Right is tested
            // before centred, and neither means left.
            bold = (text.style & 4) != 0;
            italic = (text.style & 8) != 0;
            setToggleLook(boldButton, bold);
            setToggleLook(italicButton, italic);
            if (justificationList)
                justificationList->selectItem((text.style & 2)   ? "justifyRight"
                                              : (text.style & 1) ? "justifyCentered"
                                                                 : "justifyLeft",
                                              false);
            set |= kSetTextWidgets;
        }
        // A pending request wins over the shortcut below and is used up here, so it forces one
        // rebuild.
        if (forceShowWidgetSets) {
            forceShowWidgetSets = false;
        } else if (!forced && set == lastWidgetSet) {
            // The same groups stay on show, but their contents were just rewritten, so the bar is
            // laid out again without the full switch.
            layout();
            return;
        }
    } else if (e->toolMode == kToolSculpt) {
        set = kSetSculptWidgets;
    } else {
        // Already empty and disabled: repeating the switch would ask the screen for a layout that
        // changes nothing.
        if (lastWidgetSet == 0 && !isEnabled()) return;
        set = 0;
    }
    showWidgetSets(set);
}

// The base class copies the new colours in. With widgets on show they stay in place; on an empty
// bar they are moved to the saved copies and cleared again.
void DynamicToolbar::copyStyle(const ovu::Widget* from) {
    ovu::Container::copyStyle(from);
    if (lastWidgetSet != 0) return;
    // Empty (nothing selected), the bar shows nothing of itself: the new surface is kept for the
    // next selection rather than drawn as a band over the 3D view.
    if (backgroundColour) surfaceColour_ = backgroundColour;
    if (sideColours[2]) edgeColour_ = sideColours[2];
    backgroundColour = 0;
    sideColours[2] = 0;
}

// Switches the bar to the groups named by the bits in set, where 0 means an empty bar. The set is
// recorded in lastWidgetSet, which refresh() and copyStyle() consult.
void DynamicToolbar::showWidgetSets(int set) {
    // The layout's (or a reloaded theme's) surface is kept while the bar is empty.
    if (backgroundColour) surfaceColour_ = backgroundColour;
    // The test for zero matters: a second call on an empty bar finds cleared colours and must not
    // save those over the real ones.
    if (sideColours[2]) edgeColour_ = sideColours[2];
    backgroundColour = set ? surfaceColour_ : 0;
    sideColours[2] = set ? edgeColour_ : 0;
    // An empty bar keeps its place but takes no input: the clicks there are the view's under it.
    setEnabled(set != 0);
    setVisible(screenWidget("sculptWidgets"), set & kSetSculptWidgets);
    setVisible(getChild("textWidgets").get(), set & kSetTextWidgets);
    setVisible(getChild("filamentColourPickerWidgets").get(), set & kSetColourPicker);
    setVisible(getChild("iconBtns").get(), set & kSetIconButtons);
    setVisible(screenWidget("rotationMode"), set & kSetRotationMode);
    setVisible(screenWidget("standardMode"), set & kSetStandardMode);
    setVisible(screenWidget("scaleMode"), set & kSetScaleMode);
    setVisible(getChild("gridsnap").get(), set & kSetGridSnap);
    // The label's text key is built from the unit name, so "inch" gives "units.inch".
    if (set & kSetStandardMode)
        if (ovu::Container* dims = valueGroup("standardMode", "dimensions"))
            if (auto* unit = dims->findChildRaw<ovu::TextLabel>("unit")) unit->setTextKey(("units." + units).c_str());
    layout();
    measureContent();
    lastWidgetSet = set;
    // The bar's own layout is done above; the screen is asked too, because some of the switched
    // groups are found through it.
    if (designScreen) designScreen->requestLayout();
}

// ---------------------------------------------------------------- value fields

std::string DynamicToolbar::formatFieldValue(float v) {
    char text[64];
    // Fixed notation of the largest float needs 39 digits, a sign, a point and two decimals, which
    // fits in the buffer.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    // A tiny negative value (a turn back to zero) rounds to "-0.00": shown as plain zero.
    if (std::string_view(text) == "-0.00") return "0.00";
    return text;
}

// Sizes arrive in millimetres and are converted for display: 50.8 becomes 2.00 in inches. The
// optional group is a copy that has to show the same numbers as the bar's own fields.
void DynamicToolbar::showDimensions(ovu::Container* group, const Vec3& sizeMm) {
    Vec3 v = sizeMm;
    if (units == "inch") v = v * (1.f / 25.4f);
    ovu::Container* dims = valueGroup("standardMode", "dimensions");
    writeValues(dims, v);
    if (group && group != dims) writeValues(group, v);
}

void DynamicToolbar::writeValues(ovu::Container* group, const Vec3& v) {
    if (!group) return;
    const char* fields[3] = {"xValue", "yValue", "zValue"};
    ovu::UIManager* ui = ovu::UIManager::instance();
    for (int a = 0; a < 3; ++a) {
        auto* f = group->findChildRaw<ovu::TextField>(fields[a]);
        if (!f) continue;
        const std::string text = formatFieldValue(v[a]);
        // The text is set first and editStartText second, with the same formatted string, so the
        // comparison on focus loss finds them equal.
        f->setText(text.c_str());
        // A field the program fills while it has the focus holds no edit of the user's: leaving it applies nothing.
        const bool focused = (designScreen && designScreen->focusedWidget.get() == f) ||
                             (ui && ui->focusedWidgetSlot().get() == f);
        if (focused) editStartText = text;
    }
}

// The caller fills v with defaults beforehand. A missing or empty field, text that is not a
// number, and an infinite or NaN value leave that default in place.
void DynamicToolbar::readValues(ovu::Container* group, Vec3& v) {
    if (!group) return;
    const char* fields[3] = {"xValue", "yValue", "zValue"};
    for (int a = 0; a < 3; ++a) {
        auto* f = group->findChildRaw<ovu::TextField>(fields[a]);
        if (!f || f->getText().empty()) continue;
        float value = 0;
        if (parseFloat(&value, f->getText().c_str()) && std::isfinite(value)) v[a] = value;
    }
}

// Turns the percentages in the fields into scale factors, writes the result back to the bar and to
// the copy being edited, and returns it.
Vec3 DynamicToolbar::readScaleFields(ovu::Container* group, bool locked, const Vec3& currentScale) {
    Vec3 percent{100.f, 100.f, 100.f};
    readValues(group, percent);
    // Entries below 1 percent, including zero and negative ones, become 0.01, so the selection
    // cannot collapse to nothing.
    auto factor = [](float p) { return p < 1.f ? 0.01f : p / 100.f; };
    Vec3 f;
    if (!locked) {
        f = {factor(percent.x), factor(percent.y), factor(percent.z)};
    } else {
        // With the lock on, x leads and the other two follow its change. If x was at 1 and the
        // fields read 200, 50 and 100, the ratio is 2 and the factors become 2, 1 and 2. A current
        // x scale of zero would divide by zero, so the ratio is then 1.
        f.x = factor(percent.x);
        const float ratio = currentScale.x != 0.f ? f.x / currentScale.x : 1.f;
        f.y = percent.y / 100.f * ratio;
        f.z = percent.z / 100.f * ratio;
    }
    ovu::Container* own = valueGroup("scaleMode", "scales");
    writeValues(own, f * 100.f);
    if (group && group != own) writeValues(group, f * 100.f);
    return f;
}

void DynamicToolbar::rememberFieldText(ovu::Event* e) {
    if (auto* f = dynamic_cast<ovu::TextField*>(eventWidget(e))) editStartText = f->getText();
}

// Enter, on the main keys or the keypad, commits at once and keeps the focus; Escape abandons the
// edit.
void DynamicToolbar::onValueFieldKey(ovu::Event* e) {
    auto* key = dynamic_cast<ovu::KeyboardEvent*>(e);
    auto* field = dynamic_cast<ovu::TextField*>(eventWidget(e));
    if (!key || !field) return;
    if (key->key == 13 || key->key == kKeypadEnter) {
        commitValueField(e);
    } else if (key->key == 27) {
        // The restored text equals editStartText, so commitValueField() returns early for the
        // focus loss and the scene is left alone.
        field->setText(editStartText.c_str());
        // The focus loss commits the restored text.
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setFocus(nullptr);
    }
}

// Applies the edited field to the selection according to the edit mode: a size, an angle or a
// scale. It serves both Enter and focus loss. Enter applies the value even when the text is
// unchanged.
void DynamicToolbar::commitValueField(ovu::Event* e) {
    auto* field = dynamic_cast<ovu::TextField*>(eventWidget(e));
    SceneEditor* ed = editor();
    if (!field || !ed) return;
    // Leaving a field applies only what was typed in it: a field passed through (Tab) changes nothing.
    if (e->code == ovu::code::FocusLost && field->getText() == editStartText) return;
    // The group comes from the field itself, so an edit in a popup copy reads and updates the
    // copy's fields too.
    auto* group = dynamic_cast<ovu::Container*>(field->getParent());
    const float unit = units == "inch" ? 25.4f : 1.f;
    // Scale and size are read before the scene changes, because the factors below are relative to
    // them.
    const Vec3 currentScale = ed->manipulator.transform.scale();
    const Vec3 size = ed->manipulator.getSize(ed->scene);
    // From here to endTransform() there must be no early return, or the history would be left with
    // an open transform. Text that is not a number still passes through both calls.
    ed->history.beginTransform(ed->scene);
    float value = 0;
    const bool number = parseFloat(&value, field->getText().c_str()) && std::isfinite(value);
    const int mode = ed->dynamicToolbarMode;
    if (number && mode == 1) {
        float v = value * unit;
        // Keeps the entry at least 1 mm from zero on its own side: 0.01 inch is 0.254 mm and
        // becomes 1 mm, and -0.5 mm becomes -1 mm.
        v = value > 0 ? std::max(v, 1.f) : std::min(v, -1.f);
        Vec3 f{1.f, 1.f, 1.f};
        // An axis with no extent cannot be scaled to a target, so its factor stays 1 instead of
        // dividing by zero.
        auto ratio = [](float target, float now) { return now != 0.f ? target / now : 1.f; };
        if (field->name == "yValue") {
            f.y = ratio(v, size.y);
        } else if (field->name == "zValue") {
            f.z = ratio(v, size.z);
        } else if (field->name == "xValue") {
            const float m = ratio(v, size.x);
            if (dimLock && dimLock->getState() == 1) {
                // With the lock on, x sets the factor for all three axes: a 10 x 20 x 5 selection
                // given x = 20 gets factor 2 and becomes 20 x 40 x 10.
                f = {m, m, m};
                showDimensions(group, size * m);
            } else {
                f.x = m;
            }
        }
        ed->scene.scaleSelected(f, Vec3{}, false);
        ed->refreshManipulator(false);
        // Measured again after the change, so the fields show the size actually reached and not
        // the one asked for.
        const Vec3 now = ed->manipulator.getSize(ed->scene);
        showDimensions(group, now);
        logInfo("Selection resized to %.2f x %.2f x %.2f mm", static_cast<double>(now.x), static_cast<double>(now.y),
                static_cast<double>(now.z));
    } else if (number && mode == 3) {
        // A field with another name gives -1 and turns nothing.
        const int axis = field->name == "xValue" ? 0 : field->name == "yValue" ? 1 : field->name == "zValue" ? 2 : -1;
        if (axis >= 0) ed->scene.setSelectedRotation(axis, value * kRadiansPerDegree, ed->manipulator.pivot);
        ed->refreshManipulator(false);
    } else if (number && mode == 4) {
        const Vec3 f = readScaleFields(group, scaleLock && scaleLock->getState() == 1, currentScale);
        // Passes true with the factors read from the fields, where the size branch passes false
        // with ratios to the present size.
        ed->scene.scaleSelected(f, Vec3{}, true);
        // Writes the new factors into entries 0, 4 and 8 of the manipulator's matrix, so that it
        // agrees with the scale just applied.
        for (int a = 0; a < 3; ++a) ed->manipulator.transform.m[a * 4] = f[a];
    }
    ed->history.endTransform(ed->scene);
    // What the field shows now is applied: leaving it later applies nothing again.
    editStartText = field->getText();
    // Told last, once the transform is closed, and only if the text was a usable number.
    if (number && ed->host) ed->host->notifySceneChanged(*ed);
}

// ---------------------------------------------------------------- locks and edit mode

void DynamicToolbar::setYZEnabled(ovu::Container* group, bool enabled) {
    if (!group) return;
    // The fields sit in the group itself or in its values container ("dimensions", "scales").
    for (const char* field : {"yValue", "zValue"}) {
        auto w = group->getChild(field);
        // Tried only when the group has no such field itself. A lock button's parent is one level
        // above the fields, so its child containers are searched.
        for (const auto& child : group->children()) {
            if (w) break;
            if (auto* inner = dynamic_cast<ovu::Container*>(child.get())) w = inner->getChild(field);
        }
        if (w) w->setEnabled(enabled);
    }
}

namespace {
// The tip goes on the child named "image" when the lock has one, otherwise on the lock itself.
void setLockTooltip(ovu::Widget* lock, const char* key) {
    auto* c = dynamic_cast<ovu::Container*>(lock);
    if (ovu::Widget* image = c ? c->getChild("image").get() : nullptr) image->toolTip = key;
    else if (lock) lock->toolTip = key;
}
}  // namespace

// Handles the bar's own lock and a copy of it in a popup. The bar's fields and tip are updated in
// both cases, since commitValueField() reads the state from dimLock.
void DynamicToolbar::onDimLockChanged(ovu::Event* e) {
    auto* button = dynamic_cast<ovu::MultiStateButton*>(eventWidget(e));
    if (!button) return;
    const bool locked = button->getState() == 1;
    const char* tip = locked ? "ttt_dimlock" : "ttt_dimunlock";
    setYZEnabled(valueGroup("standardMode", "dimensions"), !locked);
    setLockTooltip(button, tip);
    // The event came from a copy: the bar's lock takes over its state, and the fields beside the
    // copy are switched as well.
    if (dimLock && button != dimLock) {
        dimLock->setState(button->getState());
        setLockTooltip(dimLock, tip);
        setYZEnabled(dynamic_cast<ovu::Container*>(button->getParent()), !locked);
    }
    layout();
}

// Follows the same steps as onDimLockChanged(), for the scale fields and scaleLock.
void DynamicToolbar::onScaleLockChanged(ovu::Event* e) {
    auto* button = dynamic_cast<ovu::MultiStateButton*>(eventWidget(e));
    if (!button) return;
    const bool locked = button->getState() == 1;
    const char* tip = locked ? "ttt_scalelock" : "ttt_scaleunlock";
    setYZEnabled(valueGroup("scaleMode", "scales"), !locked);
    setLockTooltip(button, tip);
    if (scaleLock && button != scaleLock) {
        scaleLock->setState(button->getState());
        setLockTooltip(scaleLock, tip);
        setYZEnabled(dynamic_cast<ovu::Container*>(button->getParent()), !locked);
    }
    layout();
}

void DynamicToolbar::onEditModeChanged(ovu::Event* e) {
    auto* list = dynamic_cast<ovu::SelectionList*>(eventWidget(e));
    SceneEditor* ed = editor();
    if (!list || !ed) return;
    // Names map to the mode numbers refresh() uses: dimensions 1, rotation 3, scale 4. Another
    // name changes nothing. The manipulator's rotated flag is on for rotation alone.
    const std::string mode = list->getSelectedName();
    if (mode == "dimensions") {
        ed->dynamicToolbarMode = 1;
        ed->manipulator.rotated = false;
    } else if (mode == "rotation") {
        ed->dynamicToolbarMode = 3;
        ed->manipulator.rotated = true;
    } else if (mode == "scale") {
        ed->dynamicToolbarMode = 4;
        ed->manipulator.rotated = false;
    } else {
        return;
    }
    // A choice made in a copy is repeated in the bar's drop-down; for its own list the choice is
    // already there.
    if (editModeDropDown && list != editModeDropDown->popupList) editModeDropDown->selectItem(mode);
    // Forced, because the drop-down and fields must follow the new mode even if the widget set is
    // unchanged.
    refresh(true);
}

// ---------------------------------------------------------------- buttons

void DynamicToolbar::onToolbarClick(ovu::Event* e) {
    // The origin is the widget that was clicked, while the handler itself is bound to the bar or
    // the popup around it.
    ovu::Widget* clicked = e->origin;
    SceneEditor* ed = editor();
    if (!clicked || !ed) return;
    if (!ovu::isClickRelease(e)) return;
    const std::string& name = clicked->name;
    // The middle of the selection's box, taken before any action moves it, is the point both
    // quarter turns go around.
    const Vec3 centre = ed->manipulator.worldBox.centre();
    PLXRcanvas* canvas = designScreen ? designScreen->canvas : nullptr;
    if (name == "turn90button") {
        ed->rotateSelectionY(kQuarterTurn, centre);
    } else if (name == "rotover90button") {
        ed->rotateSelectionAboutZ(kQuarterTurn, centre);
    } else if (name == "duplicateBtn") {
        if (canvas) {
            // Duplicating is a copy followed by a paste, so it replaces what the canvas clipboard
            // held.
            ed->copySelection(canvas->clipboard);
            ed->pasteClipboard(canvas->clipboard);
        }
    } else if (name == "deleteBtn") {
        ed->deleteSelection(nullptr);
    } else if (name == "groupBtn") {
        ed->groupSelection();
    } else if (name == "ungroupBtn") {
        ed->ungroupSelection();
    } else if (name == "unionBtn") {
        ed->booleanUnion();
    } else if (name == "interBtn") {
        ed->booleanIntersection();
    } else if (name == "diffBtn") {
        ed->booleanDifference();
    } else if (name == "fdiffBtn") {
        ed->booleanReverseDifference();
    } else if (name == "floorBtn") {
        ed->dropSelectionToBed();
    } else if (name == "arrangeBtn") {
        ed->centreSelectionOnBed();
    } else if (name == "bold") {
        toggleBoldItalic(true, false, clicked);
    } else if (name == "italic") {
        toggleBoldItalic(false, true, clicked);
    } else if (name == "justifyLeft" || name == "justifyCentered" || name == "justifyRight") {
        // The values 0, 1 and 2 match the two justification bits that refresh() reads back: none
        // for left, 1 for centred, 2 for right.
        ed->setTextStyle(3, name == "justifyLeft" ? 0 : name == "justifyCentered" ? 1 : 2);
    }
    // A justification row of a copy in the popup: the own list follows without an event.
    ovu::Widget* parentList = clicked->getParent();
    // The parent is recognised as a copy by having the same name as the bar's list without being
    // that list.
    if (justificationList && parentList && parentList != justificationList && parentList->name == justificationList->name)
        justificationList->selectItem(name, false);
}

// ---------------------------------------------------------------- text style

bool DynamicToolbar::hasFontVariant(const std::string& family, bool b, bool i) {
    return !findSystemFont(family, b, i).name.empty();
}

// Each toggle is checked on its own: bold needs a bold upright face in the family, italic a face
// that is italic and not bold.
void DynamicToolbar::enableFontToggles(const std::string& family) {
    if (boldButton) boldButton->setEnabled(hasFontVariant(family, true, false));
    if (italicButton) italicButton->setEnabled(hasFontVariant(family, false, true));
}

void DynamicToolbar::setToggleLook(ovu::Widget* button, bool on) {
    if (!button) return;
    if (!button->templates) button->templates = std::make_unique<ovu::TemplateSet>();
    // "On" is shown by using the pressed template as the normal one. "Off" restores the look saved
    // from the bold button in attach(), for both toggles.
    button->templates->normal = on ? button->templates->pressed : boldNormalLook;
    button->applyStateTemplate();
}

// Makes a font the editor's text font and sets both toggles from its record. A name with no
// installed family changes nothing.
void DynamicToolbar::selectFontStyle(const std::string& name) {
    SceneEditor* ed = editor();
    if (!designScreen || !ed) return;
    const std::string family = designScreen->installedFamilyName(name);
    if (family.empty()) return;
    StringTripleRecord record;
    record.family = family;
    const SystemFontRecord& installed = findSystemFontByFamily(family);
    // The lookup may return a record for another family, so the name is compared before its face
    // and file are used.
    if (!installed.name.empty() && sameNoCase(installed.name, family)) {
        record.bold = installed.bold;
        record.italic = installed.italic;
        record.fontFile = installed.file;
    } else {
        // Otherwise the first of the screen's own records with exactly this family supplies style
        // and file. If none matches, the record carries the family name alone.
        for (const FontRecord& r : designScreen->fontRecords)
            if (r.family == family) {
                record.style = r.style;
                record.bold = r.bold;
                record.italic = r.italic;
                record.fontFile = r.file;
                break;
            }
    }
    ed->setTextFont(record);
    bold = record.bold;
    italic = record.italic;
    setToggleLook(boldButton, bold);
    setToggleLook(italicButton, italic);
}

void DynamicToolbar::onFontFamilyChosen(ovu::Event* e) {
    auto* list = dynamic_cast<ovu::SelectionList*>(eventWidget(e));
    SceneEditor* ed = editor();
    if (!list || !ed) return;
    const std::string family = list->getSelectedName();
    selectFontStyle(family);
    enableFontToggles(family);
    // From now on selectEditorFont() shows the font chosen here instead of the interface font.
    ed->textFontIsDefault = false;
}

void DynamicToolbar::toggleBoldItalic(bool toggleBold, bool toggleItalic, ovu::Widget* clicked) {
    SceneEditor* ed = editor();
    if (!ed) return;
    int textIndex = -1;
    std::string family;
    // A single selected text decides the family; otherwise the row selected in the font list does.
    if (ed->scene.countSelectedAndFindText(textIndex) == 1 && textIndex >= 0)
        family = ed->scene.models[static_cast<size_t>(textIndex)].text.font;
    else if (fontDropDown && fontDropDown->popupList)
        family = fontDropDown->popupList->getSelectedName();
    // Each inequality flips a flag only when its toggle was clicked: with bold on, clicking bold
    // asks for a face without it, while clicking italic keeps bold and flips italic.
    const SystemFontRecord& variant = findSystemFont(family, bold != toggleBold, italic != toggleItalic);
    // The family has no such face, so fonts and buttons stay as they were.
    if (variant.name.empty()) return;
    // Copied, so the later steps do not rest on a reference into the lookup's data.
    const SystemFontRecord chosen = variant;
    selectFontStyle(chosen.name);
    ed->setTextStyle(0, 0);
    if (fontDropDown) fontDropDown->selectItem(chosen.name);
    ovu::Widget* own = toggleBold ? boldButton : italicButton;
    const bool on = toggleBold ? chosen.bold : chosen.italic;
    setToggleLook(own, on);
    // The click may have come from a copy in the popup, which needs the new look as well as the
    // bar's button.
    if (clicked && clicked != own) setToggleLook(clicked, on);
}

// ---------------------------------------------------------------- font list

void DynamicToolbar::fillFontDropDown(const std::vector<FontRecord>& known) {
    std::vector<FontRecord> extra = known;
    std::stable_sort(extra.begin(), extra.end(),
                     [](const FontRecord& a, const FontRecord& b) { return lessNoCase(a.family, b.family); });
    const std::vector<FontRecord> catalogue = catalogueRecords();
    std::vector<FontRecord> merged;
    merged.reserve(catalogue.size() + extra.size());
    size_t a = 0, b = 0;
    while (a < catalogue.size() && b < extra.size()) {
        // On equal names the installed font goes first. populateFontList() needs that order: with
        // "Arial" installed and "arial" known, the second directly follows the first and is
        // dropped.
        if (lessNoCase(extra[b].family, catalogue[a].family)) merged.push_back(extra[b++]);
        else merged.push_back(catalogue[a++]);
    }
    // One of the two ranges is already used up, so at most one of these inserts adds anything.
    merged.insert(merged.end(), catalogue.begin() + static_cast<std::ptrdiff_t>(a), catalogue.end());
    merged.insert(merged.end(), extra.begin() + static_cast<std::ptrdiff_t>(b), extra.end());
    populateFontList(merged);
}

void DynamicToolbar::populateFontList(const std::vector<FontRecord>& list) {
    ovu::SelectionList* rows = fontDropDown ? fontDropDown->popupList : nullptr;
    if (!rows) return;
    const bool hadSelection = rows->selectedRow != nullptr;
    // The name is copied before the rows are removed, since the selected row is among them.
    const std::string remembered = hadSelection ? rows->selectedRow->name : std::string("Arial");
    rows->removeAllChildren();
    rows->selectedRow.reset();
    std::string lastInstalled, chosen;
    for (const FontRecord& r : list) {
        // Drops a font that is not installed when its name matches the latest installed one,
        // ignoring case; the list has to be sorted for this to catch duplicates.
        if (!r.system && sameNoCase(r.family, lastInstalled)) continue;
        rows->addItem(r.family, r.family, false, r.system ? 0 : reinterpret_cast<uintptr_t>(designScreen));
        if (r.system) lastInstalled = r.family;
        // With an earlier selection the whole name must match. Without one a prefix is enough, so
        // "Arial Black" can stand in when no plain "Arial" comes before it. The first match is
        // kept.
        const bool starts = r.family.size() >= remembered.size() &&
                            sameNoCase(r.family.substr(0, remembered.size()), remembered) &&
                            (!hadSelection || r.family.size() == remembered.size());
        if (chosen.empty() && starts) chosen = r.family;
    }
    // Falls back to the first font when the remembered one is no longer in the list.
    if (chosen.empty() && !list.empty()) chosen = list.front().family;
    fontDropDown->selectItem(chosen);
}

// Shows the editor's font in the drop-down. While the editor still has its default font, the
// interface font is shown, or the first installed font if that has no name.
void DynamicToolbar::selectEditorFont() {
    SceneEditor* ed = editor();
    if (!designScreen || !ed || !fontDropDown) return;
    if (!ed->textFontIsDefault) {
        fontDropDown->selectItem(ed->textFont.family);
        return;
    }
    SystemFontRecord ui;
    uiFontRecord("", ui);
    if (!ui.name.empty()) fontDropDown->selectItem(ui.name);
    else if (!systemFontList().empty()) fontDropDown->selectItem(systemFontList().front().name);
}

void DynamicToolbar::applyTextToolFont(SceneEditor& ed) {
    if (!ed.textToolFont || !designScreen) return;
    // The library explorer keeps the opened font entry as its reference.
    const auto ref = std::static_pointer_cast<CloudEntryRef>(ed.textToolFont);
    if (!ref->entry) return;
    const FontRecord& r = designScreen->fontRecordForCloudEntry(*ref->entry);
    StringTripleRecord font;
    font.family = r.family;
    font.style = r.style;
    font.bold = r.bold;
    font.italic = r.italic;
    font.fontFile = r.file;
    ed.textFont = font;
    // A record without a family leaves the editor on its default font.
    ed.textFontIsDefault = font.family.empty();
}

// ---------------------------------------------------------------- sculpt and grid

void DynamicToolbar::onBrushSizeChanged(ovu::Event*) {
    SceneEditor* ed = editor();
    if (!ed || !brushSizeSlider) return;
    // Strength is divided by the square of the size, so a change of size has to recompute it. With
    // the size slider at 10 the size is 3, and a strength slider at 27 gives 27 / (9 * 30) = 0.1.
    ed->brushSize = brushSizeSlider->getValue() * 0.3f;
    // A radius of zero would divide by zero: the strength stays as it was.
    if (ed->brushSize > 0.f && brushStrengthSlider)
        ed->brushStrength = brushStrengthSlider->getValue() / (ed->brushSize * ed->brushSize * 30.f);
}

// Uses the same formula as onBrushSizeChanged(); the two have to stay alike, or the strength would
// jump when the other slider moves.
void DynamicToolbar::onBrushStrengthChanged(ovu::Event*) {
    SceneEditor* ed = editor();
    if (!ed || !brushStrengthSlider || ed->brushSize <= 0.f) return;
    ed->brushStrength = brushStrengthSlider->getValue() / (ed->brushSize * ed->brushSize * 30.f);
}

void DynamicToolbar::onSymmetryChanged(ovu::Event* e) {
    auto* button = dynamic_cast<ovu::MultiStateButton*>(eventWidget(e));
    if (SceneEditor* ed = editor(); ed && button) ed->mirrorSculpt = button->getState() != 0;
}

// Applies the state to the current bed grid if there is one. The dialog and the settings are
// handled even without an editor, and the dialog is told before the settings are saved.
void DynamicToolbar::onGridSnapChanged(ovu::Event* e) {
    auto* button = dynamic_cast<ovu::MultiStateButton*>(eventWidget(e));
    SceneEditor* ed = editor();
    if (!button || !designScreen) return;
    const bool on = button->getState() != 0;
    if (ed && ed->bedGrid) ed->bedGrid->snap = on;
    if (designScreen->preferencesDialog) designScreen->preferencesDialog->setGridSnap(on);
    if (designScreen->settings) designScreen->settings->saveUserSettings();
}

// ---------------------------------------------------------------- placeholder fonts

void DesignScreen::consumePlaceholderFont(std::string& name, const std::string& fontFile) {
    if (name.empty() || name[0] != '(') return;
    SceneEditor* ed = canvas ? canvas->currentEditor() : nullptr;
    // A copy is needed because name is overwritten in the loop, while the placeholder is still
    // being compared.
    const std::string placeholder = name;
    const bool current = ed && ed->textFont.family == placeholder;
    size_t remembered = fontRecords.size();
    for (size_t i = 0; i < fontRecords.size(); ++i) {
        const FontRecord& r = fontRecords[i];
        if (r.file != fontFile) continue;
        if (r.family == placeholder) {
            // The position is noted and the search goes on, as a later record with this file may
            // carry the real family.
            remembered = i;
            continue;
        }
        name = r.family;
        break;
    }
    // No placeholder record was met before the loop ended, so there is nothing to remove and the
    // drop-down can stay.
    if (remembered == fontRecords.size()) return;
    fontRecords.erase(fontRecords.begin() + static_cast<std::ptrdiff_t>(remembered));
    if (dynamicToolbar) dynamicToolbar->fillFontDropDown(fontRecords);
    // The editor was using the placeholder, so it takes the new name. The selection comes after
    // the refill, which rebuilds the rows and makes a choice of its own.
    if (current) {
        ed->textFont.family = name;
        if (dynamicToolbar) dynamicToolbar->selectEditorFont();
    }
}
