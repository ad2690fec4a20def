// The real program against the local double of the web service: a library design whose file
// is not on the disk yet is pulled with the mouse from the side panel over the canvas. While
// the double holds the file's download part way, an hourglass stands at the drop point, and it
// fills as the download goes on; once the file is in, the imported model stands there instead.
#include <SDL2/SDL_image.h>

#include <cmath>

#include "e2e_program_fixture.h"
#include "ovu/widgets/text_field.h"
#include "view/canvas.h"

namespace {


// A closed 30 mm cube as ASCII STL (over a kilobyte: a download with points to stop at).
std::string cubeStl() {
    const float s = 30.f;
    const float v[8][3] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    const int tris[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                             {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ostringstream out;
    out << "solid cube\n";
    for (const auto& t : tris) {
        out << "  facet normal 0 0 0\n    outer loop\n";
        for (int k : t) out << "      vertex " << v[k][0] << " " << v[k][1] << " " << v[k][2] << "\n";
        out << "    endloop\n  endfacet\n";
    }
    out << "endsolid cube\n";
    return out.str();
}

// JSON text of a string with line breaks.
std::string jsonLines(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

// A window picture taken with ImageMagick, as RGBA rows.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

bool takeShot(ProgramRun& program, const std::string& xid, const std::string& file, Shot& out) {
    if (!program.screenshot(xid, file)) return false;
    SDL_Surface* raw = IMG_Load(file.c_str());
    if (!raw) return false;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(raw);
    if (!s) return false;
    out.w = s->w;
    out.h = s->h;
    out.rgba.resize(static_cast<size_t>(s->w) * s->h * 4);
    for (int y = 0; y < s->h; ++y)
        memcpy(&out.rgba[static_cast<size_t>(y) * s->w * 4], static_cast<uint8_t*>(s->pixels) + y * s->pitch,
               static_cast<size_t>(s->w) * 4);
    SDL_FreeSurface(s);
    return true;
}

// Pixels of a region that pass `counts` (given the pixel before and now), and their centre.
struct FillCount {
    int pixels = 0;
    double cx = 0, cy = 0;
};

template <class Pred>
FillCount countPixels(const Shot& before, const Shot& now, int x0, int y0, int x1, int y1, Pred counts) {
    FillCount c;
    for (int y = std::max(0, y0); y < std::min(now.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(now.w, x1); ++x) {
            if (!counts(before.at(x, y), now.at(x, y))) continue;
            ++c.pixels;
            c.cx += x;
            c.cy += y;
        }
    if (c.pixels) {
        c.cx /= c.pixels;
        c.cy /= c.pixels;
    }
    return c;
}

// The hourglass fill is red 84, green 180, blue 205 at half alpha or more over the canvas: a
// pixel counts when it lies on the way from what was there before towards that colour.
FillCount fillPixels(const Shot& before, const Shot& now, int x0, int y0, int x1, int y1) {
    return countPixels(before, now, x0, y0, x1, y1, [](const uint8_t* b, const uint8_t* p) {
        static const int fill[3] = {84, 180, 205};
        if (p[0] == b[0] && p[1] == b[1] && p[2] == b[2]) return false;
        // p = b + a (fill - b) for one a in [0.45, 1] on every channel.
        double lo = 0.45, hi = 1.0;
        for (int k = 0; k < 3; ++k) {
            const double d = fill[k] - b[k];
            if (std::fabs(d) < 24) {
                if (std::abs(int(p[k]) - int(b[k])) > 24) return false;
                continue;
            }
            const double a = (int(p[k]) - int(b[k])) / d, tol = 14.0 / std::fabs(d);
            lo = std::max(lo, a - tol);
            hi = std::min(hi, a + tol);
            if (lo > hi) return false;
        }
        return true;
    });
}

// Pixels that differ from the picture before.
FillCount changedPixels(const Shot& before, const Shot& now, int x0, int y0, int x1, int y1) {
    return countPixels(before, now, x0, y0, x1, y1, [](const uint8_t* b, const uint8_t* p) {
        return std::abs(p[0] - b[0]) + std::abs(p[1] - b[1]) + std::abs(p[2] - b[2]) >= 30;
    });
}

class ProgramLibraryEndToEnd : public ProgramWithCloud {};

}  // namespace

TEST_F(ProgramLibraryEndToEnd, AMissingDesignPulledOverTheCanvasShowsAFillingHourglassThenTheModel) {
    // "Gear.stl" in the seeded folder; the store stops its file after a tenth and after four
    // fifths, each time until this test lets it go on.
    const std::string stl = cubeStl();
    ASSERT_GT(stl.size(), 1000u);
    const size_t early = stl.size() / 10, late = stl.size() * 4 / 5;
    ASSERT_TRUE(seedLibrary("{\"file_type\":\"stl\",\"holdAt\":[" + std::to_string(early) + "," + std::to_string(late) +
                                "],\"content\":" + jsonLines(stl) + "}",
                            "Gear.stl"));

    DesignScreen& oracle = buildOracle();
    const CloudPanel panel = cloudPanel(oracle);
    ASSERT_TRUE(panel.library);
    const auto& library = panel.library;
    const Target back = target(library->backButton.get());
    // Library is the root's second item, the seeded folder the third in Library, the design the
    // seeded folder's first.
    const Target libraryFolder = cloudItemAt(*library->dataView, 1), seeded = cloudItemAt(*library->dataView, 2),
                 design = cloudItemAt(*library->dataView, 0);
    // The drop point: the middle of the canvas left of the side panel.
    PLXRcanvas* canvas = oracle.canvasWidget();
    ASSERT_NE(canvas, nullptr);
    const float right = std::min(canvas->drawnX + canvas->width, library->drawnX);
    // The drop point: on the bed, away from its middle (where a placeholder that did not follow
    // the pointer would stay).
    const int dropX = static_cast<int>(canvas->drawnX + (right - canvas->drawnX) * 0.38f),
              dropY = static_cast<int>(canvas->drawnY + canvas->height * 0.58f);
    ASSERT_GT(library->drawnX - dropX, 200);
    ASSERT_FALSE(HasFailure());

    startProgram();
    signIn(panel);
    ASSERT_TRUE(waitForRequest("library_compare_index_and_merge")) << double_.requests();
    clickUntilHit(main_, back);
    clickUntilHit(main_, libraryFolder);
    ASSERT_TRUE(program_.key(main_, "Return"));
    clickUntilHit(main_, seeded);
    ASSERT_TRUE(program_.key(main_, "Return"));
    ASSERT_TRUE(waitForRequest("/images/7001.png")) << double_.requests();
    ASSERT_FALSE(requested("designId")) << "the design was fetched before it was dropped";

    Shot before;
    ASSERT_TRUE(takeShot(program_, main_, shotPath("library-before-drop"), before));

    // Press on the design, pull it over the canvas with the button held, let go at the drop point.
    auto xdo = [&](std::vector<std::string> a) { ASSERT_EQ(ProgramRun::xdo(std::move(a)), 0); };
    const auto s = [](int v) { return std::to_string(v); };
    xdo({"mousemove", "--window", main_, s(design.x), s(design.y)});
    xdo({"mousedown", "1"});
    // A few pixels within the item first: the pull starts on the item it was pressed on.
    for (int d : {4, 8, 12}) {
        xdo({"mousemove", "--window", main_, s(design.x - d), s(design.y + d)});
        xdo({"sleep", "0.1"});
    }
    for (int i = 1; i <= 12; ++i) {
        const int x = design.x + (dropX - design.x) * i / 12, y = design.y + (dropY - design.y) * i / 12;
        xdo({"mousemove", "--window", main_, s(x), s(y)});
        xdo({"sleep", "0.05"});
    }
    Shot held;
    EXPECT_TRUE(takeShot(program_, main_, shotPath("library-held"), held));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return program_.logText().find("Library drop: Gear.stl waits") != std::string::npos; }, 10000))
        << "the drop made no placeholder\n" << program_.logText();

    // The hourglass around the drop point while the download stands at each hold point. It is
    // drawn some frames after the bytes came: each picture is awaited, not assumed.
    const int box = std::min(260, static_cast<int>(library->drawnX) - dropX - 10);
    auto heldAt = [&](size_t bytes) {
        const std::string held = "\"held\": {\"7001\": " + std::to_string(bytes) + "}";
        return ProgramRun::waitUntil([&] { return double_.state().find(held) != std::string::npos; }, 30000);
    };
    auto placed = [&] { return program_.logText().find("Library drop: Gear.stl stands at") != std::string::npos; };
    Shot now;
    std::string seen;
    // The fill of the newest picture at the drop point (the first ones may still hold the pulled
    // tile): the middle of the fill lies up to about the hourglass's half height above it.
    auto fillAtDrop = [&](FillCount& f) {
        if (!takeShot(program_, main_, shotPath("library-drop"), now)) return false;
        f = fillPixels(before, now, dropX - box, dropY - box, dropX + box, dropY + box);
        seen += std::to_string(f.pixels) + "@" + std::to_string(int(f.cx)) + "," + std::to_string(int(f.cy)) + " ";
        return f.pixels > 0 && std::hypot(f.cx - dropX, f.cy - dropY) < 80;
    };
    ASSERT_TRUE(heldAt(early)) << "the download did not reach its first hold point\n" << double_.state();
    FillCount first;
    const bool shown = ProgramRun::waitUntil([&] { return fillAtDrop(first); }, 30000);
    SCOPED_TRACE("fill pixels per picture: " + seen + "; drop point " + std::to_string(dropX) + "," + std::to_string(dropY));
    ASSERT_TRUE(shown) << "no hourglass fill was seen at the drop point\n" << program_.logText();
    EXPECT_FALSE(placed()) << "a model stands there before its file is in";

    // Four fifths in, the hourglass has filled. The fill is drawn unlit, the glass's lower faces
    // counting from the start (about 6,400 pixels against about 10,000 when full), and the first
    // picture may already show a tenth: a fifth more at least.
    ASSERT_TRUE(double_.control("{\"release\":\"7001\"}"));
    ASSERT_TRUE(heldAt(late)) << "the download did not reach its second hold point\n" << double_.state();
    FillCount fuller;
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return fillAtDrop(fuller) && 5 * fuller.pixels > 6 * first.pixels; }, 30000))
        << "the hourglass did not fill while the file came in: " << seen << "\n" << program_.logText();
    EXPECT_FALSE(placed()) << "a model stands there before its file is in";

    ASSERT_TRUE(double_.control("{\"release\":\"7001\"}"));
    ASSERT_TRUE(ProgramRun::waitUntil(placed, 30000)) << "the model never replaced the hourglass\n" << program_.logText();
    EXPECT_TRUE(requested("\"designId\": \"7001\"")) << "the file did not come from the store\n" << double_.requests();

    // The model: the fill gone (a few edge pixels of the model may lie on the fill's blend line),
    // something new drawn around the drop point.
    const int leftOver = first.pixels / 10;
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] {
            return takeShot(program_, main_, shotPath("library-model"), now) &&
                   fillPixels(before, now, dropX - box, dropY - box, dropX + box, dropY + box).pixels <= leftOver;
        },
        10000))
        << "the hourglass is still drawn";
    const FillCount model = changedPixels(before, now, dropX - box, dropY - box, dropX + box, dropY + box);
    EXPECT_GT(model.pixels, 400) << "no model drawn at the drop point";
    // A 30 mm cube standing on the drop point: its middle straight above it, less than its
    // height on the screen higher.
    EXPECT_LT(std::fabs(model.cx - dropX), 35) << "the model stands beside the drop point: its middle at " << model.cx;
    EXPECT_TRUE(model.cy <= dropY && model.cy > dropY - 110)
        << "the model does not stand on the drop point: its middle at " << model.cx << "," << model.cy;

    // The dropped model is unsaved: closing asks, and the answer not to save ends the program.
    // The unsaved design's question is answered "No": the program ends by itself.
    EXPECT_EQ(program_.close(), 0);
}

