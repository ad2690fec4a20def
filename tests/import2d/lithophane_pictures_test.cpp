// Pictures of every ordinary kind through the lithophane import as the program loads them (SDL_image
// via the platform texture) into real relief meshes: each bar of a picture is as thick as its
// luminance asks within the picture's range, a transparent bar prints as white paper (the
// thinnest), and a picture that cannot make a relief is refused with its reason.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "built_solids.h"
#include "import2d/headless_target.h"
#include "import2d/lithophane_import.h"
#include "kvq_build_paths.h"
#include "model/lithophane.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// A bar's colour: Rec. 709 luminance of its sRGB values, or clear (transparent).
struct Bar {
    const char* colour;  // ImageMagick colour
    int luminance;       // 0..255; -1: transparent
};

const Bar kBlack{"black", 0}, kGrey{"#808080", 128}, kWhite{"white", 255}, kRed{"#FF0000", 54},
    kBlue{"#0000FF", 18}, kGreen{"#00FF00", 182}, kClear{"#FFFFFF00", -1}, kDarkGrey{"#404040", 64};

struct Picture {
    const char* name;
    std::vector<Bar> bars;            // left to right, each barWidth pixels wide
    std::vector<std::string> format;  // ImageMagick options before the output
    const char* prefix;               // output format prefix
    const char* extension;
    float tolerance;                  // millimetres (lossy formats need more)
    std::vector<std::string> kind;    // what `file` and pngcheck say of the fixture
};

const int kBarWidth = 8, kHeight = 8;

// Thickness of the flat relief at a point of the picture (fractions of its width and height):
// the top of the grid sample nearest to it.
float thicknessAt(const PLXRmesh& mesh, float fx, float fz) {
    Box3 box = mesh.box;
    const float x = box.min.x + fx * (box.max.x - box.min.x), z = box.min.z + fz * (box.max.z - box.min.z);
    float best = 1e30f, top = 0;
    for (const Vec3& v : mesh.vertices) {
        const float d = std::hypot(v.x - x, v.z - z);
        if (d < best - 1e-5f) best = d, top = v.y;
        else if (d < best + 1e-5f) top = std::max(top, v.y);
    }
    return top;
}

std::string makePicture(const TempDir& dir, const Picture& p) {
    std::vector<std::string> argv{"convert"};
    for (const Bar& b : p.bars) {
        argv.push_back("-size");
        argv.push_back(std::to_string(kBarWidth) + "x" + std::to_string(kHeight));
        argv.push_back(std::string("xc:") + b.colour);
    }
    argv.push_back("+append");
    argv.insert(argv.end(), p.format.begin(), p.format.end());
    const std::string file = dir.file(std::string(p.name) + "." + p.extension);
    argv.push_back(p.prefix + file);
    const ProcessResult made = runProcess(argv);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return file;
}

// An RGB PNG past ImageMagick's size limits, written through SDL_image: black where dark(x, y).
std::string saveLarge(const TempDir& dir, const std::string& name, int w, int h, bool (*dark)(int x, int y, int w)) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    EXPECT_TRUE(s);
    if (!s) return {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch + x * 3;
            p[0] = p[1] = p[2] = dark(x, y, w) ? 0 : 255;
        }
    const std::string file = dir.file(name);
    EXPECT_EQ(IMG_SavePNG(s, file.c_str()), 0);
    SDL_FreeSurface(s);
    return file;
}

}  // namespace

