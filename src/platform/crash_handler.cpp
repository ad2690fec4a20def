/*
 * Turns a fatal signal into a binary dump and a short JSON report, then lets the process end by
 * that same signal. Installation copies the paths, session id, callback and UTC offset into fixed
 * static storage, because the handler must neither allocate nor take a lock. On a crash the first
 * thread to arrive writes the dump head, then the JSON, then the frames and mappings, so a second
 * fault while unwinding costs only the last part. Each thread records its own stack bounds and
 * alternate stack beforehand: the first serve the overflow test, the second gives the handler room
 * to run.
 */
#include "platform/crash_handler.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr size_t kPathMax = 4096;
constexpr size_t kAltStackSize = 128 * 1024;
constexpr int kMaxFrames = 64;

struct State {
    char dumpPath[kPathMax];
    char jsonPath[kPathMax];
    char sessionId[128];
    CrashCallback callback;
    uint64_t userValue;
    long utcOffset;
};
State g_state;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_jsonEnabled{true};
// Goes from 0 to 1 and is not set back, so one process makes one report.
std::atomic<int> g_once{0};
// Static because it is larger than the whole alternate stack (256 KiB against 128 KiB). It needs
// no lock: only the thread that won g_once fills it.
char g_mapsBuffer[256 * 1024];

// The calling thread's stack, for telling a stack overflow from other faults.
struct ThreadStack {
    // Lowest address of the stack; 0 means unknown, and isStackOverflow() then answers false.
    uintptr_t low = 0;
    uintptr_t guard = 0;
    void* altStack = nullptr;
    // The alternate stack is switched off before its memory is unmapped; otherwise a late signal
    // on this thread would be delivered onto memory that is gone.
    ~ThreadStack() {
        if (altStack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(altStack, kAltStackSize);
        }
    }
};
thread_local ThreadStack t_stack;

// Continues after a short write or an interruption and gives up silently on any other error, since
// the handler has nowhere to report it.
void put(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        c += w;
        n -= static_cast<size_t>(w);
    }
}
void putStr(int fd, const char* s) { put(fd, s, strlen(s)); }
// Raw bytes in host order, which is the dump's little-endian layout on x86-64 and on the usual
// aarch64 Linux.
void putU32(int fd, uint32_t v) { put(fd, &v, 4); }
void putU64(int fd, uint64_t v) { put(fd, &v, 8); }

// Decimal text of v into buf (at least 21 bytes); returns buf.
char* decimal(uint64_t v, char* buf) {
    // Digits come out lowest first, so they are collected here and reversed into buf. The do loop
    // makes 0 give "0"; the largest value has 20 digits plus the terminator.
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    buf[n] = '\0';
    return buf;
}

