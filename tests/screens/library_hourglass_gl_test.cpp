// The download hourglass draws only in the colour pass, and its fill rises with the progress.
#include <GL/glew.h>

#include <vector>

#include "design_screen_fixture.h"
#include "model/mesh_pool.h"
#include "screens/library_explorer.h"

namespace {

class HourglassTest : public DesignScreenGl {
protected:
    static constexpr int kSize = 120;
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        build();
        ASSERT_TRUE(screen_->window());
        screen_->window()->makeCurrent();
        glewExperimental = GL_TRUE;
        glewInit();
        node.modelBox.min = {-10, 0, -10};
        node.modelBox.max = {10, 20, 10};
        node.displayObject = clock;
    }
    // Draws the placeholder seen from the front, x -20..20 and y -5..25 over the square.
    std::vector<uint8_t> draw(bool colourPass) {
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-20, 20, -5, 25, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glColor4ub(255, 255, 255, 255);
        clock->draw(node, MeshPool::instance(), Matrix34{}, Matrix34{}, colourPass, nullptr, 4, 0);
        glFinish();
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // The rows (bottom up) of the centre column that carry the fill colour.
    static std::vector<int> filledRows(const std::vector<uint8_t>& p) {
        std::vector<int> rows;
        for (int y = 0; y < kSize; ++y) {
            const uint8_t* px = &p[(size_t(y) * kSize + kSize / 2) * 4];
            if (px[0] == 84 && px[1] == 180 && px[2] == 205) rows.push_back(y);
        }
        return rows;
    }
    std::shared_ptr<WaterClockDisplayObject> clock = std::make_shared<WaterClockDisplayObject>();
    SceneModel node;
};

TEST_F(HourglassTest, NothingIsDrawnOutsideTheColourPass) {
    clock->progress = 1.f;
    const auto pixels = draw(false);
    for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0) << i;
}

TEST_F(HourglassTest, AtHalfTheFillIsHalfTheBoxHigh) {
    clock->progress = 0.5f;
    const auto rows = filledRows(draw(true));
    ASSERT_FALSE(rows.empty());
    // The box stands on y 0 (row 20) and is 20 high (to row 100); half of it ends at row 60.
    EXPECT_NEAR(rows.front(), 20, 1);
    EXPECT_NEAR(rows.back(), 59, 1);
    EXPECT_EQ(int(rows.size()), rows.back() - rows.front() + 1);
    clock->progress = 0.f;
    EXPECT_TRUE(filledRows(draw(true)).empty());
    clock->progress = 1.f;
    EXPECT_NEAR(filledRows(draw(true)).back(), 99, 1);
}

}  // namespace