TEST(LithophanePictures, EveryKindGivesTheThicknessOfItsLuminance) {
    const std::string tRNS = "tRNS";
    const std::vector<Picture> pictures = {
        {"rgb", {kBlack, kRed, kWhite, kGreen, kBlue}, {"-type", "TrueColor"}, "png24:", "png", 0.02f,
         {"8-bit/color RGB,"}},
        {"rgba", {kBlack, kGrey, kClear, kRed}, {"-type", "TrueColorAlpha"}, "png32:", "png", 0.02f,
         {"8-bit/color RGBA"}},
        {"grey", {kBlack, kDarkGrey, kWhite, kGrey}, {"-colorspace", "Gray", "-define", "png:color-type=0"}, "",
         "png", 0.02f, {"8-bit grayscale"}},
        {"grey and alpha", {kBlack, kClear, kGrey}, {"-colorspace", "Gray", "-define", "png:color-type=4"}, "",
         "png", 0.02f, {"gray+alpha"}},
        {"palette with transparency", {kBlack, kClear, kRed, kGrey}, {}, "png8:", "png", 0.02f, {"colormap", tRNS}},
        {"grey with a colour key", {kBlack, kClear, kDarkGrey},
         {"-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"}, "", "png", 0.02f,
         {"8-bit grayscale", tRNS}},
        {"16-bit grey with a colour key", {kBlack, kClear, kGrey},
         {"-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=16"}, "", "png", 0.02f,
         {"16-bit grayscale", tRNS}},
        {"RGB with a colour key", {kBlack, kClear, kRed}, {"-define", "png:color-type=2"}, "", "png", 0.02f,
         {"8-bit/color RGB,", tRNS}},
        {"16 bits a channel", {kBlack, kClear, kGrey, kBlue}, {"-depth", "16"}, "png64:", "png", 0.02f,
         {"16-bit/color RGBA"}},
        {"16-bit grey", {kBlack, kGrey, kWhite},
         {"-colorspace", "Gray", "-define", "png:bit-depth=16", "-define", "png:color-type=0"}, "", "png", 0.02f,
         {"16-bit grayscale"}},
        {"transparent GIF", {kBlack, kClear, kGrey, kRed}, {}, "gif:", "gif", 0.02f, {"GIF image"}},
        {"CMYK JPEG", {kBlack, kRed, kWhite, kGrey}, {"-colorspace", "CMYK", "-quality", "100"}, "", "jpg", 0.15f,
         {"components 4"}},
        {"RGB JPEG", {kBlack, kRed, kWhite, kGrey}, {"-quality", "100"}, "", "jpg", 0.15f, {"components 3"}},
    };
    TempDir dir;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string file = makePicture(dir, p);
        const std::string kind = runProcess({"file", file}).out + runProcess({"pngcheck", "-v", file}).out;
        for (const std::string& k : p.kind) ASSERT_NE(kind.find(k), std::string::npos) << kind;
        HeadlessImportTarget target;
        LogCapture log;
        ASSERT_TRUE(importLithophane(1, target, file, false));
        ASSERT_EQ(target.pool.meshes.size(), 1u);
        const PLXRmesh& mesh = target.pool.meshes[0];
        // Transparent bars count as white; the relief spans 0.7 to 3.0 mm over the picture's range.
        std::vector<int> lum;
        for (const Bar& b : p.bars) lum.push_back(b.luminance < 0 ? 255 : b.luminance);
        const int lo = *std::min_element(lum.begin(), lum.end()), hi = *std::max_element(lum.begin(), lum.end());
        const float n = static_cast<float>(p.bars.size());
        for (size_t i = 0; i < p.bars.size(); ++i) {
            const float expected = 0.7f + 2.3f * static_cast<float>(hi - lum[i]) / static_cast<float>(hi - lo);
            EXPECT_NEAR(thicknessAt(mesh, (static_cast<float>(i) + 0.5f) / n, 0.5f), expected, p.tolerance)
                << "bar " << i << " (" << p.bars[i].colour << ")";
        }
    }
}

