// The profile bar of the settings window with a recording print panel: choosing, saving,
// duplicating, renaming and deleting profiles, the name rule and its dialogs, files on disk,
// and the profiles that imported documents carry.
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "file_size_limit.h"
#include "print_settings_fixture.h"
#include "scripted_message_box.h"

using namespace printing;
using apstest::SettingsWindowTest;

namespace {

namespace fs = std::filesystem;

// How many times a finished file of that name was moved into a folder (the replacing write's
// rename), from an inotify watch set up before.
class FolderWrites {
public:
    // The descriptor is non-blocking so that the read loop in of() ends with an error once the
    // queue is empty; a blocking one would hang the test there.
    explicit FolderWrites(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The folder has to exist before the watch is added, since inotify_add_watch fails on a
        // missing path. IN_MOVED_TO reports a file renamed into the folder, so a file written in
        // place under its final name is not counted.
        fs::create_directories(folder);
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO), 0);
    }
    // Closing the inotify descriptor also removes its watch.
    ~FolderWrites() { close(fd_); }
    // Drains the events queued so far into names_, then counts the name there. Because names_
    // keeps what earlier calls read, the result is the total since construction, and asking for
    // one name does not lose the events of another.
    int of(const std::string& name) {
        // The events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event. It must also hold at least one event with the longest file name, or read
        // fails with EINVAL.
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                // One read can return several events of different lengths, packed one after
                // another.
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len) names_.push_back(e->name);
                // len counts the name with its padding zeros, so the step to the next event uses
                // it and not the length of the string.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return static_cast<int>(std::count(names_.begin(), names_.end(), name));
    }

private:
    // Owned by this object; a copy would close the same descriptor twice.
    int fd_;
    // Names in order of arrival, with repeats: two writes of a file give two entries.
    std::vector<std::string> names_;
};

// Drives the profile bar the way a user does, by its buttons and dialogs. The helpers need the
// window to be open, so a test calls open() first; afterwards it compares the profiles, the files
// in the custom folder, the drop-down rows and the calls that panel_ recorded.
class ProfileBarTest : public SettingsWindowTest {
protected:
    // Duplicates the shown profile under a name through the name dialog.
    void duplicateAs(const std::string& name) {
        click(w().duplicateProfileButton);
        enterName(name);
    }
    // Renames the profile that is shown at the moment, so the test has to choose or create it
    // first.
    void renameTo(const std::string& name) {
        activate(w().editProfileNameButton);
        enterName(name);
    }
    // Deletes the shown profile and answers Yes. The ASSERT leaves just this helper when the
    // dialog is missing; the calling test goes on and fails at its own checks.
    void deleteShown() {
        activate(w().deleteProfileButton);
        ASSERT_EQ(shownDialog(), w().deleteDialog.get());
        click(w().deleteYes);
    }
    // True when Delete, Rename and Save are enabled together, which is the state for a custom
    // profile.
    bool barEnabled() const {
        return w_().deleteProfileButton->isEnabled() && w_().editProfileNameButton->isEnabled() &&
               w_().saveButton->isEnabled();
    }
    // Not the negation of barEnabled(): with the three buttons in mixed states both return false,
    // so a half-updated bar fails whichever one the test expects.
    bool barDisabled() const {
        return !w_().deleteProfileButton->isEnabled() && !w_().editProfileNameButton->isEnabled() &&
               !w_().saveButton->isEnabled();
    }
    // Const access to the window for the two const helpers above; it dereferences window_, so it
    // is valid only after open().
    const AdvancedPrintSettings& w_() const { return *window_; }
};

