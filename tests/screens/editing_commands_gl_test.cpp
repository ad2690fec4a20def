// Every editing command of the main window's menus leaves the document unsaved and one Undo away
// from where it was: quitting asks, autosave keeps it, and Undo gives the scene back.
#include <cmath>

#include "documents_fixture.h"
#include "ovu/menu.h"
#include "view/canvas.h"

namespace {

struct SceneState {
    size_t live = 0;
    Box3 box;
};

class EditingCommandsGl : public DocumentsGl {
protected:
    void SetUp() override {
        DocumentsGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Two models of different sizes, so align, group and mirror all have work to do.
        ASSERT_TRUE(current().importModelFile(stlBox("a.stl", 10, 10, 10)));
        ASSERT_TRUE(current().importModelFile(stlBox("b.stl", 20, 6, 14)));
    }
    SceneState state() {
        SceneState s;
        s.live = liveModels(current());
        current().selectAll(true);
        current().scene.boxOfSelected(s.box);
        return s;
    }
    // The document as just saved: nothing to undo, nothing unsaved.
    void saved() {
        current().history.clear();
        ASSERT_FALSE(current().history.isDirty());
    }
    bool undoEnabled() {
        screen_->editMenu->setItemEnabled("Undo", false);
        ovu::MenuEvent e(ovu::code::WillOpen);
        screen_->editMenu->dispatchEvent(&e);
        return screen_->editMenu->isItemEnabled("Undo");
    }
};

bool sameBox(const Box3& a, const Box3& b) {
    const float d[] = {a.min.x - b.min.x, a.min.y - b.min.y, a.min.z - b.min.z,
                       a.max.x - b.max.x, a.max.y - b.max.y, a.max.z - b.max.z};
    for (float v : d)
        if (std::fabs(v) > 1e-2f) return false;
    return true;
}

}  // namespace

TEST_F(EditingCommandsGl, EveryCommandMarksTheDocumentAndOneUndoGivesTheSceneBack) {
    const struct {
        ovu::PopupMenu* DesignScreen::*menu;
        const char* item;
        const char* before;  // a command that sets the case up (its own steps are forgotten)
    } rows[] = {
        {&DesignScreen::editMenu, "Duplicate", nullptr},
        {&DesignScreen::editMenu, "Cut", nullptr},
        {&DesignScreen::editMenu, "Delete", nullptr},
        {&DesignScreen::editMenu, "Paste", "Copy"},
        {&DesignScreen::objectMenu, "Duplicate", nullptr},
        {&DesignScreen::objectMenu, "LevelToBed", nullptr},
        {&DesignScreen::objectMenu, "CentreToBed", nullptr},
        {&DesignScreen::objectMenu, "RotateZ90", nullptr},
        {&DesignScreen::objectMenu, "RotateY90", nullptr},
        {&DesignScreen::objectMenu, "Group", nullptr},
        {&DesignScreen::objectMenu, "Ungroup", "Group"},
        {&DesignScreen::alignMenu, "AlignXL", nullptr},
        {&DesignScreen::alignMenu, "AlignZR", nullptr},
        {&DesignScreen::flipMenu, "FlipX", nullptr},
        {&DesignScreen::flipMenu, "FlipY", nullptr},
        {&DesignScreen::mirrorMenu, "MirrorXR", nullptr},
        {&DesignScreen::mirrorMenu, "MirrorYT", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.item);
        current().selectAll(true);
        if (r.before) {
            ovu::PopupMenu* setUp = std::string(r.before) == "Group" ? screen_->objectMenu : screen_->editMenu;
            choose(setUp, r.before);
        }
        const SceneState start = state();
        saved();
        choose(screen_.get()->*r.menu, r.item);
        EXPECT_TRUE(current().history.isDirty()) << "the change counts as saved";
        ASSERT_TRUE(undoEnabled()) << "Undo is not offered";
        current().undo();
        const SceneState back = state();
        EXPECT_EQ(back.live, start.live);
        EXPECT_TRUE(sameBox(back.box, start.box)) << "one Undo did not give the scene back";
    }
}
