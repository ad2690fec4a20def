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
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "built_solids.h"
#include "fixture_writer.h"
#include "import2d/headless_target.h"
#include "import2d/lithophane_import.h"
#include "kvq_build_paths.h"
#include "model/lithophane.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

using plenara_fixtures::Bytes;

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

// A picture stores its pixels turned or mirrored and says so in its EXIF orientation: a JPEG in an
// Exif segment, a PNG in an eXIf chunk before its pixel data. Each of the eight orientations in
// each comes out as ImageMagick's auto-orient shows that orientation, in the loaded pixels and in
// the relief's thickness everywhere; an eXIf chunk after the pixel data is read by no viewer (the
// picture was shown before it) and leaves the picture as stored. A picture stored on its side (80
// x 20 stored, 20 x 80 shown) gives an upright relief 2 mm wide and 8 mm deep.
TEST(LithophanePictures, ExifOrientationTurnsThePictureUpright) {
    TempDir dir;
    const char* orientations[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                  "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    // Black square on the left, grey band along the top right, white elsewhere.
    const auto stored = [&](const std::string& file) {
        const ProcessResult made = runProcess({"convert", "-size", "80x20", "xc:white", "-fill", "black", "-draw",
                                               "rectangle 0,0 19,19", "-fill", "#808080", "-draw",
                                               "rectangle 20,0 79,9", "-quality", "100", file});
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        return readFileOrEmpty(file);
    };
    enum Holder { kJpeg, kPngBeforePixels, kPngAfterPixels };
    for (const Holder holder : {kJpeg, kPngBeforePixels, kPngAfterPixels})
        for (int n = 1; n <= 8; ++n) {
            const char* o = orientations[n - 1];
            const bool little = n % 2 == 0;  // both byte orders
            const std::string file = dir.file(std::string(o) + std::to_string(holder) + (holder == kJpeg ? ".jpg" : ".png"));
            SCOPED_TRACE(file);
            std::string bytes = stored(file);
            std::vector<std::string> oracle{"convert", file};
            if (holder == kJpeg) {
                ASSERT_EQ(bytes.compare(0, 2, "\xFF\xD8"), 0);
                const Bytes tiff = plenara_fixtures::exifOrientationBlock(n, little);
                const std::string body = std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end());
                const size_t length = body.size() + 2;
                bytes.insert(2, std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body);
                oracle.push_back("-auto-orient");  // ImageMagick reads a JPEG's orientation itself
            } else {
                // After the 8-byte signature and the 25-byte header chunk, or before the end chunk.
                ASSERT_EQ(bytes.compare(12, 4, "IHDR"), 0);
                ASSERT_EQ(bytes.compare(bytes.size() - 8, 4, "IEND"), 0);
                const Bytes chunk = plenara_fixtures::pngChunk("eXIf", plenara_fixtures::exifOrientationBlock(n, little));
                bytes.insert(holder == kPngBeforePixels ? 33 : bytes.size() - 12, std::string(chunk.begin(), chunk.end()));
                // ImageMagick 6 passes over a PNG's eXIf: it is told the orientation.
                if (holder == kPngBeforePixels) oracle.insert(oracle.end(), {"-orient", o, "-auto-orient"});
            }
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
            if (holder == kJpeg)
                ASSERT_NE(runProcess({"identify", "-format", "%[orientation]", file}).out.find(o), std::string::npos);
            else
                ASSERT_NE(runProcess({"pngcheck", "-v", file}).out.find("eXIf"), std::string::npos);
            oracle.insert(oracle.end(), {"-depth", "8", "-format", "%w %h\n", "-write", "info:-", "rgba:-"});
            const ProcessResult upright = runProcess(oracle);
            ASSERT_EQ(upright.exitStatus, 0) << upright.err;
            const size_t header = upright.out.find('\n') + 1;
            int w = 0, h = 0;
            ASSERT_EQ(std::sscanf(upright.out.c_str(), "%d %d", &w, &h), 2);
            const auto want = [&](int x, int y, int k) {
                return int(uint8_t(upright.out[header + (static_cast<size_t>(y) * w + x) * 4 + k]));
            };
            ASSERT_EQ(upright.out.size(), header + static_cast<size_t>(w) * h * 4);
            EXPECT_EQ(w * h, 80 * 20);
            CIwTexture t;
            ASSERT_TRUE(t.loadImage(file));
            ASSERT_EQ(t.width, w);
            ASSERT_EQ(t.height, h);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(int(t.pixels[static_cast<size_t>(y) * t.pitch + x * 4 + k]) - want(x, y, k)));
            EXPECT_LE(worst, 8);
            // The relief, through the import: as thick as the upright picture is dark wherever
            // the picture is even around a point (black to white spans 0.7 to 3.0 mm).
            HeadlessImportTarget target;
            LogCapture log;
            ASSERT_TRUE(importLithophane(1, target, file, false));
            ASSERT_EQ(target.pool.meshes.size(), 1u);
            const PLXRmesh& mesh = target.pool.meshes[0];
            EXPECT_NEAR(mesh.box.max.x - mesh.box.min.x, w / 10.f - 0.1f, 1e-3f);
            EXPECT_NEAR(mesh.box.max.z - mesh.box.min.z, h / 10.f - 0.1f, 1e-3f);
            int checked = 0, wrong = 0;
            for (int y = 1; y + 1 < h; y += 3)
                for (int x = 1; x + 1 < w; x += 3) {
                    bool even = true;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) even = even && std::abs(want(x + dx, y + dy, 0) - want(x, y, 0)) <= 8;
                    if (!even) continue;
                    ++checked;
                    const float expected = 0.7f + 2.3f * static_cast<float>(255 - want(x, y, 0)) / 255.f;
                    const float got = thicknessAt(mesh, static_cast<float>(x) / (w - 1), static_cast<float>(y) / (h - 1));
                    if (std::abs(got - expected) > 0.15f) ++wrong;
                }
            EXPECT_GT(checked, 60);
            EXPECT_EQ(wrong, 0) << "of " << checked << " points";
        }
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
        std::vector<std::string> argv{"convert", "-seed", "98", "-size", "120x90", "plasma:fractal"};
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

