// Font list previews. First the font chooser's own list (the main window layout's
// "fontNameList", an ovu::FontNameList of FontName rows) with 300 rows of the fixture catalogue
// (DejaVu, Liberation and the WenQuanYi collection, whose second face is previewed from its file
// with a "?1" suffix through the fonts provider): the time of a frame that previews one row, of a
// frame that previews none, and to fill every row at one preview per frame (scrolling on as the
// visible rows are done); beside a bare ovu::FtglBufferFont render of the same strings in the same
// faces. Then, over the machine's installed faces, 300 temporary FtglBufferFont caches beside
// plain FreeType glyph bitmaps uploaded straight into textures (no frame buffer).
#include "kvq_build_paths.h"
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/document/fonts_provider.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/font_toolkit.h"
#include "ovu/module.h"
#include "ovu/sdl_window.h"
#include "ovu/screen.h"
#include "ovu/texture.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widget_factory.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/installed_fonts.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "screens/app_widgets.h"
#include "screens/font_chooser.h"

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// A row's face as a file name FtglBufferFont opens ("?n" picks a collection's face).
std::string faceFile(const SystemFontRecord& r) {
    // Face 1 of "a.ttc" becomes "a.ttc?1"; face 0 keeps the plain file name.
    return r.faceIndex > 0 ? r.file + "?" + std::to_string(r.faceIndex) : r.file;
}

// Families only downloaded: their face comes from the catalogue record of the same name.
class CatalogueFonts : public IFontsProvider {
public:
    // Scans the catalogue from the front and returns the file of the first record with this name,
    // or an empty string if there is none. The second argument is ignored.
    std::string findFontFile(const std::string& family, const std::string&) override {
        ++asked;
        for (const auto& r : systemFontList())
            if (r.name == family) return faceFile(r);
        return {};
    }
    // Counts calls, including those that find nothing.
    int asked = 0;
};

// The fixture catalogue in place of the machine's fonts (fontconfig reads it on every query).
std::string useFixtureCatalogue(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string conf = folder + "/fonts.conf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before fontconfig is pointed to it.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                           "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                           "<dir>/usr/share/fonts/truetype/liberation</dir>\n"
                           "<dir>/usr/share/fonts/truetype/wqy</dir>\n<cachedir>"
                        << folder << "/fc-cache</cachedir>\n</fontconfig>\n";
    // The variable is set before the list is cleared, so the next systemFontList() fills itself
    // from the fixture folders.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    clearSystemFontList();
    return conf;
}