// Cuts src to size - 1 characters and always terminates; size must be at least 1.
void copyText(char* dst, size_t size, const char* src) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// One read may return only part of the list, hence the loop. A list longer than the buffer is cut
// there, and a failed open gives a byte count of 0, so the dump keeps its layout.
void writeMaps(int fd) {
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    size_t len = 0;
    if (maps >= 0) {
        ssize_t n;
        while (len < sizeof g_mapsBuffer &&
               (n = read(maps, g_mapsBuffer + len, sizeof g_mapsBuffer - len)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            len += static_cast<size_t>(n);
        }
        close(maps);
    }
    // Keep the executable mappings only ("start-end r-xp ..."), compacting in place.
    size_t out = 0, start = 0;
    while (start < len) {
        size_t end = start;
        while (end < len && g_mapsBuffer[end] != '\n') ++end;
        size_t sp = start;
        while (sp < end && g_mapsBuffer[sp] != ' ') ++sp;
        // The permissions follow the first space: in "1000-2000 r-xp" sp + 1 is 'r', sp + 2 is '-'
        // and sp + 3 is 'x'.
        bool exec = sp + 3 < end && g_mapsBuffer[sp + 3] == 'x';
        if (exec) {
            size_t lineLen = end - start + (end < len ? 1 : 0);
            // out never passes start, so compacting overwrites only text already examined; the
            // ranges may overlap, hence memmove.
            memmove(g_mapsBuffer + out, g_mapsBuffer + start, lineLen);
            out += lineLen;
        }
        start = end + 1;
    }
    putU32(fd, static_cast<uint32_t>(out));
    put(fd, g_mapsBuffer, out);
}

// The fixed part of the dump: header and registers.
void writeDumpHead(int fd, int sig, const siginfo_t* info, const ucontext_t* uc) {
    // With the magic, the fields before the register count take 8 + 4 + 4 + 4 + 8 = 28 bytes.
    // Missing signal details or registers are written as zeros to keep later offsets the same.
    put(fd, kCrashDumpMagic, sizeof kCrashDumpMagic);
    putU32(fd, kCrashDumpVersion);
    putU32(fd, static_cast<uint32_t>(sig));
    putU32(fd, static_cast<uint32_t>(info ? info->si_code : 0));
    putU64(fd, info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
#if defined(__x86_64__)
    putU32(fd, NGREG);
    for (int i = 0; i < NGREG; ++i) putU64(fd, uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[i]) : 0);
#elif defined(__aarch64__)
    // 31 general registers plus sp, pc and pstate; the count must match the values written below.
    putU32(fd, 34);
    for (int i = 0; i < 31; ++i) putU64(fd, uc ? uc->uc_mcontext.regs[i] : 0);
    putU64(fd, uc ? uc->uc_mcontext.sp : 0);
    putU64(fd, uc ? uc->uc_mcontext.pc : 0);
    putU64(fd, uc ? uc->uc_mcontext.pstate : 0);
#else
    (void)uc;
    putU32(fd, 0);
#endif
}

// Return addresses and mappings. Unwinding a broken stack can fault again, which ends the
// process at once (the crash signals are blocked here), so this part comes last.
void writeDumpTail(int fd) {
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    if (n < 0) n = 0;
    putU32(fd, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) putU64(fd, reinterpret_cast<uint64_t>(frames[i]));
    writeMaps(fd);
}

// name and detail go in unescaped, which holds because they come from the fixed texts of
// crashName(). An abort, which has neither, is written as "?" and "none".
void writeCrashJson(const char* name, const char* detail) {
    if (!g_jsonEnabled.load() || g_state.jsonPath[0] == '\0') return;
    // O_TRUNC replaces an earlier report, and O_NOFOLLOW makes the open fail when the last path
    // component is a symbolic link.
    int fd = open(g_state.jsonPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        putStr(2, "Cannot update log cache\n");
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[24];
    formatCrashTime(now.tv_sec, g_state.utcOffset, stamp);
    putStr(fd, "{\"session_id\":\"");
    putStr(fd, g_state.sessionId);
    putStr(fd, "\",\"exception_msg\":\"");
    putStr(fd, detail[0] ? detail : "none");
    putStr(fd, "\",\"exception_name\":\"");
    putStr(fd, name[0] ? name : "?");
    putStr(fd, "\",\"_timestamp\":\"");
    putStr(fd, stamp);
    putStr(fd, "\"}");
    close(fd);
}

bool isStackOverflow(int sig, const siginfo_t* info, const ucontext_t* uc) {
    if (sig != SIGSEGV || !info) return false;
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t page = 4096;
    if (t_stack.low) {
        uintptr_t guard = t_stack.guard > page ? t_stack.guard : page;
        // The guard region and a little room above it, where the first touching frame faults.
        if (addr + guard + (1u << 20) >= t_stack.low && addr < t_stack.low + 4 * page) return true;
    }
#if defined(__x86_64__)
    if (uc) {
        uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
        // Catches a large frame that jumps past the range above: the stack pointer is below low +
        // 64 KiB, and the fault lies from 256 KiB below it to one page above it.
        if (addr <= sp + page && addr + 64 * page >= sp && t_stack.low && sp < t_stack.low + 16 * page) return true;
    }
#else
    (void)uc;
#endif
    return false;
}

void onCrashSignal(int sig, siginfo_t* info, void* ctx) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(ctx);
    int expected = 0;
    if (!g_once.compare_exchange_strong(expected, 1)) {
        // Another thread is reporting its crash; the process ends when it is done.
        for (;;) pause();
    }
    const int savedErrno = errno;
    putStr(2, "CreateMiniDump\n");
    int fd = open(g_state.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        char num[24];
        putStr(2, "CreateFile failed. Error: ");
        putStr(2, decimal(static_cast<uint64_t>(errno), num));
        putStr(2, " \n");
    } else {
        writeDumpHead(fd, sig, info, uc);
        // Stays 0 on other processors, where an access fault that is no stack overflow is
        // therefore reported as "Read AV".
        uint64_t pfErr = 0;
#if defined(__x86_64__)
        if (uc) pfErr = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#endif
        char detail[64];
        const char* name = crashName(sig, info ? info->si_code : 0, pfErr, isStackOverflow(sig, info, uc), detail,
                                     sizeof detail);
        writeCrashJson(name, detail);
        writeDumpTail(fd);
        close(fd);
        if (g_state.callback) {
            // detail points into this stack frame, so the callback must not keep the pointer.
            CrashInfo ci{name, detail, g_state.userValue};
            g_state.callback(&ci);
        }
    }
    errno = savedErrno;
    // Die of the original signal: default action, then the signal again once this returns.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A positive si_code here means the kernel raised the fault: returning runs the same
    // instruction again, now under the default action. A breakpoint resumes past its instruction
    // and an abort was sent, so neither would repeat.
    if (info && info->si_code > 0 && sig != SIGTRAP && sig != SIGABRT) return;  // the fault repeats
    // The signal is still blocked while the handler runs, so it stays pending and ends the process
    // when the handler returns.
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
}

// Sends an uncaught exception through SIGABRT, and so through the crash handler.
[[noreturn]] void terminateToAbort() { abort(); }

}  // namespace

