// The custom-printer window: its checks, the record it stores through the printer manager, cancel
// and close storing nothing, and a second copy of the form beside a window that already holds it.
#include <cmath>

#include "add_custom_printer_fixture.h"
#include "ovu/widgets/selection_list.h"

using namespace printing;
using acptest::AddCustomPrinterTest;

namespace {

// One row of typed texts and the message key they must give. The sizes stay strings because
// parsing them is part of what is tested.
struct CheckCase {
    const char* name;
    const char* x;
    const char* y;
    const char* z;
    const char* message;  // "" when the entries make a record
};

}  // namespace

// A check gives either a message key or a record, never both and never neither, and each row
// asserts both sides.
TEST(CustomPrinterChecks, RefuseWhatCannotBeAPrinter) {
    // The limits are those of a float: 1e50 is beyond its largest value, about 3.4028e38, and is
    // refused, while 3.4e38 still fits. Text after a number is ignored, so "150mm" reads as 150,
    // but "mm200" has no leading number and fails. "inf" and "nan" parse as floats and must be
    // refused all the same.
    const CheckCase cases[] = {
        {"", "200", "150", "180", "InvalidPrinterName"},
        {"", "0", "abc", "", "InvalidPrinterName"},  // the name is checked first
        {"Desk", "0", "150", "180", "InvalidPrinterSize"},
        {"Desk", "200", "0.0", "180", "InvalidPrinterSize"},
        {"Desk", "200", "150", "abc", "InvalidPrinterSize"},
        {"Desk", "", "150", "180", "InvalidPrinterSize"},
        {"Desk", "1e50", "150", "180", "InvalidPrinterSize"},
        {"Desk", "200", "inf", "180", "InvalidPrinterSize"},
        {"Desk", "200", "150", "nan", "InvalidPrinterSize"},
        {"Desk", "-200", "150", "180", "InvalidPrinterSize"},
        {"Desk", "mm200", "150", "180", "InvalidPrinterSize"},
        {"Desk", "200", "150", "180", ""},
        {"Desk", " 200", "150mm", "+180.5", ""},  // the leading number counts, as a C float reads it
        {"Desk", "1e3", "0.5", "3.4e38", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.x + " | " + c.y + " | " + c.z);
        CustomPrinterEntries e;
        e.name = c.name, e.width = c.x, e.height = c.y, e.depth = c.z;
        const CustomPrinterCheck r = checkCustomPrinter(e);
        EXPECT_EQ(r.messageKey, c.message);
        EXPECT_EQ(r.record.has_value(), std::string(c.message).empty());
        if (r.record) {
            EXPECT_TRUE(std::isfinite(r.record->bedX) && std::isfinite(r.record->bedY) && std::isfinite(r.record->bedZ));
            EXPECT_GT(r.record->bedX, 0.f);
        }
    }
}

// Every flag is set to the opposite of a plain printer's, so an entry that is dropped on the way
// to the record shows up as a failure.
TEST(CustomPrinterChecks, RecordCarriesEveryEntry) {
    CustomPrinterEntries e;
    e.name = "Desk";
    e.width = " 200", e.height = "150mm", e.depth = "+180.5";
    e.heatedBed = true, e.centredOrigin = true, e.wipe = true, e.bedShape = 1;
    e.startGcode = "G28\n", e.endGcode = "M84\n";
    const auto r = checkCustomPrinter(e).record;
    ASSERT_TRUE(r);
    // The key is the entered name followed by "-?", and the tests below look printers up by it.
    EXPECT_EQ(r->key(), "Desk-?");
    EXPECT_FLOAT_EQ(r->bedX, 200.f);
    EXPECT_FLOAT_EQ(r->bedY, 150.f);
    EXPECT_FLOAT_EQ(r->bedZ, 180.5f);
    EXPECT_TRUE(r->bed && r->centerOrigin && r->wipe);
    EXPECT_EQ(r->bedShape, 1);
    // Without the centred origin, a width of 200 would put originX at 100.
    EXPECT_FLOAT_EQ(r->originX, 0.f);  // a centred origin stays at 0
    EXPECT_EQ(r->myStartGcode, "G28\n");
    EXPECT_EQ(r->myEndGcode, "M84\n");
}