// Built-in profiles must leave Delete, Rename and Save disabled, custom ones must enable them, and
// the switch is tried in both directions.
TEST_F(ProfileBarTest, ChoosingAProfileSetsTheButtonsAndThePanel) {
    open();
    EXPECT_TRUE(barDisabled());  // "Standard (PLA)" at creation
    chooseProfile("Draft (PLA)");
    EXPECT_EQ(w().currentProfileName, "Draft (PLA)");
    EXPECT_TRUE(barDisabled());
    // The whole list is compared, so a repeated or additional call to the panel fails as well.
    EXPECT_EQ(panel_.calls, std::vector<std::string>{"select Draft (PLA) reslice"});
    duplicateAs("Fine");
    EXPECT_TRUE(barEnabled());
    chooseProfile("High Quality (PLA)");
    EXPECT_TRUE(barDisabled());
    chooseProfile("Fine");
    EXPECT_TRUE(barEnabled());
    EXPECT_EQ(panel_.selected, "Fine");
    EXPECT_EQ(panel_.calls.back(), "select Fine reslice");
}

TEST_F(ProfileBarTest, DropDownRowsAndHeaders) {
    open();
    auto* header = w().userProfilesHeader.get();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->visibility, ovu::Collapsed);
    // The header of the built-in group is itself an item of the list, which is why it appears
    // among the rows and is checked below to be disabled.
    EXPECT_EQ(rows(), (std::vector<std::string>{"printProfileDropDown_KorvanelleProfiles", "Draft (PLA)",
                                                "High Quality (PLA)", "Standard (PLA)"}));
    EXPECT_FALSE(w().profileDropDown->popupList->getChild("printProfileDropDown_KorvanelleProfiles")->isEnabled());
    // The item keeps the profile's real name as its key, while the label shows a translation. Here
    // the two differ only in the case of one letter, "Quality" against "quality".
    auto* label = dynamic_cast<ovu::TextLabel*>(w().profileDropDown->popupList->getChild("High Quality (PLA)").get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), "High quality (PLA)");  // a built-in row shows its name's translation
    duplicateAs("Mine");
    EXPECT_TRUE(hasRow("Mine"));
    EXPECT_EQ(header->visibility, ovu::Collapsed);  // the first custom profile leaves it until the next fill
    // Filling the list again is what brings the header of the user's group into view once a custom
    // profile exists.
    w().fillProfileDropDown(w().profileDropDown, w().userProfilesHeader);
    EXPECT_EQ(w().userProfilesHeader->visibility, ovu::Visible);
    // Custom profiles follow the built-in ones, so the new row comes last.
    EXPECT_EQ(rows().back(), "Mine");
}

TEST_F(ProfileBarTest, NamesAreCheckedBeforeAnyProfileIsMade) {
    open();
    // Covers an empty name, a leading underscore, a dot inside and at the end, both slashes, a
    // question mark and a double quote.
    for (const char* bad : {"", "_test", "my.profile", "a/b", "PLA fast?", "ends.", "x\\y", "q\"uote"}) {
        SCOPED_TRACE(bad);
        click(w().duplicateProfileButton);
        enterName(bad);
        EXPECT_EQ(shownDialog(), w().invalidNameDialog.get());
        EXPECT_EQ(profiles().profileByName(bad), nullptr);
        // Closing the warning leads back to the name dialog with an empty field, so the refused
        // text has to be typed anew; Cancel then closes that dialog too.
        click(w().invalidNameOk);
        EXPECT_EQ(shownDialog(), w().nameDialog.get());
        EXPECT_EQ(w().nameInput->getText(), "");
        click(w().nameDialogCancel);
        EXPECT_EQ(shownDialog(), nullptr);
    }
    click(w().duplicateProfileButton);
    ovu::KeyboardEvent escape(ovu::code::KeyDown);
    // 27 is the key code of Escape, which must close the name dialog just as Cancel does.
    escape.key = 27;
    w().nameInput->dispatchEvent(&escape, 1);
    EXPECT_EQ(shownDialog(), nullptr);
    // Had "a/b" been used as a path, a folder "a" would now stand in the custom folder.
    EXPECT_FALSE(fs::exists(customFolder() + "a"));
    // A space inside a name is allowed, and the file name keeps it.
    duplicateAs("PLA fast");
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_NE(profiles().profileByName("PLA fast"), nullptr);
    EXPECT_TRUE(fs::exists(customFolder() + "PLA fast.json"));
}

