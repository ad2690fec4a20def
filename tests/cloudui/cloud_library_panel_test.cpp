// The library panel: sorting, search, crumbs, pointer and key handling, status and modes.
#include <SDL.h>

#include "cloud_panel_fixture.h"
#include "ovu/widgets/pages.h"

namespace cuitest {
namespace {

using LibraryPanelTest = PanelTest;

// Checks how the library panel turns sorting, searching, crumbs, clicks, drags and keys into a
// listing, a selection and a current folder. Tests fill the index, then open a folder to build the
// listing, and lay the view out where they need item widgets, because a rebuild drops those
// widgets. Results are read from the panel fields and entry flags that the handlers write. Delays
// pass through a fake clock, followed by processEvents. The last two tests use the plainer
// fixture, for a panel attached in dialog mode and for a layout that lacks its crumbs.
TEST_F(LibraryPanelTest, SortingKeepsFoldersFirstInEveryOrder) {
    // The last argument feeds the date orders: a.kvq with 9 is the newest, then b.kvq with 5, and
    // c.kvq with 1 is the oldest.
    addFile(library, "b.kvq", 5);
    addFolder(library, "Zoo");
    addFile(library, "a.kvq", 9);
    addFolder(library, "Apple");
    addFile(library, "c.kvq", 1);
    p->openFolder(library);
    // Only "za" turns the folders round. Both date orders keep them as Apple, Zoo and sort just
    // the files by date.
    struct Case {
        const char* order;
        std::vector<std::string> shown;
    } cases[] = {
        {"az", {"Apple", "Zoo", "a.kvq", "b.kvq", "c.kvq"}},
        {"za", {"Zoo", "Apple", "c.kvq", "b.kvq", "a.kvq"}},
        {"newestFirst", {"Apple", "Zoo", "a.kvq", "b.kvq", "c.kvq"}},
        {"oldestFirst", {"Apple", "Zoo", "c.kvq", "b.kvq", "a.kvq"}},
    };
    for (const auto& c : cases) {
        p->onSortCommand(c.order);
        EXPECT_EQ(p->sortOrder, c.order);
        EXPECT_EQ(names(), c.shown) << c.order;
    }
    // Choosing the checked order again changes nothing.
    p->onSortCommand("oldestFirst");
    // The order was already oldestFirst from the last row, so choosing it again must not uncheck
    // the item.
    EXPECT_TRUE(p->sortMenu->isItemChecked("oldestFirst"));
}

// names() gives the stored ids, while the order comes from the translated names, so the expected
// lists contain ids in the order of their translations.
TEST_F(LibraryPanelTest, FixedFoldersSortByTheirTranslatedNames) {
    p->openFolder(lib->index.root());
    // Fonts, Library, Patterns, Recycle bin by their English names.
    EXPECT_EQ(names(), (std::vector<std::string>{"CLOUD_ID_FONTS", "CLOUD_ID_LIBRARY", "CLOUD_ID_PATTERNS",
                                                 "CLOUD_ID_RECYCLE_BIN"}));
    p->onSortCommand("za");
    EXPECT_EQ(names().front(), "CLOUD_ID_RECYCLE_BIN");
}

TEST_F(LibraryPanelTest, SearchResultsSortByNameOrDate) {
    // The dates run against the names, 3 for b and 7 for a, so newestFirst puts "red a" first and
    // oldestFirst puts "red b" first.
    addFile(library, "red b.kvq", 3);
    addFile(library, "red a.kvq", 7);
    addFile(library, "blue.kvq", 5);
    p->openFolder(library);
    p->searchField->setText(" red ");
    p->onSearchText();
    // The blanks around the typed word are trimmed before the search, so " red " and "red" find
    // the same files.
    EXPECT_EQ(p->searchText, "red");
    EXPECT_EQ(names(), (std::vector<std::string>{"red a.kvq", "red b.kvq"}));
    p->onSortCommand("za");
    EXPECT_EQ(names(), (std::vector<std::string>{"red b.kvq", "red a.kvq"}));
    p->onSortCommand("newestFirst");
    EXPECT_EQ(names(), (std::vector<std::string>{"red a.kvq", "red b.kvq"}));
    p->onSortCommand("oldestFirst");
    EXPECT_EQ(names(), (std::vector<std::string>{"red b.kvq", "red a.kvq"}));
}

TEST_F(LibraryPanelTest, EveryKeystrokeSearchesAndTheSearchCrumbComesAndGoes) {
    addFile(library, "bracket.kvq");
    addFile(library, "brace.kvq");
    p->openFolder(library);
    // One label serves both an empty folder and a search without matches. Its text is saved here
    // to check that it comes back once the search ends.
    auto* empty = dynamic_cast<ovu::TextLabel*>(findDescendant(view->emptyContent.get(), "text"));
    ASSERT_NE(empty, nullptr);
    const std::string saved = empty->getText();
    p->crumbs->getRootItem();
    const size_t crumbsBefore = p->crumbs->children().size();
    p->showSearchField();
    // Each text is searched as it is typed, without Enter. The first three match both files;
    // "bracx" matches neither and leaves the list empty.
    for (const char* typed : {"b", "bra", "brac", "bracx"}) {
        p->searchField->setText(typed);
        p->onSearchText();
    }
    EXPECT_TRUE(view->items.empty());
    EXPECT_EQ(empty->getText(), tr("NoMatches"));
    p->searchField->setText("brack");
    p->onSearchText();
    EXPECT_EQ(names(), (std::vector<std::string>{"bracket.kvq"}));
    // The crumb appears when the field loses focus, not while typing, and it carries the search
    // word in single quotes.
    p->onSearchFocusLost();
    EXPECT_TRUE(p->searchCrumbShown);
    EXPECT_EQ(crumbTexts().back(), tr("libSearchResultsFor") + " 'brack'");
    // Blanks are no search.
    p->showSearchField();
    p->searchField->setText("   ");
    p->onSearchText();
    // Blanks trim to an empty search, so both files are listed again and leaving the field takes
    // the crumb away.
    EXPECT_EQ(p->searchText, "");
    EXPECT_EQ(names().size(), 2u);
    p->onSearchFocusLost();
    EXPECT_FALSE(p->searchCrumbShown);
    EXPECT_EQ(p->crumbs->children().size(), crumbsBefore);
    // Opening a folder while the crumb shows ends the search and restores the empty text.
    p->searchField->setText("zz");
    p->onSearchText();
    p->onSearchFocusLost();
    ASSERT_TRUE(p->searchCrumbShown);
    // This is the folder that was already open; opening it again must still end the search.
    p->openFolder(library);
    EXPECT_FALSE(p->searchCrumbShown);
    EXPECT_EQ(empty->getText(), saved);
}

TEST_F(LibraryPanelTest, BackspaceAtTheRootOpensNothingAndSelectsTheFirstItem) {
    // This also brings the panel to the root, which the next check confirms before the key is
    // pressed.
    p->onLibraryChanged(true);
    ASSERT_EQ(p->currentFolder, lib->index.root());
    // The root has no parent, so the folder stays. The key still counts as handled, and the first
    // item becomes the current and selected one.
    EXPECT_TRUE(p->onKeyDown(SDLK_BACKSPACE, 0));
    EXPECT_EQ(p->currentFolder, lib->index.root());
    EXPECT_EQ(p->currentIndex, 0);
    EXPECT_TRUE(view->items[0]->hasFlag(CloudEntryFlags::Selected));
}

TEST_F(LibraryPanelTest, GoingUpKeepsTheForwardCrumbsUntilTheListingLosesTheNextFolder) {
    auto parts = addFolder(library, "Parts");
    p->onLibraryChanged(true);
    // The folders are opened one level at a time, so that each step adds its crumb and Parts ends
    // up last.
    open(lib->index.findById(CloudIds::Library));
    open(library);
    open(parts);
    EXPECT_EQ(crumbTexts().back(), "Parts");
    p->goUp();
    EXPECT_EQ(p->currentFolder, library);
    EXPECT_EQ(crumbTexts().back(), "Parts");  // still there to go forward
    // This opens the crumb of the current folder and not the last one in the row, so the panel
    // stays in Work although the Parts crumb is still shown.
    p->openCrumb();
    EXPECT_EQ(p->currentFolder, library);
    // Forward again through the kept crumb.
    ovu::TouchEvent release(ovu::code::Release);
    // The press is staged by hand: the crumb is made the pressed widget before its release is
    // handled, and let go afterwards.
    ui_->pressed = p->crumbs->children().back();
    p->crumbs->crumbReleased(ui_->pressed.get(), release);
    ui_->pressed.reset();
    EXPECT_EQ(p->currentFolder, parts);
    p->goUp();
    // The next folder leaves the listing: the forward crumbs go at the next rebuild.
    ASSERT_TRUE(lib->index.remove(parts));
    // Removing the folder from the index does not touch the crumbs by itself. The rebuild finds
    // that Parts has left the listing and cuts the row back to Work.
    p->refreshView(true, false, false);
    EXPECT_EQ(crumbTexts().back(), "Work");
}

TEST_F(LibraryPanelTest, ASlowClickRenamesAfterTheDelayAndASecondPressCancels) {
    addFile(library, "Box.kvq");
    p->openFolder(library);
    layOut(460, 300);
    auto item = view->itemWidgetAt(0);
    auto* cap = findDescendant(item.get(), "caption");
    // Two pixels inside the caption, because a press elsewhere on the item does not arm the
    // rename.
    const int x = int(cap->drawnX + 2), y = int(cap->drawnY + 2);
    p->onItemPress(item.get(), 1, x, y, 0);  // first press makes it current
    p->onItemRelease(item.get(), 1, x, y, 0, true);
    EXPECT_FALSE(p->renameTimer);
    p->onItemPress(item.get(), 1, x, y, 0);  // second press on its caption arms the rename
    p->onItemRelease(item.get(), 1, x, y, 0, true);
    ASSERT_TRUE(p->renameTimer);
    // The delay is 550: after 549 the editor must still be closed, and one more step opens it.
    clock_->advance(549);
    ui_->processEvents();
    EXPECT_NE(p->nameEditor->visibility, ovu::Overlapping);
    clock_->advance(1);
    ui_->processEvents();
    ui_->processEvents();
    EXPECT_EQ(p->nameEditor->visibility, ovu::Overlapping);
    // The editor shows Box without .kvq, since the extension is not part of what the user edits.
    EXPECT_EQ(p->nameEditor->getText(), "Box");
    p->onNameEditorKey(SDLK_ESCAPE);
    // A press before the delay ends cancels it; so a double click never renames.
    p->onItemPress(item.get(), 1, x, y, 0);
    p->onItemRelease(item.get(), 1, x, y, 0, true);
    ASSERT_TRUE(p->renameTimer);
    p->onItemPress(item.get(), 1, x, y, 0);
    // 600 is past the 550 delay, so a timer that had survived the second press would have opened
    // the editor by now.
    clock_->advance(600);
    ui_->processEvents();
    ui_->processEvents();
    EXPECT_EQ(p->nameEditor->visibility, ovu::Collapsed);
}

TEST_F(LibraryPanelTest, ADoubleClickOpensAFolderAndAFileRaisesTheChosenEvent) {
    auto parts = addFolder(library, "Parts");
    addFile(parts, "Box.kvq");
    p->openFolder(library);
    int chosen = 0;
    // The handler has no captures, so the counter reaches it through the event's user data.
    p->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &chosen);
    select(0);
    p->onDoubleClick(5, 5);
    EXPECT_EQ(p->currentFolder, parts);
    select(0);
    p->onDoubleClick(5, 5);
    // The count is 1 after two double clicks, so opening the folder raised no event and only the
    // file did.
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(p->currentFolder, parts);
}

TEST_F(LibraryPanelTest, ARebuildKeepsNoPointerToTheOldItemWidgets) {
    addFile(library, "a.kvq");
    auto b = addFile(library, "b.kvq");
    p->openFolder(library);
    select(1);
    ASSERT_NE(p->currentItem, nullptr);
    p->refreshView(true, false, false);  // as after a properties change or a stored file size
    // The widget pointer is dropped because the rebuild discards the widgets, while entry and
    // index stay, so the selection can be tied to a new widget later.
    EXPECT_EQ(p->currentItem, nullptr);
    EXPECT_EQ(p->currentEntry, b);
    EXPECT_EQ(p->currentIndex, 1);
    EXPECT_FALSE(p->openItem(0, 0));  // no item widget yet: nothing opens, nothing is touched
    layOut(460, 300);
    // The layout has made new item widgets, and this call points currentItem at the one for the
    // index that was kept.
    p->syncCurrentItem();
    EXPECT_EQ(p->currentItem, view->itemWidgetAt(1).get());
}

TEST_F(LibraryPanelTest, ThePatternsFolderShowsItsTipAndNeverOpens) {
    p->onLibraryChanged(true);
    const auto shown = names();
    // The position is looked up, because fixed folders are sorted by their translated names and
    // could move.
    const int i = int(std::find(shown.begin(), shown.end(), "CLOUD_ID_PATTERNS") - shown.begin());
    select(i);
    EXPECT_FALSE(p->openItem(0, 0));
    EXPECT_EQ(p->currentFolder, lib->index.root());
    EXPECT_EQ(view->itemWidgetAt(i)->toolTip, "ttt_disabledCloudFolder");
}

TEST_F(LibraryPanelTest, OnlyAUsableDesignDragsAfterThreePixels) {
    auto parts = addFolder(library, "Parts");
    addFile(library, "Box.kvq");
    addFile(library, "Kit.kvz");
    addFile(library, "notes.txt");
    p->openFolder(library);
    layOut(460, 400);
    // Fixes which index is which for the loop, where only index 1, the .kvq design, may start a
    // drag.
    ASSERT_EQ(names(), (std::vector<std::string>{"Parts", "Box.kvq", "Kit.kvz", "notes.txt"}));
    for (int i = 0; i < 4; ++i) {
        auto w = view->itemWidgetAt(i);
        main_.drags.clear();
        p->onItemPress(w.get(), 1, 100, 100, 0);
        EXPECT_FALSE(p->onItemDrag(w.get(), true, 102, 102, false)) << i;  // 2.8 pixels
        // The distance runs from the press at 100,100: 102,102 is the root of 8, about 2.8, and
        // 103,102 is the root of 13, about 3.6, which passes the three-pixel limit.
        const bool dragged = p->onItemDrag(w.get(), true, 103, 102, false);
        EXPECT_EQ(dragged, i == 1) << names()[i];
        EXPECT_EQ(main_.drags.size(), i == 1 ? 1u : 0u);
        // Ends this press before the next item is tried, so the next distance is not measured from
        // it.
        p->onItemRelease(w.get(), 1, 103, 102, 0, true);
    }
    // The canvas placing a dropped model refuses a new drag.
    main_.placing = true;
    auto w = view->itemWidgetAt(1);
    p->onItemPress(w.get(), 1, 100, 100, 0);
    // The same design, moved 20 pixels, is far past the limit, so the refusal comes from the
    // canvas.
    EXPECT_FALSE(p->onItemDrag(w.get(), true, 120, 100, false));
}

TEST_F(LibraryPanelTest, CrossingTheLeftEdgeHandsTheEntryToTheOwner) {
    addFile(library, "Box.kvq");
    p->openFolder(library);
    layOut(460, 300);
    // Places the panel's left edge at 100: 150 is then inside the panel and 90 is outside.
    p->drawnX = 100;
    int chosen = 0;
    p->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &chosen);
    auto dragged = std::make_shared<ovu::Widget>();
    dragged->width = dragged->height = 20;
    // The crossing matters only while the screen runs a drag, so one is started by hand.
    main_.screen->beginDrag(dragged, ovu::Point2{0, 0}, true);
    ASSERT_TRUE(main_.screen->isDragging());
    p->onItemDrag(view->itemWidgetAt(0).get(), true, 150, 10, false);
    EXPECT_EQ(chosen, 0);
    p->onItemDrag(view->itemWidgetAt(0).get(), true, 90, 10, false);
    EXPECT_EQ(chosen, 1);
    // Once the owner has been given the entry, the panel hides the widget that followed the
    // pointer.
    EXPECT_EQ(dragged->visibility, ovu::Collapsed);
}