TEST_F(AddCustomPrinterTest, AttachFindsTheFormAndOpensCentredWithTheTitle) {
    auto w = openWindow();
    // The casts to const void* let pointers to different widget types share one list.
    for (const void* p : {static_cast<const void*>(w->leftSide), static_cast<const void*>(w->printerNameTextInput),
                          static_cast<const void*>(w->heatBed), static_cast<const void*>(w->centerOrigin),
                          static_cast<const void*>(w->widthTextInput), static_cast<const void*>(w->heightTextInput),
                          static_cast<const void*>(w->depthTextInput), static_cast<const void*>(w->addWipe),
                          static_cast<const void*>(w->squareButton), static_cast<const void*>(w->circleButton),
                          static_cast<const void*>(w->rightSide), static_cast<const void*>(w->startGcodeTextInput),
                          static_cast<const void*>(w->endGcodeTextInput), static_cast<const void*>(w->shapeSelect.get()),
                          static_cast<const void*>(w->okButton.get()), static_cast<const void*>(w->cancelButton.get())})
        EXPECT_NE(p, nullptr);
    // A lookup that returned the same field for both scripts would still pass the null checks
    // above.
    EXPECT_NE(w->startGcodeTextInput, w->endGcodeTextInput);
    // The module's form was free: the window took it itself.
    EXPECT_EQ(w->form, host_.widgets["addcustomprinterdialog"]);
    EXPECT_EQ(w->title(), "Add custom printer");
    ASSERT_FALSE(factory_.created.empty());
    EXPECT_GE(factory_.created.back()->centred, 1);
    EXPECT_TRUE(w->hasNativeWindow());
    // Created hidden, it shows with its first layout.
    EXPECT_TRUE(factory_.created.back()->hidden);
    w->relayoutScreen();
    EXPECT_FALSE(factory_.created.back()->hidden);
    EXPECT_EQ(w->visibility, ovu::Visible);
    EXPECT_EQ(w->styleBits & ovu::kStyleMinimizeBox, 0u);
    EXPECT_EQ(w->bedShapeChoice, 0);
    EXPECT_EQ(dynamic_cast<ovu::SelectionList*>(w->shapeSelect.get())->getSelectedName(), "squareButton");
    // The preferences' add and cancel buttons do not show here.
    auto* left = dynamic_cast<ovu::Container*>(w->leftSide);
    // The button row is collapsed, not removed, so its buttons can still be found by name in the
    // form.
    ASSERT_TRUE(left && left->getChild("buttons"));
    EXPECT_EQ(left->getChild("buttons")->visibility, ovu::Collapsed);
    // A second createWindow while the window exists keeps it.
    const size_t made = factory_.created.size();
    w->createWindow();
    EXPECT_EQ(factory_.created.size(), made);
}

// The origin is derived from the size when it is not centred: 200 / 2 = 100 for x and 150 / 2 = 75
// for y.
TEST_F(AddCustomPrinterTest, OkStoresTheRectangularPrinterWithItsOriginAtHalfTheBed) {
    auto w = openWindow();
    fill(*w, "Desk", "200", "150", "180");
    click(w->okButton.get());
    const auto r = manager_->getPrinter("Desk-?");
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->originX, 100.f);
    EXPECT_FLOAT_EQ(r->originY, 75.f);
    EXPECT_FLOAT_EQ(r->bedZ, 180.f);
    EXPECT_EQ(r->bedShape, 0);
    EXPECT_FALSE(r->centerOrigin || r->bed || r->wipe);
    EXPECT_EQ(r->linkState, 2);
    // printerList() reads the file from disk, so these two checks show that the printer was saved
    // and not just held in the manager. They match raw text, so they also depend on the JSON
    // having no space after the colon.
    EXPECT_NE(printerList().find("\"Desk-?\""), std::string::npos);
    EXPECT_NE(printerList().find("\"bedShape\":0"), std::string::npos);
    EXPECT_FALSE(w->hasNativeWindow());
}

// Follows the values that differ from the defaults through the window, the manager and the list
// file. The origin is left uncentred so that one flag stays false among the true ones.
TEST_F(AddCustomPrinterTest, ChosenRoundBedChecksAndScriptsReachThePrinterList) {
    auto w = openWindow();
    fill(*w, "Round", "120", "120", "200");
    // The shape is chosen through the button, so its handler has to update bedShapeChoice; nothing
    // here sets the choice directly.
    click(w->circleButton);
    EXPECT_EQ(w->bedShapeChoice, 1);
    w->heatBed->setState(1);
    w->addWipe->setState(1);
    type(w->startGcodeTextInput, "G28\nG1 Z5\n");
    type(w->endGcodeTextInput, "M104 S0\n");
    click(w->okButton.get());
    const auto r = manager_->getPrinter("Round-?");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bedShape, 1);
    EXPECT_TRUE(r->bed && r->wipe);
    EXPECT_FALSE(r->centerOrigin);
    EXPECT_EQ(r->myStartGcode, "G28\nG1 Z5\n");
    EXPECT_EQ(r->myEndGcode, "M104 S0\n");
    EXPECT_NE(printerList().find("\"bedShape\":1"), std::string::npos);
    // The list file reads back to the same printer.
    manager_->reloadPrinters();
    // The line breaks in the script must survive being written to the file and parsed again.
    ASSERT_TRUE(manager_->getPrinter("Round-?"));
    EXPECT_EQ(manager_->getPrinter("Round-?")->myStartGcode, "G28\nG1 Z5\n");
}

