// 1,000 labels of 10 to 60 characters at three sizes through ovu::WinFont, drawn after their
// caches were emptied: with cold faces (glyph metrics loaded on the way) and with warm faces.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovu/font_win.h"
#include "ovu/texture.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("system_text: no DISPLAY, nothing measured\n");
        return 0;
    }
    platform::OffscreenCanvas canvas;
    if (!canvas.open("system_text bench", 640, 480)) {
        std::fprintf(stderr, "system_text: no GL window: %s\n", SDL_GetError());
        return 1;
    }
    const int labels = quick ? 100 : 1000;
    const char* words = "label text of the toolkit drawn once into its cache and then as one quad ";
    std::vector<std::string> texts;
    for (int i = 0; i < labels; ++i) texts.push_back(std::string(words).substr(i % 7, 10 + (i * 7) % 51));
    auto& clock = platform::clock();
    // The second pass reuses the font whose faces the first one loaded.
    auto font = std::make_unique<ovu::WinFont>("DejaVu Sans");
    for (const char* pass : {"cold faces", "warm faces"}) {
        std::vector<std::shared_ptr<ovu::Texture>> caches(texts.size());
        const uint64_t t0 = clock.now();
        for (size_t i = 0; i < texts.size(); ++i) {
            const int16_t size = static_cast<int16_t>(11 + 3 * (i % 3));
            font->drawText(texts[i], size, {4, static_cast<float>(i % 40) * 12}, {300, 40}, 0xFFFFFFFF, 0, 1,
                           caches[i], true, -1, 0, -1, 0, nullptr);
        }
        glFinish();
        std::printf("%d labels, 3 sizes, %-10s %6llu ms\n", labels, pass,
                    static_cast<unsigned long long>(clock.now() - t0));
    }
    return 0;
}