TEST_F(LibraryPanelTest, ADragGoesOnWhenThePointerLeavesEveryItem) {
    addFile(library, "Box.kvq");
    p->openFolder(library);
    layOut(460, 300);
    p->drawnX = 100;
    int chosen = 0;
    p->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &chosen);
    auto item = view->itemWidgetAt(0);
    // The press names the item being dragged; the moves below carry no item, so the panel has to
    // remember this one.
    p->onItemPress(item.get(), 1, 150, 10, 0);
    // A move that reaches the data view itself (captured, over no item) left of the panel.
    auto move = [&](bool dragging) {
        if (dragging) {
            auto dragged = std::make_shared<ovu::Widget>();
            dragged->width = dragged->height = 20;
            main_.screen->beginDrag(dragged, ovu::Point2{0, 0}, true);
        }
        ovu::TouchEvent e(ovu::code::Move);
        e.buttons = 1;
        e.x = 90;
        e.y = 10;
        // The view itself is the origin, as it is when the pointer is captured and lies over no
        // item.
        e.origin = view;
        view->dispatchEvent(&e, 2);
    };
    move(false);  // no drag runs: a move over no item is not a drag
    EXPECT_EQ(chosen, 0);
    // The pointer is at 90, left of the edge at 100, so with a drag running the same move now
    // hands the entry over.
    move(true);
    EXPECT_EQ(chosen, 1);
}

