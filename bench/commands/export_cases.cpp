// Binary STL export of 100k, 1M and 5M triangles: SceneEditor::exportStl next to assimp's "stlb"
// exporter (in process, from an aiScene of the same indexed mesh) and admesh --write-binary-stl
// (a whole process reading the STL ours wrote; "admesh read only" is the same run without the
// write), and the floor: the same bytes written bare. MB/s counts the bytes written. Files go to the scratch folder; "exportStl on disk"
// repeats ours in /tmp, fsync included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <cstdio>
#include <vector>

#include "commands/commands_common.h"
#include "platform/fd_io.h"

using namespace commands_bench;

namespace {

void BM_ExportStl(benchmark::State& state) {
    EditorWithMesh s(gridMesh(sideForTriangles(state.range(0))));
    const std::string out = (state.range(1) ? std::string("/tmp") : workDir()) + "/ours.stl";
    // One untimed export first: the largest sizes run once or twice, and a first write of that
    // many new pages costs several times a later one (the kernel finds them); the floor below
    // starts warm in the same way.
    bool ok = s.editor->exportStl(out, false);
    for (auto _ : state) ok = s.editor->exportStl(out, false) && ok;
    if (!ok) state.SkipWithError("exportStl failed");
    const uint64_t bytes = fileSize(out);
    std::remove(out.c_str());
    state.counters["triangles"] = double(s.mesh().triangleCount());
    state.counters["MB/s"] = benchmark::Counter(mb(double(bytes)), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor of exportStl: the bytes it wrote, written again as the program saves a file (a new
// file beside the target, synced, renamed over it, the folder synced) in the export's own pieces
// of 5,120 records, after one untimed write as the export has. Only the making of the bytes is left
// out, so this is a lower bound of the export.
void BM_BareWrite(benchmark::State& state) {
    std::string bytes;
    {
        EditorWithMesh s(gridMesh(sideForTriangles(state.range(0))));
        const std::string in = workDir() + "/bare-in.stl";
        if (!s.editor->exportStl(in, false) || !platform::readWholeFd(in, bytes)) {
            state.SkipWithError("input not written");
            return;
        }
        std::remove(in.c_str());
    }
    const std::string out = workDir() + "/bare.stl", tmp = workDir() + "/.bare.stl.tmp";
    constexpr size_t kPiece = 5120 * 50;
    const auto save = [&] {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        for (size_t at = 0; ok && at < bytes.size(); at += kPiece)
            ok = platform::writeAll(fd, bytes.data() + at, std::min(kPiece, bytes.size() - at));
        ok = ok && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ::rename(tmp.c_str(), out.c_str()) == 0 && ok;
        const int dir = ::open(workDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return ok;
    };
    bool ok = save();
    for (auto _ : state) ok = save() && ok;
    if (!ok) state.SkipWithError("write failed");
    std::remove(out.c_str());
    state.counters["MB/s"] = benchmark::Counter(mb(double(bytes.size())), benchmark::Counter::kIsIterationInvariantRate);
}

// The same indexed mesh as an assimp scene (one mesh, one material, a root node).
std::unique_ptr<aiScene> assimpScene(const PLXRmesh& m) {
    auto sc = std::make_unique<aiScene>();
    sc->mRootNode = new aiNode();
    sc->mRootNode->mNumMeshes = 1;
    sc->mRootNode->mMeshes = new unsigned[1]{0};
    sc->mNumMaterials = 1;
    sc->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    sc->mNumMeshes = 1;
    sc->mMeshes = new aiMesh*[1];
    aiMesh* mesh = sc->mMeshes[0] = new aiMesh();
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = static_cast<unsigned>(m.vertices.size());
    mesh->mVertices = new aiVector3D[m.vertices.size()];
    for (size_t i = 0; i < m.vertices.size(); ++i) mesh->mVertices[i] = {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
    mesh->mNumFaces = static_cast<unsigned>(m.triangleCount());
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (size_t f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3]{m.indices[3 * f], m.indices[3 * f + 1], m.indices[3 * f + 2]};
    }
    return sc;
}

void BM_AssimpExportStl(benchmark::State& state) {
    const PLXRmesh m = gridMesh(sideForTriangles(state.range(0)));
    const std::unique_ptr<aiScene> sc = assimpScene(m);
    const std::string out = workDir() + "/assimp.stl";
    bool ok = true;
    for (auto _ : state) {
        Assimp::Exporter exporter;
        ok = exporter.Export(sc.get(), "stlb", out) == aiReturn_SUCCESS && ok;
    }
    if (!ok) state.SkipWithError("assimp export failed");
    const uint64_t bytes = fileSize(out);
    std::remove(out.c_str());
    state.counters["triangles"] = double(m.triangleCount());
    state.counters["MB/s"] = benchmark::Counter(mb(double(bytes)), benchmark::Counter::kIsIterationInvariantRate);
}

// Runs admesh with args; true when it exited with 0.
bool runAdmesh(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string prog = "admesh";
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "admesh", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// range(1): 1 writes the binary STL, 0 only reads (the process floor).
void BM_AdmeshStl(benchmark::State& state) {
    uint64_t triangles = 0;
    const std::string in = workDir() + "/admesh-in.stl", out = workDir() + "/admesh-out.stl";
    {
        EditorWithMesh s(gridMesh(sideForTriangles(state.range(0))));
        triangles = s.mesh().triangleCount();
        if (!s.editor->exportStl(in, false)) {
            state.SkipWithError("input not written");
            return;
        }
    }
    const bool write = state.range(1) != 0;
    std::vector<std::string> args = {"-c"};
    if (write) args.push_back("--write-binary-stl=" + out);
    args.push_back(in);
    bool ok = true;
    for (auto _ : state) ok = runAdmesh(args) && ok;
    if (!ok) state.SkipWithError("admesh failed or is missing");
    const uint64_t bytes = write ? fileSize(out) : fileSize(in);
    std::remove(in.c_str());
    std::remove(out.c_str());
    state.counters["triangles"] = double(triangles);
    state.counters["MB/s"] = benchmark::Counter(mb(double(bytes)), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

void registerExportCases(bool quick) {
    const std::vector<int64_t> exports = quick ? std::vector<int64_t>{100000} : std::vector<int64_t>{100000, 1000000, 5000000};
    for (int64_t n : exports) {
        benchmark::RegisterBenchmark("exportStl", BM_ExportStl)->Args({n, 0})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("bare write of the same bytes", BM_BareWrite)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("assimp stlb export", BM_AssimpExportStl)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("admesh -c --write-binary-stl", BM_AdmeshStl)
            ->Args({n, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("admesh -c read only", BM_AdmeshStl)
            ->Args({n, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    if (!quick)
        benchmark::RegisterBenchmark("exportStl on disk", BM_ExportStl)->Args({1000000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
}
