// kvq-crashtest <mode> [--logger [pip]]
// kvq-crashtest <mode> <dump path> [crash.json path] [session id]
// Installs the crash handler and crashes as asked, for the crash-report tests. In the first form it
// first runs the usage-statistics logger's start-up in the current XDG tree (consent pip, default 0),
// prints the session id and installs the handler with the logger's paths; in the second it installs
// the handler alone with the given paths.
// Modes: segv-read, segv-write, exec-data, abort, fpe-int, stack-overflow, worker-thread, two-threads.
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/core/file_system.h"
#include "app/core/usage_logger.h"
#include "platform/crash_handler.h"

namespace {

volatile int* volatile g_null = reinterpret_cast<int*>(16);
volatile int g_zero = 0;

[[gnu::noinline]] void segvWrite() { *g_null = 1; }
[[gnu::noinline]] int segvRead() { return *g_null; }
[[gnu::noinline]] int divideByZero() { return 7 / g_zero; }

[[gnu::noinline]] void execData() {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::exit(2);
    std::memset(page, 0xC3, 4096);  // "ret", never executable here
    reinterpret_cast<void (*)()>(page)();
}

[[gnu::noinline]] int recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: keeps the compiler from calling this an endless loop
    return recurse(depth + 1) + pad[0];
}

void onWorker(void (*crash)()) {
    std::thread t([crash] {
        platform::prepareThreadForCrashes();
        crash();
    });
    t.join();
}

struct FixedConsent : UsageLoggerHost {
    int consent = 0;
    int pip() const override { return consent; }
    std::string languageCode() const override { return "en"; }
    std::string monitorResolution() const override { return ""; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: kvq-crashtest <mode> [--logger [pip]]\n"
                     "       kvq-crashtest <mode> <dump path> [crash.json path] [session id]\n");
        return 2;
    }
    platform::CrashHandlerSetup setup;
    static FixedConsent host;
    if (argc == 2 || std::strcmp(argv[2], "--logger") == 0) {
        host.consent = argc > 3 ? std::atoi(argv[3]) : 0;
        const std::string data = commonAppDataFolder() + "/com.dravenholt.kvq";
        createSharedDirectory(data);
        auto logger = Logger::instance();
        logger->init(data, &host, nullptr);
        setup = logger->crashHandlerSetup();
        std::printf("%s\n", logger->sessionId().c_str());
        std::fflush(stdout);
    } else {
        setup.dumpPath = argv[2];
        if (argc > 3) setup.crashJsonPath = argv[3];
        setup.sessionId = argc > 4 ? argv[4] : "0000000000000000000000000000000000000000";
    }
    if (!platform::installCrashHandler(setup)) return 2;

    const std::string mode = argv[1];
    if (mode == "segv-read") return segvRead();
    if (mode == "segv-write") segvWrite();
    if (mode == "exec-data") execData();
    if (mode == "abort") std::abort();
    if (mode == "fpe-int") return divideByZero();
    if (mode == "stack-overflow") return recurse(0);
    if (mode == "worker-thread") onWorker(segvWrite);
    if (mode == "two-threads") {
        std::atomic<int> ready{0};
        auto crasher = [&ready] {
            platform::prepareThreadForCrashes();
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            segvWrite();
        };
        std::thread a(crasher), b(crasher);
        a.join();
        b.join();
    }
    std::fprintf(stderr, "kvq-crashtest: no crash for mode \"%s\"\n", mode.c_str());
    return 3;
}