TEST_F(LibraryPanelTest, ShiftAndCtrlSelection) {
    for (int i = 0; i < 6; ++i) addFile(library, "f" + std::to_string(i) + ".kvq");
    p->openFolder(library);
    layOut(460, 400);
    // -9,-9 lies off the captions, so repeated presses on an item cannot arm a rename.
    auto press = [&](int i, uint16_t mods) { p->onItemPress(view->itemWidgetAt(i).get(), 1, -9, -9, mods); };
    auto selected = [&] {
        std::string s;
        for (auto& e : view->items) s += e->hasFlag(CloudEntryFlags::Selected) ? '1' : '0';
        return s;
    };
    press(1, 0);
    EXPECT_EQ(selected(), "010000");
    // Shift selects from the last pressed item through this one, here 1 to 4.
    press(4, KMOD_LSHIFT);
    EXPECT_EQ(selected(), "011110");
    // Ctrl flips one item and leaves the others: 2 goes off here, and 5 comes on with the next
    // press.
    press(2, KMOD_LCTRL);
    EXPECT_EQ(selected(), "010110");
    press(5, KMOD_RCTRL);
    EXPECT_EQ(selected(), "010111");
    EXPECT_EQ(view->selectedCount(), 4);
    // A press without modifiers drops the earlier selection and leaves just this item.
    press(0, 0);
    EXPECT_EQ(selected(), "100000");
    EXPECT_TRUE(p->onKeyDown(SDLK_a, KMOD_LCTRL));
    EXPECT_EQ(selected(), "111111");
}

