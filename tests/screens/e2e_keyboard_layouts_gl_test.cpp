// The real program under xdotool with the display's keyboard layout switched: keys are sent by
// keycode, so the same physical keys are pressed in every layout. Ctrl with a letter acts on the
// key's letter where the layout types Latin letters (German swaps Y and Z) and on the key's place
// on a US keyboard where it types another script (Russian, Hebrew); no chord types text.
#include "e2e_program_fixture.h"

namespace {

// X keycodes of the physical keys (their US letters) on the test display's keyboard.
constexpr int kA = 38, kC = 54, kN = 57, kV = 55, kX = 53, kY = 29, kZ = 52;
constexpr int kHello[] = {43, 26, 46, 46, 32};  // h e l l o on a US keyboard

struct Layout {
    const char* name;   // setxkbmap's
    const char* typed;  // what the keys of kHello type in it
    int undo, redo;     // the keys whose letters are Z and Y
};

const Layout kLayouts[] = {
    {"us", "hello", kZ, kY},
    {"de", "hello", kY, kZ},
    {"ru", "\xd1\x80\xd1\x83\xd0\xb4\xd0\xb4\xd1\x89", kZ, kY},      // руддщ
    {"il", "\xd7\x99\xd7\xa7\xd7\x9a\xd7\x9a\xd7\x9d", kZ, kY},      // יקךךם
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class ProgramKeyboardLayoutEndToEnd : public ProgramWithCloud, public ::testing::WithParamInterface<Layout> {
protected:
    void TearDown() override {
        ProgramWithCloud::TearDown();
        runProcess({"setxkbmap", "-layout", "us"});
    }
    static std::string chord(const std::string& mods, int keycode) { return mods + std::to_string(keycode); }
    // The clipboard's text as another client reads it.
    static std::string clipboard() { return runProcess({"xclip", "-o", "-selection", "clipboard"}, 5000).out; }
    bool clipboardBecomes(const std::string& want) {
        return ProgramRun::waitUntil([&] { return clipboard() == want; }, 10000);
    }
};

}  // namespace

TEST_P(ProgramKeyboardLayoutEndToEnd, CtrlLettersActAndTypeNothing) {
    const Layout& layout = GetParam();
    ASSERT_EQ(runProcess({"setxkbmap", "-layout", layout.name}).exitStatus, 0) << "no layout " << layout.name;
    const CloudPanel panel = cloudPanel(buildOracle());
    ASSERT_FALSE(HasFailure());
    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(sceneCountIs(1)) << lastSceneChange();
    clickUntilHit(main_, panel.signIn);  // the window takes input (empty fields only show their errors)

    // Menu shortcuts in the design: copy the cube and paste it, undo, redo; a new document, where
    // the copy is pasted alone.
    ASSERT_TRUE(keys(main_, {chord("ctrl+", kA), chord("ctrl+", kC), chord("ctrl+", kV)}));
    EXPECT_TRUE(sceneCountIs(2)) << "Ctrl+A, Ctrl+C, Ctrl+V did not copy the cube: " << lastSceneChange();
    ASSERT_TRUE(keys(main_, {chord("ctrl+", layout.undo)}));
    EXPECT_TRUE(sceneCountIs(1)) << "Ctrl+Z did not undo: " << lastSceneChange();
    ASSERT_TRUE(keys(main_, {chord("ctrl+", layout.redo)}));
    EXPECT_TRUE(sceneCountIs(2)) << "Ctrl+Y did not redo: " << lastSceneChange();
    ASSERT_TRUE(keys(main_, {chord("ctrl+", kN), chord("ctrl+", kV)}));
    EXPECT_TRUE(sceneCountIs(1)) << "Ctrl+N opened no new document: " << lastSceneChange();

    // A text field: the layout's letters typed, then select all and cut (the clipboard, empty on
    // the test's own display, takes the text), paste twice, and chords that have no use there.
    focusField(main_, panel.email);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> hello;
    for (int k : kHello) hello.push_back(std::to_string(k));
    ASSERT_TRUE(keys(main_, hello));
    ASSERT_TRUE(keys(main_, {chord("ctrl+", kA), chord("ctrl+", kX)}));
    EXPECT_TRUE(clipboardBecomes(layout.typed)) << "Ctrl+A, Ctrl+X cut no text; the clipboard holds " << clipboard();
    ASSERT_TRUE(keys(main_, {"End", chord("ctrl+", kV), chord("ctrl+", kV), chord("ctrl+shift+", kA), chord("alt+", kA),
                             chord("ctrl+alt+", kA), chord("ctrl+shift+", kV), chord("ctrl+", kA), chord("ctrl+", kC)}));
    const std::string twice = std::string(layout.typed) + layout.typed;
    EXPECT_TRUE(clipboardBecomes(twice)) << "the field does not hold the text pasted twice; Ctrl+A, Ctrl+C copied "
                                         << clipboard() << (program_.running() ? "" : " (the program has ended)");
}

INSTANTIATE_TEST_SUITE_P(, ProgramKeyboardLayoutEndToEnd, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });
