// The two import wizards on the design screen: each button's values reach the importer, the
// window closes and gives the main window back, new editors become tabs only on success.
#include "kvq_build_paths.h"
#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

#include "design_screen_fixture.h"
#include "import2d/artwork_import.h"
#include "import2d/import_target.h"
#include "import2d/lithophane_import.h"
#include "platform/texture.h"
#include "screens/import_wizards.h"
#include "temp_xdg.h"
#include "model/mesh_pool.h"
#include "view/bed_grid.h"
#include "view/scene_editor.h"

namespace {

// Built from the source folder's absolute setting rather than the working directory, so the tests
// find their pictures wherever they are started.
std::string dataFile(const char* name) {
    return std::string(KVQ_SOURCE_DIR) + "/tests/screens/data/" + name;
}

// The defaults differ from what a wizard is expected to pass: fit starts false and last starts
// true, so the checks for a true fit and a false last cannot pass before a recorder has run.
struct Recorded {
    int type = -1, kind = -1;
    std::string path;
    bool fit = false, second = false, last = true;
};
// Kept outside the fixture because the recorders are free functions; SetUp resets them so that
// nothing carries over from one test to the next.
Recorded g_last;
// Both recorders return this, which lets a test choose a successful or a failed import without any
// real file.
bool g_succeed = true;
int g_calls = 0;

// Takes the place of importLithophane. It leaves the target untouched, and it stores -1 as the
// kind and false for second and last because this importer is given none of them.
bool recordLithophane(int form, ImportTarget&, std::string p, bool fit) {
    ++g_calls;
    g_last = {form, -1, p, fit, false, false};
    return g_succeed;
}

// Takes the place of importPlenaraFile and keeps what it was given except the target and the bed
// limits. The initialiser follows the field order of Recorded, so reordering those fields would
// mix up the values.
bool recordPlenara(int type, ImportTarget&, int kind, std::string p, const BedLimits&, bool fit, bool second, bool last) {
    ++g_calls;
    g_last = {type, kind, p, fit, second, last};
    return g_succeed;
}

class WizardTest : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here before screen_ is used.
        if (HasFatalFailure() || IsSkipped()) return;
        build();
        litho = screen_->lithophaneImportWizard;
        plenara = screen_->plenaraImportWizard;
        ASSERT_TRUE(litho && plenara);
        // The importers are static members, shared by every wizard of the class. Whatever is set
        // here lasts beyond this test unless TearDown puts the real ones back.
        LithophaneImportWizard::importer = &recordLithophane;
        PlenaraFileImportWizard::importer = &recordPlenara;
        g_last = {};
        g_calls = 0;
        g_succeed = true;
    }
    void TearDown() override {
        LithophaneImportWizard::importer = &importLithophane;
        PlenaraFileImportWizard::importer = &importPlenaraFile;
        // After an early return from SetUp both pointers are still null, which the loop has to
        // allow for. A wizard whose window is still open, for example after a failed assertion, is
        // closed here before the screen goes.
        for (ImportWizard* w : {static_cast<ImportWizard*>(litho.get()), static_cast<ImportWizard*>(plenara.get())})
            if (w && w->hasNativeWindow()) ovu::UIManager::instance()->closeScreen(std::static_pointer_cast<ovu::Screen>(w->weakSelf().lock()));
        // The fixture's own references are dropped before the base takes the screen down, so they
        // do not keep the wizards alive past it.
        litho.reset();
        plenara.reset();
        DesignScreenGl::TearDown();
    }

    // The real importers, which draw footprints off-screen: the main window's context, loaded.
    void useRealImporters() {
        // A failed assertion leaves only this helper, not the test that called it, which is why
        // callers check HasFatalFailure afterwards.
        ASSERT_TRUE(screen_->window());
        screen_->window()->makeCurrent();
        // Has to be set before glewInit, which in turn needs a current context to look up the GL
        // functions; hence makeCurrent comes first.
        glewExperimental = GL_TRUE;
        glewInit();
        LithophaneImportWizard::importer = &importLithophane;
        PlenaraFileImportWizard::importer = &importPlenaraFile;
    }

    // What the design screen's import does: the file, then the window shown over the main one.
    void show(ImportWizard& w) {
        w.showWindow();
        // The manager is given a shared pointer, obtained from the wizard's weak reference to
        // itself, because the caller only has a plain reference.
        ovu::UIManager::instance()->addWindowScreen(std::static_pointer_cast<ovu::Screen>(w.weakSelf().lock()));
    }
    // A press and a release on the button, as the user clicks it.
    static void click(const std::shared_ptr<ovu::Widget>& button) {
        ASSERT_NE(button, nullptr);
        // The press is made by naming the button as the pressed widget directly; only the release
        // travels through dispatchEvent.
        ovu::UIManager::instance()->pressed = button;
        ovu::TouchEvent release(ovu::code::Release);
        release.buttons = 1;
        button->dispatchEvent(&release, 1);
        // Cleared by hand so that the next click does not start with this button still held as
        // pressed.
        ovu::UIManager::instance()->pressed.reset();
    }
    size_t tabs() const { return screen_->canvas->sceneEditors().size(); }
    // A missing main window counts as not enabled, so a true result also proves that the window
    // exists.
    bool mainEnabled() const { return screen_->window() && screen_->window()->isEnabled(); }

    std::shared_ptr<LithophaneImportWizard> litho;
    std::shared_ptr<PlenaraFileImportWizard> plenara;
};

