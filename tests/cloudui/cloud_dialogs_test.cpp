// The properties dialog and the save-to-library dialog.
#include <SDL.h>

#include "cloud_panel_fixture.h"
#include "ovu/widgets/selection_list.h"

namespace cuitest {
namespace {

// Drives the dialog through its own handlers: show() opens it on a newly added library file, the
// type helpers fill a field and run the matching handler, and the tests then press a button and
// read `result`.
class PropertiesTest : public PanelTest {
protected:
    // Each call adds a new entry and registers the save counter again, so the tests that read
    // `saves` call this only once.
    CloudPropertiesDialog& show(const std::string& name, std::map<std::string, std::string> props = {}) {
        auto e = addFile(library, name);
        for (auto& [k, v] : props) e->setProperty(k, v);
        dialog = std::dynamic_pointer_cast<CloudPropertiesDialog>(main_.namedWindow("cloudPropertiesDialog"));
        EXPECT_TRUE(dialog);
        // The lambda captures nothing and gets the address of `saves` as its user data. It is
        // registered before the dialog opens, so an Activate raised while opening would be counted
        // too.
        dialog->handlers().add(
            ovu::code::Activate, [](ovu::Event* ev) { ++*static_cast<int*>(ev->userData); }, &saves);
        dialog->show(&main_, e);
        return *dialog;
    }
    void typeName(const std::string& t) {
        dialog->nameField->setText(t.c_str());
        dialog->onNameChanged();
    }
    // Adds a keyword row and types into its editor, then Return.
    void typeKeyword(const std::string& t) {
        dialog->addKeyword();
        // A failed ASSERT here only leaves this helper; the calling test goes on.
        ASSERT_TRUE(dialog->editedRow);
        dialog->keywordEditor->setText(t.c_str());
        dialog->onEditorKey(SDLK_RETURN);
    }
    // Reads what the rows display, in child order, and not the dialog's `keywords`. A row without
    // a text label named "label" is left out.
    std::vector<std::string> rowTexts() {
        std::vector<std::string> out;
        for (const auto& r : dialog->keywordList->children())
            if (auto* l = dynamic_cast<ovu::TextLabel*>(findDescendant(r.get(), "label"))) out.push_back(l->getText());
        return out;
    }
    std::shared_ptr<CloudPropertiesDialog> dialog;
    int saves = 0;
};

TEST_F(PropertiesTest, TheNameKeepsItsDocumentExtension) {
    show("boat.kvq");
    // Nothing has been changed yet, so there is nothing to save.
    EXPECT_FALSE(dialog->saveEnabled());
    // Blanks around the name are trimmed, then .kvq is added unless the name already ends in it in
    // either case. Another extension counts as part of the name, so "ship.stl" becomes
    // "ship.stl.kvq". A name with nothing before .kvq is invalid.
    struct Case {
        const char* typed;
        bool valid;
        const char* saved;
    } cases[] = {{"ship", true, "ship.kvq"},
                 {"Ship.KVQ", true, "Ship.KVQ"},
                 {"ship.stl", true, "ship.stl.kvq"},
                 {" ship ", true, "ship.kvq"},
                 {".kvq", false, nullptr},
                 {".KVQ", false, nullptr},
                 {"   ", false, nullptr}};
    for (const auto& c : cases) {
        typeName(c.typed);
        EXPECT_EQ(dialog->saveEnabled(), c.valid) << c.typed;
        // The invalid names have a null `saved`, which must not reach the string comparison below.
        if (!c.saved) continue;
        dialog->onButton(true);
        EXPECT_EQ(dialog->result["filename"], c.saved) << c.typed;
    }
}

TEST_F(PropertiesTest, ANameWithoutADocumentExtensionIsSavedAsTyped) {
    // The extension of the entry's present name decides: "notes.txt" is not a .kvq document, so
    // "plans" gets nothing added.
    show("notes.txt");
    typeName("plans");
    dialog->onButton(true);
    EXPECT_EQ(dialog->result["filename"], "plans");
}

TEST_F(PropertiesTest, KeywordsAreSplitTrimmedAndDeduplicated) {
    show("boat.kvq");
    // The commas give four pieces: "red", " blue", "" and "blue". Trimming, dropping the empty one
    // and dropping the repeat leaves two rows.
    typeKeyword("red, blue,,blue");
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"red", "blue"}));
    typeKeyword("RED");  // a duplicate of another row: the new row goes
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"red", "blue"}));
    EXPECT_TRUE(dialog->saveEnabled());
    dialog->onButton(true);
    // Saved keywords are joined by a NUL byte. The length is given, 3 + 1 + 4 = 8, because a
    // string built from the bare literal would stop at the first NUL.
    EXPECT_EQ(dialog->result["keywords"], std::string("red\0blue", 8));
    EXPECT_EQ(saves, 1);
}