// The entries are valid each time, so a way out that wrongly confirmed would store "Desk-?" and
// change both the names and the file.
TEST_F(AddCustomPrinterTest, CancelCloseAndEscapeStoreNothing) {
    // A list file that is already there must stay byte for byte.
    manager_->addPrinter(fromFormValues("", "Old", false, {100, 100, 100}, false, 0, "", "", false));
    const std::string before = printerList();
    // printerList() gives an empty string when the file cannot be opened, and two such strings
    // would compare equal below without proving anything.
    ASSERT_FALSE(before.empty());
    // The names cover the manager's memory and the text covers the disk; a stray store could reach
    // one without the other.
    const auto names = manager_->printerNames();
    auto w = openWindow();
    auto closeVia = [&](const char* how) {
        SCOPED_TRACE(how);
        fill(*w, "Desk", "200", "150", "180");
        const std::string h = how;
        if (h == "cancel") click(w->cancelButton.get());
        if (h == "close") click(w->closeButton.get());
        // Key 27 is Escape. It is sent to a text field, not to the window, because that is where
        // the focus is while someone types.
        if (h == "escape") {
            ovu::KeyboardEvent k(ovu::code::KeyDown);
            k.key = 27;
            w->printerNameTextInput->dispatchEvent(&k, 1);
        }
        EXPECT_FALSE(w->hasNativeWindow());
        EXPECT_EQ(manager_->printerNames(), names);
        EXPECT_EQ(printerList(), before);
        // The same object is opened again, so each way out starts from a live native window and
        // reopening after a close is tested as well.
        w->open();
        ASSERT_TRUE(w->hasNativeWindow());
    };
    closeVia("cancel");
    closeVia("close");
    closeVia("escape");
}

// A refused entry must leave everything as it was: the window open, the names and the file
// unchanged. The cases run in one window, so an earlier refusal must not disturb the next.
TEST_F(AddCustomPrinterTest, InvalidEntriesWarnAndKeepTheWindowOpen) {
    auto w = openWindow();
    const std::string before = printerList();
    const auto names = manager_->printerNames();
    struct Case {
        const char* name;
        const char* size;
        const char* key;
    };
    // The size goes into the second of the three size fields, between a valid 200 and 180, so it
    // alone causes the size warning.
    const Case cases[] = {{"", "200", "InvalidPrinterName"},
                          {"Desk", "0", "InvalidPrinterSize"},
                          {"Desk", "abc", "InvalidPrinterSize"},
                          {"Desk", "1e50", "InvalidPrinterSize"},
                          {"Desk", "nan", "InvalidPrinterSize"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.size);
        // The box is scripted before the click because OK shows it during the click. A new script
        // for each case means shown() holds that case's box alone.
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        fill(*w, c.name, "200", c.size, "180");
        click(w->okButton.get());
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);
        // The expected text comes from the loaded translations, so rewording the language file
        // does not break the test.
        EXPECT_EQ(shown[0].message, ui_->translations().format1(c.key, ""));
        EXPECT_TRUE(w->hasNativeWindow());
        EXPECT_EQ(manager_->printerNames(), names);
        EXPECT_EQ(printerList(), before);
    }
    // Corrected, the same window stores the printer.
    fill(*w, "Desk", "200", "150", "180");
    // A refusal must not leave the window in a state that blocks a later OK.
    click(w->okButton.get());
    EXPECT_TRUE(manager_->getPrinter("Desk-?"));
}