TEST_F(WizardTest, EveryButtonPassesItsValuesClosesTheWindowAndGivesTheMainWindowBack) {
    // Six import buttons and Cancel, which comes last. The loops below use indexes 0 to 5, and the
    // Cancel part relies on back().
    ASSERT_EQ(litho->buttons.size(), 7u);
    ASSERT_EQ(plenara->buttons.size(), 7u);
    // The numbers are not simply index + 1: the button at index 5 passes 7, and 6 is not among the
    // forms.
    const int forms[6] = {1, 2, 3, 4, 5, 7};  // flat, tube, half, third, quarter tube, elevated
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        litho->setPendingFile("/pictures/face.png", nullptr);
        ASSERT_TRUE(litho->hasNativeWindow());
        show(*litho);
        // Checked while the wizard is open, so that the later check for an enabled window shows a
        // real change made by closing.
        EXPECT_FALSE(mainEnabled());
        click(litho->buttons[i]);
        EXPECT_EQ(g_last.type, forms[i]);
        EXPECT_EQ(g_last.path, "/pictures/face.png");
        EXPECT_TRUE(g_last.fit);
        EXPECT_FALSE(litho->hasNativeWindow());
        EXPECT_TRUE(mainEnabled());
    }
    // extrusion, cookie cutter, jewellery box, stencil, stencil box, wax extrude
    const int conversions[6][2] = {{1, 1}, {2, 0}, {3, 1}, {4, 0}, {6, 0}, {7, 0}};
    // A row holds the expected type and the second flag. The button at index 0 gives type 1 with
    // second true, the one at index 4 gives type 6 with second false.
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        plenara->setPendingFile("/drawings/leaf.plenara", nullptr, 8);
        show(*plenara);
        click(plenara->buttons[i]);
        EXPECT_EQ(g_last.type, conversions[i][0]);
        EXPECT_EQ(g_last.second, conversions[i][1] != 0);
        EXPECT_EQ(g_last.kind, 8);
        EXPECT_TRUE(g_last.fit);
        EXPECT_FALSE(g_last.last);
        EXPECT_FALSE(plenara->hasNativeWindow());
        EXPECT_TRUE(mainEnabled());
    }
    // Cancel imports nothing and closes too.
    g_calls = 0;
    for (ImportWizard* w : {static_cast<ImportWizard*>(litho.get()), static_cast<ImportWizard*>(plenara.get())}) {
        // The two wizards take different arguments, as only the drawing one is told a kind, so the
        // call cannot go through the shared base pointer.
        if (w == litho.get()) litho->setPendingFile("/pictures/face.png", nullptr);
        else plenara->setPendingFile("/drawings/leaf.svg", nullptr, 17);
        show(*w);
        click(w->buttons.back());
        EXPECT_FALSE(w->hasNativeWindow());
        EXPECT_TRUE(mainEnabled());
    }
    // The counter was set to zero after the twelve imports above, so a single call made by either
    // Cancel would show here.
    EXPECT_EQ(g_calls, 0);
}

