// Layout, caret box and hit test of the toolkit's text layout on texts of 100 to 10,000
// characters, side by side with FTGL's simple layout bounding box and a plain FreeType
// advance sum on the same texts (microseconds per call).
#include <FTGL/ftgl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>

#include "ovu/font_face.h"
#include "ovu/font_ftgl.h"
#include "ovu/text_layout.h"
#include "platform/clock.h"

namespace {

// All the libraries compared here load this one file, so their figures refer to the same glyphs.
const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Returns exactly n characters, cutting the last word if needed. With n = 12 and two words per
// line, "alpha ", "beta\n" and "gamma " are joined and cut to "alpha beta\ng". wordsPerLine must
// not be zero.
std::string makeText(size_t n, int wordsPerLine) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    std::string t;
    int w = 0;
    while (t.size() < n) {
        t += words[w % 8];
        t += (++w % wordsPerLine == 0) ? '\n' : ' ';
    }
    t.resize(n);
    return t;
}

// Repeats f for at least budgetMs of the program clock (millisecond ticks) and averages.
template <typename F>
double microsPerCall(uint64_t budgetMs, F&& f) {
    auto& clock = platform::clock();
    const uint64_t t0 = clock.now();
    long calls = 0;
    uint64_t spent = 0;
    // f runs at least once, so calls is never zero in the division. Since the clock moves in whole
    // milliseconds, a longer budget makes the average finer.
    do {
        f();
        ++calls;
        spent = clock.now() - t0;
    } while (spent < budgetMs);
    // 100 ms spent on 400 calls gives 250 microseconds per call.
    return static_cast<double>(spent) * 1000.0 / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    ovu::FtglFont font(kSans);
    // 12 points at 72 dpi are 12 pixels per em, the size set for FTGL and FreeType below as well.
    ovu::FontFace face(kSans, 12, 72);
    FTPixmapFont ftgl(kSans);  // glyphs without a GL context
    ftgl.FaceSize(12, 72);
    FTSimpleLayout simple;
    simple.SetFont(&ftgl);
    simple.SetLineLength(400);
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face ft;
    FT_New_Face(lib, kSans, 0, &ft);
    FT_Set_Char_Size(ft, 0, 12 * 64, 72, 72);

    std::printf("%7s %6s  %10s %10s %10s %10s  %10s %10s   (us per call)\n", "chars", "lines", "layout", "caret",
                "hit test", "measure2", "FTGL BBox", "FT advance");
    for (size_t n : {size_t{100}, size_t{1000}, size_t{10000}}) {
        // 1000 words per line leave the texts of 100 and 1,000 characters without a newline; 8
        // words per line put one after every 46 characters.
        for (int perLine : {1000, 8}) {
            const std::string text = makeText(n, perLine);
            const uint64_t reps = quick ? 5 : 100;  // milliseconds per figure
            ovu::TextLayout layout;
            layout.setFont(&face);
            layout.setLineLength(400);
            // Lays the text out once so that lineCount() has a result, and keeps this first call
            // out of the timings.
            layout.bbox(text);
            const int lines = layout.lineCount();
            const double tLayout = microsPerCall(reps, [&] { layout.bbox(text); });
            const double tCaret = microsPerCall(reps, [&] {
                layout.setCaretIndex(static_cast<int>(n / 2));
                layout.bbox(text);
            });
            const double tHit = microsPerCall(reps, [&] {
                font.indexAtPoint(text, 12, {0, 0}, {400, 1e6f}, 0, 0, {120, 30});
            });
            const double tMeasure = microsPerCall(reps, [&] {
                // The copy is made on every call, so its cost is part of the figure.
                std::string t = text;
                Vec2 out;
                font.measureText(out, t, 12, {400, 0}, 2);
            });
            const double tFtgl = microsPerCall(reps, [&] { simple.BBox(text.c_str()); });
            const double tFt = microsPerCall(reps, [&] {
                long pen = 0;
                for (char c : text) {
                    // The cast keeps a byte above 127 from becoming a negative character code
                    // where char is signed.
                    if (FT_Load_Char(ft, static_cast<unsigned char>(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                        pen += ft->glyph->advance.x;
                }
                // Reading pen gives the sum a use, so the compiler cannot remove the loop.
                if (pen < 0) std::printf("!");
            });
            std::printf("%7zu %6d  %10.1f %10.1f %10.1f %10.1f  %10.1f %10.1f\n", n, lines, tLayout, tCaret, tHit,
                        tMeasure, tFtgl, tFt);
        }
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    return 0;
}