TEST_F(LibraryPanelTest, StatusPagesAndTheUsageText) {
    // The position in this array is the status number passed to setConnectionStatus.
    const char* pages[] = {"connected", "disconnected", "connecting", "warning"};
    for (int s = 0; s < 4; ++s) {
        p->setConnectionStatus(s);
        EXPECT_EQ(p->status->getCurrentPage()->name, pages[s]);
        EXPECT_EQ(p->connectionStatus, s);
    }
    p->setConnectionStatus(7);
    // A number beyond the last page ends up as 3, the warning page.
    EXPECT_EQ(p->connectionStatus, 3);
    p->showWarning("Full");
    auto warning = p->status->getChild("warning");
    EXPECT_EQ(warning->toolTip, "Full");
    // The children repeat the page's tip, so it also shows with the pointer over the icon or text
    // inside the page.
    for (const auto& c : dynamic_cast<ovu::Container*>(warning.get())->children()) EXPECT_EQ(c->toolTip, "Full");
    // 512 KiB of 1 MiB gives a bar value of 0.5. The unit is chosen for each number, so the text
    // pairs 512.0 in kilobytes with 1.0 in megabytes.
    lib->totalSpaceAllowed = 1024 * 1024;
    lib->totalSpaceUsed = 512 * 1024;
    p->onLibraryChanged(true);
    EXPECT_FLOAT_EQ(p->usageBar->value, 0.5f);
    EXPECT_EQ(p->usageText->visibility, ovu::Visible);
    EXPECT_EQ(p->usageText->getText(), ui_->translations().format1("explorer.kilobytes", "512.0") + " / " +
                                           ui_->translations().format1("explorer.megabytes", "1.0"));
    // With no space allowed there is no ratio to show: the text is hidden and the bar goes to 0
    // instead of dividing by zero.
    lib->totalSpaceAllowed = 0;
    p->onLibraryChanged(false);
    EXPECT_EQ(p->usageText->visibility, ovu::Hidden);
    EXPECT_FLOAT_EQ(p->usageBar->value, 0.f);
}