TEST_F(WizardTest, ANewEditorBecomesATabOnlyWhenTheImportSucceeds) {
    ScriptedMessageBoxes boxes;
    const size_t before = tabs();
    SceneEditor* current = screen_->canvas->currentEditor();

    // Success into the current tab adds none.
    litho->setPendingFile("/pictures/face.png", nullptr);
    EXPECT_TRUE(litho->importAs(1));
    EXPECT_EQ(tabs(), before);

    // Success into a new editor adds one, which becomes the current tab.
    auto fresh = makeNewSceneEditor(*screen_);
    // The plain pointer is taken before the editor is moved away, because fresh is empty
    // afterwards and the new tab must be recognised by its address.
    SceneEditor* made = fresh.get();
    // The pending file names the editor as the target, then adoptNewEditor hands over its
    // ownership. Until the import ends, the wizard is what keeps it alive.
    plenara->setPendingFile("/drawings/leaf.svg", made, 17);
    plenara->adoptNewEditor(std::move(fresh));
    EXPECT_TRUE(plenara->importAs(1, 1));
    EXPECT_EQ(tabs(), before + 1);
    EXPECT_EQ(screen_->canvas->currentEditor(), made);
    // Ownership has passed on to the canvas, so the wizard must no longer hold the editor.
    EXPECT_EQ(plenara->ownedEditor(), nullptr);

    // Failure and Cancel leave no tab and drop the new editor.
    g_succeed = false;
    // A failed import shows a message box, so its answer is scripted beforehand.
    boxes.expectBox(0);
    fresh = makeNewSceneEditor(*screen_);
    litho->setPendingFile("/pictures/broken.png", fresh.get());
    litho->adoptNewEditor(std::move(fresh));
    EXPECT_FALSE(litho->importAs(2));
    // Still before + 1: the extra tab is the one from the successful import above, not a new one.
    EXPECT_EQ(tabs(), before + 1);
    EXPECT_EQ(litho->ownedEditor(), nullptr);
    // The plain pointer has to be cleared together with the owner, or it would go on pointing at a
    // destroyed editor.
    EXPECT_EQ(litho->targetEditor, nullptr);

    fresh = makeNewSceneEditor(*screen_);
    litho->setPendingFile("/pictures/face.png", fresh.get());
    litho->adoptNewEditor(std::move(fresh));
    // No box is scripted here although g_succeed is still false, because Cancel does not call the
    // importer.
    litho->cancel();
    EXPECT_EQ(tabs(), before + 1);
    EXPECT_EQ(litho->ownedEditor(), nullptr);
    (void)current;
}