TEST(LithophanePictures, SizesAtTheEdges) {
    TempDir dir;
    auto make = [&](const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(dir.file(name));
        const ProcessResult made = runProcess(argv);
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        return dir.file(name);
    };
    // One pixel: a uniform picture, a sound slab at the base thickness.
    {
        HeadlessImportTarget target;
        ASSERT_TRUE(importLithophane(1, target, make("one.png", {"-size", "1x1", "xc:black"}), false));
        ASSERT_EQ(target.pool.meshes.size(), 1u);
        EXPECT_FLOAT_EQ(target.pool.meshes[0].box.max.y, 0.7f);
        EXPECT_FLOAT_EQ(target.pool.meshes[0].box.min.y, 0.0f);
    }
    // A row longer than 65,535 bytes: black left half, white right half.
    {
        HeadlessImportTarget target;
        const std::string wide = saveLarge(dir, "wide.png", 17000, 64, [](int x, int, int w) { return x < w / 2; });
        ASSERT_TRUE(importLithophane(1, target, wide, false));
        ASSERT_EQ(target.pool.meshes.size(), 1u);
        EXPECT_NEAR(thicknessAt(target.pool.meshes[0], 0.25f, 0.5f), 3.0f, 1e-3f);
        EXPECT_NEAR(thicknessAt(target.pool.meshes[0], 0.75f, 0.5f), 0.7f, 1e-3f);
    }
    // Too narrow to keep a pixel across once shrunk to the relief's limit, either way round: a
    // refusal that says why, and nothing added.
    for (const char* size : {"20000x10", "10x20000"}) {
        SCOPED_TRACE(size);
        HeadlessImportTarget target;
        LogCapture log;
        const int w = std::atoi(size), h = std::atoi(std::strchr(size, 'x') + 1);
        const std::string file = saveLarge(dir, std::string(size) + ".png", w, h, [](int x, int, int) { return x % 2 == 0; });
        for (int form : {1, 2, 7}) {
            EXPECT_FALSE(importLithophane(form, target, file, false));
            EXPECT_EQ(target.refusalKey, "LithophaneTooNarrow");
            std::string shown = size;
            shown.replace(shown.find('x'), 1, " x ");
            EXPECT_EQ(target.refusalDetail, shown);
        }
        EXPECT_TRUE(target.pool.meshes.empty());
        EXPECT_TRUE(log.contains("too narrow"));
    }
}

// A picture one pixel across or down by every form: the flat ones take the one row or column
// twice and build a sound solid; a tube needs two pixels each way once shrunk to fit, so there the
// import is a refusal that says why and adds nothing, never an empty model reported as built.
TEST(LithophanePictures, APictureTooSmallForItsFormIsRefused) {
    TempDir dir;
    const struct {
        int w, h;
    } sizes[] = {{1, 7}, {7, 1}, {1, 1}, {2, 2}, {801, 2}, {2, 801}};
    for (const auto& sz : sizes) {
        const std::string size = std::to_string(sz.w) + " x " + std::to_string(sz.h);
        const std::string file = saveLarge(dir, std::to_string(sz.w) + "x" + std::to_string(sz.h) + ".png", sz.w,
                                           sz.h, [](int x, int y, int) { return (x + y) % 3 == 0; });
        for (int form : {1, 2, 3, 4, 5, 7}) {
            SCOPED_TRACE(size + " form " + std::to_string(form));
            // 801 pixels halve to 400, leaving a single row or column of the two.
            const bool tube = form >= 2 && form <= 5;
            const int shift = downscaleShift(sz.w, sz.h, tube ? kTubeLithophaneLimit : kFlatLithophaneLimit);
            const bool builds = !tube || ((sz.w >> shift) >= 2 && (sz.h >> shift) >= 2);
            HeadlessImportTarget target;
            LogCapture log;
            EXPECT_EQ(importLithophane(form, target, file, false), builds);
            if (builds) {
                ASSERT_EQ(target.pool.meshes.size(), 1u);
                EXPECT_EQ(built_solids::firstDefect(target.pool), "");
                EXPECT_TRUE(target.refusalKey.empty());
            } else {
                EXPECT_TRUE(target.pool.meshes.empty());
                EXPECT_EQ(target.refusalKey, "LithophaneTooSmall");
                EXPECT_EQ(target.refusalDetail, size);
                EXPECT_TRUE(log.contains("builds no relief"));
            }
        }
    }
}

