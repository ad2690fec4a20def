#pragma once
// Golden-image check: ImageMagick compare with a colour fuzz and a tolerated count of differing
// pixels against tests/golden/<name>. On failure the actual picture and the difference are kept
// in <build>/golden-failures/ for inspection. Goldens change only through the build targets
// that regenerate them.
#include <string>
#include <vector>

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

// A picture a tool draws: the golden's file name and the tool's arguments, one per line of a case
// file (empty lines and lines starting with '#' skipped).
struct GoldenToolCase {
    std::string golden;
    std::vector<std::string> args;
};
std::vector<GoldenToolCase> readGoldenToolCases(const std::string& caseFile);
// A test name from the golden's file name: ".png" dropped, other characters than letters and
// digits made '_'.
std::string goldenCaseName(const std::string& golden);
