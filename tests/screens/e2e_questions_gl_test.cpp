// The program's questions and messages on a machine where the native message box cannot be shown
// (switched off for the run): the toolkit's own box appears as a real window over the main
// window, is answered with the keyboard or the pointer, and the answers do what they say.
#include "kvq_build_paths.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <SDL.h>
#include <SDL_image.h>

#include "e2e_program_fixture.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kNoNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};

class ProgramQuestionsEndToEnd : public ProgramE2e {
protected:
    // The box: a visible window of the program's that is not the main window (a small one).
    std::string waitForBox(int ms = 15000) {
        std::string box;
        ProgramRun::waitUntil(
            [&] {
                const std::string out = runProcess({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                                    std::to_string(program_.pid()), "--name", "."},
                                                   5000)
                                            .out;
                std::istringstream ids(out);
                int w = 0, h = 0;
                for (std::string id; std::getline(ids, id);)
                    if (!id.empty() && id != main_ && geometry(id, w, h) && w < 800) box = id;
                return !box.empty() || !program_.running();
            },
            ms);
        return box;
    }
    // Width and height of a window, and whether X shows it.
    static bool geometry(const std::string& xid, int& w, int& h) {
        const std::string out = runProcess({"xwininfo", "-id", xid}, 5000).out;
        auto value = [&](const char* key) {
            const size_t p = out.find(key);
            return p == std::string::npos ? 0 : std::atoi(out.c_str() + p + std::strlen(key));
        };
        w = value("Width:");
        h = value("Height:");
        return out.find("IsViewable") != std::string::npos;
    }
    void requestClose() { runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", main_}, 5000); }
    int exitStatus() {
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return !program_.running(); }, 20000)) << "the program did not end";
        return program_.close(1000);
    }
};

TEST_F(ProgramQuestionsEndToEnd, CloseWithAnUnsavedDesignAsksAndTheAnswersDoWhatTheySay) {
    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, kNoNativeBox);
    ASSERT_FALSE(HasFatalFailure());

    // Cancel (Escape) keeps the program and its window.
    requestClose();
    std::string box = waitForBox();
    ASSERT_FALSE(box.empty()) << "no question was shown\n" << program_.logText();
    int w = 0, h = 0;
    EXPECT_TRUE(geometry(box, w, h)) << "the question's window is not mapped";
    EXPECT_GT(w, 200);
    EXPECT_GT(h, 60);
    EXPECT_NE(program_.logText().find("Message box shown"), std::string::npos);
    ASSERT_TRUE(program_.key(box, "Escape"));
    EXPECT_TRUE(program_.waitForWindowGone(box));
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return !program_.running(); }, 1500)) << "Cancel ended the program";
    int mw = 0, mh = 0;
    EXPECT_TRUE(geometry(main_, mw, mh)) << "the main window went with Cancel";

    // A close request while the question is open does not ask again; "No" (a click) ends it.
    requestClose();
    box = waitForBox();
    ASSERT_FALSE(box.empty()) << "no question on the second close\n" << program_.logText();
    requestClose();
    ASSERT_TRUE(geometry(box, w, h));
    // The buttons stand right-aligned at the bottom: Yes, No, Cancel, 80 pixels wide, 8 apart.
    // A click that comes before the box's first frame hits nothing: click again until it hits.
    bool hit = false;
    for (int attempt = 0; attempt < 5 && !hit && program_.running(); ++attempt) {
        const size_t clicks = program_.clickedLabels().size();
        ASSERT_TRUE(program_.click(box, w - 16 - 80 - 8 - 40, h - 16 - 14));
        hit = program_.waitForClick("No", clicks, 3000);
    }
    EXPECT_TRUE(hit) << "the click did not hit No";
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(ProgramQuestionsEndToEnd, ABrokenDocumentShowsItsErrorAndTheProgramGoesOn) {
    const std::string broken = xdg_->dataHome() + "/broken.kvq";
    std::ofstream(broken, std::ios::binary) << "not a design at all\n";
    ASSERT_TRUE(program_.start({broken}, kNoNativeBox));
    // The errors show while the document opens, before or over the main window; each is answered.
    std::string box = waitForBox(60000);
    ASSERT_FALSE(box.empty()) << "no error was shown\n" << program_.logText();
    EXPECT_NE(program_.logText().find("Message box shown"), std::string::npos);
    for (int answered = 0; !box.empty() && answered < 3; ++answered) {
        ASSERT_TRUE(program_.key(box, "Return"));
        EXPECT_TRUE(program_.waitForWindowGone(box));
        box = waitForBox(3000);
    }
    EXPECT_TRUE(box.empty()) << "the errors keep coming";
    main_ = program_.waitForMainWindow();
    ASSERT_FALSE(main_.empty()) << "the program did not go on to its main window\n" << program_.logText();
    EXPECT_EQ(program_.close(), 0);
}


// An import that makes nothing says why in a box over the main window: a picture too narrow for
// a lithophane, and an SVG file that holds only text.
TEST_F(ProgramQuestionsEndToEnd, AnImportThatMakesNothingSaysWhy) {
    struct Case {
        const char* name;
        std::string hint;  // the import hint naming how the file comes in
        const char* said;
    };
    // A 10 x 20000 picture (past ImageMagick's size limits) and an SVG file of text alone.
    SDL_Surface* narrow = SDL_CreateRGBSurfaceWithFormat(0, 10, 20000, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_TRUE(narrow);
    std::memset(narrow->pixels, 128, static_cast<size_t>(narrow->pitch) * 20000);
    ASSERT_EQ(IMG_SavePNG(narrow, (xdg_->dataHome() + "/narrow.png").c_str()), 0);
    SDL_FreeSurface(narrow);
    std::ofstream(xdg_->dataHome() + "/words.svg", std::ios::binary)
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><text x=\"2\" y=\"15\">Hello</text></svg>";
    const std::vector<Case> cases = {
        {"narrow.png", "narrow.png", "10 x 20000 pixels is too narrow"},
        {"words.svg", "cookiecutter", "only text (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = xdg_->dataHome() + "/" + c.name;
        ASSERT_TRUE(program_.start({"-i", c.hint, file}, kNoNativeBox));
        main_.clear();
        const std::string box = waitForBox(60000);
        ASSERT_FALSE(box.empty()) << "nothing was said\n" << program_.logText();
        const std::string log = program_.logText();
        EXPECT_NE(log.find("Message box shown"), std::string::npos) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        ASSERT_TRUE(program_.key(box, "Return"));
        EXPECT_TRUE(program_.waitForWindowGone(box));
        main_ = program_.waitForMainWindow();
        ASSERT_FALSE(main_.empty()) << "the program did not go on to its main window\n" << program_.logText();
        EXPECT_EQ(program_.close(), 0);
    }
}

}  // namespace
