#pragma once
// Replays a fuzz target's seed corpus (fuzz/<target>/corpus) through the target's body, so every
// seed, and every finding once it is added to the corpus, stays a case of the ordinary test run.
#include <cstddef>
#include <cstdint>
#include <string>

using FuzzBody = int (*)(const uint8_t* data, size_t size);

// Feeds each seed of the target to body and expects 0 back (a crash or a trap fails the test
// program itself). TMPDIR points into a folder removed afterwards, so the files a body makes go
// with it. Returns the number of seeds; a target without seeds is a failure.
size_t replayFuzzSeeds(const std::string& target, FuzzBody body);
