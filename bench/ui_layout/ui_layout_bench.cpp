// relayout(15) on synthetic widget trees of growing size: time and allocations per pass.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ovu/container.h"
#include "ovu/ui_manager.h"

namespace {
// Atomic because operator new can be called from any thread, and constant-initialised, so
// allocations made before main() are counted correctly.
std::atomic<uint64_t> g_allocs{0};
}

// Replaces the global allocator for the whole program; the default array form forwards here too.
// malloc(0) may return null, which would look like a failure, so a size of 0 asks for 1 byte.
void* operator new(std::size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Must stay paired with the malloc above: replacing only one side would mix allocators.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace ovu;

namespace {

// Counts labels, rows and sections but not the root. build() resets it, and main() prints it as
// the real tree size.
int g_count = 0;

std::shared_ptr<Widget> label() {
    auto w = std::make_shared<Widget>();
    w->widthValue = 80;
    w->heightValue = 20;
    w->margin.left = w->margin.top = 2;
    ++g_count;
    return w;
}

// Grid rows of labels inside nested fill/content mixes.
std::shared_ptr<Container> build(int target) {
    // The total can slightly exceed the target, as a row and its section are counted after their
    // children. For 1000: seven full sections of 131 make 917, six rows of 13 reach 995, five
    // labels reach 1000, then their row and section make 1002.
    g_count = 0;
    auto root = std::make_shared<Container>();
    root->widthValue = 1280;
    root->heightValue = 800;
    root->setScrollEnabled(false, true);
    while (g_count < target) {
        auto section = std::make_shared<Container>();
        section->widthValue = 1;
        section->widthUnit = UnitFill;
        section->heightValue = 1;
        section->heightUnit = UnitContent;
        for (int r = 0; r < 10 && g_count < target; ++r) {
            auto row = std::make_shared<Container>();
            row->layoutKind = HorizontalGrid;
            row->widthValue = 1;
            row->widthUnit = UnitFill;
            row->heightValue = 1;
            row->heightUnit = UnitContent;
            for (int i = 0; i < 12 && g_count < target; ++i) row->addChild(label());
            section->addChild(row);
            ++g_count;
        }
        root->addChild(section);
        ++g_count;
    }
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    UIManager ui;
    const int sizes[] = {1000, 10000, 50000};
    const int passes = quick ? 2 : 20;
    std::printf("%-10s %14s %16s %14s\n", "widgets", "ms/pass", "allocs/pass", "first pass ms");
    for (int n : sizes) {
        // Stopping here works because the sizes ascend; a quick run covers 1000 and 10000.
        if (quick && n > 10000) break;
        auto root = build(n);
        auto t0 = std::chrono::steady_clock::now();
        // The first pass over a new tree is timed alone. The counter is read after it, so its
        // allocations stay out of the per-pass figure.
        root->relayout(15);
        auto t1 = std::chrono::steady_clock::now();
        const uint64_t a0 = g_allocs.load();
        for (int i = 0; i < passes; ++i) root->relayout(15);
        auto t2 = std::chrono::steady_clock::now();
        const double first = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double per = std::chrono::duration<double, std::milli>(t2 - t1).count() / passes;
        std::printf("%-10d %14.3f %16.1f %14.3f\n", g_count, per,
                    static_cast<double>(g_allocs.load() - a0) / passes, first);
    }
    return 0;
}
