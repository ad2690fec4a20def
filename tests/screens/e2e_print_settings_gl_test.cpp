// The real program: File > "3DPrintSettings" opens the print settings window; a layer height
// typed on the first page and kept as "Fine" appears as a profile, and the window opened again
// shows "Fine" with that value (its Save then writes Fine's file with it). Deleting Fine asks
// first: only the dialog's delete button deletes it.
#include <filesystem>

#include "e2e_program_fixture.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/text_field.h"
#include "printing/print_settings.h"

namespace {

class ProgramPrintSettingsEndToEnd : public ProgramE2e {};

// A point of a widget's own area: inside it, beside every child.
Target ownArea(const ovu::Widget* w, int x, int y) {
    Target t{x, y, {}};
    t.labels.push_back(w->id.empty() ? w->name : w->id);
    return t;
}

std::string fineFile() {
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Dravenholt/Korvanelle 3D/customProfiles/Fine.json";
}

}  // namespace

TEST_F(ProgramPrintSettingsEndToEnd, FileMenuOpensTheWindowAndATypedLayerHeightIsKeptAsFine) {
    // Where the window's parts are drawn.
    DesignScreen& oracle = buildOracle();
    oracle.showAdvancedPrintSettings();
    auto settings = oracle.advancedPrintSettings;
    ASSERT_TRUE(settings->hasNativeWindow());
    oracleWindows_.push_back(settings);
    drawOracle();
    ovu::NumberField* height = settings->field("layerHeight");
    ASSERT_NE(height, nullptr);
    const Target heightInput = target(height->input), duplicate = target(settings->duplicateProfileButton.get()),
                 cancel = target(settings->cancelButton.get()), save = target(settings->saveButton.get()),
                 reset = target(settings->resetToDefaultsButton.get());

    startProgram();
    chooseFileMenuRow(7);  // "Open recovered" and the selection saves are disabled without autosaves and a selection
    std::string win = program_.waitForWindow("^Print settings$");
    ASSERT_FALSE(win.empty()) << "File > Print settings opened no window";
    clickUntilHit(win, reset);  // the window takes input (Reset writes nothing)
    typeInto(win, heightInput, "0.12");
    clickExpecting(win, duplicate);  // the field commits as it loses the focus
    ASSERT_TRUE(program_.type(win, "Fine"));
    ASSERT_TRUE(program_.key(win, "Return"));  // the name dialog's OK
    ASSERT_TRUE(ProgramRun::waitUntil([] { return std::filesystem::exists(fineFile()); }));
    EXPECT_NE(readFileOrEmpty(fineFile()).find("0.11999999731779099"), std::string::npos) << readFileOrEmpty(fineFile());
    EXPECT_TRUE(program_.screenshot(win, shotPath("print-settings-fine")));
    clickExpecting(win, cancel);
    ASSERT_TRUE(program_.waitForWindowGone(win));

    // Opened again, the window shows Fine with 0.12: Save on a custom profile writes only its own
    // file, from the shown fields (on a built-in it would ask for a name instead).
    std::filesystem::remove(fineFile());
    chooseFileMenuRow(7);  // "Open recovered" and the selection saves are disabled without autosaves and a selection
    win = program_.waitForWindow("^Print settings$");
    ASSERT_FALSE(win.empty());
    clickUntilHit(win, save);
    ASSERT_TRUE(ProgramRun::waitUntil([] { return std::filesystem::exists(fineFile()); }))
        << "Save did not write Fine's file: the window did not show Fine";
    EXPECT_NE(readFileOrEmpty(fineFile()).find("0.11999999731779099"), std::string::npos) << readFileOrEmpty(fineFile());
    EXPECT_TRUE(program_.screenshot(win, shotPath("print-settings-reopened")));
    clickExpecting(win, cancel);
    ASSERT_TRUE(program_.waitForWindowGone(win));
}

TEST_F(ProgramPrintSettingsEndToEnd, DeletingAProfileAsksAndOnlyTheDeleteButtonDeletesIt) {
    DesignScreen& oracle = buildOracle();
    oracle.showAdvancedPrintSettings();
    auto settings = oracle.advancedPrintSettings;
    ASSERT_TRUE(settings->hasNativeWindow());
    oracleWindows_.push_back(settings);
    drawOracle();
    const Target reset = target(settings->resetToDefaultsButton.get()),
                 duplicate = target(settings->duplicateProfileButton.get()),
                 remove = target(settings->deleteProfileButton.get());
    // The question as it shows over a custom profile.
    settings->openNameDialog(0);
    ASSERT_NE(settings->nameInput, nullptr);
    settings->nameInput->setText("Fine");
    settings->confirmProfileName();
    settings->askToDeleteProfile();
    drawOracle();
    const ovu::Widget* dialog = settings->deleteDialog.get();
    const ovu::Widget* keep = settings->deleteNo.get();
    const ovu::Widget* yes = settings->deleteYes.get();
    ASSERT_TRUE(dialog && keep && yes && keep->getParent());
    const Target no = target(keep), del = target(yes);
    // Between the two buttons lies their row; at the dialog's corner, its padding.
    const int keepRight = static_cast<int>(keep->drawnX + keep->width);
    ASSERT_GE(static_cast<int>(yes->drawnX) - keepRight, 4);
    const Target row = ownArea(keep->getParent(), (keepRight + static_cast<int>(yes->drawnX)) / 2, del.y),
                 corner = ownArea(dialog, static_cast<int>(dialog->drawnX) + 4, static_cast<int>(dialog->drawnY) + 4);
    const int dx = static_cast<int>(dialog->drawnX), dy = static_cast<int>(dialog->drawnY),
              dw = static_cast<int>(dialog->width), dh = static_cast<int>(dialog->height);

    startProgram();
    chooseFileMenuRow(7);  // "Open recovered" and the selection saves are disabled without autosaves and a selection
    const std::string win = program_.waitForWindow("^Print settings$");
    ASSERT_FALSE(win.empty()) << "File > Print settings opened no window";
    clickUntilHit(win, reset);
    clickExpecting(win, duplicate);
    ASSERT_TRUE(program_.type(win, "Fine"));
    ASSERT_TRUE(program_.key(win, "Return"));
    ASSERT_TRUE(ProgramRun::waitUntil([] { return std::filesystem::exists(fineFile()); }));
    auto ask = [&] {
        const std::string before = ProgramRun::regionPicture(win, dx, dy, dw, dh);
        clickExpecting(win, remove);
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return ProgramRun::regionPicture(win, dx, dy, dw, dh) != before; }))
            << "Delete showed no question";
    };

    // Clicks on the question beside its buttons answer nothing: it stays, and so does Fine.
    ask();
    clickExpecting(win, row);
    clickExpecting(win, corner);
    ProgramRun::waitUntil([] { return false; }, 500);
    clickExpecting(win, no);  // still there to be answered
    EXPECT_TRUE(std::filesystem::exists(fineFile())) << "Fine was deleted without its delete button";

    ask();
    clickExpecting(win, del);
    EXPECT_TRUE(ProgramRun::waitUntil([] { return !std::filesystem::exists(fineFile()); })) << "Delete kept Fine's file";
    EXPECT_TRUE(program_.screenshot(win, shotPath("print-settings-deleted")));
}
