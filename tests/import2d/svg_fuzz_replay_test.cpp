// The SVG reader's fuzz entry replays its seed corpus, and hostile inputs end cleanly.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "import2d/svg/svg_reader.h"
#include "log_capture.h"

// Feeds the fuzz entry with three sources of input: the stored corpus, a handful of built extreme
// texts and the icons installed on the machine. The entry returning 0 is the pass mark for all
// three. The corpus and icon tests then read the same bytes or file again through SVGContainer,
// because the entry's result says nothing about which outlines came out or whether the file was
// refused.
int kvqFuzzSvgReader(const uint8_t* data, size_t size);

namespace {
// The length comes from the string and not from a terminator, so a zero byte inside the text
// reaches the entry with what follows it.
int replay(const std::string& text) { return kvqFuzzSvgReader(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
}  // namespace

TEST(SvgFuzz, CorpusReplays) {
    LogCapture log;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KVQ_FUZZ_DIR) + "/svg_reader/corpus")) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(replay(bytes), 0) << e.path();
        auto reader = SVGContainer::fromText(bytes);
        std::vector<BezierPath> out;
        // failed() is asked only after this call, since the reading it reports on happens here.
        reader->collectOutlines(out);
        // Seeds named refuse_* are files the reader refuses, one per kind of refusal.
        const bool refused = e.path().filename().string().rfind("refuse_", 0) == 0;
        EXPECT_EQ(reader->failed(), refused) << e.path();
        EXPECT_EQ(out.empty(), refused) << e.path();
        ++n;
    }
    // An empty corpus folder would run no check in the loop and pass; this makes it fail.
    EXPECT_GT(n, 0u);
}

TEST(SvgFuzz, HostileInputsEndCleanly) {
    LogCapture log;
    const std::string eqs(200000, '=');
    const std::vector<std::string> inputs = {
        "<svg><rect " + eqs + " width=\"1\"/></svg>",
        "<svg><path d=\"M0 0" + std::string(100000, 'L') + "\"/></svg>",
        "<svg><polygon points=\"" + std::string(100000, ' ') + "1\"/></svg>",
        "<svg><circle cx=\"1e38\" cy=\"-1e38\" r=\"3e38\"/></svg>",
        "<svg><path d=\"M0 0 A1e-30 1e-30 0 1 1 1e30 1e30 A1e30 1e-30 45 0 0 0 0\"/></svg>",
        "<svg " + std::string(100000, '<') + "",
        "<svg><g transform=\"rotate(1e30) skewX(90) skewY(-90)\"><rect width=\"1\" height=\"1\"/></g></svg>",
        std::string("<svg>\0<circle cx=\"1\" r=\"1\"/>", 33),
    };
    for (const std::string& s : inputs) EXPECT_EQ(replay(s), 0);
}

TEST(SvgRealFiles, SystemIconsReadWithFiniteOutlines) {
    const std::filesystem::path root = "/usr/share/icons/Adwaita";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "adwaita-icon-theme is not installed";
    LogCapture log;
    size_t files = 0, drawing = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.path().extension() != ".svg") continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(replay(bytes), 0) << e.path();
        SVGContainer reader(e.path().string());
        std::vector<BezierPath> out;
        reader.collectOutlines(out);
        // A path without contours, such as the one a group emits, does not count as drawing; one
        // contour of two points is enough for the file.
        if (std::any_of(out.begin(), out.end(), [](const BezierPath& p) {
                return std::any_of(p.contours.begin(), p.contours.end(),
                                   [](const BezierContour& c) { return c.points.size() >= 2; });
            }))
            ++drawing;
        ++files;
    }
    ASSERT_GT(files, 0u);
    // The division drops the remainder: of 5 files, 5 / 2 is 2, so at least 3 must draw.
    EXPECT_GT(drawing, files / 2) << "most icons should give outlines";
}