// A JPEG stores its pixels turned or mirrored and says so in its EXIF orientation: each of the
// eight comes out as ImageMagick's auto-orient shows it, and a picture stored on its side (80 x 20
// stored, 20 x 80 shown) gives an upright relief.
TEST(LithophanePictures, ExifOrientationTurnsThePictureUpright) {
    TempDir dir;
    const char* orientations[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                  "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    for (int n = 1; n <= 8; ++n) {
        const char* o = orientations[n - 1];
        SCOPED_TRACE(o);
        // Black square on the left, grey band along the top right, white elsewhere; an Exif
        // segment with the orientation put in after the start marker.
        const std::string file = dir.file(std::string(o) + ".jpg");
        const ProcessResult made = runProcess({"convert", "-size", "80x20", "xc:white", "-fill", "black", "-draw",
                                               "rectangle 0,0 19,19", "-fill", "#808080", "-draw",
                                               "rectangle 20,0 79,9", "-quality", "100", file});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        {
            std::string jpeg = readFileOrEmpty(file);
            ASSERT_EQ(jpeg.compare(0, 2, "\xFF\xD8"), 0);
            const bool little = n % 2 == 0;  // both byte orders
            std::string tiff = little ? std::string("II\x2A\0\x08\0\0\0", 8) : std::string("MM\0\x2A\0\0\0\x08", 8);
            const auto u16 = [&](unsigned v) {
                return little ? std::string{char(v & 0xFF), char(v >> 8)} : std::string{char(v >> 8), char(v & 0xFF)};
            };
            tiff += u16(1) + u16(0x112) + u16(3) + (little ? std::string("\x01\0\0\0", 4) : std::string("\0\0\0\x01", 4)) +
                    u16(static_cast<unsigned>(n)) + u16(0) + std::string(4, '\0');
            const std::string body = std::string("Exif\0\0", 6) + tiff;
            const size_t length = body.size() + 2;
            jpeg.insert(2, std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << jpeg;
        }
        ASSERT_NE(runProcess({"identify", "-format", "%[orientation]", file}).out.find(o), std::string::npos);
        const ProcessResult upright = runProcess({"convert", file, "-auto-orient", "-depth", "8", "rgba:-"});
        ASSERT_EQ(upright.exitStatus, 0);
        CIwTexture t;
        ASSERT_TRUE(t.loadImage(file));
        const bool turned = n >= 5;
        ASSERT_EQ(t.width, turned ? 20 : 80);
        ASSERT_EQ(t.height, turned ? 80 : 20);
        ASSERT_EQ(upright.out.size(), 80u * 20u * 4u);
        int worst = 0;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(t.pixels[static_cast<size_t>(y) * t.pitch + x * 4 + k]) -
                                                     int(uint8_t(upright.out[(static_cast<size_t>(y) * t.width + x) * 4 + k]))));
        EXPECT_LE(worst, 8);
    }
    // Stored on its side: the relief stands 2 mm wide and 8 mm deep, the black square at its top
    // (orientation 6 turns the stored picture a quarter clockwise: its left edge becomes the top).
    HeadlessImportTarget target;
    ASSERT_TRUE(importLithophane(1, target, dir.file("RightTop.jpg"), false));
    ASSERT_EQ(target.pool.meshes.size(), 1u);
    const PLXRmesh& mesh = target.pool.meshes[0];
    EXPECT_NEAR(mesh.box.max.x - mesh.box.min.x, 1.9f, 1e-3f);
    EXPECT_NEAR(mesh.box.max.z - mesh.box.min.z, 7.9f, 1e-3f);
    EXPECT_NEAR(thicknessAt(mesh, 0.5f, 0.1f), 3.0f, 0.15f);
    EXPECT_NEAR(thicknessAt(mesh, 0.75f, 0.9f), 0.7f + 2.3f * (255 - 128) / 255.f, 0.15f);
    EXPECT_NEAR(thicknessAt(mesh, 0.25f, 0.9f), 0.7f, 0.15f);
}

