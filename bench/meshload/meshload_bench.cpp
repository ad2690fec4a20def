// Mesh import speed of our STL and OBJ readers against assimp (no post-processing), each load
// in its own child process so that its peak RSS is its own, and of the STL reader against
// "admesh -c" (a whole process) on a closed sphere; plus the OBJ export speed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/obj/obj_reader.h"
#include "formats/obj/obj_writer.h"
#include "formats/stl/stl_file.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "model/snap_point.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "sphere_stl.h"

namespace {

// Generates three mesh files in a temporary directory, loads each with both readers and prints one
// row per reader. Each load goes through inChild, which forks, times the load and returns a
// Measure, so the meshes are freed with the child and only a time and a count come back. main
// reads a mesh into its own memory only for the export at the end, after the last child, because a
// forked child starts out with the parent's memory. The exit code reflects our readers and the
// export, not the peers.
uint64_t nowMs() { return platform::clock().now(); }

struct Measure {
    uint64_t ms = 0;
    long peakMb = 0;
    uint64_t triangles = 0;
    bool ok = false;
};

// Runs load in a child; the child reports time and triangle count through a pipe.
Measure inChild(const std::function<uint64_t()>& load) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const uint64_t t0 = nowMs();
        const uint64_t tris = load();
        // The clock is read once load has returned, so the pipe write is not in the figure.
        // Whatever load destroys on its way out is.
        const uint64_t r[2] = {nowMs() - t0, tris};
        if (write(fds[1], r, sizeof r) != sizeof r) _exit(1);
        // _exit skips the stdio flush. The child holds a copy of the parent's unwritten stdout
        // buffer, and a normal exit could print those table rows a second time.
        _exit(0);
    }
    // The parent must drop its write end before it reads. Otherwise a child that dies without
    // writing would leave read waiting forever instead of returning 0.
    close(fds[1]);
    uint64_t r[2] = {0, 0};
    const bool got = read(fds[0], r, sizeof r) == sizeof r;
    close(fds[0]);
    int status = 0;
    rusage u{};
    // wait4 hands back the usage of this one child, where getrusage(RUSAGE_CHILDREN) would give
    // the largest peak of all children so far.
    wait4(pid, &status, 0, &u);
    Measure m;
    m.ms = r[0];
    m.triangles = r[1];
    // Linux reports ru_maxrss in kilobytes, so 204800 becomes 200 MB.
    m.peakMb = u.ru_maxrss / 1024;
    // ok only says that the child ran to its end and reported. A reader that fails cleanly still
    // gives ok with 0 triangles, so main tests the count as well.
    m.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

uint64_t fileSize(const std::string& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    return static_cast<uint64_t>(f.tellg());
}

// MB here is 2^20 bytes: 52428800 bytes in 500 ms give 100.0. A load under one millisecond has ms
// 0 and shows 0.0 instead of dividing by zero.
double mbps(uint64_t bytes, uint64_t ms) { return ms ? bytes / 1048576.0 / (ms / 1000.0) : 0.0; }

