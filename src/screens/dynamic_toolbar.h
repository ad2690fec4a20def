#pragma once
// The context tool bar above the canvas: the groups that fit the current selection and tool
// (size, rotation or scale fields with their locks, text style for one text model, the colour,
// the edit buttons, grid snap, the sculpt brush), each typed value one undo step.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/events.h"
#include "platform/matrix.h"

class DesignScreen;
class SceneEditor;
struct FontRecord;
struct SystemFontRecord;
namespace ovu {
class DropDown;
class MultiStateButton;
class SelectionList;
class Slider;
class TextField;
}  // namespace ovu

// Group bits: each set bit shows one group, each clear bit collapses it.
enum DynamicToolbarWidgetSet : int {
    kSetTextWidgets = 1,
    kSetColourPicker = 2,
    kSetStandardMode = 4,
    kSetRotationMode = 8,
    kSetScaleMode = 16,
    kSetIconButtons = 128,
    kSetSculptWidgets = 256,
    kSetGridSnap = 512,
};

// An installed font of the catalogue as a font record (absolute file, face index).
FontRecord catalogueFontRecord(const SystemFontRecord& r);

class DynamicToolbar : public ovu::Container {
public:
    DynamicToolbar();
    ~DynamicToolbar() override;
    std::shared_ptr<ovu::Widget> clone() const override;
    // A new look (a theme switch) becomes the bar's surface; an empty bar stays without one.
    void copyStyle(const ovu::Widget* from) override;

    // Binds the layout's controls and the canvas's selection listener (once).
    void attach(DesignScreen* screen);
    // Brings the groups and values in line with the canvas's current editor.
    void refresh(bool forced);
    void onSelectionChanged(int forced) { refresh(forced != 0); }
    void showWidgetSets(int set);

    // ---- value fields ----
    void showDimensions(ovu::Container* group, const Vec3& sizeMm);
    void writeValues(ovu::Container* group, const Vec3& v);
    // Reads the three fields over v; a field that gives no number keeps its component.
    void readValues(ovu::Container* group, Vec3& v);
    void readValues(const std::shared_ptr<ovu::Container>& group, Vec3& v) { readValues(group.get(), v); }
    Vec3 readScaleFields(ovu::Container* group, bool locked, const Vec3& currentScale);
    static std::string formatFieldValue(float v);
    void bindValueFields(const std::string& groupId, const std::string& valuesName);
    void rememberFieldText(ovu::Event* e);
    void onValueFieldKey(ovu::Event* e);
    void commitValueField(ovu::Event* e);

    // ---- fonts ----
    void selectFontStyle(const std::string& name);
    void fillFontDropDown(const std::vector<FontRecord>& extra);
    void populateFontList(const std::vector<FontRecord>& list);
    void selectEditorFont();
    // The editor's pending font for new text (a library font entry opened as text) becomes its
    // text font; the default-font flag follows whether that names a family.
    void applyTextToolFont(SceneEditor& ed);
    void toggleBoldItalic(bool toggleBold, bool toggleItalic, ovu::Widget* clicked);
    static bool hasFontVariant(const std::string& family, bool bold, bool italic);
    void setToggleLook(ovu::Widget* button, bool on);

    // ---- handlers ----
    void onToolbarClick(ovu::Event* e);
    void onEditModeChanged(ovu::Event* e);
    void onDimLockChanged(ovu::Event* e);
    void onScaleLockChanged(ovu::Event* e);
    void onFontFamilyChosen(ovu::Event* e);
    void onGridSnapChanged(ovu::Event* e);
    void onBrushSizeChanged(ovu::Event* e);
    void onBrushStrengthChanged(ovu::Event* e);
    void onSymmetryChanged(ovu::Event* e);

    // A new units text ("mm" or "inch"); the next refresh shows the groups again.
    void setUnits(const std::string& newUnits);

    std::map<int, std::shared_ptr<ovu::Widget>> widgetCache;  // kept empty
    DesignScreen* designScreen = nullptr;
    ovu::DropDown* fontDropDown = nullptr;
    std::shared_ptr<ovu::Widget> boldNormalLook;
    ovu::Widget* boldButton = nullptr;
    ovu::Widget* italicButton = nullptr;
    ovu::SelectionList* justificationList = nullptr;
    ovu::DropDown* editModeDropDown = nullptr;
    ovu::MultiStateButton* dimLock = nullptr;
    ovu::MultiStateButton* scaleLock = nullptr;
    ovu::MultiStateButton* gridSnapCheckBox = nullptr;
    ovu::Slider* brushSizeSlider = nullptr;
    ovu::Slider* brushStrengthSlider = nullptr;
    ovu::MultiStateButton* symmetryButton = nullptr;
    bool bold = false;
    bool italic = false;
    std::string units;
    uint8_t lastEditMode = 0;
    int lastWidgetSet = 0;
    std::string editStartText;
    bool forceShowWidgetSets = false;

private:
    SceneEditor* editor() const;
    ovu::Widget* screenWidget(const std::string& id) const;
    ovu::Container* valueGroup(const std::string& groupId, const std::string& valuesName) const;
    void enableFontToggles(const std::string& family);
    void setYZEnabled(ovu::Container* group, bool enabled);

    // The bar's own surface as the layout gives it; an empty bar draws nothing over the canvas.
    uint32_t surfaceColour_ = 0, edgeColour_ = 0;
};
