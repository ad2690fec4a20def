// Whole-process times of the command-line tools beside their peers, in one run: booltool with no
// arguments and its union of two cubes beside a CGAL program doing the same union from the same
// files, and meshtool reading a 12-triangle STL file beside admesh. A run is a fork, exec and wait:
// the loader's work (the libraries a tool links) counts as the tool's. Median and least wall time,
// and the processor time the run used, of N runs each (--quick: 3).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kvq_build_paths.h"

namespace {

double monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct Runs {
    bool ran = false;  // every run exited with the expected status
    double medianMs = 0, leastMs = 0, cpuMs = 0;  // cpuMs: median of user + system time
    int libraries = 0;                              // as the loader lists them
};

// Runs argv once with its output thrown away; the exit status (-1 if it could not run), wall and
// processor time.
int runOnce(const std::vector<std::string>& argv, double& wallMs, double& cpuMs, bool traceLibraries = false,
            std::string* out = nullptr) {
    int fds[2];
    if (out && pipe(fds) != 0) return -1;
    const double t0 = monotonicMs();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(out ? fds[1] : null, 1);
        dup2(null, 2);
        if (out) close(fds[0]);
        if (traceLibraries) setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (out) {
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
        close(fds[0]);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    wallMs = monotonicMs() - t0;
    cpuMs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Runs measure(const std::vector<std::string>& argv, int expectedStatus, int n) {
    Runs r;
    std::vector<double> wall, cpu;
    double w = 0, c = 0;
    if (runOnce(argv, w, c) != expectedStatus) return r;  // warms the page cache, checks the run
    for (int i = 0; i < n; ++i) {
        if (runOnce(argv, w, c) != expectedStatus) return r;
        wall.push_back(w);
        cpu.push_back(c);
    }
    r.ran = true;
    r.medianMs = median(wall);
    r.leastMs = *std::min_element(wall.begin(), wall.end());
    r.cpuMs = median(cpu);
    std::string listed;
    if (runOnce({argv[0]}, w, c, true, &listed) == 0)
        for (char ch : listed) r.libraries += ch == '\n';
    return r;
}

void printRow(const char* what, const char* ours, const Runs& a, const char* peer, const Runs& b) {
    auto part = [](const char* name, const Runs& r) {
        char s[200];
        if (!r.ran)
            std::snprintf(s, sizeof s, "%s did not run", name);
        else
            std::snprintf(s, sizeof s, "%s %.1f ms (least %.1f, CPU %.1f ms, %d libraries)", name, r.medianMs,
                          r.leastMs, r.cpuMs, r.libraries);
        return std::string(s);
    };
    std::printf("%-22s %s | %s | ratio=%.2f\n", what, part(ours, a).c_str(), part(peer, b).c_str(),
                a.ran && b.ran && b.medianMs > 0 ? a.medianMs / b.medianMs : 0.0);
}

// A closed box as OFF (12 triangles, facing out).
void writeBoxOff(const std::string& path, double x0, double y0, double z0, double x1, double y1, double z1) {
    std::ofstream f(path);
    f << "OFF\n8 12 0\n";
    for (int i = 0; i < 8; ++i) f << (i & 1 ? x1 : x0) << ' ' << (i & 2 ? y1 : y0) << ' ' << (i & 4 ? z1 : z0) << '\n';
    const int t[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& tri : t) f << "3 " << tri[0] << ' ' << tri[1] << ' ' << tri[2] << '\n';
}

// The same box as ASCII STL.
void writeBoxStl(const std::string& path, double s) {
    std::ofstream f(path);
    const int t[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    f << "solid box\n";
    for (const auto& tri : t) {
        f << " facet normal 0 0 0\n  outer loop\n";
        for (int k : tri) f << "   vertex " << (k & 1 ? s : 0) << ' ' << (k & 2 ? s : 0) << ' ' << (k & 4 ? s : 0) << '\n';
        f << "  endloop\n endfacet\n";
    }
    f << "endsolid box\n";
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int n = 30;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) n = 3;
    char folder[] = "/tmp/kvq-tool-process-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    const std::string booltool = std::string(KVQ_BINARY_DIR) + "/tools/booltool";
    const std::string meshtool = std::string(KVQ_BINARY_DIR) + "/tools/meshtool";
    const std::string cgal = std::string(KVQ_BINARY_DIR) + "/bench/tool_process/cgal-boolean-process";
    writeBoxOff(dir + "/a.off", 0, 0, 0, 10, 10, 10);
    writeBoxOff(dir + "/b.off", 5, 3, 2, 15, 13, 12);
    writeBoxStl(dir + "/box.stl", 10);

    std::printf("whole processes, %d runs each: median wall time (least), median processor time\n", n);
    printRow("start, no arguments:", "booltool", measure({booltool}, 2, n), "CGAL process", measure({cgal}, 2, n));
    printRow("two-cube union:", "booltool",
             measure({booltool, "--op", "union", dir + "/a.off", dir + "/b.off", "-o", dir + "/u.stl"}, 0, n),
             "CGAL process", measure({cgal, dir + "/a.off", dir + "/b.off"}, 0, n));
    if (onPath("admesh"))
        printRow("12-triangle STL read:", "meshtool info", measure({meshtool, "info", dir + "/box.stl"}, 0, n),
                 "admesh", measure({"admesh", dir + "/box.stl"}, 0, n));
    else
        std::printf("12-triangle STL read: admesh is not installed\n");
    for (const char* f : {"a.off", "b.off", "box.stl", "u.stl"}) unlink((dir + "/" + f).c_str());
    rmdir(folder);
    return 0;
}