TEST_F(WizardTest, FailuresNameTheKindOfFile) {
    ScriptedMessageBoxes boxes;
    g_succeed = false;
    ovu::Translations& t = ovu::UIManager::instance()->translations();
    struct Case {
        int kind;
        const char* key;
    };
    // Kind 17 has a message of its own, while 8, 9 and 10 share one.
    const Case cases[] = {{17, "CantOpenSVGFile"}, {8, "CantOpenPlenaraFile"}, {9, "CantOpenPlenaraFile"},
                          {10, "CantOpenPlenaraFile"}};
    for (const Case& c : cases) {
        boxes.expectBox(0);
        plenara->setPendingFile("/drawings/x", nullptr, c.kind);
        EXPECT_FALSE(plenara->importAs(2, 0));
    }
    boxes.expectBox(0);
    litho->setPendingFile("/pictures/x.png", nullptr);
    EXPECT_FALSE(litho->importAs(7));
    const auto shown = boxes.shown();
    // Four drawing failures and one lithophane failure. This is an assertion because the lines
    // below index the list up to 4.
    ASSERT_EQ(shown.size(), 5u);
    // Each names the file it is about.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(shown[i].message, SceneEditor::aboutFile("/drawings/x", t.translate(cases[i].key))) << cases[i].kind;
    EXPECT_EQ(shown[4].message, SceneEditor::aboutFile("/pictures/x.png", t.translate("CantOpenLithophane")));
    for (const auto& s : shown) {
        EXPECT_EQ(s.icon, platform::MessageBoxIcon::Warning);
        // A leftover %1 would mean that the file name was never put into the translated text.
        EXPECT_EQ(s.message.find("%1"), std::string::npos);
    }
}

TEST_F(WizardTest, RealFilesImportIntoANewTabAndTheCurrentOne) {
    useRealImporters();
    ASSERT_FALSE(HasFatalFailure());
    const size_t before = tabs();
    SceneEditor* current = screen_->canvas->currentEditor();
    // The current editor may already hold models, so the import is measured as one more than this
    // count.
    const size_t models = current->scene.models.size();
    // With no target editor given, the picture goes into the current tab.
    litho->setPendingFile(dataFile("gradient.png"), nullptr);
    ASSERT_TRUE(litho->importAs(1));
    EXPECT_EQ(current->scene.models.size(), models + 1);
    EXPECT_EQ(tabs(), before);

    auto fresh = makeNewSceneEditor(*screen_);
    SceneEditor* made = fresh.get();
    plenara->setPendingFile(dataFile("circle.svg"), made, 17);
    plenara->adoptNewEditor(std::move(fresh));
    ASSERT_TRUE(plenara->importAs(2, 0));
    EXPECT_EQ(tabs(), before + 1);
    EXPECT_EQ(screen_->canvas->currentEditor(), made);
    EXPECT_FALSE(made->scene.models.empty());
}

