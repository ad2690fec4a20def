/*
 * Edits the name, artist, description and keywords of one cloud entry. show binds the layout's
 * widgets on first use, fills them from the entry and keeps the starting values; the handlers then
 * enable Save as edits come in. Keywords live twice, as rows in the list and as texts in a map,
 * joined by a numeric id, and one shared text field is laid over whichever row is being edited.
 * Save gathers the fields into result and raises the action event, after which changedFields gives
 * the values that differ from the starting ones.
 */
#include "cloud/ui/cloud_properties_dialog.h"

#include <SDL.h>

#include "cloud/encodings.h"
#include "cloud/index/cloud_index.h"
#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_ui_text.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"

namespace {

// Line ends written CR LF or CR (other systems, the service) as the line feeds the field breaks
// lines at: a CR alone would be drawn as a box.
std::string withLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        // Steps over the line feed of a pair, so "a\r\nb\rc" becomes "a\nb\nc" with one break for
        // each line end. The bounds check covers a CR that is the last character.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

CloudPropertiesDialog* dialogOf(ovu::Event* e) { return static_cast<CloudPropertiesDialog*>(e->userData); }

void hName(ovu::Event* e) { dialogOf(e)->onNameChanged(); }
void hOther(ovu::Event* e) { dialogOf(e)->onOtherChanged(); }
void hSave(ovu::Event* e) { dialogOf(e)->onButton(true); }
void hCancel(ovu::Event* e) { dialogOf(e)->onButton(false); }
void hAdd(ovu::Event* e) { dialogOf(e)->addKeyword(); }
void hEndEdit(ovu::Event* e) { dialogOf(e)->endKeywordEdit(); }
void hCommit(ovu::Event* e) { dialogOf(e)->commitKeyword(); }
void hEditorKey(ovu::Event* e) {
    auto* k = dynamic_cast<ovu::KeyboardEvent*>(e);
    // onEditorKey accepts Escape and the two Enter keys; other keys go on to the text field
    // untouched.
    if (k && dialogOf(e)->onEditorKey(k->key)) {
        // Ends the keyword's edit alone: the dialog neither saves nor closes.
        e->status = ovu::kConsumed;
        e->defaultPrevented = true;
    }
}
void hKeywordPress(ovu::Event* e) {
    auto* d = dialogOf(e);
    auto* t = dynamic_cast<ovu::TouchEvent*>(e);
    if (!t || !d->keywordList) return;
    // The press may land on a label or icon inside a row, so the loop climbs to the list's direct
    // child. It ends with null when the press was on the list itself, outside its rows.
    ovu::Widget* row = e->origin;
    while (row && row->getParent() != d->keywordList) row = row->getParent();
    if (row) {
        d->onKeywordPress(row, float(t->x), float(t->y));
        if (d->editedRow == nullptr && row->getParent() == nullptr) e->status = ovu::kHandled;
    }
}

ovu::Widget* childOf(const std::shared_ptr<ovu::Widget>& w, const char* name) {
    auto* c = dynamic_cast<ovu::Container*>(w.get());
    return c ? c->getChild(name).get() : nullptr;
}

// A row is either a container holding a "label" child or a plain text label, and both forms are
// accepted. The result is null when neither fits.
ovu::TextLabel* rowLabel(ovu::Widget* row) {
    auto* c = dynamic_cast<ovu::Container*>(row);
    return c ? c->findChildRaw<ovu::TextLabel>("label") : dynamic_cast<ovu::TextLabel*>(row);
}

}  // namespace

