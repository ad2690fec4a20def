// The real program: File > "3DPrintSettings" opens the print settings window; a layer height
// typed on the first page and kept as "Fine" appears as a profile, and the window opened again
// shows "Fine" with that value (its Save then writes Fine's file with it).
#include <filesystem>

#include "e2e_program_fixture.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/text_field.h"
#include "printing/print_settings.h"

namespace {

class ProgramPrintSettingsEndToEnd : public ProgramE2e {};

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
    chooseFileMenuRow(9);  // "Open recovered" is disabled without autosaves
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
    chooseFileMenuRow(9);  // "Open recovered" is disabled without autosaves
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
