#pragma once
// Crash handler: on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP or SIGABRT, on any thread, it writes
// a compact dump and "crash.json" with async-signal-safe calls only, calls an optional callback,
// then lets the process die of its original signal. Everything the handler needs is prepared by
// installCrashHandler.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct CrashInfo {
    const char* name;    // exception name, "" when none
    const char* detail;  // detail text, "" when none
    uint64_t userValue;
};
// Runs on the crashing thread inside the signal handler: async-signal-safe work only.
using CrashCallback = void (*)(const CrashInfo* info);

struct CrashHandlerSetup {
    std::string dumpPath;       // "<session id>.dmp" in the cache folder
    std::string crashJsonPath;  // "crash.json" in the cache folder; "" writes none
    std::string sessionId;
    CrashCallback callback = nullptr;
    uint64_t userValue = 0;
};

// Installs the handlers (once per process; a later call replaces the paths) and gives the
// calling thread an alternate signal stack. False when the setup texts are too long.
bool installCrashHandler(const CrashHandlerSetup& setup);
// Turns writing "crash.json" on or off (consent changes during a run).
void setCrashJsonEnabled(bool on);
// Gives the calling thread its own alternate signal stack, so that a stack overflow on it can
// still be reported. Every thread the program starts calls it once; repeated calls are harmless.
void prepareThreadForCrashes();

// The name and detail of a crash (pure; the handler's own table).
//   pageFaultError: the x86-64 page-fault error code of a SIGSEGV (bit 1 write, bit 4 fetch).
//   stackOverflow: the fault lies in the guard region below the thread's stack.
//   siCode: a signal a process sent (0 or below) names no fault.
// detail must hold at least 32 bytes.
const char* crashName(int signal, int siCode, uint64_t pageFaultError, bool stackOverflow, char* detail,
                      size_t detailSize);
// "%Y-%m-%d %H-%M-%S" of epochSeconds + utcOffsetSeconds, without the C library; out holds 20 bytes.
void formatCrashTime(int64_t epochSeconds, long utcOffsetSeconds, char* out);

// Dump file layout (little-endian): "KVQDUMP\0", u32 version, u32 signal, i32 si_code,
// u64 fault address, u32 register count, u64 registers..., u32 frame count, u64 return addresses...,
// u32 byte count, then the executable lines of /proc/self/maps.
constexpr char kCrashDumpMagic[8] = {'K', 'V', 'Q', 'D', 'U', 'M', 'P', '\0'};
constexpr uint32_t kCrashDumpVersion = 1;

}  // namespace platform
