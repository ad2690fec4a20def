#pragma once
// Golden-image check: ImageMagick compare with a colour fuzz and a tolerated count of differing
// pixels against tests/golden/<name>. On failure the actual picture and the difference are kept
// in <build>/golden-failures/ for inspection. Goldens change only through the build targets
// that regenerate them.
#include <string>

struct GoldenOptions {
    double fuzzPercent = 8;
    double maxDifferingFraction = 0.005;  // of the picture's pixels
};

struct GoldenResult {
    bool ok = false;
    std::string message;  // why it failed, with the saved files
};

GoldenResult compareWithGolden(const std::string& actualPng, const std::string& goldenName,
                               const GoldenOptions& options = {});