// Returns static texts, never null. detail stays empty except for an access violation and a SIGBUS
// that is not a misalignment.
const char* crashName(int signal, int siCode, uint64_t pageFaultError, bool stackOverflow, char* detail,
                      size_t detailSize) {
    if (detailSize) detail[0] = '\0';
    // A signal another process sent (kill, sigqueue, tgkill) reports no fault: no name, as abort.
    if (siCode <= 0) return "";
    switch (signal) {
        case SIGSEGV:
            if (stackOverflow) return "STACK_OVERFLOW";
            // The fetch bit is tested before the write bit: 0x15 gives the execution text, 0x7
            // gives "Write AV" and 0x4 gives "Read AV".
            if (pageFaultError & 0x10)
                copyText(detail, detailSize, "Data execution prevention");
            else if (pageFaultError & 0x2)
                copyText(detail, detailSize, "Write AV");
            else
                copyText(detail, detailSize, "Read AV");
            return "ACCESS_VIOLATION";
        case SIGBUS: {
            if (siCode == BUS_ADRALN) return "DATATYPE_MISALIGNMENT";
            // The Windows status code has no Linux counterpart; si_code stands in for it.
            static const char hex[] = "0123456789ABCDEF";
            char num[12];
            int n = 0;
            uint32_t v = static_cast<uint32_t>(siCode);
            do {
                num[n++] = hex[v & 0xF];
                v >>= 4;
            } while (v);
            char text[24] = "NTSTATUS: 0x";
            size_t len = strlen(text);
            // The digits were collected lowest first, so they are appended backwards: si_code 2
            // gives "NTSTATUS: 0x2". At most 8 digits follow the 12-character prefix, which fits
            // text.
            for (int i = n - 1; i >= 0; --i) text[len++] = num[i];
            text[len] = '\0';
            copyText(detail, detailSize, text);
            return "IN_PAGE_ERROR";
        }
        case SIGILL:
            return siCode == ILL_PRVOPC ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
        case SIGFPE:
            switch (siCode) {
                case FPE_INTDIV: return "INT_DIVIDE_BY_ZERO";
                case FPE_INTOVF: return "INT_OVERFLOW";
                case FPE_FLTDIV: return "FLT_DIVIDE_BY_ZERO";
                case FPE_FLTOVF: return "FLT_OVERFLOW";
                case FPE_FLTUND: return "FLT_UNDERFLOW";
                case FPE_FLTRES: return "FLT_INEXACT_RESULT";
                case FPE_FLTINV: return "FLT_INVALID_OPERATION";
                default: return "";
            }
        case SIGTRAP:
            return "BREAKPOINT";
        default:
            return "";  // SIGABRT and anything else: no name, as the abort code has none
    }
}

