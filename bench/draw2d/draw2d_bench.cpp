// Milliseconds per frame of many single 2D primitives, against the same pixels from one
// batched vertex array per frame. Needs the X display (llvmpipe). --quick: 2,000 items only.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/offscreen_canvas.h"

namespace {

constexpr int kW = 800, kH = 600;

struct Item {
    float x, y, w, h;
};

// Builds the same items on every run, from a generator with a fixed seed. next(range) gives a
// whole number from 0 to range - 1, taken from the upper bits of the state: the first state is
// 2745024, shifted down 41, so the first x is 41. Sizes run from 2 to 17 and positions to 779 and
// 579, so an item ends at 796 x 596 at most and stays inside the canvas.
std::vector<Item> makeItems(int n) {
    std::vector<Item> items(n);
    uint32_t s = 1;
    auto next = [&s](int range) {
        s = s * 214013u + 2531011u;
        return static_cast<float>((s >> 16) % range);
    };
    for (auto& it : items) it = {next(kW - 20), next(kH - 20), 2 + next(16), 2 + next(16)};
    return items;
}

// Mean time of one frame. The untimed first frame takes the one-off costs, such as growing the
// static vectors of the batched versions, and the glFinish after it keeps its drawing out of the
// measured time.
double perFrame(int frames, void (*frame)(const std::vector<Item>&), const std::vector<Item>& items) {
    auto& clock = platform::clock();
    frame(items);  // warm-up
    glFinish();
    const uint64_t t0 = clock.now();
    for (int f = 0; f < frames; ++f) {
        gfxClear(GL_COLOR_BUFFER_BIT);
        frame(items);
        glFinish();
    }
    return static_cast<double>(clock.now() - t0) / frames;
}

void singleRects(const std::vector<Item>& items) {
    for (const auto& it : items) {
        // The width goes into the low colour byte, so the colour changes between items: a width of
        // 2 gives 0x90, a width of 17 gives 0x88.
        set2DColour(0xFF204080 | (static_cast<uint32_t>(it.w) << 3));
        fill2DRect({it.x, it.y}, {it.w, it.h});
    }
}

void singleLines(const std::vector<Item>& items) {
    for (const auto& it : items) {
        set2DColour(0xFF80FF40);
        draw2DLine({it.x, it.y}, {it.x + it.w, it.y + it.h});
    }
}

void batchedRects(const std::vector<Item>& items) {
    // Static, so the capacity stays from frame to frame and the timed frames fill memory that is
    // already there.
    static std::vector<float> v;
    static std::vector<uint8_t> c;
    v.clear();
    c.clear();
    for (const auto& it : items) {
        // Two triangles that share the diagonal from (x, y) to the opposite corner.
        const float q[6][2] = {{it.x, it.y},           {it.x, it.y + it.h}, {it.x + it.w, it.y + it.h},
                               {it.x, it.y},           {it.x + it.w, it.y + it.h}, {it.x + it.w, it.y}};
        const uint32_t colour = 0xFF204080 | (static_cast<uint32_t>(it.w) << 3);
        for (const auto& p : q) {
            v.insert(v.end(), {p[0], p[1], -0.9f});
            // Splits the colour lowest byte first: 0xFF204080 becomes 80, 40, 20, FF.
            for (int k = 0; k < 4; ++k) c.push_back(static_cast<uint8_t>(colour >> (8 * k)));
        }
    }
    gfxSetVertexStream(v.data());
    gfxSetColourStream(c.data());
    gfxDrawElements(GL_TRIANGLES, nullptr, static_cast<int>(v.size() / 3));
    // Later draws would otherwise go on reading colours from c, and batchedLines relies on the
    // single colour it sets.
    gfxSetColourStream(nullptr);
}

void batchedLines(const std::vector<Item>& items) {
    static std::vector<float> v;
    v.clear();
    for (const auto& it : items) v.insert(v.end(), {it.x, it.y, -0.9f, it.x + it.w, it.y + it.h, -0.9f});
    // The bytes of 0xFF80FF40 in the same low-first order, so the lines match the colour of
    // singleLines.
    glColor4ub(0x40, 0xFF, 0x80, 0xFF);
    glLineWidth(0.8f);
    gfxSetVertexStream(v.data());
    gfxDrawElements(GL_LINES, nullptr, static_cast<int>(v.size() / 3));
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("draw2d: no DISPLAY, nothing measured\n");
        return 0;
    }
    platform::OffscreenCanvas canvas;
    if (!canvas.open("draw2d bench", kW, kH)) {
        // A display that is there but gives no GL window is a failure, unlike a missing display
        // above.
        std::fprintf(stderr, "draw2d: no GL window: %s\n", SDL_GetError());
        return 1;
    }
    const int frames = quick ? 2 : 20;
    std::printf("%8s  %14s %14s  %14s %14s   (ms per frame, %dx%d llvmpipe)\n", "calls", "fill2DRect",
                "batched rects", "draw2DLine", "batched lines", kW, kH);
    for (int n : quick ? std::vector<int>{2000} : std::vector<int>{2000, 10000, 40000}) {
        const auto items = makeItems(n);
        // C++ does not fix the order in which these four calls run. Each does its own warm-up and
        // timing, so no column relies on another having run first.
        std::printf("%8d  %14.2f %14.2f  %14.2f %14.2f\n", n, perFrame(frames, singleRects, items),
                    perFrame(frames, batchedRects, items), perFrame(frames, singleLines, items),
                    perFrame(frames, batchedLines, items));
    }
    return 0;
}