TEST_F(PropertiesTest, StoredKeywordsShowAndARemovedOneIsNotSaved) {
    // Six bytes: a, NUL, NUL, b, NUL, c. The empty piece between the two adjacent NULs makes no
    // row.
    show("boat.kvq", {{"keywords", std::string("a\0\0b\0c", 6)}});
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"a", "b", "c"}));
    // Rows are named by position from zero, so "1" is the row of "b".
    auto row = dialog->keywordList->getChild("1");
    ASSERT_TRUE(row);
    auto* remove = findDescendant(row.get(), "removeIcon");
    ASSERT_NE(remove, nullptr);
    // The icon's place is set by hand, since the press is judged by position: it covers 200 to 224
    // across and 40 to 64 down, and the press at 210, 50 falls inside.
    remove->drawnX = 200;
    remove->drawnY = 40;
    remove->width = remove->height = 24;
    dialog->onKeywordPress(row.get(), 210, 50);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"a", "c"}));
    dialog->onButton(true);
    EXPECT_EQ(dialog->result["keywords"], std::string("a\0c", 3));
}

// Return, keypad Enter and Escape in the keyword editor end that edit alone: sent to the editor
// as the toolkit sends a key to the focused widget, they stop there, so the window's own keys
// (Return pressing the dialog's default button, Save; Escape closing it) never see them and a
// second keyword can follow. Before, the editor committed the keyword and left the key going:
// the dialog's Return then pressed Save, which saved and closed the dialog.
TEST_F(PropertiesTest, ReturnOrEscapeInTheKeywordEditorEndsTheEditAlone) {
    // `keywords` is the count after the key: Return and keypad Enter commit "green", Escape drops
    // it.
    const struct {
        int32_t key;
        size_t keywords;
    } cases[] = {{SDLK_RETURN, 1}, {SDLK_KP_ENTER, 1}, {SDLK_ESCAPE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        show("boat.kvq");
        dialog->addKeyword();
        ASSERT_TRUE(dialog->editedRow);
        dialog->keywordEditor->setText("green");
        ovu::KeyboardEvent key(ovu::code::KeyDown);
        key.key = c.key;
        // Sent as an event instead of through onEditorKey, because the status and the prevented
        // default are what show whether the key stopped here.
        dialog->keywordEditor->dispatchEvent(&key, 1);
        EXPECT_GE(key.status, ovu::kHandled) << "the key went on to the window past the editor";
        EXPECT_TRUE(key.defaultPrevented);
        EXPECT_EQ(dialog->keywords.size(), c.keywords);
        EXPECT_FALSE(dialog->editedRow) << "the edit did not end";
        // A key the editor does not end the edit with goes on as before.
        dialog->addKeyword();
        ovu::KeyboardEvent other(ovu::code::KeyDown);
        other.key = SDLK_TAB;
        dialog->keywordEditor->dispatchEvent(&other, 1);
        EXPECT_LT(other.status, ovu::kHandled);
        // The Tab left an edit open; cancelling ends this round before the next case shows the
        // dialog again.
        dialog->onButton(false);
    }
}

TEST_F(PropertiesTest, AnEmptyOrCancelledNewKeywordAddsNothing) {
    show("boat.kvq");
    dialog->addKeyword();
    dialog->keywordEditor->setText("green");
    dialog->onEditorKey(SDLK_ESCAPE);
    dialog->addKeyword();
    // Blanks trim to nothing, so even Return commits no keyword.
    dialog->keywordEditor->setText("   ");
    dialog->onEditorKey(SDLK_RETURN);
    EXPECT_TRUE(dialog->keywords.empty());
    dialog->onButton(true);
    EXPECT_EQ(dialog->result["keywords"], "");
}

TEST_F(PropertiesTest, CategoryIdDescriptionAndArtistAreShown) {
    show("boat.kvq", {{"artist", "Ann"}, {"description", "msgAuthError"}});
    EXPECT_EQ(dialog->categoryLabel->getText(), tr("libCategory_G"));
    EXPECT_EQ(dialog->artistField->getText(), "Ann");
    // A description that happens to be a key is shown and saved as typed.
    EXPECT_EQ(dialog->descriptionField->getText(), "msgAuthError");
    auto* id = named<ovu::TextLabel>("cPropId");
    EXPECT_EQ(id->getText(), ui_->translations().format1("DesignId:%1", dialog->entry->id));
    dialog->onOtherChanged();
    dialog->onButton(true);
    EXPECT_EQ(dialog->result["description"], "msgAuthError");
    EXPECT_EQ(dialog->result["artist"], "Ann");
}

// Line ends of any system show as line breaks (a CR alone would be drawn as a box), and a
// description saved unedited keeps its own; an edited one is saved as the field holds it.
TEST_F(PropertiesTest, DescriptionLineEndsOfAnySystemShowAsLineBreaks) {
    // CR LF counts as one break and a lone CR as one, so "\r\r\n" shows as two. "%0A" is ordinary
    // text and is not decoded.
    const struct {
        std::string stored, shown;
    } cases[] = {{"a\r\nb", "a\nb"},         {"a\rb", "a\nb"},       {"a\nb", "a\nb"},
                 {"a\r\n\r\nb\r", "a\n\nb\n"}, {"\r\r\n", "\n\n"},     {"%0A plain", "%0A plain"}};
    for (const auto& c : cases) {
        // PrintToString escapes the control characters, so a failing case can be told apart in the
        // trace.
        SCOPED_TRACE(testing::PrintToString(c.stored));
        show("boat.kvq", {{"description", c.stored}});
        EXPECT_EQ(dialog->descriptionField->getText(), c.shown);
        EXPECT_EQ(dialog->descriptionField->getText().find('\r'), std::string::npos);
        // The handler runs with the text untouched: the call alone must not make the save treat
        // the description as edited.
        dialog->onOtherChanged();
        dialog->onButton(true);
        EXPECT_EQ(dialog->result["description"], c.stored) << "unedited: kept as stored";
        show("boat.kvq", {{"description", c.stored}});
        // One added character makes the whole text count as edited, so "a\r\nb" is saved as
        // "a\nb!" and its CR is gone.
        dialog->descriptionField->setText((c.shown + "!").c_str());
        dialog->onOtherChanged();
        dialog->onButton(true);
        EXPECT_EQ(dialog->result["description"], c.shown + "!");
    }
}

TEST_F(PropertiesTest, CancelRaisesNothing) {
    show("boat.kvq");
    typeName("ship");
    dialog->onButton(false);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(dialog->result.empty());
}

TEST_F(PropertiesTest, ASecondShowStartsOverWithTheNewEntry) {
    show("boat.kvq", {{"keywords", "a"}});
    typeKeyword("b");
    auto other = addFile(library, "cup.kvq");
    // Called on the dialog directly, while the first entry still has the unsaved keyword "b";
    // neither its rows nor its pending change may carry over.
    dialog->show(&main_, other);
    EXPECT_TRUE(rowTexts().empty());
    EXPECT_TRUE(dialog->keywords.empty());
    EXPECT_EQ(dialog->nameField->getText(), "cup.kvq");
    EXPECT_FALSE(dialog->saveEnabled());
}

// ---- save dialog ---------------------------------------------------------------------------------

class SaveDialogTest : public PanelTest {
protected:
    // The order matters: the panel learns of the library before the dialog is shown, and the
    // browser is fetched after that. Opening `library` in the browser sets the folder the uploads
    // go to.
    void SetUp() override {
        PanelTest::SetUp();
        dialog = std::dynamic_pointer_cast<CloudSaveDialog>(main_.namedWindow("cloudSaveDialog"));
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->attach(&main_));
        p->onLibraryChanged(true);
        dialog->show("bracket", false);
        browser = dialog->folderBrowser;
        browser->openFolder(library);
    }
    std::shared_ptr<CloudSaveDialog> dialog;
    CloudLibraryPanel* browser = nullptr;
};