TEST_F(ProfileBarTest, DuplicateMakesTheProfileFileAndRows) {
    open();
    set("layerHeight", 0.1f);  // unsaved edit: the copy takes the window's values
    // The watch is set after the window has opened and before the duplicate, so it counts the
    // writes of this one action.
    FolderWrites writes(customFolder());
    duplicateAs("Mine");
    // One write, with the window's values: a reader that finds the file never sees the source's.
    EXPECT_EQ(writes.of("Mine.json"), 1);
    PrintProfile* mine = profiles().profileByName("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->custom);
    // The window holds floats: 0.1f widened to double is 0.10000000149011612, the number looked
    // for in the file below. A comparison with plain 0.1 would fail.
    EXPECT_DOUBLE_EQ(stored(*mine, {"resolution", "layer_height"}), static_cast<double>(0.1f));
    // The edit goes into the copy; the built-in source keeps its 0.2.
    EXPECT_DOUBLE_EQ(stored(*profiles().profileByName("Standard (PLA)"), {"resolution", "layer_height"}), 0.2);
    EXPECT_EQ(customFiles(), std::vector<std::string>{"Mine.json"});
    EXPECT_NE(readFileOrEmpty(customFolder() + "Mine.json").find("\"default_value\": 0.10000000149011612"),
              std::string::npos);
    EXPECT_TRUE(hasRow("Mine"));
    EXPECT_EQ(w().currentProfileName, "Mine");
    // The panel must learn of the new name before it is told to select it.
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"add Mine|Mine", "select Mine reslice"}));
}

TEST_F(ProfileBarTest, RenameMovesTheProfileAndItsFile) {
    open();
    duplicateAs("Mine");
    // Drops the calls made by the duplicate, so that the list below holds those of the rename
    // alone.
    panel_.calls.clear();
    renameTo("Yours");
    EXPECT_EQ(profiles().profileByName("Mine"), nullptr);
    EXPECT_NE(profiles().profileByName("Yours"), nullptr);
    EXPECT_FALSE(hasRow("Mine"));
    EXPECT_TRUE(hasRow("Yours"));
    EXPECT_EQ(customFiles(), std::vector<std::string>{"Yours.json"});
    EXPECT_EQ(w().currentProfileName, "Yours");
    // The new name is added before the old one is removed, and the selection follows last.
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"add Yours|Yours", "remove Mine", "select Yours reslice"}));

    renameTo("Yours");  // onto its own name: nothing changes
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_NE(profiles().profileByName("Yours"), nullptr);
    EXPECT_EQ(customFiles(), std::vector<std::string>{"Yours.json"});
    EXPECT_TRUE(hasRow("Yours"));
}

TEST_F(ProfileBarTest, ExistingNamesAreRefusedAndNothingIsWritten) {
    open();
    duplicateAs("Mine");
    set("layerHeight", 0.3f);
    duplicateAs("Other");
    // "Other" was made after the layer height was set to 0.3, while "Mine" still holds 0.2. A
    // refused name that overwrote the file anyway would therefore show as a difference.
    const std::string mineBefore = readFileOrEmpty(customFolder() + "Mine.json");
    panel_.calls.clear();
    // One name taken by a custom profile and one taken by a built-in profile; both are refused the
    // same way.
    for (const char* taken : {"Mine", "Standard (PLA)"}) {
        click(w().duplicateProfileButton);
        enterName(taken);
        EXPECT_EQ(shownDialog(), w().alreadyExistsDialog.get()) << taken;
        click(w().alreadyExistsOk);
        EXPECT_EQ(shownDialog(), w().nameDialog.get());
        click(w().nameDialogCancel);
    }
    // "Other" is the shown profile here, so this tries to rename it onto an existing one.
    renameTo("Mine");
    EXPECT_EQ(shownDialog(), w().alreadyExistsDialog.get());
    click(w().alreadyExistsOk);
    click(w().nameDialogCancel);
    EXPECT_EQ(readFileOrEmpty(customFolder() + "Mine.json"), mineBefore);
    EXPECT_EQ(customFiles(), (std::vector<std::string>{"Mine.json", "Other.json"}));
    EXPECT_TRUE(panel_.calls.empty());
    // Names differ by case on disk: "mine" is a profile of its own.
    duplicateAs("mine");
    // This holds on a file system that tells upper from lower case, as is usual on Linux.
    EXPECT_EQ(customFiles(), (std::vector<std::string>{"Mine.json", "Other.json", "mine.json"}));
}