// The real importers' reasons reach the wizards' boxes in place of the general messages.
TEST_F(WizardTest, RefusalsSayWhy) {
    ScriptedMessageBoxes boxes;
    // The real importers are set directly rather than through useRealImporters, so this test makes
    // no GL context current itself; the three files are expected to be refused.
    LithophaneImportWizard::importer = &importLithophane;
    PlenaraFileImportWizard::importer = &importPlenaraFile;
    ovu::Translations& t = ovu::UIManager::instance()->translations();
    TempDir dir;
    SDL_Surface* narrow = SDL_CreateRGBSurfaceWithFormat(0, 10, 20000, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_TRUE(narrow);
    // The pitch is the length of a row in bytes including padding, so pitch times height covers
    // the whole surface, which the 30 bytes of ten pixels a row might not.
    std::memset(narrow->pixels, 90, static_cast<size_t>(narrow->pitch) * 20000);
    ASSERT_EQ(IMG_SavePNG(narrow, dir.file("narrow.png").c_str()), 0);
    SDL_FreeSurface(narrow);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the import reads it. It holds a text and a picture but no shape, which leaves nothing
    // to build from.
    std::ofstream(dir.file("words.svg"), std::ios::binary)
        << "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>a</text><image href=\"x.png\" width=\"5\" height=\"5\"/></svg>";
    const size_t models = screen_->canvas->currentEditor()->scene.models.size();
    boxes.expectBox(0);
    litho->setPendingFile(dir.file("narrow.png"), nullptr);
    EXPECT_FALSE(litho->importAs(1));
    boxes.expectBox(0);
    plenara->setPendingFile(dir.file("words.svg"), nullptr, kDocumentKindSvg);
    EXPECT_FALSE(plenara->importAs(2, 0));
    // A picture past the memory allowed (made small here by lowering the allowance).
    SDL_Surface* large = SDL_CreateRGBSurfaceWithFormat(0, 1000, 600, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_TRUE(large);
    std::memset(large->pixels, 90, static_cast<size_t>(large->pitch) * 600);
    ASSERT_EQ(IMG_SavePNG(large, dir.file("large.png").c_str()), 0);
    SDL_FreeSurface(large);
    const uint64_t allowed = CIwTexture::maxPictureBytes;
    // 1 << 20 is 1048576 bytes. At four bytes a pixel that is 512 x 512, the size the message is
    // expected to offer, while 1000 x 600 would need 2400000.
    CIwTexture::maxPictureBytes = uint64_t(1) << 20;
    boxes.expectBox(0);
    litho->setPendingFile(dir.file("large.png"), nullptr);
    EXPECT_FALSE(litho->importAs(1));
    // Put back before the assertions below, since one that fails would leave the static limit
    // lowered for later tests.
    CIwTexture::maxPictureBytes = allowed;
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].message,
              SceneEditor::aboutFile(dir.file("narrow.png"), t.format1("LithophaneTooNarrow", "10 x 20000")));
    EXPECT_EQ(shown[1].message,
              SceneEditor::aboutFile(dir.file("words.svg"), t.format2("SvgOnlyLeftOut", "pictures (1), text (1)",
                                                                 " First turn text into paths (object to path) and trace "
                                                                 "pictures into paths.")));
    EXPECT_EQ(shown[2].message,
              SceneEditor::aboutFile(dir.file("large.png"), t.format2("PictureTooLarge", "1000 x 600", "512 x 512")));
    // The comparison above builds its expected text from the same translation, so it would pass
    // even if that text lacked the sizes. These two checks look at the words themselves.
    EXPECT_NE(shown[2].message.find("1000 x 600 pixels is too large"), std::string::npos) << shown[2].message;
    EXPECT_NE(shown[2].message.find("512 x 512"), std::string::npos) << shown[2].message;
    // The three refusals together must leave the current editor's model count as it was.
    EXPECT_EQ(screen_->canvas->currentEditor()->scene.models.size(), models);
}

// A picture one pixel across or down, into a new editor by every form: a flat relief is built and
// becomes a tab; a tube, which needs two pixels each way, is refused with its reason and leaves no
// tab and no model behind.
TEST_F(WizardTest, APictureTooSmallForItsFormIsRefusedWithoutATab) {
    useRealImporters();
    ASSERT_FALSE(HasFatalFailure());
    ScriptedMessageBoxes boxes;
    ovu::Translations& t = ovu::UIManager::instance()->translations();
    TempDir dir;
    // The first three have a side of one pixel; 2 x 2 is the smallest picture from which a tube
    // can be built.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 7}, {7, 1}, {1, 1}, {2, 2}}) {
        const std::string size = std::to_string(w) + " x " + std::to_string(h);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
        ASSERT_TRUE(s);
        // Neighbouring pixels alternate between 40 and 200 by the parity of x + y, so a picture of
        // more than one pixel has some relief.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memset(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 3, (x + y) % 2 ? 200 : 40, 3);
        const std::string file = dir.file(std::to_string(w) + "x" + std::to_string(h) + ".png");
        ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0);
        SDL_FreeSurface(s);
        for (int form : LithophaneImportWizard::kForms) {
            SCOPED_TRACE(size + " form " + std::to_string(form));
            const bool tube = form >= 2 && form <= 5;
            // For 1 x 7, forms 2 to 5 are refused while 1 and 7 build; for 2 x 2 every form
            // builds.
            const bool builds = !tube || (w >= 2 && h >= 2);
            const size_t before = tabs();
            auto fresh = makeNewSceneEditor(*screen_);
            SceneEditor* made = fresh.get();
            litho->setPendingFile(file, made);
            litho->adoptNewEditor(std::move(fresh));
            if (!builds) boxes.expectBox(0);
            // The list of shown boxes grows over the whole test, so each round compares with its
            // length at the start.
            const size_t shownBefore = boxes.shown().size();
            EXPECT_EQ(litho->importAs(form), builds);
            if (builds) {
                // Assertions rather than expectations: after a failed import the new editor is
                // destroyed, and reading made below would use a dangling pointer.
                ASSERT_EQ(tabs(), before + 1);
                ASSERT_EQ(screen_->canvas->currentEditor(), made);
                ASSERT_EQ(made->scene.models.size(), 1u);
                EXPECT_EQ(boxes.shown().size(), shownBefore);
            } else {
                EXPECT_EQ(tabs(), before);
                EXPECT_EQ(litho->ownedEditor(), nullptr);
                ASSERT_EQ(boxes.shown().size(), shownBefore + 1);
                EXPECT_EQ(boxes.shown().back().message,
                          SceneEditor::aboutFile(file, t.format1("LithophaneTooSmall", size)));
            }
        }
    }
}

