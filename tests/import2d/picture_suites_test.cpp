// Pictures against public conformance suites, as the program loads them (SDL_image via the
// platform texture): every valid file of the PNG suite decodes to the pixels ImageMagick gives and
// every broken one is refused with a message; reliefs follow the picture's greyscale; the photo
// stored in every EXIF orientation comes out upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import2d/headless_target.h"
#include "import2d/lithophane_import.h"
#include "kvq_build_paths.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

namespace fs = std::filesystem;

// The corpora sit beside the project: ../shared/corpora from the source folder.
fs::path corpus(const char* name) {
    return fs::weakly_canonical(fs::path(KVQ_SOURCE_DIR) / ".." / "shared" / "corpora" / name);
}

std::vector<std::string> filesIn(const fs::path& folder, const char* extension) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == extension) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// ImageMagick's reading of a picture as 8-bit RGBA rows, with its size; empty when it fails.
std::vector<uint8_t> magickRgba(const std::string& file, const std::vector<std::string>& options, int& w, int& h) {
    std::vector<std::string> argv{"convert", file};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult size = runProcess({"identify", "-format", "%w %h\n", file + "[0]"});
    if (size.exitStatus != 0 || std::sscanf(size.out.c_str(), "%d %d", &w, &h) != 2) return {};
    argv.insert(argv.end(), {"-depth", "8", "rgba:-"});
    const ProcessResult r = runProcess(argv, 120000);
    if (r.exitStatus != 0) return {};
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

namespace {

// ImageMagick's reading of many pictures as 8-bit RGBA rows, with their sizes, from one identify
// and one convert process (one pair a file is some 340 processes); a picture it cannot read
// leaves its rows empty.
struct MagickPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};
std::vector<MagickPicture> magickRgbaAll(const std::vector<std::string>& files, const std::vector<std::string>& options,
                                         const TempDir& dir) {
    std::vector<MagickPicture> pictures(files.size());
    std::vector<std::string> identify{"identify", "-format", "%w %h\n"};
    for (const std::string& file : files) identify.push_back(file + "[0]");
    const ProcessResult sizes = runProcess(identify, 120000);
    EXPECT_EQ(sizes.exitStatus, 0) << sizes.err;
    // Each picture is read, written and dropped in turn, so options apply to it alone.
    std::vector<std::string> convert{"convert"};
    for (size_t i = 0; i < files.size(); ++i) {
        convert.push_back(files[i]);
        convert.insert(convert.end(), options.begin(), options.end());
        convert.insert(convert.end(), {"-depth", "8"});
        const std::string out = "rgba:" + dir.file(std::to_string(i) + ".rgba");
        if (i + 1 < files.size()) convert.insert(convert.end(), {"-write", out, "+delete"});
        else convert.push_back(out);
    }
    const ProcessResult pixels = runProcess(convert, 240000);
    EXPECT_EQ(pixels.exitStatus, 0) << pixels.err;
    size_t at = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t end = sizes.out.find('\n', at);
        if (end == std::string::npos) break;
        if (std::sscanf(sizes.out.substr(at, end - at).c_str(), "%d %d", &pictures[i].w, &pictures[i].h) != 2) break;
        at = end + 1;
        const std::string bytes = readFileOrEmpty(dir.file(std::to_string(i) + ".rgba"));
        pictures[i].rgba.assign(bytes.begin(), bytes.end());
    }
    return pictures;
}

}  // namespace

TEST(PictureSuites, PngSuiteDecodesAsImageMagickDoes) {
    const fs::path folder = corpus("png-suite") / "png";
    std::vector<std::string> files;
    for (const std::string& file : filesIn(folder, ".png"))
        if (fileName(file)[0] != 'x') files.push_back(file);
    if (files.empty()) GTEST_SKIP() << "no PNG suite at " << folder;
    TempDir dir;
    // The stored samples: ImageMagick takes a gAMA of 1 or more for linear light and would
    // turn such pictures to sRGB, and leaves the other gammas alone.
    const std::vector<MagickPicture> magick = magickRgbaAll(files, {"-set", "colorspace", "sRGB"}, dir);
    int valid = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        SCOPED_TRACE(fileName(file));
        ++valid;
        const int w = magick[i].w, h = magick[i].h;
        const std::vector<uint8_t>& want = magick[i].rgba;
        ASSERT_GT(w, 0);
        ASSERT_EQ(want.size(), static_cast<size_t>(w) * h * 4) << "ImageMagick does not read it";
        LogCapture log;
        CIwTexture t;
        ASSERT_TRUE(t.loadImage(file));
        ASSERT_EQ(t.width, w);
        ASSERT_EQ(t.height, h);
        ASSERT_EQ(t.bytesPerPixel, 4);
        // 16-bit samples are cut to 8 bits by rounding in one and truncating in the other: one
        // step apart at most. A transparent pixel's colour is not seen.
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* a = &t.pixels[static_cast<size_t>(y) * t.pitch + static_cast<size_t>(x) * 4];
                const uint8_t* b = &want[(static_cast<size_t>(y) * w + x) * 4];
                const int channels = a[3] == 0 && b[3] == 0 ? 1 : 4;
                for (int k = 0; k < channels; ++k) {
                    const int c = channels == 1 ? 3 : k;
                    const int d = std::abs(int(a[c]) - int(b[c]));
                    if (d > worst) worst = d, worstX = x, worstY = y;
                }
            }
        EXPECT_LE(worst, 1) << "at " << worstX << ", " << worstY;
    }
    EXPECT_GT(valid, 150);
}

