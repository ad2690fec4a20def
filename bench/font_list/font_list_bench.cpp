// A font list of 300 entries, each drawn once in its own face through a temporary
// ovu::FtglBufferFont into its cache: time to the first full draw and texture memory, side by
// side with plain FreeType bitmaps uploaded straight into textures (no frame buffer).
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovu/font_ftgl.h"
#include "ovu/texture.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"
#include "platform/installed_fonts.h"

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("font_list: no DISPLAY, nothing measured\n");
        return 0;
    }
    const int entries = quick ? 30 : 300;
    std::vector<std::string> files;
    for (const auto& f : platform::listInstalledFaces())
        files.push_back((f.index & 0xFFFF) ? f.file + "?" + std::to_string(f.index & 0xFFFF) : f.file);
    platform::OffscreenCanvas canvas;
    if (files.empty() || !canvas.open("font_list bench", 400, 600)) {
        std::fprintf(stderr, "font_list: no faces or no GL window: %s\n", SDL_GetError());
        return 1;
    }
    auto& clock = platform::clock();

    std::vector<std::shared_ptr<ovu::Texture>> caches(entries);
    uint64_t t0 = clock.now();
    for (int i = 0; i < entries; ++i) {
        ovu::FtglBufferFont font(files[i % files.size()].c_str());
        font.drawText("The quick brown fox 0123", 16, {4, static_cast<float>(i % 30) * 20}, {380, 20},
                      0xFFFFFFFF, 0, 1, caches[i], false, -1, 0xFF000000, -1, 0xFF000000, nullptr);
    }
    glFinish();
    const uint64_t tBuffer = clock.now() - t0;
    size_t bytes = 0;
    for (const auto& c : caches)
        if (c) bytes += static_cast<size_t>(c->width) * c->height * 4;

    FT_Library lib;
    FT_Init_FreeType(&lib);
    std::vector<GLuint> textures;
    size_t plainBytes = 0;
    t0 = clock.now();
    for (int i = 0; i < entries; ++i) {
        std::string path = files[i % files.size()];
        long index = 0;
        const size_t q = path.rfind('?');
        if (q != std::string::npos) {
            index = std::atol(path.c_str() + q + 1);
            path.resize(q);
        }
        FT_Face face;
        if (FT_New_Face(lib, path.c_str(), index, &face) != 0) continue;
        FT_Set_Pixel_Sizes(face, 0, 16);
        for (const char* p = "The quick brown fox 0123"; *p; ++p) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            if (!bm.width || !bm.rows) continue;
            GLuint t;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, bm.pitch);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, static_cast<GLsizei>(bm.width), static_cast<GLsizei>(bm.rows),
                         0, GL_ALPHA, GL_UNSIGNED_BYTE, bm.buffer);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            textures.push_back(t);
            plainBytes += static_cast<size_t>(bm.width) * bm.rows;
        }
        FT_Done_Face(face);
    }
    glFinish();
    const uint64_t tPlain = clock.now() - t0;
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    FT_Done_FreeType(lib);
    caches.clear();

    std::printf("%d list entries over %zu installed faces\n", entries, files.size());
    std::printf("FtglBufferFont caches      %6llu ms  %8zu KiB of textures\n",
                static_cast<unsigned long long>(tBuffer), bytes / 1024);
    std::printf("FreeType glyph bitmaps     %6llu ms  %8zu KiB of textures (%zu textures)\n",
                static_cast<unsigned long long>(tPlain), plainBytes / 1024, textures.size());
    return 0;
}