TEST_F(ProfileBarTest, DeletingTheLastCustomProfileCollapsesTheHeader) {
    open();
    duplicateAs("Mine");
    // The header stays collapsed after the first duplicate, so the list is filled again to make it
    // visible; otherwise its collapse at the end would prove nothing.
    w().fillProfileDropDown(w().profileDropDown, w().userProfilesHeader);
    w().profileDropDown->selectItem("Mine");
    w().refreshFromSelection(true);
    ASSERT_EQ(w().userProfilesHeader->visibility, ovu::Visible);
    panel_.calls.clear();
    activate(w().deleteProfileButton);
    auto* caption = w().deleteCaption;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), "Delete \"Mine\"?");
    // Answering No must leave the profile in place; the second round through deleteShown() answers
    // Yes.
    click(w().deleteNo);
    EXPECT_NE(profiles().profileByName("Mine"), nullptr);
    deleteShown();
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(profiles().profileByName("Mine"), nullptr);
    EXPECT_TRUE(customFiles().empty());
    EXPECT_FALSE(hasRow("Mine"));
    // Here the header follows at once, without another fill, unlike after adding the first custom
    // profile.
    EXPECT_EQ(w().userProfilesHeader->visibility, ovu::Collapsed);
    // With the shown profile gone, the window falls back to "Standard (PLA)" and asks the panel
    // for a new slice with it.
    EXPECT_EQ(w().currentProfileName, "Standard (PLA)");
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"remove Mine", "select Standard (PLA) reslice"}));
}

TEST_F(ProfileBarTest, SaveWritesOnlyTheShownCustomProfile) {
    open();
    duplicateAs("A");
    chooseProfile("Standard (PLA)");
    duplicateAs("B");
    // B's file as another program left it: a save of A must not touch it.
    const std::string marker = "{\"settings\": {}}";
    // The short marker differs from anything the program would write for B, so a save that rewrote
    // B as well would be seen.
    writeFileOrDie(customFolder() + "B.json", marker);
    chooseProfile("A");
    set("layerHeight", 0.15f);
    activate(w().saveButton);
    EXPECT_EQ(readFileOrEmpty(customFolder() + "B.json"), marker);
    // 0.15f widened to double, which shows that the edited value of the window reached the file.
    EXPECT_NE(readFileOrEmpty(customFolder() + "A.json").find("0.15000000596046448"), std::string::npos);
    EXPECT_EQ(panel_.calls.back(), "select A reslice");
    // On a built-in profile Save asks for a name.
    chooseProfile("Standard (PLA)");
    // Called directly, because the Save button is disabled while a built-in profile is shown.
    w().saveProfile();
    EXPECT_EQ(shownDialog(), w().nameDialog.get());
    // This is the mode saveProfile() opens the dialog in; the name entered next makes a new
    // profile and leaves the built-in one standing.
    EXPECT_EQ(w().nameDialogMode, 2);
    enterName("Saved as");
    EXPECT_NE(profiles().profileByName("Saved as"), nullptr);
    EXPECT_NE(profiles().profileByName("Standard (PLA)"), nullptr);
}