TEST(PictureSuites, PngSuiteBrokenFilesAreRefusedWithAMessage) {
    const std::vector<std::string> files = filesIn(corpus("png-suite") / "png", ".png");
    if (files.empty()) GTEST_SKIP() << "no PNG suite";
    int broken = 0;
    for (const std::string& file : files) {
        const std::string name = fileName(file);
        if (name[0] != 'x') continue;
        SCOPED_TRACE(name);
        ++broken;
        LogCapture log;
        CIwTexture t;
        EXPECT_FALSE(t.loadImage(file));
        EXPECT_FALSE(t.pixels);
        EXPECT_FALSE(log.errors().empty());
        // Through the lithophane import: refused, nothing added.
        HeadlessImportTarget target;
        EXPECT_FALSE(importLithophane(1, target, file, false));
        EXPECT_TRUE(target.pool.meshes.empty());
    }
    EXPECT_GE(broken, 10);
}

// The flat relief of a few files of each colour type: each pixel's thickness follows its
// greyscale (ImageMagick's Rec. 709 luma of the picture put on white) over the picture's range.
TEST(PictureSuites, PngSuiteReliefsFollowTheirGreyscale) {
    const fs::path folder = corpus("png-suite") / "png";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no PNG suite";
    const char* picked[] = {"basn0g01.png", "basn0g04.png", "basn0g16.png", "basi0g08.png", "basn2c08.png",
                            "basn2c16.png", "basi3p02.png", "basn3p08.png", "basn4a08.png", "basi4a16.png",
                            "basn6a08.png", "basn6a16.png", "tbrn2c08.png", "tp1n3p08.png", "tbbn0g04.png"};
    for (const char* name : picked) {
        SCOPED_TRACE(name);
        const std::string file = (folder / name).string();
        int w = 0, h = 0;
        const std::vector<uint8_t> rgba =
            magickRgba(file, {"-set", "colorspace", "sRGB", "-background", "white", "-alpha", "remove", "-alpha", "opaque"},
                       w, h);
        ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4);
        std::vector<double> grey(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = 0.2126 * rgba[i * 4] + 0.7152 * rgba[i * 4 + 1] + 0.0722 * rgba[i * 4 + 2];
        const double lo = *std::min_element(grey.begin(), grey.end()), hi = *std::max_element(grey.begin(), grey.end());
        HeadlessImportTarget target;
        LogCapture log;
        ASSERT_TRUE(importLithophane(1, target, file, false));
        ASSERT_EQ(target.pool.meshes.size(), 1u);
        const PLXRmesh& mesh = target.pool.meshes[0];
        // One grid point a pixel, a tenth of a millimetre apart; dark is thick.
        double worst = 0;
        size_t seen = 0;
        for (const Vec3& v : mesh.vertices) {
            if (v.y < 0.01f) continue;
            const int c = static_cast<int>(std::lround((v.x - mesh.box.min.x) / 0.1f));
            const int r = static_cast<int>(std::lround((v.z - mesh.box.min.z) / 0.1f));
            ASSERT_TRUE(c >= 0 && c < w && r >= 0 && r < h) << v.x << ", " << v.z;
            const double g = grey[static_cast<size_t>(r) * w + c];
            const double want = hi > lo ? 0.7 + 2.3 * (hi - g) / (hi - lo) : 0.7;
            worst = std::max(worst, std::fabs(want - v.y));
            ++seen;
        }
        EXPECT_GT(seen, static_cast<size_t>(w) * h);
        // A grey level of rounding over the picture's range.
        EXPECT_LE(worst, 2.3 * 1.5 / std::max(hi - lo, 1.0) + 1e-3);
    }
}