void formatCrashTime(int64_t epochSeconds, long utcOffsetSeconds, char* out) {
    int64_t t = epochSeconds + utcOffsetSeconds;
    int64_t days = t / 86400, secs = t % 86400;
    // Division truncates toward zero, so times before 1970 borrow a day: -3600 becomes day -1 with
    // 82800 seconds, which prints as 1969-12-31 23-00-00.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp is 0 for March and 11 for February. Day 0 of the epoch has doy 306, which gives mp 10, d
    // 1 and m 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the year that began the March before: the epoch's first
    // day has y 1969 until this step.
    if (m <= 2) ++y;
    const int64_t parts[6] = {y, m, d, secs / 3600, (secs / 60) % 60, secs % 60};
    const char seps[6] = {'-', '-', ' ', '-', '-', '\0'};
    char* p = out;
    // Digits are filled from the right, with leading zeros. The last separator is the terminator,
    // which makes 5 + 5 * 3 = 20 bytes.
    for (int i = 0; i < 6; ++i) {
        int width = i == 0 ? 4 : 2;
        int64_t v = parts[i] < 0 ? 0 : parts[i];
        for (int k = width - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += width;
        *p++ = seps[i];
    }
}

// Must run on the thread it prepares, since both the stack bounds and sigaltstack() concern the
// caller. The bounds are kept even when no alternate stack can be set up.
void prepareThreadForCrashes() {
    if (t_stack.altStack) return;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0, guard = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) t_stack.low = reinterpret_cast<uintptr_t>(addr);
        if (pthread_attr_getguardsize(&attr, &guard) == 0) t_stack.guard = guard;
        pthread_attr_destroy(&attr);
    }
    void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, kAltStackSize);
        return;
    }
    // Set only on success, so a failed attempt can be repeated and the destructor frees nothing it
    // does not own.
    t_stack.altStack = mem;
}

void setCrashJsonEnabled(bool on) { g_jsonEnabled.store(on); }

// All checks come before the first copy, so a refused call leaves an earlier setup in force. A
// quote, backslash or control character in the session id is refused too.
bool installCrashHandler(const CrashHandlerSetup& setup) {
    if (setup.dumpPath.size() >= kPathMax || setup.crashJsonPath.size() >= kPathMax ||
        setup.sessionId.size() >= sizeof g_state.sessionId)
        return false;
    // Session ids go into JSON unescaped: only plain characters are taken.
    for (char c : setup.sessionId)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    copyText(g_state.dumpPath, kPathMax, setup.dumpPath.c_str());
    copyText(g_state.jsonPath, kPathMax, setup.crashJsonPath.c_str());
    copyText(g_state.sessionId, sizeof g_state.sessionId, setup.sessionId.c_str());
    g_state.callback = setup.callback;
    g_state.userValue = setup.userValue;
    time_t now = time(nullptr);
    struct tm local;
    // Taken now because localtime_r may lock or load zone data, which the handler must not do. A
    // clock change during the run therefore does not alter the offset.
    g_state.utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    // Load the unwinder now: its first use allocates, which a signal handler must not.
    void* warm[4];
    backtrace(warm, 4);

    prepareThreadForCrashes();
    // Registration follows the filling of g_state and the warm-up, because a signal may arrive as
    // soon as the first handler is in place.
    if (!g_installed.exchange(true)) {
        struct sigaction sa{};
        sa.sa_sigaction = onCrashSignal;
        // Without SA_ONSTACK the handler would need room on the stack that has just overflowed.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        // All crash signals are blocked during the handler, so a fault inside it ends the process
        // instead of entering it again and pausing forever on g_once.
        for (int s : kSignals) sigaddset(&sa.sa_mask, s);
        for (int s : kSignals) sigaction(s, &sa, nullptr);
        std::set_terminate(terminateToAbort);
    }
    return true;
}

}  // namespace platform
