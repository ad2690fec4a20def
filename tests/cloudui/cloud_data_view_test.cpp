// The data view: keyboard steps, captions, download bars, sizes, cut marks and on-screen marks.
#include <SDL.h>

#include "cloud_panel_fixture.h"

namespace cuitest {
namespace {

class DataViewTest : public PanelTest {
protected:
    void openWithFiles(int n) {
        // The third argument is the file's day, so each file has a date of its own.
        for (int i = 0; i < n; ++i) addFile(library, "D" + std::to_string(i) + ".kvq", i + 1);
        p->openFolder(library);
    }
};

// Four cells of 112 pixels take 448 of the 460. Up and Down move by four items, and a step past
// the end stays put: 9 plus 4 is 13, but there are only items 0 to 9. With no current item (-1),
// Down lands on 4, as if it had started from item 0.
TEST_F(DataViewTest, KeysStepThroughTenItemsInFourColumns) {
    openWithFiles(10);
    layOut(460, 250);  // 112-pixel cells: four columns, two whole rows of 128
    ASSERT_EQ(view->columns, 4);
    ASSERT_EQ(view->rowHeight, 128);
    struct Step {
        int from;
        int32_t key;
        int to;
    } steps[] = {{-1, SDLK_END, 9}, {9, SDLK_DOWN, 9}, {9, SDLK_HOME, 0}, {0, SDLK_DOWN, 4},   {4, SDLK_RIGHT, 5},
                 {5, SDLK_UP, 1},   {1, SDLK_LEFT, 0}, {0, SDLK_PAGEDOWN, 4}, {4, SDLK_PAGEUP, 0}, {-1, SDLK_DOWN, 4}};
    for (const auto& s : steps) {
        // Set by hand for each step, so one wrong move does not spoil the steps after it.
        view->currentIndex = s.from;
        view->onKeyDown(s.key);
        EXPECT_EQ(view->currentIndex, s.to) << "from " << s.from << " key " << s.key;
    }
    // Page Down moves by the whole rows that fit: three rows of a taller view.
    layOut(460, 400);
    view->currentIndex = 0;
    view->onKeyDown(SDLK_PAGEDOWN);
    EXPECT_EQ(view->currentIndex, 9);  // 12 clamped to the last item
}

TEST_F(DataViewTest, TheKeyboardMovesTheSelectionWithTheCurrentItem) {
    openWithFiles(3);
    layOut(460, 250);
    // Opening the folder leaves no current item, and the step counts from 0, so Right selects the
    // second item and not the first.
    view->onKeyDown(SDLK_RIGHT);
    EXPECT_EQ(p->currentIndex, 0 + 1);
    EXPECT_EQ(p->currentEntry, view->items[1]);
    EXPECT_TRUE(view->items[1]->hasFlag(CloudEntryFlags::Selected));
    EXPECT_FALSE(view->items[0]->hasFlag(CloudEntryFlags::Selected));
}

TEST_F(DataViewTest, AViewNarrowerThanOneCellDrawsNothingAndItsKeysDoNothing) {
    openWithFiles(5);
    layOut(60, 300);
    // 60 pixels hold no whole cell of 112. Zero columns must not be used as a divisor when rows
    // are worked out, and -1 stands for no visible item.
    EXPECT_EQ(view->columns, 0);
    EXPECT_EQ(view->firstVisible, -1);
    EXPECT_FALSE(view->onKeyDown(SDLK_DOWN));
    EXPECT_EQ(view->currentIndex, -1);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(view->itemWidgetAt(i));
}

TEST_F(DataViewTest, AnEmptyFolderShowsOnlyTheEmptyContent) {
    auto empty = addFolder(library, "Nothing here");
    p->openFolder(empty);
    ASSERT_EQ(view->children().size(), 1u);
    EXPECT_EQ(view->children()[0], view->shownEmpty);
    // A key that moves nothing is reported as not handled.
    EXPECT_FALSE(view->onKeyDown(SDLK_END));
}

TEST_F(DataViewTest, CaptionsOfFoldersAndFiles) {
    auto parts = addFolder(library, "Parts");
    for (const char* n : {"a.kvq", "b.kvq", "c.kvq"}) addFile(parts, n);
    addFolder(library, "Empty");
    addFile(library, "Box.kvq");
    addFile(library, "README");
    p->openFolder(library);
    layOut(460, 400);
    // Folders come before files and each group is in name order, although "Parts" was added before
    // "Empty".
    ASSERT_EQ(names(), (std::vector<std::string>{"Empty", "Parts", "Box.kvq", "README"}));
    // An empty folder shows its bare name, without a count of zero.
    EXPECT_EQ(caption(0), "Empty");
    EXPECT_EQ(caption(1), "Parts (3)");
    EXPECT_EQ(caption(2), "Box");
    EXPECT_EQ(caption(3), "README");
    // A caption leaves out a kind ending, never part of a name that has none.
    const struct {
        const char* name;
        const char* caption;
    } endings[] = {{"...", "..."},     {".stl", ".stl"},   {"Part.", "Part."},  {"a.b.kvq", "a.b"},
                   {"..x", "..x"},     {"x..kvq", "x."},   {"Block", "Block"}, {"tar.gz.stl", "tar.gz"}};
    // Only the last ending goes, so "tar.gz.stl" keeps "tar.gz" and "x..kvq" keeps its first dot.
    // ".stl" stays whole because nothing stands before the dot, and "Part." because nothing
    // follows it.
    auto odd = addFolder(library, "Odd");
    for (const auto& e : endings) addFile(odd, e.name);
    p->openFolder(odd);
    layOut(460, 800);
    const auto oddNames = names();
    for (const auto& e : endings) {
        // The view sorts its items, so each one is looked up by name and not by its place in the
        // table.
        const auto at = std::find(oddNames.begin(), oddNames.end(), e.name);
        ASSERT_NE(at, oddNames.end()) << e.name;
        EXPECT_EQ(caption(int(at - oddNames.begin())), e.caption) << e.name;
    }
    // Fixed folders show their translated names.
    p->openFolder(lib->index.root());
    layOut(460, 400);
    const auto shown = names();
    // The item keeps its identifier as its name; only the caption is translated.
    const int fonts = int(std::find(shown.begin(), shown.end(), "CLOUD_ID_FONTS") - shown.begin());
    EXPECT_EQ(caption(fonts), tr("CLOUD_ID_FONTS"));
}

TEST_F(DataViewTest, TheDownloadBarCoversTheTileOrTakesThePlaceOfTheDate) {
    auto box = addFile(library, "Box.kvq", 100);
    p->openFolder(library);
    layOut(460, 300);
    // The bar and the date are looked up at every use, because changing the view mode or the
    // layout can replace the item widgets.
    auto bar = [&] { return dynamic_cast<ovu::ProgressBar*>(findDescendant(view->itemWidgetAt(0).get(), "downloadProgress")); };
    auto date = [&] { return dynamic_cast<ovu::TextLabel*>(findDescendant(view->itemWidgetAt(0).get(), "date")); };
    box->setFlag(CloudEntryFlags::DownloadRequested);
    // The flag is set directly on the entry, so the test refills the item itself to make the
    // change show.
    view->fillItem(*view->itemWidgetAt(0), *box, false);
    EXPECT_EQ(bar()->visibility, ovu::Overlapping);
    p->showEntryProgress(box, 0.4f);
    EXPECT_FLOAT_EQ(bar()->value, 0.4f);

    p->setViewMode(false);
    layOut(256, 300);
    ASSERT_NE(date(), nullptr);
    // Counting from 1 January 2017 as day 0, the first three months take 90 days, so day 90 is 1
    // April and day 100 is 11 April. The text is filled in even while the bar hides the label.
    EXPECT_EQ(date()->getText(), "04/11/17");  // %x of day 100 in C.UTF-8
    EXPECT_EQ(bar()->visibility, ovu::Visible);
    EXPECT_EQ(date()->visibility, ovu::Collapsed);
    box->clearFlag(CloudEntryFlags::DownloadRequested);
    view->fillItem(*view->itemWidgetAt(0), *box, false);
    EXPECT_EQ(bar()->visibility, ovu::Collapsed);
    EXPECT_EQ(date()->visibility, ovu::Visible);
    EXPECT_FALSE(main_.viewAsIcons);
}

// Each unit is 1024 of the one before. Bytes are shown whole and larger units with one decimal:
// 1536 / 1024 is 1.5 kilobytes, and 1572864 / 1024 / 1024 is 1.5 megabytes. Gigabytes are the
// largest unit, so 1024 of them stay "1024.0".
TEST_F(DataViewTest, SizesInTheirUnits) {
    struct Case {
        double bytes;
        const char* number;
        const char* key;
    } cases[] = {{0, "0", "explorer.bytes"},          {1023, "1023", "explorer.bytes"},
                 {1024, "1.0", "explorer.kilobytes"}, {1536, "1.5", "explorer.kilobytes"},
                 {1572864, "1.5", "explorer.megabytes"}, {1099511627776.0, "1024.0", "explorer.gigabytes"}};
    for (const auto& c : cases) {
        std::string number;
        const char* key = nullptr;
        CloudDataView::splitSize(c.bytes, number, key);
        EXPECT_EQ(number, c.number) << c.bytes;
        EXPECT_STREQ(key, c.key) << c.bytes;
        EXPECT_EQ(CloudDataView::formatSize(c.bytes), ui_->translations().format1(c.key, c.number));
    }
    addFile(library, "Big.kvq", 1, "1536");
    p->openFolder(library);
    p->setViewMode(false);
    layOut(256, 300);
    auto* size = dynamic_cast<ovu::TextLabel*>(findDescendant(view->itemWidgetAt(0).get(), "size"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getText(), ui_->translations().format1("explorer.kilobytes", "1.5"));
}

TEST_F(DataViewTest, CutItemsShowAtHalfAlpha) {
    openWithFiles(2);
    layOut(460, 300);
    // cutSelection works on the entries that carry this flag, so only the first item is cut.
    view->items[0]->setFlag(CloudEntryFlags::Selected);
    p->cutSelection();
    // Places the items again so that the cut mark reaches their widgets.
    view->placeVisibleItems(0);
    auto thumb = [&](int i) { return findDescendant(view->itemWidgetAt(i).get(), "thumbnail"); };
    EXPECT_FLOAT_EQ(thumb(0)->opacity, 0.5f);
    EXPECT_FLOAT_EQ(thumb(1)->opacity, 1.f);
}

TEST_F(DataViewTest, OnScreenMarksCoverTheOldAndNewRangesAndWaitForADragScroll) {
    openWithFiles(12);
    int marks = 0;
    // The handler has no captures and reaches the counter through the event's user data, so marks
    // must outlive the view's use of it.
    view->handlers().add(
        kOnScreenChanged, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &marks);
    layOut(460, 250);  // rows 0..2 drawn: items 0..11 cut at 12
    ASSERT_EQ(view->firstVisible, 0);
    // The end is exclusive: the last item on screen is one below it.
    const int end = view->endVisible;
    EXPECT_GT(marks, 0);
    for (int i = 0; i < end; ++i) EXPECT_TRUE(view->items[i]->hasFlag(CloudEntryFlags::OnScreen)) << i;
    // Scrolled down by two rows: the rows above lose the mark.
    marks = 0;
    // Scrolling down makes scrollY negative. Two rows of 128 pixels with four items each put item
    // 8 first.
    view->scrollY = -256;
    view->placeVisibleItems(0);
    // Clearing the old range and marking the new one are announced together, in one event.
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(view->firstVisible, 8);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(view->items[i]->hasFlag(CloudEntryFlags::OnScreen)) << i;
    EXPECT_TRUE(view->items[8]->hasFlag(CloudEntryFlags::OnScreen));
    // During a drag scroll the marks wait.
    marks = 0;
    view->dragScrolling = true;
    view->scrollY = 0;
    // The items are placed during the drag as usual; only the marks and their event are held back,
    // and onScreenDeferred remembers that they are due.
    view->placeVisibleItems(0);
    EXPECT_EQ(marks, 0);
    EXPECT_TRUE(view->onScreenDeferred);
    EXPECT_FALSE(view->items[0]->hasFlag(CloudEntryFlags::OnScreen));
    ovu::TouchEvent release(ovu::code::Release);
    view->getParent()->dispatchEvent(&release, 2);  // still dragging: nothing yet
    EXPECT_EQ(marks, 0);
    // The flag has to be down before the release arrives, since a release during a drag scroll
    // leaves the marks waiting.
    view->dragScrolling = false;
    view->getParent()->dispatchEvent(&release, 2);  // the drag ended with the release
    EXPECT_EQ(marks, 1);
    EXPECT_FALSE(view->onScreenDeferred);
    EXPECT_TRUE(view->items[0]->hasFlag(CloudEntryFlags::OnScreen));
}

}  // namespace
}  // namespace cuitest
