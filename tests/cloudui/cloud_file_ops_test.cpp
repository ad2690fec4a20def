// Context-menu rules and the file operations of the library panel on the library index.
#include <SDL.h>

#include <functional>

#include "cloud_panel_fixture.h"
#include "log_capture.h"

namespace cuitest {
namespace {

// Drives the panel's menu rules, clipboard, name editor, dialogs and user menu through the
// handlers that clicks and keys reach, then checks the outcome mostly in the library index. The
// menu, paste and new-folder cases open a folder first, because those answers depend on the
// panel's current folder. The scripted message box is shared state: a case sets its answer before
// the call and reads the recorded questions afterwards. Entries are looked up again by id after an
// operation, since an operation may put a new object under the same id.
class FileOpsTest : public PanelTest {
protected:
    // A name missing from the map counts as hidden, and testing count first keeps at() from
    // throwing.
    bool visible(const CloudMenuState& s, const char* n) { return s.visible.count(n) && s.visible.at(n); }
    // The default is the reverse of visible(): a name missing from the map counts as enabled, so a
    // false result needs an explicit false in the state.
    bool enabled(const CloudMenuState& s, const char* n) { return !s.enabled.count(n) || s.enabled.at(n); }
    // Hands back what the index holds under the id, not the object passed to add. The id is fixed,
    // so call this once per test.
    CloudEntryPtr fontFile() {
        auto fonts = folder(CloudIds::Fonts);
        auto e = makeUserFileEntry(*fonts, "8888", "Sans.ttf", 0, "pc", "h", nullptr, nullptr, nullptr);
        EXPECT_TRUE(lib->index.add(e));
        return lib->index.findById("8888");
    }
    // The display names of a folder's listing.
    std::vector<std::string> listing(const CloudEntryPtr& f) {
        // The order is the one the index returns, not the view's, so a caller that compares names
        // in another order has to sort first.
        std::vector<std::string> out;
        for (auto& e : lib->index.children(*f, false)) out.push_back(e->displayName);
        return out;
    }
};

// Folders list before files and files go by name, so the indexes used below are 0 Parts, 1
// Box.kvq, 2 Kit.kvz and 3 Other.kvq.
TEST_F(FileOpsTest, MenuItemsShowAndEnableByWhatWasClicked) {
    auto parts = addFolder(library, "Parts");
    addFile(library, "Box.kvq");
    addFile(library, "Kit.kvz");
    addFile(library, "Other.kvq");
    p->openFolder(library);
    layOut(460, 400);
    // A design file.
    select(1);
    // The state is a copy taken at this moment, so it is fetched again after each change of
    // selection or clipboard.
    auto s = p->gridMenuState(true);
    for (const char* n : {"open_file", "merge_file", "merge_file_sep", "delete", "rename", "retryDownload",
                          "showProperties"})
        EXPECT_TRUE(visible(s, n)) << n;
    EXPECT_FALSE(visible(s, "install"));
    EXPECT_TRUE(enabled(s, "new_folder"));
    EXPECT_TRUE(enabled(s, "cut"));
    // Nothing has been cut yet, so Paste is off although this folder would accept a design.
    EXPECT_FALSE(enabled(s, "paste"));
    // Showing the menu puts the clicked file's name into the open item, so its text is read after
    // this call.
    p->showGridMenu(true, 10, 10);
    EXPECT_EQ(p->gridMenu->findItem("open_file")->text, ui_->translations().format1("explorer.open_file", "Box.kvq"));
    // A design kit: no open or merge.
    select(2);
    s = p->gridMenuState(true);
    EXPECT_FALSE(visible(s, "open_file"));
    EXPECT_FALSE(visible(s, "merge_file"));
    EXPECT_TRUE(visible(s, "showProperties"));
    // A folder: renamed, no properties.
    select(0);
    s = p->gridMenuState(true);
    EXPECT_TRUE(visible(s, "rename"));
    EXPECT_FALSE(visible(s, "showProperties"));
    EXPECT_FALSE(visible(s, "open_file"));
    // Several selected: install offered, paste after a cut.
    p->onItemPress(view->itemWidgetAt(3).get(), 1, -9, -9, KMOD_LSHIFT);
    s = p->gridMenuState(false);
    EXPECT_TRUE(visible(s, "install"));
    // Items 0 to 3 are selected now, and a rename works on a single entry.
    EXPECT_FALSE(visible(s, "rename"));
    p->cutSelection();
    EXPECT_TRUE(enabled(p->gridMenuState(false), "paste"));
    // Dialog mode has no user menu: no open, merge or transfers.
    auto user = p->userMenu;
    p->userMenu.reset();
    select(1);
    s = p->gridMenuState(true);
    EXPECT_FALSE(visible(s, "open_file"));
    EXPECT_FALSE(visible(s, "retryDownload"));
    // The local copy kept the menu object alive while the panel had none, so the same menu goes
    // back for the fixture's teardown.
    p->userMenu = user;
    (void)parts;
}

// A folder inside the bin is refused like the bin itself, so the rule has to look further than the
// current folder's own id.
TEST_F(FileOpsTest, NewFolderIsRefusedInTheRootTheBinAndSearchResults) {
    auto bin = lib->index.findById(CloudIds::RecycleBin);
    auto inBin = addFolder(bin, "Old");
    struct Case {
        CloudEntryPtr folder;
        bool canCreate;
    } cases[] = {{lib->index.root(), false}, {bin, false}, {inBin, false}, {library, true}};
    for (const auto& c : cases) {
        p->openFolder(c.folder);
        EXPECT_EQ(enabled(p->gridMenuState(false), "new_folder"), c.canCreate) << c.folder->displayName;
    }
    // This is the folder that allowed a new folder in the last row, so the refusal after the
    // search comes from the search and not from the folder.
    p->openFolder(library);
    p->searchField->setText("x");
    p->onSearchText();
    p->onSearchFocusLost();
    EXPECT_FALSE(enabled(p->gridMenuState(false), "new_folder"));
}

// The first argument of canPlaceInCurrentFolder selects the question: true asks about saving a
// design, false about placing the given entry. Fonts and its subfolder take a font but no design
// and no save; the user's folder is the exact opposite.
TEST_F(FileOpsTest, PasteAndPlacementFollowTheFolderRules) {
    auto fonts = lib->index.findById(CloudIds::Fonts);
    auto patterns = lib->index.findById(CloudIds::Patterns);
    auto fontSub = addFolder(fonts, "Mine");
    // The font already lies in Fonts, and that does not make Fonts refuse it below.
    auto font = fontFile();
    auto design = addFile(library, "Box.kvq");
    struct Case {
        CloudEntryPtr folder;
        bool save, forFont, forDesign;
    } cases[] = {
        {lib->index.root(), false, false, false}, {patterns, false, false, false}, {fonts, false, true, false},
        {fontSub, false, true, false},            {library, true, false, true},
    };
    for (const auto& c : cases) {
        p->openFolder(c.folder);
        EXPECT_EQ(p->canPlaceInCurrentFolder(true, nullptr), c.save) << c.folder->displayName;
        EXPECT_EQ(p->canPlaceInCurrentFolder(false, font.get()), c.forFont) << c.folder->displayName;
        EXPECT_EQ(p->canPlaceInCurrentFolder(false, design.get()), c.forDesign) << c.folder->displayName;
    }
    // With neither a folder nor an entry the answer must be a plain false, reached without
    // dereferencing either pointer.
    p->currentFolder.reset();
    EXPECT_FALSE(p->canPlaceInCurrentFolder(false, nullptr));
}

TEST_F(FileOpsTest, ConfirmSaveNameRefusesAsksOrPasses) {
    addFile(library, "chair.kvq");
    struct Case {
        CloudEntryPtr folder;
        const char* name;
        // Index of the chosen button: 0 agrees and 1 declines. In the root row the result is false
        // in spite of 0, because that box informs and does not ask for leave.
        int answer;
        bool result;
        const char* message;  // "" for no box
    } cases[] = {
        {lib->index.root(), "chair.kvq", 0, false, "cloud.cannot_save_here"},
        {library, "table.kvq", 0, true, ""},
        {library, "chair.kvq", 0, true, "cloud.save_as_warning"},
        {library, "chair.kvq", 1, false, "cloud.save_as_warning"},
    };
    for (const auto& c : cases) {
        p->openFolder(c.folder);
        // Questions pile up across rows. Without clearing, the second row, which expects no box,
        // would still find the root's message.
        boxes_.asked.clear();
        boxes_.answer = c.answer;
        EXPECT_EQ(p->confirmSaveName(c.name, "vSaveAsDialogTitle"), c.result) << c.name;
        if (*c.message) {
            ASSERT_EQ(boxes_.asked.size(), 1u);
            // The overwrite warning has the file name formatted into it, while the refusal text is
            // used as it stands.
            const std::string text = std::string(c.message) == "cloud.save_as_warning"
                                         ? ui_->translations().format1(c.message, c.name)
                                         : tr(c.message);
            // The recorder joins title and text with a bar, so one comparison checks both.
            EXPECT_EQ(boxes_.asked[0], tr("vSaveAsDialogTitle") + "|" + text);
        } else {
            EXPECT_TRUE(boxes_.asked.empty());
        }
    }
}

// The folder is created before its editor opens, so Escape drops the edit but leaves the folder
// under its default name. That is why the next pass finds the name taken and moves on to the next
// number.
TEST_F(FileOpsTest, NewFoldersTakeTheFirstFreeNameAndOpenTheirEditor) {
    p->openFolder(library);
    layOut(460, 300);
    const std::string base = tr("libUntitledFolder");
    for (int i = 0; i < 3; ++i) {
        p->onGridMenuCommand("new_folder");
        EXPECT_EQ(p->nameEditor->visibility, ovu::Overlapping);
        p->onNameEditorKey(SDLK_ESCAPE);
    }
    auto made = listing(library);
    // The base name is a prefix of the other two and therefore sorts first, which gives base, base
    // 1, base 2 whatever order the index returned.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{base, base + " 1", base + " 2"}));
}

// The rows form a chain: each starts from the name the row before left. Rows three and four expect
// Lid.kvq.kvq because blank text and Escape both keep the result of row two.
TEST_F(FileOpsTest, RenameKeepsTheExtensionAndBlanksOrEscapeKeepTheName) {
    auto box = addFile(library, "Box.kvq");
    p->openFolder(library);
    layOut(460, 300);
    // Typed text replaces the part before the extension, and the extension is put back after it.
    // Typing Lid.kvq therefore gives Lid.kvq.kvq, and "  Cup  " is trimmed before it becomes
    // Cup.kvq.
    struct Case {
        const char* typed;
        int32_t key;
        const char* result;
    } cases[] = {{"Lid", SDLK_RETURN, "Lid.kvq"},
                 {"Lid.kvq", SDLK_RETURN, "Lid.kvq.kvq"},
                 {"   ", SDLK_RETURN, "Lid.kvq.kvq"},
                 {"Other", SDLK_ESCAPE, "Lid.kvq.kvq"},
                 {"  Cup  ", SDLK_KP_ENTER, "Cup.kvq"}};
    for (const auto& c : cases) {
        select(0);
        p->onGridMenuCommand("rename");
        ASSERT_EQ(p->nameEditor->visibility, ovu::Overlapping) << c.typed;
        p->nameEditor->setText(c.typed);
        p->onNameEditorKey(c.key);
        EXPECT_EQ(p->nameEditor->visibility, ovu::Collapsed);
        EXPECT_EQ(lib->index.findById(box->id)->displayName, c.result) << c.typed;
        // A rename rebuilds the listing and drops the item widgets, so the view is laid out again
        // before the next row selects and edits.
        layOut(460, 300);
    }
    // A folder takes the typed name as it is.
    auto parts = addFolder(library, "Parts");
    // The folder was added to the index after the listing was built, so the view must be rebuilt
    // before indexOf can find it.
    p->refreshView(true, true, true);
    layOut(460, 300);
    // The folder sorts ahead of the file, so its position is looked up instead of assumed.
    select(view->indexOf(lib->index.findById(parts->id)));
    p->startRename();
    EXPECT_EQ(p->nameEditor->getText(), "Parts");
    // The dot makes no extension here: the editor showed the whole folder name, and the whole
    // typed text becomes the new one.
    p->nameEditor->setText("Bits.v2");
    p->onNameEditorKey(SDLK_RETURN);
    EXPECT_EQ(lib->index.findById(parts->id)->displayName, "Bits.v2");
}

TEST_F(FileOpsTest, DeleteMovesToTheBinUnaskedAndAsksInsideTheBin) {
    addFile(library, "a.kvq");
    addFile(library, "b.kvq");
    p->openFolder(library);
    view->selectAll();
    // The key is used here and deleteSelection directly below, so both ways into deleting are
    // covered.
    p->onKeyDown(SDLK_DELETE, 0);
    EXPECT_TRUE(boxes_.asked.empty());
    auto bin = lib->index.findById(CloudIds::RecycleBin);
    EXPECT_EQ(listing(bin), (std::vector<std::string>{"a.kvq", "b.kvq"}));
    EXPECT_TRUE(listing(library).empty());
    p->openFolder(bin);
    view->selectAll();
    boxes_.answer = 1;  // No
    p->deleteSelection();
    ASSERT_EQ(boxes_.asked.size(), 1u);
    // Two entries are selected, so the question uses the plural text with the count passed as a
    // string.
    EXPECT_EQ(boxes_.asked[0], tr("explorer.delete") + "|" + ui_->translations().format1("libDeleteWarningPlural", "2"));
    EXPECT_EQ(listing(bin).size(), 2u);
    boxes_.answer = 0;  // Yes
    // Selecting again keeps this step independent of what the declined question did to the
    // selection.
    view->selectAll();
    p->deleteSelection();
    EXPECT_TRUE(listing(bin).empty());
    EXPECT_EQ(lib->index.findById("5000"), nullptr);
}

// Clearing the index takes the fixed folders with it but leaves a usable root. Deleting then has
// to create the bin before it can move a.kvq there, and the folder Loose itself stays out of the
// bin.
TEST_F(FileOpsTest, AnIndexWithoutItsBinGetsItsFixedFoldersFirst) {
    lib->index.clear();
    ASSERT_EQ(lib->index.findById(CloudIds::RecycleBin), nullptr);
    auto loose = addFolder(lib->index.root(), "Loose");
    addFile(loose, "a.kvq");
    p->openFolder(loose);
    view->selectAll();
    p->deleteSelection();
    auto bin = lib->index.findById(CloudIds::RecycleBin);
    ASSERT_TRUE(bin);
    EXPECT_EQ(listing(bin), (std::vector<std::string>{"a.kvq"}));
}

// Ctrl+V and the menu's Paste follow one rule: where the menu refuses Paste (the root, Patterns)
// the key moves nothing and the entry stays cut; where the menu offers it the key moves it there.
// Before, Ctrl+V in the root put the file beside the fixed folders.
TEST_F(FileOpsTest, CtrlVPastesWhereTheMenusPasteIsOfferedAndNowhereElse) {
    auto parts = addFolder(library, "Parts");
    const struct {
        const char* where;
        // A function instead of an entry, so the target is looked up in each pass and not when the
        // table is built.
        std::function<CloudEntryPtr()> folder;
    } cases[] = {{"the root", [&] { return lib->index.root(); }},
                 {"Patterns", [&] { return folder(CloudIds::Patterns); }},
                 {"a folder of Library", [&] { return parts; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Each pass starts with its own cube in the source folder; the end of the loop removes it
        // again.
        auto cube = addFile(library, "cube.stl");
        p->openFolder(library);
        // Parts is in the same listing, so the selection is cleared first and the cut takes the
        // cube alone.
        view->clearSelection();
        for (auto& e : view->items)
            if (e->id == cube->id) e->setFlag(CloudEntryFlags::Selected);
        ASSERT_TRUE(p->onKeyDown(SDLK_x, KMOD_LCTRL));
        ASSERT_EQ(p->clipboard.size(), 1u);
        const CloudEntryPtr target = c.folder();
        ASSERT_TRUE(target);
        p->openFolder(target);
        // The menu's own answer serves as the expected value, so the key is compared with the menu
        // and not with a second copy of the rule.
        const bool offered = enabled(p->gridMenuState(false), "paste");
        // The key counts as handled even where the paste is refused, so true is expected in each
        // row.
        EXPECT_TRUE(p->onKeyDown(SDLK_v, KMOD_LCTRL));
        auto now = lib->index.findById(cube->id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->isChildOf(*target), offered) << "the menu offers Paste: " << offered << "; " << now->pathText;
        // isChildOf looks at the direct parent. Parts lies inside this folder, yet a cube moved
        // into Parts is no longer a child of it, so the cube is expected in exactly one of the two
        // places.
        EXPECT_EQ(now->isChildOf(*library), !offered) << now->pathText;
        // A paste that moved the entry empties the clipboard; a refused one keeps it, so the user
        // can still paste elsewhere.
        EXPECT_EQ(p->clipboard.empty(), offered);
        ASSERT_TRUE(lib->index.remove(now));
        // A refused paste leaves the cube on the clipboard, and it has just been removed from the
        // index, so it must not reach the next pass.
        p->clipboard.clear();
    }
}

TEST_F(FileOpsTest, CutAndPasteIntoTheSameFolderLeavesTheMarksCleared) {
    addFile(library, "a.kvq");
    addFile(library, "b.kvq");
    p->openFolder(library);
    // Setting the flag directly needs no item widget, which is why this test runs without laying
    // the view out.
    view->items[0]->setFlag(CloudEntryFlags::Selected);
    EXPECT_TRUE(p->onKeyDown(SDLK_x, KMOD_LCTRL));
    EXPECT_TRUE(view->items[0]->hasFlag(CloudEntryFlags::CutMarked));
    EXPECT_EQ(p->clipboard.size(), 1u);
    // The right Ctrl key has to work like the left one used for the cut.
    EXPECT_TRUE(p->onKeyDown(SDLK_v, KMOD_RCTRL));
    EXPECT_TRUE(p->clipboard.empty());
    EXPECT_EQ(listing(library), (std::vector<std::string>{"a.kvq", "b.kvq"}));
    for (auto& e : view->items) {
        EXPECT_FALSE(e->hasFlag(CloudEntryFlags::CutMarked));
        EXPECT_FALSE(e->hasFlag(CloudEntryFlags::Selected));
    }
    // Into another folder they move.
    auto parts = addFolder(library, "Parts");
    // Opening the folder again rebuilds the listing with Parts in it, which moves a.kvq from index
    // 0 to 1.
    p->openFolder(library);
    view->clearSelection();
    view->items[1]->setFlag(CloudEntryFlags::Selected);  // a.kvq after the folder
    p->cutSelection();
    // The clipboard outlives the change of folder; otherwise there would be nothing to paste here.
    p->openFolder(parts);
    p->paste();
    EXPECT_EQ(listing(parts), (std::vector<std::string>{"a.kvq"}));
}

TEST_F(FileOpsTest, ThePropertiesResultReplacesTheEntry) {
    auto boat = addFile(library, "boat.kvq");
    p->openFolder(library);
    layOut(460, 300);
    // The dialog works on the panel's current entry, so one has to be selected before the command.
    select(0);
    p->onGridMenuCommand("showProperties");
    auto* d = p->propertiesDialog.get();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->entry, p->currentEntry);
    // As with renaming, the field holds the name without its extension, and ship is stored as
    // ship.kvq.
    d->nameField->setText("ship");
    d->artistField->setText("Ann");
    d->onButton(true);
    auto now = lib->index.findById(boat->id);
    EXPECT_EQ(now->displayName, "ship.kvq");
    EXPECT_EQ(now->property("artist"), "Ann");
    EXPECT_NE(now, boat);  // a new entry under the same id
}

TEST_F(FileOpsTest, ManageDevicesOpensOneAddressWithTheEncodedTokenAndLogsNoToken) {
    CloudLinks links;
    links.siteUrl = "https://site.example.com/";
    setCloudLinks(links);
    // The token holds characters with a meaning in a query: /, =, + and & must arrive as %2F, %3D,
    // %2B and %26, or the & would end the parameter early.
    lib->token = "t0k/en=+&x";
    LogCapture log;
    p->onUserMenuCommand("manageDevices");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://site.example.com/api-sign-in/?token=t0k%2Fen%3D%2B%26x&redir="
                         "https%3A%2F%2Fsite.example.com%2Fcloud-library");
    // The first three characters need no encoding, so this search finds the token in its raw and
    // in its encoded form.
    EXPECT_FALSE(log.contains("t0k"));
}

// The user menu opens on a click on the user bar, on the panel's own window: the press also
// reaches the screen, where a press closes an open popup, and after another window (the save
// dialog) was current the popup must not go there.
TEST_F(FileOpsTest, TheUserMenuOpensOnTheClickInThePanelsWindow) {
    auto* ui = ovu::UIManager::instance();
    std::shared_ptr<ovu::Widget> shared = main_.namedWidget("cloudLibrary");
    ASSERT_EQ(shared.get(), p);
    main_.screen->addChild(shared);
    ui->addWindowScreen(main_.screen);
    auto other = std::make_shared<ovu::Screen>();
    other->setWindow(std::make_shared<ovutest::FakeWindow>(2, 400, 300));
    ui->addWindowScreen(other);
    // With the second window current, a popup that simply went to the current screen would land in
    // the wrong window, and the parent check below would catch it.
    ASSERT_TRUE(ui->makeScreenCurrent(other.get()));
    ovu::Widget* bar = nullptr;
    // A std::function, because the lambda calls itself for the children and needs a name it can
    // capture.
    std::function<void(ovu::Widget*)> find = [&](ovu::Widget* w) {
        if (w->name == "cloudUserBar") bar = w;
        if (auto* c = dynamic_cast<ovu::Container*>(w))
            for (const auto& ch : c->children()) find(ch.get());
    };
    find(p);
    ASSERT_NE(bar, nullptr);
    ovu::TouchEvent press(ovu::code::Press);
    press.buttons = 1;
    bar->bubbleEvent(&press);
    // The press must leave no popup behind; the click that follows is what opens it.
    EXPECT_EQ(ui->openPopup(), nullptr);
    ovu::TouchEvent click(ovu::code::Click);
    click.buttons = 1;
    bar->bubbleEvent(&click);
    ASSERT_NE(ui->openPopup(), nullptr);
    EXPECT_EQ(ui->openPopup()->parent, main_.screen.get());
    ui->closePopup();
    ui->closeScreen(other);
}

// Signing out does not change the state at once. It leaves DeactivatingDevice as the pending state
// for the library's state machine to take up.
TEST_F(FileOpsTest, SignOutReleasesTheDevice) {
    p->onUserMenuCommand("signOut");
    EXPECT_TRUE(lib->machine().hasPending);
    EXPECT_EQ(lib->machine().pending, CloudLibraryState::DeactivatingDevice);
}

}  // namespace
}  // namespace cuitest
