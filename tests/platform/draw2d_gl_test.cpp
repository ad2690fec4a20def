#include <cmath>
#include <numbers>
#include <vector>

#include "gl_fixture.h"
#include "platform/texture.h"

using Draw2D = GlCanvas;

namespace {

// Pixels inside [x0, x1) x [y0, y1) have colour, all others the background.
void expectOnlyBox(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t colour,
                   uint32_t background) {
    int wrong = 0;
    for (int y = 0; y < GlCanvas::kH; ++y)
        for (int x = 0; x < GlCanvas::kW; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (px[y * GlCanvas::kW + x] != (inside ? colour : background) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex << px[y * GlCanvas::kW + x];
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST_F(Draw2D, OpaqueBlackBeforeAnyColour) {
    // Runs in its own process under CTest, so no test before it set a colour.
    const uint8_t* c = get2DColour();
    EXPECT_EQ(c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24, kBlack);
    clear(255, 255, 255);
    fill2DRect({4, 4}, {8, 8});
    EXPECT_EQ(at(6, 6), kBlack);
    EXPECT_EQ(at(20, 20), kWhite);
}

TEST_F(Draw2D, FilledRectanglesCoverTheirPixels) {
    struct Case {
        const char* name;
        Vec2 pos, size;
        int x0, y0, x1, y1;  // expected covered box; empty when x0 == x1
    } cases[] = {
        {"plain", {10, 5}, {20, 8}, 10, 5, 30, 13},
        {"negative size mirrors", {30, 13}, {-20, -8}, 10, 5, 30, 13},
        {"negative width only", {30, 5}, {-20, 8}, 10, 5, 30, 13},
        {"zero size draws nothing", {10, 5}, {0, 0}, 0, 0, 0, 0},
        {"clipped at the edge", {60, 60}, {10, 10}, 60, 60, 64, 64},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        clear();
        set2DColour(kRed);
        fill2DRect(tc.pos, tc.size);
        expectOnlyBox(grab(), tc.x0, tc.y0, tc.x1, tc.y1, kRed, kBlack);
    }
}

TEST_F(Draw2D, ColourSettersAndStateLeftBehind) {
    struct AlphaCase {
        uint32_t colour;
        float factor;
        uint8_t alpha;
    } alphas[] = {{0xFF0000FF, 0.5f, 127}, {0xFF0000FF, 1.f, 255}, {0x80123456, 0.5f, 64}, {0xFF000000, 0.f, 0}};
    for (const auto& a : alphas) {
        set2DColourWithAlpha(a.colour, a.factor);
        EXPECT_EQ(get2DColour()[3], a.alpha) << std::hex << a.colour << " x " << a.factor;
        EXPECT_EQ(get2DColour()[0], a.colour & 0xFF);
    }
    set2DColourRGB(1, 2, 3);
    EXPECT_EQ(get2DColour()[3], 255);

    // Arrays a caller left on must be off after a primitive, the vertex array on.
    static const float dummy[8] = {};
    static const uint8_t dummyColours[16] = {};
    gfxSetUVStream(dummy);
    gfxSetColourStream(dummyColours);
    gfxSetVertexStream(nullptr);
    set2DColour(0x80FF4020);
    clear();
    fill2DRect({0, 0}, {4, 4});
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[0], 0x20 / 255.f);
    EXPECT_FLOAT_EQ(current[1], 0x40 / 255.f);
    EXPECT_FLOAT_EQ(current[2], 0xFF / 255.f);
    EXPECT_FLOAT_EQ(current[3], 0x80 / 255.f);
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_NEAR(width, 0.8f, 1e-6f);
}

TEST_F(Draw2D, LinesRectOutlinesAndPolylines) {
    set2DColour(kGreen);
    clear();
    draw2DLine({5.5f, 10.5f}, {40.5f, 10.5f});
    EXPECT_EQ(at(20, 10), kGreen);
    EXPECT_EQ(at(20, 12), kBlack);

    clear();
    draw2DRect({10.5f, 10.5f}, {20, 20});
    EXPECT_EQ(at(20, 10), kGreen);  // top edge
    EXPECT_EQ(at(30, 20), kGreen);  // right edge
    EXPECT_EQ(at(20, 30), kGreen);  // bottom edge
    EXPECT_EQ(at(10, 20), kGreen);  // left edge
    EXPECT_EQ(at(20, 20), kBlack);  // not filled

    // An L shape: the closing segment runs along the diagonal only when closed.
    const Vec2 l[3] = {{10.5f, 10.5f}, {10.5f, 50.5f}, {50.5f, 50.5f}};
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        clear();
        draw2DPolyline(l, 3, closed);
        EXPECT_EQ(at(10, 30), kGreen);
        EXPECT_EQ(at(30, 50), kGreen);
        EXPECT_EQ(at(30, 30), closed ? kGreen : kBlack);
    }
}

TEST_F(Draw2D, ArcsStartUpAndRunClockwise) {
    constexpr float pi = std::numbers::pi_v<float>;
    set2DColour(kWhite);
    const Vec2 c{32, 32}, r{20, 20};

    clear();
    draw2DArc(c, r, 0, pi / 2);  // from straight up to the right, clockwise
    const auto arc = grab();
    auto lit = [&](int x, int y, int reach = 1) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (arc[(y + dy) * kW + x + dx] != kBlack) return true;
        return false;
    };
    EXPECT_TRUE(lit(32, 12));  // top
    EXPECT_TRUE(lit(52, 32));  // right
    const int d = static_cast<int>(std::lround(20 * std::sin(pi / 4)));
    EXPECT_TRUE(lit(32 + d, 32 - d));   // upper right
    EXPECT_FALSE(lit(32 - d, 32 - d));  // upper left
    EXPECT_FALSE(lit(32, 52));          // bottom
    EXPECT_FALSE(lit(12, 32));          // left

    // Reversed angles give the same arc.
    clear();
    draw2DArc(c, r, pi / 2, 0);
    EXPECT_EQ(grab(), arc);

    // A quarter pie slice from 3 o'clock to 6 o'clock, in either order.
    for (auto [a, b] : {std::pair{pi / 2, pi}, std::pair{pi, pi / 2}}) {
        clear();
        fill2DArc(c, r, a, b);
        EXPECT_EQ(at(40, 40), kWhite);  // lower right, inside
        EXPECT_EQ(at(34, 34), kWhite);  // near the centre
        EXPECT_EQ(at(24, 40), kBlack);  // lower left
        EXPECT_EQ(at(40, 24), kBlack);  // upper right
        EXPECT_EQ(at(50, 50), kBlack);  // beyond the radius
    }

    // A runaway span is refused instead of allocating without bound.
    clear();
    fill2DArc(c, r, 0, 1e12f);
    draw2DArc(c, r, 0, std::numeric_limits<float>::infinity());
    for (uint32_t p : grab()) ASSERT_EQ(p, kBlack);
}

TEST_F(Draw2D, PrimitivesBeyondTheStaticBufferDrawFully) {
    // 20,000 points: a comb across the top half, ending in a segment along row 50.
    std::vector<Vec2> pts;
    for (int i = 0; i < 19998; ++i) pts.push_back({2.5f + (i % 40), 2.5f + (i / 40) % 20});
    pts.push_back({5.5f, 50.5f});
    pts.push_back({55.5f, 50.5f});
    set2DColour(kGreen);
    clear();
    draw2DPolyline(pts.data(), static_cast<int>(pts.size()), false);
    EXPECT_EQ(at(30, 50), kGreen);
    EXPECT_EQ(at(30, 55), kBlack);

    // A 20,000-gon circle fills its centre.
    std::vector<Vec2> circle;
    for (int i = 0; i < 20000; ++i) {
        const double t = 2 * std::numbers::pi * i / 20000;
        circle.push_back({32 + 20 * static_cast<float>(std::cos(t)), 32 + 20 * static_cast<float>(std::sin(t))});
    }
    clear();
    fill2DPolygon(circle.data(), static_cast<int>(circle.size()));
    EXPECT_EQ(at(32, 32), kGreen);
    EXPECT_EQ(at(2, 2), kBlack);
    // The vertex pointer is back on the static buffer afterwards.
    void* p = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p);
    EXPECT_NE(p, static_cast<void*>(circle.data()));
    fill2DRect({0, 0}, {2, 2});
    EXPECT_EQ(at(0, 0), kGreen);

    draw2DVertices(GL_TRIANGLE_FAN, k2DVertexCapacity + 1);  // refused, nothing read past the buffer
}

TEST_F(Draw2D, TexturedQuadRestoresBinding) {
    const uint8_t px[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    CIwTexture tex;
    ASSERT_TRUE(tex.copyPixels(2, 2, 0, 4, px));
    tex.upload();
    ASSERT_NE(tex.glName, 0u);
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);

    clear();
    set2DColour(kWhite);
    // Sample the texel centres of the red (0,0) texel over the whole quad.
    const float uvs[8] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    draw2DTexturedQuad(&tex, {8, 8}, {16, 16}, uvs);
    EXPECT_EQ(at(16, 16), kRed);
    EXPECT_EQ(at(30, 30), kBlack);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    CIwTexture notUploaded;
    clear();
    draw2DTexturedQuad(&notUploaded, {0, 0}, {64, 64}, nullptr);
    draw2DTexturedQuad(nullptr, {0, 0}, {64, 64}, nullptr);
    EXPECT_EQ(at(32, 32), kBlack);
    glDeleteTextures(1, &other);
}