// Opening a library design whose download arrives damaged (the store sends other bytes than its
// entry's size says): the program keeps nothing and tells the user in a box, with the design's name.
TEST_F(ProgramLibraryEndToEnd, OpeningADesignWhoseDownloadArrivesDamagedShowsWhy) {
    const std::string user(kUser), seeded(kSeededFolder), stl = cubeStl();
    ASSERT_TRUE(double_.control(
        "{\"users\":{\"" + user + "\":\"" + kUserPassword + "\"},\"mergeType\":1,\"designs\":{\"7001\":{\"file_type\":"
        "\"stl\",\"content\":" + jsonLines(stl) + "}},\"pendingDiff\":{\"" + user + "\":{\"additions\":[\"" + seeded +
        "||CLOUD_ID_LIBRARY:1000000000002/Seeded:" + seeded + "/.\",\"7001|file_size=" + std::to_string(stl.size() + 7) +
        "|CLOUD_ID_LIBRARY:1000000000002/Seeded:" + seeded + "/Gear.stl:7001\"],\"deletions\":[],\"moves\":[]}}}"));

    DesignScreen& oracle = buildOracle();
    const CloudPanel panel = cloudPanel(oracle);
    ASSERT_TRUE(panel.library);
    const auto& library = panel.library;
    const Target back = target(library->backButton.get());
    const Target libraryFolder = cloudItemAt(*library->dataView, 1), seededItem = cloudItemAt(*library->dataView, 2),
                 design = cloudItemAt(*library->dataView, 0);
    ASSERT_FALSE(HasFailure());

    startProgram({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
    signIn(panel);
    ASSERT_TRUE(waitForRequest("library_compare_index_and_merge")) << double_.requests();
    clickUntilHit(main_, back);
    clickUntilHit(main_, libraryFolder);
    ASSERT_TRUE(program_.key(main_, "Return"));
    clickUntilHit(main_, seededItem);
    ASSERT_TRUE(program_.key(main_, "Return"));
    ASSERT_TRUE(waitForRequest("/images/7001.png")) << double_.requests();
    clickUntilHit(main_, design);
    ASSERT_TRUE(program_.key(main_, "Return"));
    ASSERT_TRUE(waitForRequest("designId")) << "opening the design fetched nothing\n" << double_.requests();
    const std::string told = "Gear.stl arrived incomplete or damaged and was not kept";
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return program_.logText().find(told) != std::string::npos; }, 20000))
        << "no box told of the damaged download\n" << program_.logText();
    EXPECT_NE(program_.logText().find("Message box shown"), std::string::npos);
    // The box is a window of its own; a screenshot shows it.
    const std::string out = runProcess({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                        std::to_string(program_.pid()), "--name", "."}, 5000).out;
    std::istringstream ids(out);
    std::string box;
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && id != main_) box = id;
    ASSERT_FALSE(box.empty()) << "the box is not shown";
    ProgramRun::xdo({"sleep", "1"});  // the box draws itself once mapped
    EXPECT_TRUE(program_.screenshot(box, shotPath("library-damaged-download-box")));
    ASSERT_TRUE(program_.key(box, "Escape"));
    EXPECT_TRUE(program_.waitForWindowGone(box));
}