// A picture whose pixels would take more memory than the program allows is refused with a
// message that gives its size and the largest picture that opens, whether its header says so
// before decoding (PNG) or only the decoded picture does (TGA).
TEST(LithophanePictures, TooLargeAPictureSaysHowLargeOneMayBe) {
    TempDir dir;
    const uint64_t saved = CIwTexture::maxPictureBytes;
    CIwTexture::maxPictureBytes = uint64_t(1) << 20;
    for (const char* name : {"large.png", "large.tga"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        ASSERT_EQ(runProcess({"convert", "-size", "1000x600", "gradient:", file}).exitStatus, 0);
        HeadlessImportTarget target;
        LogCapture log;
        EXPECT_FALSE(importLithophane(1, target, file, false));
        EXPECT_EQ(target.refusalKey, "PictureTooLarge");
        EXPECT_EQ(target.refusalDetail, "1000 x 600");
        EXPECT_EQ(target.refusalDetail2, "512 x 512");
        EXPECT_TRUE(target.pool.meshes.empty());
        EXPECT_TRUE(log.contains("1000 x 600"));
    }
    CIwTexture::maxPictureBytes = saved;
    // The message names both sizes.
    const std::string lang = readFileOrEmpty(std::string(KVQ_SOURCE_DIR) + "/resources/langfile.txt");
    const size_t at = lang.find("\nPictureTooLarge\t");
    ASSERT_NE(at, std::string::npos);
    const std::string line = lang.substr(at, lang.find('\n', at + 1) - at);
    EXPECT_NE(line.find("%1"), std::string::npos);
    EXPECT_NE(line.find("%2"), std::string::npos);
}

// A picture file that ends before its data does is refused with its own reason, where the image
// libraries would fill the rest and build a whole relief; ImageMagick, told to regard warnings,
// says the same of every cut. Whole files of the same kinds still build.
TEST(LithophanePictures, APictureCutShortIsRefused) {
    TempDir dir;
    struct Kind {
        const char* name;
        std::vector<std::string> options;
    };
    const std::vector<Kind> kinds = {
        {"grey.png", {"-colorspace", "Gray", "-define", "png:color-type=0"}},
        {"rgb.png", {"-define", "png:color-type=2"}},
        {"palette.png", {"-colors", "16", "-define", "png:color-type=3"}},
        {"greyalpha.png", {"-colorspace", "Gray", "-alpha", "set", "-define", "png:color-type=4"}},
        {"rgba.png", {"-alpha", "set", "-define", "png:color-type=6"}},
        {"interlaced.png", {"-interlace", "PNG"}},
        {"baseline.jpg", {"-quality", "90"}},
        {"progressive.jpg", {"-interlace", "JPEG"}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string whole = dir.file(k.name);
        std::vector<std::string> argv{"convert", "-size", "120x90", "plasma:fractal", "-seed", "98"};
        argv.insert(argv.end(), k.options.begin(), k.options.end());
        argv.push_back(whole);
        ASSERT_EQ(runProcess(argv).exitStatus, 0);
        const std::string bytes = readFileOrEmpty(whole);
        ASSERT_GT(bytes.size(), 200u);
        {
            HeadlessImportTarget target;
            LogCapture log;
            EXPECT_TRUE(importLithophane(1, target, whole, false));
            EXPECT_EQ(target.refusalKey, "");
        }
        // Whole but not a picture the loader reads: refused with the general reason.
        if (k.name == kinds.front().name) {
            std::ofstream(dir.file("words.png"), std::ios::binary) << "not a picture at all";
            HeadlessImportTarget target;
            LogCapture log;
            EXPECT_FALSE(importLithophane(1, target, dir.file("words.png"), false));
            EXPECT_EQ(target.refusalKey, "CantOpenLithophane");
        }
        for (const double fraction : {0.3, 0.6, 0.9}) {
            const std::string cut = dir.file(std::to_string(static_cast<int>(fraction * 10)) + k.name);
            std::ofstream(cut, std::ios::binary) << bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
            SCOPED_TRACE(cut);
            ASSERT_NE(runProcess({"identify", "-regard-warnings", cut}).exitStatus, 0);
            HeadlessImportTarget target;
            LogCapture log;
            EXPECT_FALSE(importLithophane(1, target, cut, false));
            EXPECT_EQ(target.refusalKey, "PictureCutShort");
            EXPECT_TRUE(target.pool.meshes.empty());
        }
    }
}