TEST_F(ProfileBarTest, FailedSaveIsReportedAndKeepsTheOldFile) {
    open();
    duplicateAs("Mine");
    const std::string before = readFileOrEmpty(customFolder() + "Mine.json");
    // The file must be well over the 64 bytes allowed below, or the limited write could succeed.
    // The check also rules out an empty text from a file that could not be read.
    ASSERT_GT(before.size(), 1000u);
    set("layerHeight", 0.25f);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    {
        // The inner block ends the limit before the checks, so it covers just the save.
        FileSizeLimit limit(64);
        activate(w().saveButton);
    }
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message, ui_->translations().translate("CouldNotSave"));
    // The old content must survive whole, neither cut at 64 bytes nor replaced, and no partly
    // written file may stay beside it.
    EXPECT_EQ(readFileOrEmpty(customFolder() + "Mine.json"), before);
    EXPECT_EQ(customFiles(), std::vector<std::string>{"Mine.json"});
    // A rename whose new file cannot be written keeps the old profile and its file.
    boxes.expectBox(0);
    {
        FileSizeLimit limit(64);
        renameTo("Yours");
    }
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_NE(profiles().profileByName("Mine"), nullptr);
    EXPECT_EQ(readFileOrEmpty(customFolder() + "Mine.json"), before);
    // A duplicate or rename whose file is not written is offered nowhere: no profile, no row in
    // either drop-down, and the shown profile stays the one chosen.
    struct Case {
        const char* what;
        std::string name;
        bool rename, limited;
    } cases[] = {
        {"rename, disk full", "Yours", true, true},
        {"duplicate, disk full", "Other", false, true},
        {"duplicate, a name too long for a file", "Long" + std::string(296, 'x'), false, false},
    };
    // The last case needs no size limit: "Long" and 296 letters make 300 characters, more than the
    // 255 bytes Linux file systems commonly allow for a name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel_.calls.clear();
        // The same recorder serves the whole test, so each round counts from the boxes already
        // shown.
        const size_t shown = boxes.shown().size();
        boxes.expectBox(0);
        {
            // An optional lets a case go without the limit, and its end still falls at the close
            // of this block.
            std::optional<FileSizeLimit> limit;
            if (c.limited) limit.emplace(64);
            if (c.rename) renameTo(c.name);
            else duplicateAs(c.name);
        }
        EXPECT_EQ(boxes.shown().size(), shown + 1);
        EXPECT_EQ(profiles().profileByName(c.name), nullptr);
        EXPECT_FALSE(hasRow(c.name));
        EXPECT_EQ(w().currentProfileName, "Mine");
        // A failed name must not reach the panel in any call, be it add, remove or select.
        for (const std::string& call : panel_.calls) EXPECT_EQ(call.find(c.name), std::string::npos) << call;
        EXPECT_EQ(customFiles(), std::vector<std::string>{"Mine.json"});
    }
}

// Fields the slicer would refuse are never stored: Save, Duplicate and Rename each show the
// setting named, keep the profile and its file as they were and ask for no new slice.
TEST_F(ProfileBarTest, FieldsOutsideTheSlicersRangesAreRefusedNamed) {
    open();
    duplicateAs("Mine");
    const std::string before = readFileOrEmpty(customFolder() + "Mine.json");
    ASSERT_GT(before.size(), 1000u);
    // The message names the slicer's setting and its value, which can differ from the field that
    // was edited: an infillDensity of -20 is refused as an infill_line_distance of -4.
    struct Case {
        const char* field;
        float value;
        const char* named;
    } cases[] = {
        {"layerHeight", -0.1f, "Layer Height (layer_height) is -0.1"},
        {"layerHeight", 0, "Layer Height (layer_height) is 0"},
        {"layerTemperature", 400, "(material_print_temperature) is 400; the slicer accepts no more than 365"},
        {"skirtWidth", 500, "(skirt_line_count) is 500"},
        {"infillDensity", -20, "(infill_line_distance) is -4"},
    };
    const std::function<void()> actions[] = {
        [&] { activate(w().saveButton); },
        [&] { duplicateAs("Copy"); },
        [&] { renameTo("Renamed"); },
    };
    // Runs the five values against the three actions, fifteen rounds in total, since each action
    // has to make the check for itself.
    for (const auto& c : cases)
        for (size_t a = 0; a < std::size(actions); ++a) {
            SCOPED_TRACE(std::string(c.field) + " action " + std::to_string(a));
            // The round before left a refused value in the window, so the profile is chosen
            // afresh.
            chooseProfile("Mine");
            // Choosing a profile records a "reslice" call of its own; without this clear the check
            // for no new slice would fail.
            panel_.calls.clear();
            set(c.field, c.value);
            ScriptedMessageBoxes boxes;
            boxes.expectBox(0);
            actions[a]();
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].icon, platform::MessageBoxIcon::Error);
            EXPECT_NE(boxes.shown()[0].message.find(c.named), std::string::npos) << boxes.shown()[0].message;
            // Duplicate and Rename must not leave their name dialog open behind the error box.
            EXPECT_EQ(shownDialog(), nullptr);
            EXPECT_EQ(readFileOrEmpty(customFolder() + "Mine.json"), before);
            EXPECT_EQ(customFiles(), std::vector<std::string>{"Mine.json"});
            EXPECT_EQ(profiles().profileByName("Copy"), nullptr);
            EXPECT_EQ(profiles().profileByName("Renamed"), nullptr);
            for (const std::string& call : panel_.calls) EXPECT_EQ(call.find("reslice"), std::string::npos) << call;
            // The profile in memory must be unchanged too, or a later save could write the refused
            // value.
            EXPECT_EQ(profiles().profileByName("Mine")->toJsonText(), before);
        }
}