// Measures the real list widget, then the bare renders of the same strings. Returns 0 when it
// measured or had no suitable fixture fonts, and 1 when setup failed or some row never got its
// preview; main stops on anything but 0.
int fontListWidget(bool quick) {
    const int rows = 300;
    char tmpl[] = "/tmp/bench-font-list-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    useFixtureCatalogue(std::string(home) + "/fonts");
    const auto& catalogue = systemFontList();
    bool collection = false;
    for (const auto& r : catalogue) collection = collection || r.faceIndex > 0;
    // Without a collection face no row would take the way through the provider, so the figures
    // would not cover it.
    if (catalogue.empty() || !collection) {
        std::printf("font_list: the fixture catalogue (%zu faces) has no collection face; nothing measured\n",
                    catalogue.size());
        return 0;
    }

    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    // The layout names its widgets by type, so these factories have to be registered before the
    // module is loaded.
    ovu::registerWidgetFactory<FontName>("FontName");
    ovu::registerWidgetFactory<ovu::FontNameList>("FontNameList");
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage("en", false);
    ovu::FreeTypeUiText text;
    ovu::setUiTextRenderer(&text);

    auto win = std::make_shared<ovu::SdlNativeWindow>();
    // The window stays hidden but still provides the GL context that the list and the bare renders
    // draw with.
    if (!win->create("font_list bench", 400, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, "")) {
        std::printf("font_list: no GL window: %s\n", SDL_GetError());
        return 1;
    }
    auto screen = std::make_shared<ovu::Screen>();
    screen->setWindow(win);
    screen->widthUnit = screen->heightUnit = ovu::UnitPx;
    screen->widthValue = 400;
    screen->heightValue = 600;
    ui.addWindowScreen(screen);
    ui.makeScreenCurrent(screen.get());
    win->begin2d();

    ovu::ModuleCache cache;
    ovu::Module module("ui//design_toolbars.json");
    module.load(cache);
    auto list = std::dynamic_pointer_cast<ovu::FontNameList>(module.maps.namedWidgets["fontNameList"]);
    if (!list) {
        std::printf("font_list: the layout has no FontNameList \"fontNameList\"\n");
        return 1;
    }
    CatalogueFonts provider;
    // The list gets a plain pointer to a local, so it must not look up fonts after this function
    // has returned.
    list->fontsProvider = &provider;
    // Pointers into the catalogue, by row. They hold only until the list is cleared, which happens
    // at the very end.
    std::vector<const SystemFontRecord*> faceOf;
    for (int i = 0; i < rows; ++i) {
        // Rows go round the catalogue: with 40 faces, row 41 shows face 1.
        const SystemFontRecord& r = catalogue[static_cast<size_t>(i) % catalogue.size()];
        // The collection's second face as a downloaded family: previewed from its file.
        std::string name = "f";
        name += std::to_string(i);
        list->addItem(name, r.name, false, r.faceIndex > 0 ? 1 : 0);
        faceOf.push_back(&r);
    }
    screen->addChild(list);
    screen->relayoutScreen();
    auto* first = dynamic_cast<FontName*>(list->children().front().get());
    // A missing first row also gives height 0, so the check below covers both cases: after it,
    // first can be used and the division by rowHeight is sound.
    const float rowHeight = first ? first->height : 0.f;
    if (rowHeight <= 0.f) {
        std::printf("font_list: the rows were not laid out\n");
        return 1;
    }
    const int fontSize = first->getFontSize();
    // Whole rows only; this is also the length of one scroll step below.
    const int visible = static_cast<int>(list->height / rowHeight);

    // True once each FontName row has its preview; children of another type are passed over. It
    // walks the rows before each frame, which counts towards the fill time but not towards the
    // time of a single frame.
    auto allPreviewed = [&] {
        for (const auto& c : list->children())
            if (auto* f = dynamic_cast<FontName*>(c.get()); f && !f->hasPreview()) return false;
        return true;
    };
    // Frames of the list alone, scrolled on by a page once a frame previews nothing. Each round
    // starts from the top with every preview dropped (a new text drops it).
    const int fillRounds = quick ? 1 : 3;
    double previewFrames = 0, idleFrames = 0, fill = 0;
    int previewCount = 0, idleCount = 0, frames = 0;
    bool filled = true;
    for (int round = 0; round < fillRounds; ++round) {
        for (const auto& c : list->children())
            if (auto* f = dynamic_cast<FontName*>(c.get())) {
                // The text is copied first, so that setText is handed characters that do not
                // belong to the row it is changing.
                const std::string same = f->getText();
                f->setText(same.c_str());
            }
        list->setScrollY(0);
        int roundFrames = 0;
        const auto tFill = Steady::now();
        // The limit of 1,200 frames ends the round if a row never gets its preview; filled then
        // turns false and the function returns 1.
        while (!allPreviewed() && roundFrames < rows * 4) {
            const uint64_t before = list->previewsMade;
            const auto t0 = Steady::now();
            list->render(ovu::Point2{}, 1.f);
            glFinish();
            const double t = msSince(t0);
            ++roundFrames;
            // The list's own counter tells the two kinds of frame apart: if it rose during render,
            // the frame made a preview, otherwise the visible rows were already done.
            if (list->previewsMade > before) {
                previewFrames += t;
                ++previewCount;
            } else {
                idleFrames += t;
                ++idleCount;
                // Scrolling down makes scrollY smaller. With rows of 30 pixels in a list 600 high,
                // visible is 20 and each step moves by -600, which brings the next 20 rows into
                // view.
                list->setScrollY(list->scrollY - rowHeight * static_cast<float>(visible));
            }
        }
        fill += msSince(tFill);
        frames += roundFrames;
        filled = filled && allPreviewed();
    }
    // Both become the mean of one round; frames is a whole number, so a fraction is dropped.
    fill /= fillRounds;
    frames /= fillRounds;

    // The same strings in the same faces, each through a temporary FtglBufferFont into a cache.
    const int bareRounds = quick ? 1 : 3;
    double bare = 0;
    for (int round = 0; round < bareRounds; ++round) {
        // New, empty caches in each round, so that each string is rendered into a texture of its
        // own. They are released at the end of the round, after the time has been added up.
        std::vector<std::shared_ptr<ovu::Texture>> caches(rows);
        const auto t0 = Steady::now();
        for (int i = 0; i < rows; ++i) {
            // The font is opened anew for each row, even when rows share a face, so opening the
            // file is part of the cost per string.
            ovu::FtglBufferFont font(faceFile(*faceOf[static_cast<size_t>(i)]).c_str());
            // Same font size and row height as the widget's rows, with a margin of 4 pixels at
            // each side, hence the width less 8.
            font.drawText(faceOf[static_cast<size_t>(i)]->name, static_cast<int16_t>(fontSize), {4, 4},
                          {list->width - 8, rowHeight}, 0xFF000000, 0, 1, caches[static_cast<size_t>(i)], false, -1,
                          0xFF000000, -1, 0xFF000000, nullptr);
        }
        glFinish();
        bare += msSince(t0);
    }
    bare /= bareRounds;

    std::printf("FontNameList of the main window layout: %d rows over %zu fixture faces (a collection face among "
                "them), %d visible, font size %d\n",
                rows, catalogue.size(), visible, fontSize);
    std::printf("  (%d round%s)\n", fillRounds, fillRounds == 1 ? "" : "s");
    std::printf("  frame previewing one row        %8.3f ms mean over %d frames\n",
                previewCount ? previewFrames / previewCount : 0.0, previewCount);
    std::printf("  frame previewing none           %8.3f ms mean over %d frames\n",
                idleCount ? idleFrames / idleCount : 0.0, idleCount);
    // A frame with a preview also draws the list, as an idle frame does, so the difference is the
    // preview alone: 2.5 ms against 0.5 ms would make 2 ms. It needs at least one frame of each
    // kind.
    if (previewCount && idleCount)
        std::printf("  so one row's preview costs      %8.3f ms (%d of the rows from a file through the provider)\n",
                    previewFrames / previewCount - idleFrames / idleCount, provider.asked);
    std::printf("  every row filled, one per frame %8.1f ms in %d frames%s\n", fill, frames,
                filled ? "" : " (NOT every row was previewed)");
    std::printf("  bare FtglBufferFont render      %8.3f ms per string, %8.1f ms for all %d\n", bare / rows, bare, rows);

    // The list leaves the screen first, then the screen is closed, and the window reference goes
    // last. The text renderer is unset before the toolkit shuts down because it points to a local
    // of this function.
    screen->removeChild(list.get());
    list.reset();
    ui.closeScreen(screen);
    screen.reset();
    win.reset();
    ovu::setUiTextRenderer(nullptr);
    ovu::shutdownToolkit();
    // Gives fontconfig its usual configuration back and drops the fixture records, so that the
    // second half of the benchmark sees the machine's own fonts.
    unsetenv("FONTCONFIG_FILE");
    clearSystemFontList();
    std::filesystem::remove_all(home);
    return filled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("font_list: no DISPLAY, nothing measured\n");
        return 0;
    }
    setLogToConsole(false);
    if (!platform::startVideoOnX11()) {
        std::printf("font_list: no video: %s\n", SDL_GetError());
        return 0;
    }
    if (const int r = fontListWidget(quick); r != 0) return r;

    const int entries = quick ? 30 : 300;
    std::vector<std::string> files;
    // The low 16 bits of a fontconfig index are the face number, the upper ones select a named
    // instance of a variable font. They are masked off because the suffix carries only the face:
    // 0x10002 becomes "?2".
    for (const auto& f : platform::listInstalledFaces())
        files.push_back((f.index & 0xFFFF) ? f.file + "?" + std::to_string(f.index & 0xFFFF) : f.file);
    platform::OffscreenCanvas canvas;
    // An empty list has to stop here, as both loops below take the index modulo files.size().
    if (files.empty() || !canvas.open("font_list bench", 400, 600)) {
        std::fprintf(stderr, "font_list: no faces or no GL window: %s\n", SDL_GetError());
        return 1;
    }
    auto& clock = platform::clock();

    // Holds all textures until both timings are over, so their sizes can be added up and freeing
    // them is not timed.
    std::vector<std::shared_ptr<ovu::Texture>> caches(entries);
    uint64_t t0 = clock.now();
    for (int i = 0; i < entries; ++i) {
        ovu::FtglBufferFont font(files[i % files.size()].c_str());
        // The row position repeats every 30 entries, from 0 to 580, within the 600 pixel height.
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
    // Opens the face for each entry, as the loop above does, so both sides pay for reading the
    // font file.
    for (int i = 0; i < entries; ++i) {
        std::string path = files[i % files.size()];
        long index = 0;
        // Undoes the suffix for FreeType, which takes the index separately: "a.ttc?1" becomes the
        // path "a.ttc" and index 1. Without a suffix the index stays 0.
        const size_t q = path.rfind('?');
        if (q != std::string::npos) {
            index = std::atol(path.c_str() + q + 1);
            path.resize(q);
        }
        FT_Face face;
        if (FT_New_Face(lib, path.c_str(), index, &face) != 0) continue;
        // A width of 0 means the same as the height, so this is 16 pixels both ways.
        FT_Set_Pixel_Sizes(face, 0, 16);
        for (const char* p = "The quick brown fox 0123"; *p; ++p) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            // Spaces have no pixels and get no texture. That leaves 20 of the 24 characters, so
            // 300 entries make at most 6,000 textures.
            if (!bm.width || !bm.rows) continue;
            GLuint t;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            // FreeType rows are pitch bytes apart and need not end on a multiple of four. With
            // GL's default alignment a row of 5 bytes would be read as 8 and the glyph would come
            // out slanted. At one byte per pixel the pitch is also the row length in pixels.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, bm.pitch);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, static_cast<GLsizei>(bm.width), static_cast<GLsizei>(bm.rows),
                         0, GL_ALPHA, GL_UNSIGNED_BYTE, bm.buffer);
            // Back to the GL defaults, so that other uploads are not read with this glyph's row
            // length.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            textures.push_back(t);
            plainBytes += static_cast<size_t>(bm.width) * bm.rows;
        }
        FT_Done_Face(face);
    }
    // Waits for the uploads, as the first loop does, before the clock is read.
    glFinish();
    const uint64_t tPlain = clock.now() - t0;
    // Deleted only now, so that the time covers making the textures and not freeing them.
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
