/*
 * Checks textures and materials from both ends: image files made with ImageMagick's convert, or
 * plain byte ramps, go in, and the fields, the GL image, drawn pixels or GL material state are
 * compared on the way out. Loading or copying fills a texture's memory copy; its GL name comes
 * with upload(), which setting a material also brings about on first use. texImage() reads the
 * image back under that name. For images that cannot be loaded, ScriptedBoxes takes the place of
 * the message box and keeps the requests for the test to inspect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "log_capture.h"
#include "platform/message_box.h"
#include "platform/texture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// Registers itself for as long as it lives and withdraws in the destructor, so the provider
// pointer does not outlast the object. show() answers 0 at once, so no test waits for a click.
class ScriptedBoxes : public platform::MessageBoxProvider {
public:
    ScriptedBoxes() { platform::setMessageBoxProvider(this); }
    ~ScriptedBoxes() override { platform::setMessageBoxProvider(nullptr); }
    int show(const platform::MessageBoxRequest& r) override {
        shown.push_back(r);
        return 0;
    }
    std::vector<platform::MessageBoxRequest> shown;
};

std::vector<uint8_t> texImage(GLuint name, GLenum format, int w, int h) {
    const int bpp = format == GL_RGB ? 3 : 4;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp + 16, 0xEE);
    glBindTexture(GL_TEXTURE_2D, name);
    // With the default alignment of 4, rows of five RGB pixels would be placed 16 bytes apart
    // instead of 15. The buffer's 16 spare bytes give room for such padding and are cut off at the
    // end. The texture stays bound on return.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    out.resize(static_cast<size_t>(w) * h * bpp);
    return out;
}

std::vector<uint8_t> ramp(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    // The sum wraps at 256, and since 7 is odd a value comes back only after 256 bytes, so shifted
    // rows or exchanged channels show up.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

}  // namespace

using Texture = GlCanvas;
using Material = GlCanvas;

TEST_F(Texture, ImagesLoadAsRGBA) {
    TempDir dir;
    struct Case {
        const char* file;
        std::vector<std::string> convert;  // ImageMagick arguments before the output name
        bool alpha;
        uint8_t r, g, b, a;  // first pixel
    } cases[] = {
        {"palette.png", {"-size", "5x3", "xc:#FF0000", "-type", "Palette"}, false, 255, 0, 0, 255},
        {"grey.png", {"-size", "5x3", "xc:#808080", "-colorspace", "Gray", "-type", "Grayscale"}, false, 128, 128, 128,
         255},
        {"rgb.png", {"-size", "5x3", "xc:#10E060", "-type", "TrueColor"}, false, 0x10, 0xE0, 0x60, 255},
        {"rgba.png", {"-size", "5x3", "xc:#2040C080", "-type", "TrueColorAlpha"}, true, 0x20, 0x40, 0xC0, 0x80},
        {"photo.jpg", {"-size", "5x3", "xc:#0000FF", "-quality", "100"}, false, 0, 0, 255, 255},
    };
    // One prefix for each case, in the same order: a case added above needs its entry here. The
    // png prefixes fix how the file is stored; the empty one leaves the format to the .jpg ending.
    const std::string prefixes[] = {"png8:", "png8:", "png24:", "png32:", ""};
    int i = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.file);
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), tc.convert.begin(), tc.convert.end());
        argv.push_back(prefixes[i++] + dir.file(tc.file));
        const ProcessResult made = runProcess(argv);
        ASSERT_EQ(made.exitStatus, 0) << made.err;

        // Both loaders must give the same result for each file, whatever its stored format.
        for (bool rw : {false, true}) {
            CIwTexture tex;
            ASSERT_TRUE(rw ? tex.loadImageRW(dir.file(tc.file)) : tex.loadImage(dir.file(tc.file)));
            EXPECT_EQ(tex.bytesPerPixel, 4);
            EXPECT_EQ(tex.glFormat, static_cast<uint32_t>(GL_RGBA));
            EXPECT_EQ(tex.hasAlpha, tc.alpha);
            EXPECT_EQ(tex.width, 5);
            EXPECT_EQ(tex.height, 3);
            // Five pixels of 4 bytes make a row of 20, and three rows make 60.
            EXPECT_EQ(tex.pitch, 20);
            EXPECT_EQ(tex.byteCount, 60u);
            EXPECT_EQ(tex.glName, 0u);  // loading makes no GL call
            ASSERT_TRUE(tex.pixels);
            const uint8_t* p = tex.pixels.get();
            // A tolerance of 2 allows for JPEG's lossy colours; alpha has to match exactly.
            EXPECT_NEAR(p[0], tc.r, 2);
            EXPECT_NEAR(p[1], tc.g, 2);
            EXPECT_NEAR(p[2], tc.b, 2);
            EXPECT_EQ(p[3], tc.a);
        }
    }
}

TEST_F(Texture, RgbRowsOfOddWidthUploadExactly) {
    // Five RGB pixels take 15 bytes, not a multiple of 4, so an upload with GL's default alignment
    // would skew each row after the first.
    const auto rgb = ramp(5 * 3 * 3, 1);
    CIwTexture tex;
    gfxNoOpA(&tex, false);
    gfxNoOpB(&tex, true);
    ASSERT_TRUE(tex.copyPixels(5, 3, 0, 3, rgb.data()));
    EXPECT_EQ(tex.glFormat, static_cast<uint32_t>(GL_RGB));
    tex.upload();
    ASSERT_NE(tex.glName, 0u);
    EXPECT_EQ(texImage(tex.glName, GL_RGB, 5, 3), rgb);
    const auto rgba = texImage(tex.glName, GL_RGBA, 5, 3);
    // GL supplies full alpha when a texture without an alpha channel is read as RGBA.
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(rgba[4 * i + 3], 255) << "alpha of pixel " << i;
    GLint unpack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(unpack, 4);  // restored

    // Through a frame buffer as well: the texture drawn 1:1 reads back as the source bytes.
    clear();
    set2DColour(kWhite);
    // These calls act on the texture left bound. Nearest filtering lets each pixel take one texel
    // without mixing in its neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const float uvs[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    draw2DTexturedQuad(&tex, {0, 0}, {5, 3}, uvs);
    const auto px = grab();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* s = rgb.data() + (y * 5 + x) * 3;
            // Source bytes 1, 8, 15, the first three of the ramp, must read back as 0xFF0F0801.
            EXPECT_EQ(px[y * kW + x], 0xFF000000u | s[0] | s[1] << 8 | s[2] << 16) << x << "," << y;
        }

    const GLuint first = tex.glName;
    // A second upload must keep the name and not create another texture.
    tex.upload();
    EXPECT_EQ(tex.glName, first);

    const auto next = ramp(5 * 3 * 3, 99);
    tex.updatePixels(next.data(), GL_RGB);
    EXPECT_EQ(texImage(tex.glName, GL_RGB, 5, 3), next);
    EXPECT_EQ(std::memcmp(tex.pixels.get(), rgb.data(), rgb.size()), 0);  // memory copy unchanged
}

TEST_F(Texture, BadPixelRequestsAreRefused) {
    LogCapture log;
    const auto src = ramp(16, 3);
    struct Case {
        // The first case asks for 65535 x 65535 x 4 = 17,179,344,900 bytes, more than 32 bits can
        // count, while the source holds 16. The others have an empty side or a pixel size of 1 or
        // 0.
        uint16_t w, h, bpp;
    } cases[] = {{65535, 65535, 4}, {0, 4, 4}, {4, 0, 3}, {2, 2, 1}, {2, 2, 0}};
    for (const auto& tc : cases) {
        CIwTexture tex;
        EXPECT_FALSE(tex.copyPixels(tc.w, tc.h, 0, tc.bpp, src.data()));
        EXPECT_FALSE(tex.pixels);
        EXPECT_EQ(tex.width, 0);
        EXPECT_EQ(tex.bytesPerPixel, 0);
        // Without pixels there is nothing to upload, so no GL name may appear.
        tex.upload();
        EXPECT_EQ(tex.glName, 0u);
    }
    EXPECT_TRUE(log.contains("refused"));

    // A refused call keeps what a texture already had.
    CIwTexture kept;
    // 2 x 2 x 4 bytes uses up the 16-byte source exactly.
    ASSERT_TRUE(kept.copyPixels(2, 2, 0, 4, src.data()));
    EXPECT_FALSE(kept.copyPixels(65535, 65535, 0, 4, src.data()));
    EXPECT_EQ(kept.width, 2);
    EXPECT_EQ(std::memcmp(kept.pixels.get(), src.data(), 16), 0);
}

TEST_F(Texture, MissingImageBoxOnlyOnTheUiThread) {
    ScriptedBoxes boxes;
    LogCapture log;
    CIwTexture tex;
    EXPECT_FALSE(tex.loadImage("/nonexistent/missing.png"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Load image error");
    EXPECT_FALSE(boxes.shown[0].message.empty());
    EXPECT_FALSE(tex.pixels);
    tex.upload();
    EXPECT_EQ(tex.glName, 0u);

    // From another thread the failure may reach the log but not open a box, so the count stays at
    // 1. The join comes before the checks because the worker may still be writing until then.
    std::thread worker([] {
        CIwTexture t;
        t.loadImageRW("/nonexistent/other.png");
    });
    worker.join();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(log.contains("other.png"));
}

TEST_F(Material, PackedSettersAndDefaults) {
    CIwMaterial m;
    EXPECT_EQ(m.texture, nullptr);
    EXPECT_FLOAT_EQ(m.colour[0], 0.3f);
    EXPECT_FLOAT_EQ(m.shininess, 0.2f);
    // Colours are packed as 0xAABBGGRR. setColour2 keeps the alpha given, here 128/255; setColour,
    // setEmission and setSpecular replace it with 1, so 0x40000080 becomes red 128/255 with full
    // alpha.
    const uint32_t blueHalf = 0x80FF0000;  // alpha 128, blue 255
    m.setColour(blueHalf);
    m.setColour2(blueHalf);
    m.setEmission(0x40000080);
    m.setSpecular(0x00102030);
    const float colour[4] = {0, 0, 1, 1}, colour2[4] = {0, 0, 1, 128 / 255.f},
                emission[4] = {128 / 255.f, 0, 0, 1}, specular[4] = {0x30 / 255.f, 0x20 / 255.f, 0x10 / 255.f, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(m.colour[i], colour[i]);
        EXPECT_FLOAT_EQ(m.colour2[i], colour2[i]);
        EXPECT_FLOAT_EQ(m.emission[i], emission[i]);
        EXPECT_FLOAT_EQ(m.specular[i], specular[i]);
    }
    EXPECT_NEAR(m.colour2[3], 0.502f, 1e-3f);
    // Unlike setColour, this keeps the alpha it is given, even 0; 51/255 is 0.2.
    m.setColourRGBA(255, 0, 51, 0);
    EXPECT_FLOAT_EQ(m.colour[2], 0.2f);
    EXPECT_FLOAT_EQ(m.colour[3], 0.f);
}

TEST_F(Material, ApplyingMaterialsSetsGLState) {
    auto materialf = [](GLenum what) {
        std::vector<float> v(4);
        glGetMaterialfv(GL_FRONT, what, v.data());
        return v;
    };
    const uint8_t px[4] = {10, 20, 30, 255};
    CIwTexture tex;
    ASSERT_TRUE(tex.copyPixels(1, 1, 0, 4, px));
    CIwMaterial m;
    m.setColourRGBA(51, 102, 153, 255);
    m.setEmissionRGBA(0, 51, 0, 255);
    m.setSpecular(0xFF0000FF);
    m.shininess = 40;
    // The material holds a plain pointer, so the texture has to outlive its use.
    m.texture = &tex;
    gfxSetMaterial(&m);
    EXPECT_NE(tex.glName, 0u);  // uploaded on first use
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), tex.glName);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    // A null material turns texturing off and leaves the rest: specular, emission, shininess and
    // the current colour (102/255 = 0.4) still come from m.
    gfxSetMaterial(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(materialf(GL_SPECULAR), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(materialf(GL_EMISSION), (std::vector<float>{0, 0.2f, 0, 1}));
    float shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, 40.f);
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[1], 0.4f);

    m.texture = nullptr;
    // Switched on by hand, so the check shows that a material without a texture switches it off.
    glEnable(GL_TEXTURE_2D);
    gfxApplyMaterial(m);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    const uint8_t rgba[4] = {255, 128, 0, 64};
    // Bound beforehand, so reading 0 afterwards proves that the call changed the binding.
    glBindTexture(GL_TEXTURE_2D, tex.glName);
    // Here 0 is a texture name like others: it is bound and texturing stays on, while -1 below
    // turns texturing off. Specular and emission go back to black, so nothing of the previous
    // material shines through.
    applyColourAndTexture(rgba, 0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(materialf(GL_SPECULAR), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(materialf(GL_EMISSION), (std::vector<float>{0, 0, 0, 1}));
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[3], 64 / 255.f);
    applyColourAndTexture(rgba, -1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}
