#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

// Runs Google Benchmark after taking out our own "--quick" flag, which sets `quick` and shortens each run.
// `registerAll` is called once the flag is known, so it can pick smaller cases.
inline int runGoogleBenchmarks(int argc, char** argv, bool& quick, void (*registerAll)()) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            args.push_back(argv[i]);
    }
    std::string minTime = "--benchmark_min_time=0.01";
    if (quick) args.push_back(minTime.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