// A PNG or JPEG that lacks only its end chunk or marker still holds every pixel, and browsers and
// JPEG viewers show it: it builds the relief of the whole file. One cut anywhere else (at a chunk
// or scan boundary, or a few bytes before the end) that loses pixels is refused as cut short.
// Whether pixels are lost is ImageMagick's word: with the end restored, it decodes the file to
// the whole file's pixels or not (it reads a JPEG without its end marker as it is, with a warning).
TEST(LithophanePictures, APictureMissingOnlyItsEndIsReadAndOneCutShortIsNot) {
    TempDir dir;
    const std::vector<std::pair<const char*, std::vector<std::string>>> kinds = {
        {"grey.png", {"-colorspace", "Gray", "-define", "png:color-type=0"}},
        {"rgb.png", {"-define", "png:color-type=2"}},
        {"palette.png", {"-colors", "16", "-define", "png:color-type=3"}},
        {"rgba.png", {"-alpha", "set", "-define", "png:color-type=6"}},
        {"interlaced.png", {"-define", "png:color-type=2", "-interlace", "PNG"}},
        {"baseline.jpg", {"-quality", "90"}},
        {"restarts.jpg", {"-quality", "90", "-define", "jpeg:restart-interval=2"}},
        {"progressive.jpg", {"-interlace", "JPEG"}},
        {"grey.jpg", {"-colorspace", "Gray", "-quality", "90"}},
    };
    const auto pixelsOf = [](const std::string& file) {
        const ProcessResult r = runProcess({"convert", file, "-depth", "8", "rgba:-"});
        return r.exitStatus == 0 ? r.out : std::string();
    };
    const auto be32 = [](const std::string& b, size_t at) {
        return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
               uint8_t(b[at + 3]);
    };
    for (const auto& [name, options] : kinds) {
        SCOPED_TRACE(name);
        const std::string whole = dir.file(name);
        std::vector<std::string> argv{"convert", "-seed", "7", "-size", "160x120", "plasma:fractal"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(whole);
        ASSERT_EQ(runProcess(argv).exitStatus, 0);
        const std::string bytes = readFileOrEmpty(whole);
        const bool png = bytes.compare(0, 4, "\x89PNG") == 0;
        const std::string end = png ? bytes.substr(bytes.size() - 12) : std::string("\xFF\xD9");
        ASSERT_EQ(bytes.compare(bytes.size() - end.size(), end.size(), end), 0);
        const std::string body = bytes.substr(0, bytes.size() - end.size());
        // Where the file may be cut: its end taken away, at each chunk (PNG) or segment (JPEG)
        // boundary in its pixel data, and a few bytes before the end.
        std::vector<size_t> cuts;
        for (const size_t lost : {0, 1, 3, 40}) cuts.push_back(body.size() - lost);
        if (png) {
            for (size_t at = 8; at + 8 <= body.size(); at += 12 + be32(body, at))
                if (body.compare(at + 4, 4, "IDAT") == 0) cuts.push_back(at + 12 + be32(body, at));
        } else {
            for (size_t at = body.find("\xFF\xDA", 2); at != std::string::npos; at = body.find("\xFF\xDA", at + 2))
                cuts.push_back(at);  // before each scan
        }
        const std::string want = pixelsOf(whole);
        ASSERT_FALSE(want.empty());
        CIwTexture wholeTexture;
        ASSERT_TRUE(wholeTexture.loadImage(whole));
        int read = 0, refused = 0;
        for (const size_t cut : cuts) {
            const std::string file = dir.file(std::to_string(cut) + name);
            SCOPED_TRACE(file + (cut == body.size() ? " (only the end missing)" : ""));
            std::ofstream(dir.file("restored" + std::string(name)), std::ios::binary) << body.substr(0, cut) + end;
            const bool complete = pixelsOf(dir.file("restored" + std::string(name))) == want;
            if (cut == body.size()) {
                ASSERT_TRUE(complete);
            }
            std::ofstream(file, std::ios::binary) << body.substr(0, cut);
            HeadlessImportTarget target;
            LogCapture log;
            const bool built = importLithophane(1, target, file, false);
            // Only the end missing: read. Pixels lost: refused. Bytes lost whose bits decode as
            // the padding the decoder puts in their place: either, as long as what is read is
            // the whole picture.
            if (cut == body.size()) {
                EXPECT_TRUE(built);
            }
            if (!complete) {
                EXPECT_FALSE(built);
            }
            if (!built) {
                ++refused;
                EXPECT_EQ(target.refusalKey, "PictureCutShort");
                EXPECT_TRUE(target.pool.meshes.empty());
                continue;
            }
            ++read;
            CIwTexture t;
            ASSERT_TRUE(t.loadImage(file));
            ASSERT_EQ(t.width, wholeTexture.width);
            ASSERT_EQ(t.height, wholeTexture.height);
            ASSERT_EQ(t.byteCount, wholeTexture.byteCount);
            EXPECT_EQ(std::memcmp(t.pixels.get(), wholeTexture.pixels.get(), t.byteCount), 0);
        }
        EXPECT_GE(read, 1);
        EXPECT_GE(refused, 2);
    }
}