TEST_F(ProfileBarTest, DocumentProfilesAreIniFilesWithoutAProfile) {
    open();
    const auto namesBefore = profiles().profileNames();
    // Mixed line ends on purpose: the document's text has to reach the file byte for byte.
    const std::string text = "layerThickness = 150\r\n;DH-name = Vase\n";
    EXPECT_TRUE(w().saveCustomIniProfile("Vase print profile", text));
    const std::string folder = data() + "/slicer ini files/custom/";
    EXPECT_EQ(readFileOrEmpty(folder + "Vase print profile.ini"), text);
    EXPECT_EQ(profiles().profileNames(), namesBefore);

    // A name with path parts is accepted, but its file must land in the same folder as the first.
    // The search below covers the whole temporary directory to find it wherever it went.
    EXPECT_TRUE(w().saveCustomIniProfile("../../evil print profile", "x"));
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
        if (e.is_regular_file() && e.path().extension() == ".ini") files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 2u);
    // rfind with position 0 matches only at the start, so this tests that the path begins with the
    // folder.
    for (const auto& f : files) EXPECT_EQ(f.rfind(folder, 0), 0u) << f;
    // These two names are refused outright instead of being turned into a file name.
    EXPECT_FALSE(w().saveCustomIniProfile("..", "x"));
    EXPECT_FALSE(w().saveCustomIniProfile("", "x"));

    w().addProfileItem("Vase print profile", "Vase print profile");
    EXPECT_EQ(panel_.calls.back(), "add Vase print profile|Vase print profile");
    auto row = w().profileDropDown->popupList->getChild("Vase print profile");
    ASSERT_TRUE(row);
    // The row can be seen but not chosen, as there is no profile behind it.
    EXPECT_FALSE(row->isEnabled());
    // Even when selected by code, the row reads no profile and offers no profile action.
    w().profileDropDown->selectItem("Vase print profile");
    w().refreshFromSelection(false);
    EXPECT_TRUE(barDisabled());
    // Checked apart from barDisabled(), which does not look at this button: a built-in profile can
    // be duplicated, a document's row cannot.
    EXPECT_FALSE(w().duplicateProfileButton->isEnabled());
    // Opens the dialog past the disabled button, so the refusal to copy a missing profile is
    // tested by itself.
    w().openNameDialog(0);
    enterName("Copy");
    EXPECT_EQ(profiles().profileByName("Copy"), nullptr);
}

TEST_F(ProfileBarTest, WithoutAPrintPanelEveryPanelCallIsSkipped) {
    open();
    // The recording panel still exists but is no longer the current one, so a call that reached it
    // by another way would show up in its list.
    PrintPanelsManager::instance()->setCurrentPanel(nullptr);
    // Duplicate, rename, delete and adding a row would each call the panel; they must do the rest
    // of their work without one.
    duplicateAs("Mine");
    renameTo("Yours");
    deleteShown();
    w().addProfileItem("Doc print profile", "Doc print profile");
    EXPECT_TRUE(panel_.calls.empty());
    EXPECT_EQ(w().currentProfileName, "Standard (PLA)");
}

}  // namespace
