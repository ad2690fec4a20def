// The real program under xdotool: a text field takes only the keys it uses, and every other key
// goes on to its window. With the side panel's e-mail field, its password field or the dynamic
// tool bar's width field holding the keyboard, F10 opens the menu bar (Help > About opens) and
// Ctrl+Shift+S is the window's Save As; Return in the sign-in form signs in, as its button does.
#include <filesystem>
#include <memory>

#include "e2e_program_fixture.h"
#include "model/primitives.h"
#include "silent_clipboard_owner.h"
#include "screens/left_toolbar.h"
#include "screens/dynamic_toolbar.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

class ProgramFieldKeysEndToEnd : public ProgramWithCloud {
protected:
    struct Field {
        const char* name;
        Target at;
        const char* text;  // typed first: the field shows it took the keyboard
    };
    // The fields as the oracle draws them, one model selected (the tool bar's fields show then).
    std::vector<Field> fields() {
        DesignScreen& oracle = buildOracle();
        std::vector<Field> out;
        SceneEditor* editor = oracle.canvas ? oracle.canvas->currentEditor() : nullptr;
        auto login = std::dynamic_pointer_cast<CloudLoginPanel>(oracle.namedWidgets["cloudLogin"]);
        if (!editor || !login || !login->emailField || !login->passwordField || !login->form) {
            ADD_FAILURE() << "the oracle has no editor or no sign-in form";
            return out;
        }
        editor->addMeshModel(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xff3399ffu, false));
        oracle.dynamicToolbar->refresh(true);
        drawOracle();
        auto* dims = dynamic_cast<ovu::Container*>(findByName(oracle.namedWidgets.at("standardMode").get(), "dimensions"));
        if (!dims || !dims->getChild("xValue")) {
            ADD_FAILURE() << "the tool bar has no width field";
            return out;
        }
        spot_ = {static_cast<int>(oracle.dynamicToolbar->drawnX) + 3, static_cast<int>(oracle.dynamicToolbar->drawnY) + 3};
        surface_ = oracle.dynamicToolbar->backgroundColour;
        signIn_ = target(login->form->getChild("signInButton").get());
        out.push_back({"single-line e-mail field", target(login->emailField), "ann@example.com"});
        out.push_back({"password field", target(login->passwordField), "secret1"});
        out.push_back({"number field", target(dims->getChild("xValue").get()), "30"});
        return out;
    }
    // Select all until the tool bar shows its surface: the model may still be loading.
    bool selectAllShowsTheToolBar() {
        return ProgramRun::waitUntil(
            [&] {
                program_.key(main_, "ctrl+a");
                return ProgramRun::waitUntil([&] { return sameColour(pixel(spot_.x, spot_.y), surface_); }, 2000);
            },
            30000);
    }
    struct {
        int x = 0, y = 0;
    } spot_;
    uint32_t surface_ = 0;
    Target signIn_;
    TempDir dir_;
};

}  // namespace

TEST_F(ProgramFieldKeysEndToEnd, KeysAFieldDoesNotUseGoOnToTheWindow) {
    const std::vector<Field> all = fields();
    ASSERT_FALSE(HasFailure());
    const std::string saved = dir_.file("saved.kvq");
    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, {{"FAKE_ZENITY_OUT", saved + "\\n"}});
    ASSERT_FALSE(HasFatalFailure());
    clickUntilHit(main_, signIn_);  // the window takes input (empty fields only show their errors)
    ASSERT_TRUE(selectAllShowsTheToolBar()) << program_.logText();
    for (const Field& f : all) {
        SCOPED_TRACE(f.name);
        typeInto(main_, f.at, f.text);
        ASSERT_FALSE(HasFatalFailure());
        // F10, over to Help, down into it and up to its last row: About.
        ASSERT_TRUE(keys(main_, {"F10", "Left", "Down", "Up", "Return"}));
        const std::string about = waitForOtherWindow();
        EXPECT_FALSE(about.empty()) << "F10 in the " << f.name << " did not reach the menu bar";
        if (about.empty()) continue;
        ASSERT_TRUE(keys(about, {"Escape"}));
        ASSERT_TRUE(waitForNoOtherWindow()) << "About stayed open";
    }
    // A shortcut the field does not use is the window's: Ctrl+Shift+S saves as (the fake chooser
    // answers with the file).
    typeInto(main_, all.front().at, "x");
    ASSERT_TRUE(keys(main_, {"ctrl+shift+s"}));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(saved); }, 20000))
        << "Ctrl+Shift+S in the e-mail field did not save as\n" << program_.logText();
}