TEST_F(SaveDialogTest, NamesGetTheirExtensionOnce) {
    struct Case {
        const char* typed;
        const char* saved;
    } cases[] = {{"  chair ", "chair.kvq"}, {"chair.KVQ", "chair.KVQ"}, {"chair.stl", "chair.stl.kvq"}};
    for (const auto& c : cases) {
        // Emptied for each case so that entry 0 belongs to the name just typed.
        main_.uploads.clear();
        dialog->fileNameField->setText(c.typed);
        EXPECT_TRUE(dialog->onOk());
        ASSERT_EQ(main_.uploads.size(), 1u) << c.typed;
        // The fake window records an upload as folder id, file name and kind, separated by bars.
        EXPECT_EQ(main_.uploads[0], library->id + "|" + c.saved + "|design");
    }
}

TEST_F(SaveDialogTest, BlanksWarnAndKeepTheDialogOpen) {
    dialog->fileNameField->setText("   ");
    EXPECT_FALSE(dialog->onOk());
    ASSERT_EQ(boxes_.asked.size(), 1u);
    EXPECT_EQ(boxes_.asked[0], tr("saveAs") + "|" + tr("invalidFilename"));
    EXPECT_TRUE(main_.uploads.empty());
}

TEST_F(SaveDialogTest, PickingAnItemTakesItsName) {
    addFile(library, "table.kvq");
    // The file was added after the browser opened the folder, so the view has to be rebuilt to
    // list it.
    browser->refreshView(true, true, true);
    // Item widgets exist only for a view with a size that has been laid out and filled, so these
    // steps come before itemWidgetAt.
    browser->dataView->width = 400;
    browser->dataView->height = 300;
    browser->dataView->layout();
    browser->dataView->placeVisibleItems(0);
    auto w = browser->dataView->itemWidgetAt(0);
    browser->onItemPress(w.get(), 1, -5, -5, 0);
    browser->onItemRelease(w.get(), 1, -5, -5, 0, true);
    EXPECT_EQ(dialog->fileNameField->getText(), "table.kvq");
}

TEST_F(SaveDialogTest, ADeclinedReplacementKeepsItOpen) {
    // The typed "chair" becomes "chair.kvq" before the lookup, so it meets this entry and the
    // question is asked.
    addFile(library, "chair.kvq");
    boxes_.answer = 1;  // No
    dialog->fileNameField->setText("chair");
    EXPECT_FALSE(dialog->onOk());
    EXPECT_TRUE(main_.uploads.empty());
    boxes_.answer = 0;  // Yes
    EXPECT_TRUE(dialog->onOk());
    EXPECT_EQ(main_.uploads.size(), 1u);
}

TEST_F(SaveDialogTest, ASuccessRebuildsTheMainPanelShowingTheSameFolder) {
    p->openFolder(library);
    EXPECT_TRUE(p->dataView->items.empty());
    // The upload adds the entry, as the main window's upload does.
    main_.uploadResult = true;
    // Added behind the panel's back: its view stays empty until something rebuilds it, so the one
    // item found after onOk proves the rebuild.
    addFile(library, "bracket.kvq");
    dialog->fileNameField->setText("bracket2");
    EXPECT_TRUE(dialog->onOk());
    EXPECT_EQ(p->dataView->items.size(), 1u);
    // Another folder in the main panel is left alone.
    auto other = addFolder(library, "Other");
    p->openFolder(other);
    // This goes into `library`, where the dialog still saves, while the main panel shows the empty
    // "Other".
    addFile(library, "more.kvq");
    dialog->fileNameField->setText("x");
    EXPECT_TRUE(dialog->onOk());
    EXPECT_TRUE(p->dataView->items.empty());
}

// Built on CloudUiTest because SaveDialogTest's SetUp already supplies a library and shows the
// dialog.
TEST_F(CloudUiTest, WithoutALibraryTheSaveDialogOnlyRelaysOut) {
    auto dialog = std::dynamic_pointer_cast<CloudSaveDialog>(main_.namedWindow("cloudSaveDialog"));
    ASSERT_TRUE(panel()->attach(&main_, main_.screen.get(), true));
    ASSERT_TRUE(dialog->attach(&main_));
    dialog->fileNameField->setText("kept");
    // Cleared so that the flag found set at the end can only come from show().
    dialog->needsLayout = false;
    dialog->show("other", true);
    EXPECT_EQ(dialog->fileNameField->getText(), "kept");
    // show() was passed true, yet without a library neither the name nor this option is taken
    // over.
    EXPECT_FALSE(dialog->selectionOnly);
    EXPECT_TRUE(dialog->needsLayout);
}

}  // namespace
}  // namespace cuitest
