// 10,000 timers due in one pass from eight producer threads: UI step time and try-lock skips.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ovu/ui_manager.h"
#include "ovu/widget.h"

using namespace ovu;

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int total = quick ? 2000 : 10000;
    const int producers = 8;
    UIManager ui;
    ui.hooks().pumpEvents = [] {};
    auto target = std::make_shared<Widget>();
    // Static, so the handler can reach it without a capture.
    static std::atomic<int> delivered{0};
    target->handlers().add(code::Timer, [](Event*) { ++delivered; }, nullptr);

    // While producers run, the UI thread keeps pumping (skips count the contended passes).
    std::atomic<int> done{0};
    // All eight threads call startTimer() on the same manager while this thread runs
    // processEvents(), which is what produces the contention.
    std::vector<std::thread> threads;
    auto t0 = std::chrono::steady_clock::now();
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            // Both totals divide evenly by 8, into 1250 or 250 timers each, so no remainder is
            // lost.
            for (int i = 0; i < total / producers; ++i) ui.startTimer(0, target.get(), std::make_unique<TimerEvent>());
            // Raised only after the thread's last startTimer(), so when the loop below ends every
            // timer has been handed over.
            ++done;
        });
    int passes = 0;
    while (done < producers) {
        ui.processEvents();
        ++passes;
    }
    for (auto& t : threads) t.join();
    auto t1 = std::chrono::steady_clock::now();
    // Picks up timers handed over after the loop's last pass. It runs after t1, so it adds to the
    // pass count but not to the contended time.
    ui.processEvents();
    ++passes;

    // One pass with all timers due at once, no contention.
    delivered = 0;
    // Added from this thread after the join, so nothing competes for the timers. Adding them is
    // outside the timing.
    for (int i = 0; i < total; ++i) ui.addTimer(0, target.get(), std::make_shared<TimerEvent>());
    auto t2 = std::chrono::steady_clock::now();
    ui.processEvents();
    auto t3 = std::chrono::steady_clock::now();
    std::printf("timers %d, producers %d\n", total, producers);
    std::printf("contended: %.3f ms over %d passes, %llu try-lock skips\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(), passes,
                static_cast<unsigned long long>(ui.timerSkips()));
    std::printf("one pass with %d due: %.3f ms (%d delivered)\n", total,
                std::chrono::duration<double, std::milli>(t3 - t2).count(), delivered.load());
    // delivered was reset before the second part, so the exit code judges that single pass:
    // anything but the full total returns 1.
    return delivered.load() == total ? 0 : 1;
}
