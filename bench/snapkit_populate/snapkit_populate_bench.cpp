// Populating the snap-kit viewer: kits of 50 and 200 pieces with 256 x 256 PNG thumbnails, the
// viewer's populate (widgets, thumbnails through the UI image cache, GL textures) beside decoding
// the same PNGs with SDL2_image alone and decoding plus uploading them, so the viewer's own share
// shows. Needs a display (skips without). --quick: one kit of 50, one run.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/archive/snap_kit.h"
#include "platform/gl.h"
#include "screens/design_screen.h"
#include "screens/design_screen_session.h"
#include "screens/library_explorer.h"
#include "screens/snap_kit_viewer.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A 256 x 256 picture with a gradient and stripes, so it compresses like a rendered thumbnail.
bool writeThumbnail(const std::string& file, int seed) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    auto* px = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Rows are stepped by the surface's pitch, which may be larger than 256 * 4 bytes.
            uint8_t* p = px + y * s->pitch + x * 4;
            // The seed shifts the gradients and the sums wrap at 256: x = 0 with seed 40 gives
            // 280, stored as 24.
            p[0] = static_cast<uint8_t>(x + seed * 7);
            p[1] = static_cast<uint8_t>(y + seed * 13);
            // Blue alternates between 0 and 200 in squares of 16 pixels, and an odd seed swaps the
            // two.
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16 + seed) % 2) * 200);
            p[3] = 255;
        }
    const bool ok = IMG_SavePNG(s, file.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// The kit's pieces in four folders (the first one the unnamed top folder).
std::shared_ptr<zip::SnapKitData> kitJob(const std::string& folder, int pieces) {
    // Builds only the listing in memory and touches no files. The same piece count gives the same
    // names each time, so a listing made for a copied folder matches the files linked there.
    auto job = std::make_shared<zip::SnapKitData>("bench", "", folder);
    job->folders.resize(4);
    for (int f = 1; f < 4; ++f) job->folders[size_t(f)].name = "folder" + std::to_string(f);
    // Pieces are dealt out in turn, so piece5 lands in folder1, and 50 pieces split into 13, 13,
    // 12 and 12.
    for (int i = 0; i < pieces; ++i) job->folders[size_t(i % 4)].documents.push_back("piece" + std::to_string(i));
    job->state = zip::SnapKitData::kListed;
    return job;
}

// Gives the paths folder by folder, not in piece order. The unnamed folder adds no path part:
// piece0 is at kit/piece0.png and piece5 at kit/folder1/piece5.png.
std::vector<std::string> pictures(const zip::SnapKitData& job) {
    std::vector<std::string> out;
    for (const auto& f : job.folders)
        for (const auto& d : f.documents)
            out.push_back(job.kitFolder + (f.name.empty() ? "" : "/" + f.name) + "/" + d + ".png");
    return out;
}

// A fresh copy (hard links) of the kit, so the UI image cache has none of its pictures yet.
std::string freshCopy(const std::string& kit, const std::string& root, int run) {
    // The run number makes every path new, while the links still share the original file data.
    // Hard links need both folders on one file system; here both lie under the session's home.
    const std::string copy = root + "/run" + std::to_string(run);
    for (const auto& e : fs::recursive_directory_iterator(kit)) {
        const fs::path to = copy / fs::relative(e.path(), kit);
        if (e.is_directory()) {
            fs::create_directories(to);
        } else {
            // A file in the top folder may be visited before any directory, when the copy's own
            // root does not exist yet.
            fs::create_directories(to.parent_path());
            fs::create_hard_link(e.path(), to);
        }
    }
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // A missing display counts as a skip and returns 0, so it does not read as a failure.
    if (!getenv("DISPLAY")) {
        std::printf("snapkit_populate: skipped (no display)\n");
        return 0;
    }
    DesignScreenSession session("snapkit-bench", "light", "en");
    if (!session.error().empty()) {
        std::printf("snapkit_populate: skipped (%s)\n", session.error().c_str());
        return 0;
    }
    const std::string home = session.home();
    int rc = 0;
    {
        SnapKitViewer* viewer = session.screen().libraryExplorer ? session.screen().libraryExplorer->viewer : nullptr;
        if (!viewer) {
            std::printf("snapkit_populate: the layout has no kit viewer\n");
            rc = 1;
        }
        const std::vector<int> sizes = quick ? std::vector<int>{50} : std::vector<int>{50, 200};
        const int runs = quick ? 1 : 5;
        std::printf("%-8s %14s %14s %18s\n", "pieces", "viewer ms", "IMG_Load ms", "load+upload ms");
        for (int n : sizes) {
            if (!viewer) break;
            const std::string kit = home + "/kit" + std::to_string(n);
            auto job = kitJob(kit, n);
            // The folders must exist before the thumbnails are written, since saving a PNG does
            // not create them.
            for (const auto& f : job->folders) fs::create_directories(kit + (f.name.empty() ? "" : "/" + f.name));
            int seed = 0;
            for (const auto& p : pictures(*job)) writeThumbnail(p, seed++);
            std::vector<double> viewerMs, decodeMs, uploadMs;
            for (int run = 0; run < runs; ++run) {
                // The links are made before the clock starts, so only populate() and the GL work
                // it leaves pending are measured.
                auto copy = kitJob(freshCopy(kit, home + "/copies" + std::to_string(n), run), n);
                viewer->importJob = copy;
                auto t = Clock::now();
                viewer->populate();
                // GL may still be working when the calls return. Waiting here puts the uploads
                // inside the viewer's time, as the glFinish() of the load and upload pass does
                // there.
                glFinish();
                viewerMs.push_back(msSince(t));

                // Both comparison passes read the very files the viewer has just shown, in one
                // fixed order.
                const auto files = pictures(*copy);
                t = Clock::now();
                for (const auto& f : files)
                    if (SDL_Surface* s = IMG_Load(f.c_str())) SDL_FreeSurface(s);
                decodeMs.push_back(msSince(t));

                t = Clock::now();
                std::vector<GLuint> names(files.size());
                glGenTextures(GLsizei(names.size()), names.data());
                for (size_t i = 0; i < files.size(); ++i) {
                    SDL_Surface* s = IMG_Load(files[i].c_str());
                    if (!s) continue;
                    // On a little-endian machine ABGR8888 lies in memory as R, G, B, A, the byte
                    // order that GL_RGBA with GL_UNSIGNED_BYTE reads.
                    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
                    SDL_FreeSurface(s);
                    if (!rgba) continue;
                    glBindTexture(GL_TEXTURE_2D, names[i]);
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
                    SDL_FreeSurface(rgba);
                }
                glFinish();
                uploadMs.push_back(msSince(t));
                // Deleted after the time is taken, so the cleanup is not counted. This includes
                // names whose picture failed to load.
                glDeleteTextures(GLsizei(names.size()), names.data());
                // A time is only worth comparing if every piece got its item. A mismatch makes the
                // exit code 1, but the remaining runs and the table still go on.
                if (viewer->items.size() != size_t(n)) {
                    std::printf("snapkit_populate: %zu pieces shown of %d\n", viewer->items.size(), n);
                    rc = 1;
                }
            }
            // With five runs the median is the third fastest, so one slow run does not move the
            // row.
            std::printf("%-8d %14.1f %14.1f %18.1f\n", n, median(viewerMs), median(decodeMs), median(uploadMs));
        }
    }
    return rc;
}