// The same photo stored in every EXIF orientation, landscape and portrait: each loads upright,
// the size and pixels ImageMagick's auto-orient gives, and all of one kind alike; the relief of a
// turned one is the upright one's.
TEST(PictureSuites, ExifOrientationsAllComeOutUpright) {
    const fs::path folder = corpus("exif-orientation");
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no EXIF orientation files";
    for (const char* kind : {"Landscape", "Portrait"}) {
        std::vector<double> first;
        for (int n = 0; n <= 8; ++n) {
            const std::string name = std::string(kind) + "_" + std::to_string(n) + ".jpg";
            SCOPED_TRACE(name);
            const std::string file = (folder / name).string();
            CIwTexture t;
            ASSERT_TRUE(t.loadImage(file));
            EXPECT_EQ(t.width, kind[0] == 'L' ? 1800 : 1200);
            EXPECT_EQ(t.height, kind[0] == 'L' ? 1200 : 1800);
            int w = 0, h = 0;
            const std::vector<uint8_t> want = magickRgba(file, {"-auto-orient"}, w, h);
            ASSERT_FALSE(want.empty());
            // identify gives the stored size; auto-orient turns it.
            if (w != t.width) std::swap(w, h);
            ASSERT_EQ(want.size(), static_cast<size_t>(t.width) * t.height * 4);
            // Means over blocks of 60 x 60 pixels: the two decoders part by a step or two per pixel.
            const int B = 60, bw = t.width / B, bh = t.height / B;
            std::vector<double> ours(static_cast<size_t>(bw) * bh), theirs(ours.size());
            for (int y = 0; y < bh * B; ++y)
                for (int x = 0; x < bw * B; ++x) {
                    const uint8_t* a = &t.pixels[static_cast<size_t>(y) * t.pitch + static_cast<size_t>(x) * 4];
                    const uint8_t* b = &want[(static_cast<size_t>(y) * t.width + x) * 4];
                    const size_t cell = static_cast<size_t>(y / B) * bw + x / B;
                    ours[cell] += (a[0] + a[1] + a[2]) / (3.0 * B * B);
                    theirs[cell] += (b[0] + b[1] + b[2]) / (3.0 * B * B);
                }
            // Against ImageMagick block by block; against the kind's first file on the mean, as
            // each file carries its own number drawn in one place.
            double worst = 0, meanFirst = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
                if (!first.empty()) meanFirst += std::fabs(ours[i] - first[i]) / static_cast<double>(ours.size());
            }
            std::printf("%s: worst block %.2f from ImageMagick, mean %.2f from the first\n", name.c_str(), worst, meanFirst);
            EXPECT_LE(worst, 3.0);
            EXPECT_LE(meanFirst, 3.0);
            if (first.empty()) first = ours;
        }
    }
    // The reliefs of an upright file and of one stored a quarter turn round are one relief.
    std::vector<Box3> boxes;
    std::vector<std::vector<float>> tops;
    for (const char* name : {"Portrait_1.jpg", "Portrait_6.jpg", "Portrait_8.jpg"}) {
        HeadlessImportTarget target;
        ASSERT_TRUE(importLithophane(1, target, (folder / name).string(), false)) << name;
        ASSERT_EQ(target.pool.meshes.size(), 1u);
        const PLXRmesh& m = target.pool.meshes[0];
        boxes.push_back(m.box);
        // Mean thickness over each of 4 x 6 parts of the relief.
        std::vector<float> parts(24, 0.f);
        std::vector<int> counts(24, 0);
        for (const Vec3& v : m.vertices) {
            if (v.y < 0.01f) continue;
            const int i = std::min(3, static_cast<int>(4 * (v.x - m.box.min.x) / (m.box.max.x - m.box.min.x + 1e-6f)));
            const int j = std::min(5, static_cast<int>(6 * (v.z - m.box.min.z) / (m.box.max.z - m.box.min.z + 1e-6f)));
            parts[static_cast<size_t>(j * 4 + i)] += v.y;
            ++counts[static_cast<size_t>(j * 4 + i)];
        }
        for (size_t k = 0; k < parts.size(); ++k) parts[k] /= static_cast<float>(std::max(counts[k], 1));
        tops.push_back(parts);
    }
    for (size_t f = 1; f < boxes.size(); ++f) {
        EXPECT_NEAR(boxes[f].max.x - boxes[f].min.x, boxes[0].max.x - boxes[0].min.x, 1e-3f);
        EXPECT_NEAR(boxes[f].max.z - boxes[f].min.z, boxes[0].max.z - boxes[0].min.z, 1e-3f);
        for (size_t k = 0; k < tops[0].size(); ++k) EXPECT_NEAR(tops[f][k], tops[0][k], 0.1f) << "part " << k;
    }
}