TEST_F(CloudUiTest, DialogModeLeavesTheBarsAlone) {
    auto lib = makeLibrary("ann@example.com");
    auto* d = named<CloudLibraryPanel>("cloudLibraryInDialog");
    ASSERT_NE(d, nullptr);
    // The last argument picks the mode: false attaches the panel for use in a dialog, without user
    // menu or status pages.
    ASSERT_TRUE(d->attach(&main_, main_.screen.get(), false));
    EXPECT_FALSE(d->doubleClickAction);
    EXPECT_EQ(d->userMenu, nullptr);
    EXPECT_EQ(d->status, nullptr);
    d->setLibrary(lib);
    d->onLibraryChanged(true);
    // The status pages are null in this mode, so this call and the two after it have to return
    // without touching them.
    d->setConnectionStatus(1);
    d->showWarning("x");
    d->updateLastSync();
    EXPECT_EQ(d->currentFolder, lib->index.root());
    EXPECT_EQ(d->getChild("cloudUserBar")->visibility, ovu::Collapsed);
    EXPECT_EQ(d->getChild("cloudStatusBar")->visibility, ovu::Collapsed);
    // A single click on a file chooses it.
    auto work = std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(CloudIds::Library))->newUserFolder("W");
    lib->index.add(work);
    auto f = makeUserFileEntry(*work, "777", "Box.kvq", 0, "pc", "h", nullptr, nullptr, nullptr);
    lib->index.add(f);
    d->openFolder(work);
    // No screen lays this panel out, so the view gets its size by hand. Without the layout and the
    // placing of items, itemWidgetAt would have no widget to give.
    d->dataView->width = 400;
    d->dataView->height = 300;
    d->dataView->layout();
    d->dataView->placeVisibleItems(0);
    int chosen = 0;
    d->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &chosen);
    auto w = d->dataView->itemWidgetAt(0);
    d->onItemPress(w.get(), 1, -5, -5, 0);
    d->onItemRelease(w.get(), 1, -5, -5, 0, true);
    // One press and release is enough here, because doubleClickAction is false in a dialog.
    EXPECT_EQ(chosen, 1);
}

TEST_F(CloudUiTest, ALayoutWithoutCrumbsLogsAndStaysInert) {
    // Works on a clone, since taking the crumbs out of the shared layout would change the panel
    // for its other users.
    auto copy = std::dynamic_pointer_cast<CloudLibraryPanel>(main_.namedWidget("cloudLibrary")->clone());
    ASSERT_TRUE(copy);
    auto* bar = copy->findChildRaw<ovu::Container>("cloudBar");
    bar->removeChild(bar->getChild("crumbs").get());
    // The missing crumbs make attach return false. The calls that follow must still be harmless,
    // since an owner may go on using a panel that failed to attach.
    EXPECT_FALSE(copy->attach(&main_, main_.screen.get(), true));
    auto lib = makeLibrary("ann@example.com");
    copy->setLibrary(lib);
    copy->onLibraryChanged(true);
    copy->openFolder(lib->index.root());
    copy->goUp();
    // Unlike at the root of a working panel, the key is reported as not handled, and currentFolder
    // stays null through all these calls.
    EXPECT_FALSE(copy->onKeyDown(SDLK_BACKSPACE, 0));
    EXPECT_EQ(copy->currentFolder, nullptr);
}

}  // namespace
}  // namespace cuitest
