#pragma once
// The processor time of the process (milliseconds): the work runs on the calling thread, so other
// work on the machine adds less to it than to the wall time (on a virtual machine it still adds
// some), for ours and CGAL's alike.
#include <sys/resource.h>
#include <time.h>

class BenchTimer {
public:
    BenchTimer() : start_(now()) {}
    double ms() const { return now() - start_; }

private:
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    }
    double start_;
};

inline long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