// "Fit to bed" through the real wizard into the current editor, on the round bed and on a
// rectangular one, for a picture smaller than the bed and one wider than it: each relief's own
// vertices lie within the bed (a round bed's radius about the footprint's centre, a rectangular
// bed's width and depth) and the fitted one fills the bed in its tightest direction. Tubes keep
// their fixed size; the wide picture gives tubes that stand within both beds.
TEST_F(WizardTest, FitToBedPutsEveryFormWithinTheBed) {
    useRealImporters();
    ASSERT_FALSE(HasFatalFailure());
    ScriptedMessageBoxes boxes;
    TempDir dir;
    auto picture = [&](int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
        // Each row has one grey, rising from 40 at the top. With 120 rows the last is 40 + 119 *
        // 160 / 120 = 198.
        for (int y = 0; y < h; ++y)
            std::memset(static_cast<uint8_t*>(s->pixels) + y * s->pitch, 40 + (y * 160) / h, static_cast<size_t>(w) * 3);
        const std::string file = dir.file(std::to_string(w) + "x" + std::to_string(h) + ".png");
        // An ASSERT would not compile here, as it returns nothing from a lambda that has to return
        // the file name.
        EXPECT_EQ(IMG_SavePNG(s, file.c_str()), 0);
        SDL_FreeSurface(s);
        return file;
    };
    struct Picture { std::string file; bool tubesFit; };
    const std::vector<Picture> pictures = {{picture(160, 120), false}, {picture(3000, 400), true}};
    // A reference to the canvas's own bed, so the changes below reach the import. The copy on the
    // next line keeps the values to put back.
    grid3d& bed = screen_->canvas->bedGrid;
    const grid3d kept = bed;
    const float clearance = screen_->canvas->currentEditor()->bedClearance();
    // Kind 0 is the round bed, with its radius in x, so 65 is 130 across. Kind 1 has its width in
    // x and its depth in y. Both have their height in z.
    for (const auto& [kind, size] : std::vector<std::pair<int, Vec3>>{{0, {65, 65, 130}}, {1, {200, 150, 180}}}) {
        bed.kind = kind;
        bed.size = size;
        for (const Picture& pic : pictures)
            for (int form : LithophaneImportWizard::kForms) {
                const bool tube = form >= 2 && form <= 5;
                if (tube && !pic.tubesFit) continue;
                SCOPED_TRACE("bed kind " + std::to_string(kind) + ", " + pic.file + ", form " + std::to_string(form));
                SceneEditor* editor = screen_->canvas->currentEditor();
                const size_t models = editor->scene.models.size();
                litho->setPendingFile(pic.file, editor);
                ASSERT_TRUE(litho->importAs(form));
                ASSERT_EQ(editor->scene.models.size(), models + 1);
                const SceneModel& m = editor->scene.models.back();
                // An editor may have a mesh pool of its own; otherwise its models index into the
                // shared one. Looking in the wrong pool would measure another mesh.
                const MeshPool& pool = editor->meshPool ? *editor->meshPool : MeshPool::instance();
                const PLXRmesh& mesh = pool.meshes[static_cast<size_t>(m.meshIndex)];
                std::vector<Vec3> world;
                // The vertices are measured after the model's transform, so that any scaling held
                // there counts.
                for (const Vec3& v : mesh.vertices) world.push_back(m.localTransform.transformPoint(v));
                ASSERT_FALSE(world.empty());
                Vec3 lo = world[0], hi = world[0];
                for (const Vec3& v : world) {
                    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
                    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
                }
                // The scene's y axis points up, so it is compared with the bed's z. The small
                // margin allows for float rounding.
                EXPECT_LE(hi.y - lo.y, size.z + 1e-3f);
                if (kind == 0) {
                    // The centre of the footprint's own bounds, so this checks the size of the
                    // relief and not where it stands on the bed.
                    const float cx = (lo.x + hi.x) / 2, cz = (lo.z + hi.z) / 2;
                    float r = 0;
                    for (const Vec3& v : world) r = std::max(r, std::hypot(v.x - cx, v.z - cz));
                    EXPECT_LE(r, size.x + 1e-3f);
                    if (!tube) {
                        EXPECT_GE(r, 0.9f * (size.x - clearance));
                    }
                } else {
                    EXPECT_LE(hi.x - lo.x, size.x + 1e-3f);
                    EXPECT_LE(hi.z - lo.z, size.y + 1e-3f);
                    if (!tube) {
                        // Only the tightest direction has to be filled, hence the larger of the
                        // two ratios. The clearance is taken off twice because a width has two
                        // sides, whereas the radius above loses it once.
                        EXPECT_GE(std::max((hi.x - lo.x) / (size.x - 2 * clearance), (hi.z - lo.z) / (size.y - 2 * clearance)),
                                  0.9f);
                    }
                }
            }
    }
    // The bed belongs to the canvas, so its changed fields are put back.
    bed.kind = kept.kind;
    bed.size = kept.size;
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(WizardTest, ANewEditorKeptElsewhereIsClaimedWhenTheImportEnds) {
    ScriptedMessageBoxes boxes;
    const size_t before = tabs();
    std::vector<std::unique_ptr<SceneEditor>> keeper;  // as the design screen's import keeps them
    // Gives up ownership of the editor with this address, or returns null when the keeper does not
    // have it.
    auto release = [&keeper](SceneEditor* e) {
        for (auto it = keeper.begin(); it != keeper.end(); ++it)
            if (it->get() == e) {
                // Moved out before the erase, which would otherwise destroy the editor along with
                // its slot. The function returns at once because the iterator is no longer valid.
                auto out = std::move(*it);
                keeper.erase(it);
                return out;
            }
        return std::unique_ptr<SceneEditor>();
    };
    // Replaces adoptNewEditor in this test: the wizard has only the plain pointer and fetches the
    // owner through this callback when the import ends.
    litho->releaseNewEditor = release;
    keeper.push_back(makeNewSceneEditor(*screen_));
    litho->setPendingFile("/pictures/face.png", keeper.back().get());
    EXPECT_TRUE(litho->importAs(1));
    EXPECT_TRUE(keeper.empty());
    EXPECT_EQ(tabs(), before + 1);

    g_succeed = false;
    boxes.expectBox(0);
    keeper.push_back(makeNewSceneEditor(*screen_));
    litho->setPendingFile("/pictures/broken.png", keeper.back().get());
    EXPECT_FALSE(litho->importAs(1));
    EXPECT_TRUE(keeper.empty());  // taken and dropped
    EXPECT_EQ(tabs(), before + 1);
    // The callback refers to keeper, a local that is gone once the test body ends, while the
    // wizard lives on into TearDown.
    litho->releaseNewEditor = nullptr;
}

}  // namespace