std::shared_ptr<ovu::Widget> CloudPropertiesDialog::clone() const {
    auto c = std::make_shared<CloudPropertiesDialog>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Looks up the widgets and hooks up the handlers once for the life of the dialog. owner is set
// only after the required widgets were found, and show tests it, so a failed bind is tried again
// at the next show and a successful one is not repeated, which would register each handler twice.
bool CloudPropertiesDialog::bind(CloudMainWindow* window) {
    auto named = [&](const char* n) { return window->namedWidget(n); };
    nameField = dynamic_cast<ovu::TextField*>(childOf(named("cPropName"), "field"));
    categoryLabel = dynamic_cast<ovu::TextLabel*>(childOf(named("cPropCategory"), "field"));
    artistField = dynamic_cast<ovu::TextField*>(childOf(named("cPropArtist"), "field"));
    keywordList = dynamic_cast<ovu::SelectionList*>(named("cPropKeywordsList").get());
    addKeywordButton = named("cPropAddKeyword");
    descriptionField = dynamic_cast<ovu::TextField*>(named("cPropDescriptionField").get());
    thumbnailImage = dynamic_cast<ovu::Image*>(named("cPropThumb").get());
    saveButton = named("cPropSaveButton").get();
    auto cancel = named("cPropCancelButton");
    // The editor is looked up beside the list, in the same parent, because it is one field shared
    // by the rows and not a part of them.
    if (keywordList)
        if (auto* holder = dynamic_cast<ovu::Container*>(keywordList->getParent()))
            keywordEditor = std::dynamic_pointer_cast<ovu::TextField>(holder->getChild("nameEditor"));
    // The thumbnail image is not in this check: show simply leaves the picture out when the layout
    // has none.
    if (!nameField || !categoryLabel || !artistField || !keywordList || !addKeywordButton || !descriptionField ||
        !saveButton || !cancel || !keywordEditor) {
        logError("Cloud properties dialog: the layout lacks one of its widgets");
        return false;
    }
    owner = window;
    if (window->mainScreen()) setParent(window->mainScreen());
    bindCaptionBar();
    nameField->handlers().add(ovu::code::TextChanged, &hName, this);
    artistField->handlers().add(ovu::code::TextChanged, &hOther, this);
    descriptionField->handlers().add(ovu::code::TextChanged, &hOther, this);
    cancel->handlers().add(ovu::code::Activate, &hCancel, this);
    saveButton->handlers().add(ovu::code::Activate, &hSave, this);
    keywordList->handlers().add(ovu::code::Press, &hKeywordPress, this);
    keywordEditor->handlers().add(ovu::code::FocusLost, &hCommit, this);
    keywordEditor->handlers().add(ovu::code::KeyDown, &hEditorKey, this);
    if (auto* holder = keywordList->getParent()) holder->handlers().add(ovu::code::ScrollChanged, &hEndEdit, this);
    addKeywordButton->handlers().add(ovu::code::Press, &hAdd, this);
    return true;
}

void CloudPropertiesDialog::setSaveEnabled(bool on) {
    if (saveButton) saveButton->setEnabled(on);
}

bool CloudPropertiesDialog::saveEnabled() const { return saveButton && saveButton->isEnabled(); }

// The row's name is its keyword id in decimal. onKeywordPress and commitKeyword parse that name to
// find the entry in keywords, so it must stay a plain number.
ovu::Widget* CloudPropertiesDialog::addRow(uint32_t id, const std::string& text, bool translate) {
    return keywordList->addItem(std::to_string(id), text, translate, id);
}

void CloudPropertiesDialog::show(CloudMainWindow* window, const CloudEntryPtr& e) {
    if (!e) return;
    entry = e;
    const std::string ext = fileExtensionOf(e->displayName);
    // The extension is remembered only if the part after its first character names a known
    // document kind. Otherwise nameExtension is empty, and onButton leaves the typed name without
    // one.
    nameExtension = ext.size() > 1 && documentKindFromExtension(ext.c_str() + 1) != 0 ? ext : std::string();
    if (!owner) {
        if (!bind(window)) return;
    } else {
        keywords.clear();
        keywordList->selectItem("", false);
        // The rows are listed first because removeChild changes the very children being walked.
        std::vector<ovu::Widget*> rows;
        for (const auto& c : keywordList->children()) rows.push_back(c.get());
        for (auto* r : rows) keywordList->removeChild(r);
        keywordEditor->visibility = ovu::Collapsed;
        editedRow.reset();
    }
    nameValid = true;
    nextKeywordId = 0;
    setSaveEnabled(false);
    nameField->setText(e->displayName.c_str());
    if (auto* idLabel = dynamic_cast<ovu::TextLabel*>(window->namedWidget("cPropId").get()))
        idLabel->setText(cloudFormat1("DesignId:%1", e->id).c_str());
    artistField->setText(e->property("artist").c_str());
    // The category is shown through a translation key: a cut_type of "X" gives "libCategory_X",
    // and an empty one falls back to "libCategory_G".
    std::string category = "libCategory_";
    const std::string cut = e->property("cut_type");
    category.append(cut.empty() ? std::string("G") : cut);
    categoryLabel->setTextKey(category.c_str());
    std::vector<std::string> tokens;
    // Stored keywords are separated by a zero byte. The separator is built with a length because
    // the literal "\0" would turn into an empty string. "cat", zero byte, "dog" gives id 0 for
    // "cat" and id 1 for "dog".
    tokenize(e->property("keywords"), tokens, std::string(1, '\0'));
    for (const auto& p : tokens) {
        if (p.empty()) continue;
        keywords[nextKeywordId] = p;
        addRow(nextKeywordId, p, false);
        ++nextKeywordId;
    }
    // Shown as typed: a description that happens to be a translation key stays itself.
    storedDescription = e->property("description");
    descriptionField->setText(withLineFeeds(storedDescription).c_str());
    if (thumbnailImage) {
        auto* thumb = dynamic_cast<CloudThumbnail*>(e->thumbnail());
        thumbnailImage->setTexture(thumb && e->isFile() && !thumb->isEmpty() && ovu::UIManager::instance() ? thumb->texture()
                                                                                                          : nullptr);
    }
    // The baseline for changedFields. The artist is read back from its field, so any change the
    // field itself makes to the text does not count as an edit. The description is the stored one,
    // not the converted one, to match what onButton returns when it was left alone.
    shown = {{"filename", e->displayName},
             {"artist", artistField->getText()},
             {"description", storedDescription},
             {"keywords", keywordsText()}};
    descriptionHeight = descriptionField->height;
    setNeedsLayout();
    // Without a UI manager the fields are still filled, but no window is created.
    if (ovu::UIManager::instance()) createWindow();
}

std::string CloudPropertiesDialog::name() const { return nameField ? nameField->getText() : std::string(); }

void CloudPropertiesDialog::onNameChanged() {
    const std::string text = trimmedSpaces(name());
    // A name that consists of nothing but the remembered extension is refused, whatever its case.
    // The outcome is kept in nameValid, so that edits to other fields cannot enable Save over a
    // bad name.
    nameValid = isValidCloudName(text) && !(text.size() == nameExtension.size() && equalNoCase(text, nameExtension));
    setSaveEnabled(nameValid);
}

void CloudPropertiesDialog::onOtherChanged() {
    // A description that grows or shrinks by a line changes the field's height, and its parent has
    // to be laid out again. The last height is remembered so that other keystrokes skip this.
    if (descriptionField && descriptionField->height != descriptionHeight) {
        if (auto* holder = dynamic_cast<ovu::Container*>(descriptionField->getParent())) holder->relayout(1);
        descriptionHeight = descriptionField->height;
    }
    setSaveEnabled(nameValid);
}

// Joins the keywords in id order, which is the order they were added in, with a zero byte between
// them and none at the end. This is the format that show splits: {0: "cat", 2: "dog"} gives "cat",
// zero byte, "dog".
std::string CloudPropertiesDialog::keywordsText() const {
    std::string out;
    bool first = true;
    for (const auto& [id, text] : keywords) {
        if (!first) out += '\0';
        out += text;
        first = false;
    }
    return out;
}

void CloudPropertiesDialog::onButton(bool save) {
    closeWindow();
    if (!save) return;
    std::string n = trimmedSpaces(name());
    if (!nameExtension.empty()) {
        const std::string own = fileExtensionOf(n);
        // Puts back an extension the user removed or changed. With ".abc" remembered, "plan"
        // becomes "plan.abc", while "plan.ABC" stays because case is ignored.
        if (!equalNoCase(own, nameExtension)) n += nameExtension;
    }
    nameField->setText(n.c_str());
    result.clear();
    result["filename"] = n;
    result["artist"] = artistField->getText();
    // An unedited description keeps its own line ends.
    const std::string& description = descriptionField->getText();
    // The field was filled with converted text, so the stored description is converted again for
    // the comparison. An edited description is returned as the field has it, with line feeds.
    result["description"] = description == withLineFeeds(storedDescription) ? storedDescription : description;
    result["keywords"] = keywordsText();
    ovu::Event e(ovu::code::Activate);
    dispatchEvent(&e, 2);
}

// Compares result, filled by Save, with the values at show. A field set back to its old text is
// left out, and so is everything else that matches, so the map may be empty.
std::map<std::string, std::string> CloudPropertiesDialog::changedFields() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : result) {
        const auto was = shown.find(key);
        if (was == shown.end() || was->second != value) out.emplace(key, value);
    }
    return out;
}