// A paste of ill-formed UTF-8 (a stray byte, a cut-short sequence, an encoded surrogate, a value
// past U+10FFFF, a cut-short end) enters as well-formed text, each ill-formed part one U+FFFD as
// Python's decoder with errors="replace" reads the same bytes; the caret stands after it (the
// typed "XY" follows) and other clients get that text back.
TEST_F(ProgramFieldKeysEndToEnd, AnIllFormedUtf8PasteEntersAsWellFormedText) {
    const std::vector<Field> all = fields();
    ASSERT_FALSE(HasFailure());
    const std::string bytes = dir_.file("pasted.bin");
    std::ofstream(bytes, std::ios::binary) << "ab\xff" "cd\xc3\x28 \xed\xa0\x80 z\xf4\x90\x80\x80" "end\xc3";
    const ProcessResult oracle = runProcess(
        {"python3", "-c", "import sys; sys.stdout.buffer.write(open(sys.argv[1],'rb').read().decode('utf-8','replace').encode())",
         bytes});
    ASSERT_EQ(oracle.exitStatus, 0) << "no python3";
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    clickUntilHit(main_, signIn_);  // the window takes input (empty fields only show their errors)
    typeInto(main_, all.front().at, "x");
    ASSERT_FALSE(HasFatalFailure());
    // xclip keeps serving the clipboard after it returns; its output goes to a file, not a pipe.
    ASSERT_EQ(runProcess({"sh", "-c", "xclip -selection clipboard -t UTF8_STRING -i \"$0\" > \"$0.log\" 2>&1", bytes}).exitStatus, 0);
    ASSERT_TRUE(keys(main_, {"ctrl+a", "ctrl+v"}));
    ASSERT_TRUE(program_.type(main_, "XY"));
    ASSERT_TRUE(keys(main_, {"ctrl+a", "ctrl+c"}));
    std::string got;
    ProgramRun::waitUntil(
        [&] {
            got = runProcess({"xclip", "-o", "-selection", "clipboard"}, 5000).out;
            return got != "" && got.find("XY") != std::string::npos;
        },
        10000);
    EXPECT_EQ(got, oracle.out + "XY");
}

// Return in the sign-in form's fields takes its button: the double is asked to sign the user in.
TEST_F(ProgramFieldKeysEndToEnd, ReturnInTheSignInFormSignsIn) {
    ASSERT_TRUE(double_.control("{\"users\":{\"" + std::string(kUser) + "\":\"" + kUserPassword + "\"}}"));
    const std::vector<Field> all = fields();
    ASSERT_FALSE(HasFailure());
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    clickUntilHit(main_, signIn_);
    typeInto(main_, all[0].at, kUser);
    typeInto(main_, all[1].at, kUserPassword);
    ASSERT_TRUE(keys(main_, {"Return"}));
    EXPECT_TRUE(waitForRequest("authenticate_user")) << "Return in the password field did not sign in\n"
                                                    << double_.requests();
}

// "Add text" keeps the keys for its field through a click on the dimmed backdrop around it (the
// bed seen through it): the text typed next is added. Before, that click took the focus from the
// field and the typed text went nowhere.
TEST_F(ProgramFieldKeysEndToEnd, AddTextKeepsItsFieldsKeysThroughAClickOnTheBackdrop) {
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    const Target textTool = target(oracle.leftToolbar->toolTab->getChild("textToolButton").get());
    const Target backdrop{static_cast<int>(oracle.width) / 2, static_cast<int>(oracle.height) - 40, {}};
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    clickExpecting(main_, textTool);
    ASSERT_FALSE(HasFatalFailure());
    ProgramRun::xdo({"sleep", "1"});  // the dialog drawn before the click beside it
    clickAt(main_, backdrop);
    ASSERT_TRUE(program_.type(main_, "Xy"));
    ASSERT_TRUE(keys(main_, {"Return"}));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return lastSceneChange().rfind("(1) Object found", 0) == 0; }, 10000))
        << "the typed text did not reach the field; last change: " << lastSceneChange();
}