// Two live forms have the same widget names, so a lookup or a handler that strayed into the other
// form would go unnoticed unless both sides are counted. Clicks are sent to each form in turn, and
// the counters and the window's own state show who reacted.
TEST_F(AddCustomPrinterTest, BesideAWindowThatHoldsTheFormBothFormsWork) {
    // Another window (the preferences) already shows the form and handles its buttons.
    auto held = host_.widgets["addcustomprinterdialog"];
    ASSERT_TRUE(held);
    auto other = std::make_shared<ovu::Container>();
    // Having a parent is what makes the form held. This must come before openWindow, since the
    // window would otherwise take this form as its own.
    other->addChild(held);
    int otherSaves = 0, otherShapes = 0;
    auto* heldForm = dynamic_cast<ovu::Container*>(held.get());
    // Walks down by child name. A missing name, or a step that is not a container, makes the
    // result null for the rest of the path, so the assertion on the result is enough.
    auto path = [](ovu::Widget* root, std::initializer_list<const char*> names) {
        ovu::Widget* w = root;
        for (const char* n : names) {
            auto* c = dynamic_cast<ovu::Container*>(w);
            w = c ? c->getChild(n).get() : nullptr;
        }
        return w;
    };
    ovu::Widget* heldAdd = path(heldForm, {"leftSide", "buttons", "addButton"});
    ovu::Widget* heldCircle = path(heldForm, {"leftSide", "shapeSelect", "circleButton"});
    auto* heldName = dynamic_cast<ovu::TextField*>(path(heldForm, {"leftSide", "printerNameTextInput"}));
    ASSERT_TRUE(heldAdd && heldCircle && heldName);
    // The handlers capture nothing; each reaches its counter through userData.
    heldAdd->handlers().add(ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &otherSaves);
    heldCircle->handlers().add(ovu::code::Release, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); },
                               &otherShapes);
    heldName->setText("Held");

    auto w = openWindow();
    ASSERT_NE(w->form, held);
    // The window must not pull the held form out of its owner to use it.
    EXPECT_EQ(held->getParent(), other.get());
    EXPECT_NE(w->printerNameTextInput, heldName);
    // This window's clicks reach only this window.
    fill(*w, "Mine", "220", "220", "250");
    click(w->circleButton);
    EXPECT_EQ(otherShapes, 0);
    EXPECT_EQ(w->bedShapeChoice, 1);
    EXPECT_EQ(heldName->getText(), "Held");
    // The window's copy of the form has its own add button. Clicking it must not run the handler
    // registered on the held form's button.
    auto* myAdd = path(w->form.get(), {"leftSide", "buttons", "addButton"});
    ASSERT_TRUE(myAdd);
    EXPECT_NE(myAdd, heldAdd);
    click(myAdd);
    EXPECT_EQ(otherSaves, 0);
    // The held form's clicks reach only the other window.
    click(heldCircle);
    click(heldAdd);
    EXPECT_EQ(otherShapes, 1);
    EXPECT_EQ(otherSaves, 1);
    EXPECT_EQ(w->bedShapeChoice, 1);
    EXPECT_TRUE(w->hasNativeWindow());
    // Neither add button stores through this window; only the OK below does.
    EXPECT_FALSE(manager_->getPrinter("Mine-?"));
    click(w->okButton.get());
    const auto r = manager_->getPrinter("Mine-?");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bedShape, 1);
    // The held form's name field still says "Held", so a printer of that name would mean OK had
    // read the wrong form.
    EXPECT_FALSE(manager_->getPrinter("Held-?"));
}

// Covers two separate absences: first no form to read from, then a complete form with no manager
// to store in.
TEST_F(AddCustomPrinterTest, WithoutTheLayoutOrAManagerNothingBreaks) {
    host_.widgets.clear();
    auto w = std::make_shared<AddCustomPrinter>();
    w->attach(&host_);
    EXPECT_FALSE(w->form);
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        // Without a form there are no fields to read, so the name is empty and the name check
        // refuses it before any size is looked at.
        EXPECT_FALSE(w->onOk());  // empty entries: a warning
    }
    loadModule("light");
    // loadModule has put the form back, so the missing manager is now the only obstacle. The
    // entries are valid, and onOk must still return false and leave the window open.
    host_.printers = nullptr;
    auto v = openWindow();
    fill(*v, "Desk", "200", "150", "180");
    EXPECT_FALSE(v->onOk());
    EXPECT_TRUE(v->hasNativeWindow());
}

// Return has two meanings, depending on the field that has the focus. The entries are valid from
// the start, so a Return that confirmed from the script field would store the printer and close
// the window.
TEST_F(AddCustomPrinterTest, ReturnConfirmsFromALineButNotFromAScript) {
    auto w = openWindow();
    fill(*w, "Desk", "200", "150", "180");
    auto key = [&](ovu::TextField* f) {
        ui_->setFocus(f->shared_from_this());
        ovu::KeyboardEvent k(ovu::code::KeyDown);
        // Key 13 is Return.
        k.key = 13;
        f->dispatchEvent(&k, 1);
    };
    type(w->startGcodeTextInput, "G28");
    // The line break goes in at the caret, so the caret must be behind "G28" for the text to
    // become "G28\n".
    w->startGcodeTextInput->moveCaretToEnd();
    key(w->startGcodeTextInput);
    EXPECT_EQ(w->startGcodeTextInput->getText(), "G28\n");  // a new line, and the window stays
    EXPECT_TRUE(w->hasNativeWindow());
    EXPECT_FALSE(manager_->getPrinter("Desk-?"));
    // The same key in a single-line field confirms, with the entries that the script field left
    // alone.
    key(w->depthTextInput);
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_TRUE(manager_->getPrinter("Desk-?"));
}