void CloudPropertiesDialog::addKeyword() {
    // An edit still open is committed first, since that may itself add rows and use up ids.
    if (keywordEditor->isDrawn()) dropFocus();
    const uint32_t id = nextKeywordId++;
    // The new row gets no entry in keywords yet. commitKeyword adds it once a text is accepted, so
    // until then keywordsText does not include it.
    addRow(id, "edit_library.newKeyword", true);
    keywordList->selectItem(std::to_string(id), false);
    keywordList->relayout(1);
    if (auto* holder = dynamic_cast<ovu::Container*>(keywordList->getParent())) holder->scrollToShow(addKeywordButton.get());
    setNeedsLayout();
    startEditing(keywordList->selectedRow.get());
}

void CloudPropertiesDialog::startEditing(ovu::Widget* row) {
    if (!row || !keywordList) return;
    // A shared pointer is kept so that the row stays alive until the commit has finished with it,
    // even after the list has dropped it.
    editedRow = keywordList->sharedChild(row);
    editCancelled = false;
    // The editor takes over the label's text and place, and the label is hidden so that the two
    // are not drawn on top of each other. commitKeyword shows the label again.
    auto* label = rowLabel(row);
    keywordEditor->setText(label ? label->getText().c_str() : "");
    auto* holder = dynamic_cast<ovu::Container*>(keywordEditor->getParent());
    if (label && holder) {
        holder->showOverlappingOver(*keywordEditor, *label);
        label->visibility = ovu::Hidden;
    } else {
        keywordEditor->visibility = ovu::Overlapping;
    }
    cloudRequestLayout();
    if (auto* ui = ovu::UIManager::instance()) ui->setFocus(keywordEditor);
    keywordEditor->moveCaretToEnd();
}

void CloudPropertiesDialog::onKeywordPress(ovu::Widget* row, float x, float y) {
    auto* c = dynamic_cast<ovu::Container*>(row);
    auto remove = c ? c->getChild("removeIcon") : nullptr;
    if (remove && remove->containsPoint(x, y)) {
        const uint32_t id = uint32_t(std::strtoul(row->name.c_str(), nullptr, 10));
        // erase returns 0 for a row whose keyword was never committed; removing such a row loses
        // nothing and does not enable Save.
        if (keywords.erase(id)) setSaveEnabled(nameValid);
        // The selection is cleared before the row leaves the list, so that it does not refer to a
        // removed row.
        if (keywordList->selectedRow.get() == row) keywordList->selectItem("", false);
        keywordList->removeChild(row);
        keywordList->relayout(1);
        return;
    }
    // Editing starts only if the pressed row is already the selected one; a press on another row
    // does not open the editor here.
    if (keywordList->selectedRow.get() == row) startEditing(row);
}

bool CloudPropertiesDialog::onEditorKey(int32_t key) {
    if (key != SDLK_ESCAPE && key != SDLK_RETURN && key != SDLK_KP_ENTER) return false;
    // Set before dropFocus, because dropping the focus runs commitKeyword, which reads the flag to
    // decide whether to discard the text.
    if (key == SDLK_ESCAPE) editCancelled = true;
    dropFocus();
    return true;
}

void CloudPropertiesDialog::endKeywordEdit() {
    // Runs when the list's holder scrolls. An editor that is not drawn has no edit to end.
    if (keywordEditor && keywordEditor->isDrawn()) dropFocus();
}

void CloudPropertiesDialog::dropFocus() {
    if (auto* ui = ovu::UIManager::instance()) ui->setFocus(nullptr);
    // Losing the focus commits; an editor that never had it commits here.
    if (editedRow) commitKeyword();
}

// Ends the edit of editedRow and stores what was typed. Text that was cancelled, is empty or
// equals the label leaves the keyword as it was. Other text is split at commas: the first accepted
// word replaces this row's keyword, and each further one gets an id and a row of its own. Editing
// row 3 to "cat, dog" with 5 as the next id stores "cat" under 3 and "dog" under 5.
void CloudPropertiesDialog::commitKeyword() {
    if (!editedRow) {
        keywordEditor->visibility = ovu::Collapsed;
        return;
    }
    const std::string text = trimmedSpaces(keywordEditor->getText());
    const uint32_t id = uint32_t(std::strtoul(editedRow->name.c_str(), nullptr, 10));
    auto* label = rowLabel(editedRow.get());
    bool rowGone = false;
    if (!editCancelled && !text.empty() && !(label && text == label->getText())) {
        std::vector<std::string> tokens;
        tokenize(text, tokens, ",");
        bool taken = false;
        // Taken by value, since trimSpaces changes the word in place. Empty words, as in
        // "cat,,dog", are passed over.
        for (std::string token : tokens) {
            trimSpaces(token);
            if (token.empty()) continue;
            bool duplicate = false;
            // The row's own id is left out, so changing just the case of a keyword, "cat" to
            // "Cat", is not taken for a duplicate of itself.
            for (const auto& [other, word] : keywords)
                if (other != id && equalNoCase(word, token)) duplicate = true;
            if (duplicate) continue;
            if (!taken) {
                keywords[id] = token;
                if (label) label->setText(token.c_str());
                taken = true;
            } else {
                const uint32_t nid = nextKeywordId++;
                keywords[nid] = token;
                addRow(nid, token, false);
                cloudRequestLayout();
            }
        }
        if (taken) {
            setSaveEnabled(nameValid);
        } else {
            // No word was accepted: each was empty or already held by another row. The edited row
            // goes away, so typing "dog" into a second row while another has "dog" leaves one.
            // Save is enabled only if a stored keyword was really removed.
            if (keywords.erase(id)) setSaveEnabled(nameValid);
            if (keywordList->selectedRow == editedRow) keywordList->selectItem("", false);
            keywordList->removeChild(editedRow.get());
            rowGone = true;
        }
    }
    if (label && !rowGone) label->visibility = ovu::Visible;
    // With editedRow empty, a later call does no more than hide the editor.
    editedRow.reset();
    keywordEditor->visibility = ovu::Collapsed;
}