// Text another client offers in one X text target only pastes as UTF-8 text: STRING (Latin-1, the
// older X text), UTF8_STRING, the MIME name for UTF-8 text, and TEXT (the owner's choice). Before,
// a STRING-only owner pasted nothing, and later an owner of the MIME target or TEXT alone.
TEST_F(ProgramFieldKeysEndToEnd, PastedTextComesInEitherXTextTarget) {
    if (runProcess({"xclip", "-version"}).exitStatus != 0) GTEST_SKIP() << "no xclip";
    struct Offer {
        const char* target;
        const char* bytes;  // as the owner holds them
        bool strict;        // an owner that answers that target alone (xclip answers any)
    };
    const Offer offers[] = {
        {"STRING", "caf\xe9 na\xefve", false},
        {"UTF8_STRING", "caf\xc3\xa9 na\xc3\xafve", false},
        {"text/plain;charset=utf-8", "caf\xc3\xa9 na\xc3\xafve", true},
        {"TEXT", "caf\xc3\xa9 na\xc3\xafve", true},
    };
    const std::vector<Field> all = fields();
    ASSERT_FALSE(HasFailure());
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    clickUntilHit(main_, signIn_);
    focusField(main_, all.front().at);
    ASSERT_FALSE(HasFatalFailure());
    for (const Offer& o : offers) {
        SCOPED_TRACE(o.target);
        // A text of its own first: a paste that fails leaves it.
        ASSERT_TRUE(keys(main_, {"ctrl+a"}));
        ASSERT_TRUE(program_.type(main_, "old"));
        std::unique_ptr<StrictClipboardOwner> strict;
        if (o.strict) {
            strict = std::make_unique<StrictClipboardOwner>(o.target, o.bytes);
            ASSERT_TRUE(strict->tookTheClipboard());
        } else {
            const std::string file = dir_.file(std::to_string(&o - offers) + ".txt");
            writeFileOrDie(file, o.bytes);
            // xclip serves from the background and ends once another client takes the clipboard.
            ASSERT_EQ(runProcess({"sh", "-c", "xclip -selection clipboard -t \"$1\" -i \"$0\" > \"$0.log\" 2>&1", file,
                                  o.target})
                          .exitStatus,
                      0);
        }
        ASSERT_TRUE(ProgramRun::waitUntil([&] {
            return runProcess({"xclip", "-o", "-selection", "clipboard", "-t", o.target}, 5000).out == o.bytes;
        })) << "the owner does not offer the text";
        // Pasted over the field's text, then copied back by the program (which offers UTF-8).
        ASSERT_TRUE(keys(main_, {"ctrl+a", "ctrl+v", "ctrl+a", "ctrl+c"}));
        std::string copied;
        EXPECT_TRUE(ProgramRun::waitUntil([&] {
            copied = runProcess({"xclip", "-o", "-selection", "clipboard"}, 5000).out;
            return copied == "caf\xc3\xa9 na\xc3\xafve";
        })) << "the field holds " << copied;
    }
}

// A paste while another client owns the clipboard but never answers leaves that client the owner
// (the text it holds stays its own), whether by Ctrl+V or by the edit menu (it checks for text to
// paste); nothing is pasted and the window goes on taking keys (F10 reaches Help > About).
// Before, once the owner had not answered, the program took the clipboard with an empty text.
TEST_F(ProgramFieldKeysEndToEnd, APasteFromAnOwnerThatNeverAnswersLeavesItTheClipboard) {
    struct Ask {
        const char* name;
        std::vector<std::string> mouse;  // xdotool, over the field
        std::vector<std::string> keys;
        bool asks;  // the owner is asked for its text
    };
    const Ask asks[] = {
        {"Ctrl+V", {}, {"ctrl+v"}, true},
        {"edit menu", {"click", "3"}, {"Escape"}, false},
    };
    const std::vector<Field> all = fields();
    ASSERT_FALSE(HasFailure());
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    clickUntilHit(main_, signIn_);
    // The field keeps the keyboard through About (the mouse stays over it).
    typeInto(main_, all.front().at, "kept");
    ASSERT_FALSE(HasFatalFailure());
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.name);
        SilentClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        if (!a.mouse.empty()) ASSERT_EQ(ProgramRun::xdo(a.mouse), 0);
        ASSERT_TRUE(keys(main_, a.keys));
        // The keys are taken in order: About opens after the paste has ended.
        ASSERT_TRUE(keys(main_, {"F10", "Left", "Down", "Up", "Return"}));
        const std::string about = waitForOtherWindow(30000);
        ASSERT_FALSE(about.empty()) << "the window took no keys after the paste";
        owner.read();
        EXPECT_TRUE(owner.owns()) << "the program took the clipboard";
        EXPECT_EQ(owner.clears, 0);
        ASSERT_TRUE(keys(about, {"Escape"}));
        ASSERT_TRUE(waitForNoOtherWindow()) << "About stayed open";
        if (!a.asks) continue;
        EXPECT_GT(owner.requests, 0) << "the program never asked for the clipboard";
        // Nothing was pasted: the field still holds its text, which the program copies out.
        ASSERT_TRUE(keys(main_, {"ctrl+a", "ctrl+c"}));
        std::string copied;
        EXPECT_TRUE(ProgramRun::waitUntil([&] {
            copied = runProcess({"xclip", "-o", "-selection", "clipboard"}, 5000).out;
            return copied == "kept";
        })) << "the field holds " << copied;
    }
}
