// A process killed at any moment of a save leaves the document as it was or as saved, never
// anything else, and the next save leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <thread>

#include "kvq_test_util.h"
#include "log_capture.h"
#include "platform/fd_io.h"
#include "temp_xdg.h"

using namespace kvqtest;

namespace {

// A folder in memory when there is one: the kills test what a dead process leaves, not the disk,
// and a 20 MB save a hundred times over should not wait for one.
std::string scratchFolder() {
    std::string tmpl = (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/kvq-kill-XXXXXX");
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

struct Document {
    MeshPool pool;
    Scene scene;
    std::string bytes;
    Document(int triangles, float z) {
        pool.addMesh(soup(triangles, "m", z));
        scene.models.push_back(meshModel(pool, 0));
        bytes = write(pool, scene);
    }
    bool save(const std::string& p) {
        kvq::KvqDocumentContext ctx;
        return kvq::saveKvqDocumentToFile(ctx, p, pool, scene, "", false, "");
    }
};

// Whether the file holds exactly one of the two byte strings. It is read through a small buffer:
// after each fork every page of this process is copy-on-write, and writing a 20 MB copy of the file
// took a page fault per page, most of the loop's time.
bool sameAsEither(const std::string& path, const std::string& one, const std::string& other, size_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1 << 16];
    bool isOne = true, isOther = true;
    size = 0;
    for (;;) {
        const ssize_t n = platform::readAll(fd, buf, sizeof buf);
        if (n <= 0) break;
        const std::string_view part(buf, size_t(n));
        isOne = isOne && size + part.size() <= one.size() && one.compare(size, part.size(), part) == 0;
        isOther = isOther && size + part.size() <= other.size() && other.compare(size, part.size(), part) == 0;
        size += size_t(n);
    }
    ::close(fd);
    return (isOne && size == one.size()) || (isOther && size == other.size());
}

}  // namespace

TEST(KvqSaveKill, EveryKillLeavesTheOldOrTheNewDocument) {
    LogCapture quiet;
    FixedTime time;  // the same header date in every save, so both documents have fixed bytes
    const std::string folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    struct Cleanup {
        std::string f;
        ~Cleanup() { removeTree(f); }
    } cleanup{folder};
    const std::string doc = folder + "/big.kvq";
    Document a(440000, 0.f), b(440000, 1.f), note(10, 0.f);
    ASSERT_GE(a.bytes.size(), 20u << 20);
    ASSERT_NE(a.bytes, b.bytes);

    // The kill moments scale with the time of one save: the fastest of three, since the first
    // also pays for the new file's pages.
    auto saveTime = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(a.save(doc));
        saveTime = std::min(saveTime, std::chrono::steady_clock::now() - t0);
    }
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Kill moments spread over the first save and a half: before, during and between saves.
    std::uniform_int_distribution<int64_t> moment(
        0, 3 * std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() / 2 + 1000);

    for (int kill = 0; kill < 100; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                if (!(i % 2 ? a : b).save(doc)) ::_exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended on its own, status " << status;

        size_t size = 0;
        ASSERT_TRUE(sameAsEither(doc, a.bytes, b.bytes, size)) << "kill " << kill << " left " << size << " bytes";
        // The next save in the folder, of any document, clears what the killed save left.
        ASSERT_TRUE(note.save(folder + "/note.kvq"));
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names, (std::vector<std::string>{"big.kvq", "note.kvq"})) << "after kill " << kill;
    }
}
