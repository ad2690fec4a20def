#pragma once
// The entries of one cloud folder as a grid of tiles or a list of rows. Item widgets are cloned
// from the layout's item templates only for the rows that are drawn and kept in their slots;
// the keyboard moves a current item; the view tells its owner which entries are on screen
// ("CLDV") and when the keyboard moved the current item ("DLDV").
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cloud/index/cloud_entry.h"
#include "ovu/container.h"

class CloudService;

namespace ovu {
class Texture;
}

constexpr int32_t kOnScreenChanged = ovu::tag("CLDV");
constexpr int32_t kKeyboardMoved = ovu::tag("DLDV");

class CloudDataView : public ovu::Container {
public:
    CloudDataView();
    CloudDataView(const CloudDataView&) = default;
    std::shared_ptr<ovu::Widget> clone() const override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    bool readProperties(ovu::OvuReader& r) override;
    void renderChildren(ovu::Point2 origin) override;
    bool resolveSize(int flags) override;
    void layout() override;

    // Items.
    void setItems(std::vector<CloudEntryPtr> entries);
    void rebuildItems();
    std::shared_ptr<ovu::Widget> itemWidgetAt(int index) const;
    CloudEntryPtr entryAt(int index) const;
    int indexOfWidget(const ovu::Widget* w) const;
    int indexOf(const CloudEntryPtr& entry) const;
    void bindItem(ovu::Widget& w, const CloudEntryPtr& entry, int index);
    void fillItem(ovu::Widget& w, const CloudEntry& entry, bool full);
    void refreshAllItems() { refreshItems = true; }
    void refreshItem(ovu::Widget& w);
    // Makes and places the widgets of the visible rows without drawing (tests, layout passes).
    void placeVisibleItems(float originY);

    // Keyboard navigation; true when a key was used.
    bool onKeyDown(int32_t key);
    void setCurrentIndex(int index, bool scroll);
    void visibleRangeChanged();
    void markOnScreen();

    // Selection.
    void clearSelection();
    void selectAll();
    void selectRange(int index, bool select);
    void setAnchor(int index) { anchorIndex = index; }
    void setFilter(CloudService* service) { filterService = service; }
    std::vector<CloudEntryPtr> entriesWithFlags(uint32_t mask) const;
    int selectedCount() const;
    std::vector<CloudEntryPtr> takeSelectionForCut();
    void clearFlagsOnAll(uint32_t mask);
    void setDownloadProgress(const CloudEntryPtr& entry, float fraction);
    void setGridMode(bool grid);

    static std::string formatSize(double bytes);
    // Key of the unit and the number text of formatSize.
    static void splitSize(double bytes, std::string& number, const char*& unitKey);

    int32_t columns = 1;
    float rowHeight = 0, cellWidth = 0, columnOffset = 0;
    std::shared_ptr<ovu::Widget> emptyContent, gridItemTemplate, listItemTemplate, itemTemplate;
    bool gridMode = true;
    std::vector<CloudEntryPtr> items;
    std::vector<std::shared_ptr<ovu::Widget>> slots;
    int32_t firstVisible = -1, endVisible = -1, currentIndex = -1;
    bool scrollToCurrent = false;
    float lastW = 0, lastH = 0;
    bool repositionAll = false, refreshItems = false;
    int32_t previousFirst = -1, previousEnd = -1;

    bool allSelected = false;
    std::shared_ptr<ovu::Texture> folderIcons[5];
    bool onScreenDeferred = false;
    int32_t markedFirst = -1, markedEnd = -1;
    std::shared_ptr<ovu::Widget> selectedItemStyle, disabledItemStyle, disabledSelectedItemStyle;
    int32_t anchorIndex = -1;
    CloudService* filterService = nullptr;
    // A drag scroll of the parent is running (the on-screen marking waits for its end).
    bool dragScrolling = false;
    // The empty content's clone currently shown.
    std::shared_ptr<ovu::Widget> shownEmpty;

private:
    void loadFolderIcons();
    std::unordered_map<const ovu::Widget*, const ovu::Widget*> appliedStyle_;  // item -> style it last copied
    void measureTemplate();
};

// The caption of a fixed or named folder: "CLOUD_ID_" names are keys, others "CLOUD:" + name.
std::string cloudDisplayName(const std::string& name);
// The first descendant of that name (depth first), null when none.
ovu::Widget* findDescendant(ovu::Widget* root, const std::string& name);