// Wall time of a whole "admesh -c" run on path; 0 when it failed.
uint64_t admeshMs(const std::string& path) {
    const uint64_t t0 = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("admesh", "admesh", "-c", path.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails, for instance because admesh is not installed. The
        // nonzero status then makes the parent return 0.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nowMs() - t0 : 0;
}

void makeAsciiStl(const std::string& path, uint64_t n) {
    PLXRmesh m("bench", 0, 0);
    for (uint64_t i = 0; i < n; ++i) {
        // Triangles lie in rows of 1000, so i = 2500 starts at x 500, y 2. Each one gets three
        // vertices of its own.
        const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
        for (const Vec3& v : {Vec3(x, y, 0), Vec3(x + 1, y, 0), Vec3(x, y + 1, 0.5f)}) {
            m.vertices.push_back(v);
            m.normals.push_back({0, 0, 1});
        }
    }
    stl::saveStlAscii(m, path);
}

// A grid with positions, texture coordinates and normals; every other cell a quad, the
// others two triangles, n triangles in all.
void makeObj(const std::string& path, uint64_t n) {
    // The division drops a partly filled row, and the + 2 more than covers it. For n = 1000000
    // there are 500000 cells and rows is 502.
    const uint64_t cells = n / 2, side = 1000, rows = cells / side + 2;
    std::string s;
    s.reserve(n * 40);
    char line[256];
    // Both bounds are inclusive, as 1000 cells in a row need 1001 vertices. The index arithmetic
    // of the faces relies on that row length.
    for (uint64_t r = 0; r <= rows; ++r)
        for (uint64_t c = 0; c <= side; ++c) {
            std::snprintf(line, sizeof line, "v %llu %llu 0.5\nvt %.4f %.4f\n", (unsigned long long)c,
                          (unsigned long long)r, c / double(side), r / double(rows));
            s += line;
        }
    s += "vn 0 0 1\n";
    for (uint64_t k = 0; k < cells; ++k) {
        const uint64_t r = k / side, c = k % side;
        // OBJ indices start at 1, hence the + 1 in a. Cell k = 1001 is r 1, c 1, with a 1003, b
        // 1004, d 2004 and e 2005.
        const uint64_t a = r * (side + 1) + c + 1, b = a + 1, d = a + side + 1, e = d + 1;
        if (k % 2)
            std::snprintf(line, sizeof line, "f %llu/%llu/1 %llu/%llu/1 %llu/%llu/1 %llu/%llu/1\n", (unsigned long long)a,
                          (unsigned long long)a, (unsigned long long)b, (unsigned long long)b, (unsigned long long)e,
                          (unsigned long long)e, (unsigned long long)d, (unsigned long long)d);
        else
            std::snprintf(line, sizeof line, "f %llu/%llu/1 %llu/%llu/1 %llu/%llu/1\nf %llu/%llu/1 %llu/%llu/1 %llu/%llu/1\n",
                          (unsigned long long)a, (unsigned long long)a, (unsigned long long)b, (unsigned long long)b,
                          (unsigned long long)e, (unsigned long long)e, (unsigned long long)a, (unsigned long long)a,
                          (unsigned long long)e, (unsigned long long)e, (unsigned long long)d, (unsigned long long)d);
        s += line;
    }
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anyone measures or reads it.
    std::ofstream(path, std::ios::binary) << s;
}

uint64_t assimpLoad(const std::string& path) {
    Assimp::Importer imp;
    const aiScene* sc = imp.ReadFile(path, 0);
    if (!sc) return 0;
    // Without post-processing quads stay whole. For the full grid of 500000 cells this gives
    // 250000 quads and 500000 triangles, 750000 faces against our 1000000 triangles.
    uint64_t faces = 0;
    for (unsigned i = 0; i < sc->mNumMeshes; ++i) faces += sc->mMeshes[i]->mNumFaces;
    return faces;
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    char tmpl[] = "/tmp/kvq-meshload-XXXXXX";
    // mkdtemp fills in the X's of tmpl and returns a pointer to that same array, so tmpl must live
    // until the rmdir at the end.
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    const std::string d = dir;
    const uint64_t big = quick ? 20000 : 1000000, asciiCount = quick ? 5000 : 200000;
    writeSphereStl(d + "/bin.stl", quick ? 5 : 8);
    makeAsciiStl(d + "/ascii.stl", asciiCount);
    makeObj(d + "/grid.obj", big);

    std::printf("(assimp counts a quad as one face)\n%-12s %-7s %12s %10s %8s %9s %8s %10s\n", "file", "reader", "bytes", "faces", "ms", "MB/s", "peak MB",
                "ours/assimp");
    int failures = 0;
    for (const char* f : {"bin.stl", "ascii.stl", "grid.obj"}) {
        const std::string path = d + "/" + f;
        const uint64_t bytes = fileSize(path);
        const bool isObj = std::strstr(f, ".obj") != nullptr;
        const Measure ours = inChild([&]() -> uint64_t {
            MeshPool pool;
            Box3 box;
            if (isObj) {
                std::vector<SnapPoint> snaps;
                std::vector<std::string> log;
                obj::readObjFile(pool, d, f, 0xff808080u, false, box, snaps, log, [](void*, float) {});
            } else if (stl::readStlFile(path, pool.meshes, 0xff808080u, box) != 0) {
                // A count of 0 is how a failed read reaches main, which adds it to failures.
                return 0;
            }
            uint64_t t = 0;
            for (const auto& m : pool.meshes) t += m.indices.size() / 3;
            return t;
        });
        const Measure theirs = inChild([&] { return assimpLoad(path); });
        for (const auto& [name, m] : {std::pair<const char*, const Measure&>{"ours", ours}, {"assimp", theirs}}) {
            std::printf("%-12s %-7s %12llu %10llu %8llu %9.1f %8ld", f, name, (unsigned long long)bytes,
                        (unsigned long long)m.triangles, (unsigned long long)m.ms, mbps(bytes, m.ms), m.peakMb);
            // The pair holds a reference to the Measure, so comparing addresses finds our row.
            // With Measure held by value this would never match and no ratio would be printed.
            if (&m == &ours)
                std::printf(" %10.2f\n", theirs.ms ? double(ours.ms) / double(theirs.ms) : 0.0);
            else
                std::printf("\n");
        }
        // Only our reader can fail the run; a failed assimp load just leaves a row with 0 faces.
        if (!ours.ok || ours.triangles == 0) ++failures;
    }

    // The closed sphere against admesh, medians of paired runs.
    {
        std::vector<uint64_t> oursMs, theirsMs;
        const std::string path = d + "/bin.stl";
        for (int run = 0; run < (quick ? 1 : 7); ++run) {
            // Both sides start from a fresh process in every run, and they alternate, so a change
            // in the machine's load touches both alike.
            oursMs.push_back(inChild([&]() -> uint64_t {
                                 std::vector<PLXRmesh> meshes;
                                 Box3 b;
                                 return stl::readStlFile(path, meshes, 0xff808080u, b) == 0 ? 1 : 0;
                             }).ms);
            theirsMs.push_back(admeshMs(path));
        }
        std::sort(oursMs.begin(), oursMs.end());
        std::sort(theirsMs.begin(), theirsMs.end());
        // The lists are sorted, so with seven runs index 3 is the median; the single quick run is
        // index 0.
        const uint64_t ours = oursMs[oursMs.size() / 2], theirs = theirsMs[theirsMs.size() / 2];
        std::printf("closed sphere bin.stl, median of %zu: readStlFile %llu ms, admesh -c %llu ms (whole process), "
                    "ours/admesh %.2f\n",
                    oursMs.size(), (unsigned long long)ours, (unsigned long long)theirs,
                    theirs ? double(ours) / double(theirs) : 0.0);
    }

    // OBJ export of the binary STL's triangles.
    MeshPool pool;
    Box3 box;
    stl::readStlFile(d + "/bin.stl", pool.meshes, 0xff808080u, box);
    Scene scene;
    scene.models.emplace_back(0, pool);
    const uint64_t t0 = nowMs();
    const bool exported = obj::exportObjFile(d + "/export.obj", pool, scene, false);
    const uint64_t ms = nowMs() - t0;
    const uint64_t bytes = fileSize(d + "/export.obj");
    std::printf("OBJ export of %zu triangles: %llu bytes, %llu ms, %.1f MB/s\n", pool.meshes.empty() ? size_t(0) : pool.meshes[0].triangleCount(),
                (unsigned long long)bytes, (unsigned long long)ms, mbps(bytes, ms));
    // rmdir removes only an empty directory, so every file made above, the export included, has to
    // be in this list.
    for (const char* f : {"bin.stl", "ascii.stl", "grid.obj", "export.obj"}) unlink((d + "/" + f).c_str());
    rmdir(dir);
    return failures == 0 && exported ? 0 : 1;
}
