/*
 * Compares a picture with its stored golden by running ImageMagick's tools, and reads the case
 * lists that drive such checks. A comparison stops at the first problem: no golden, an unreadable
 * picture, unequal sizes, then too many differing pixels. The result stays not ok until the last
 * step has passed.
 */
#include "kvq_build_paths.h"
#include "golden_image.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_process.h"

namespace fs = std::filesystem;

GoldenResult compareWithGolden(const std::string& actualPng, const std::string& goldenName,
                               const GoldenOptions& options) {
    GoldenResult r;
    const std::string golden = std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + goldenName;
    if (!fs::exists(golden)) {
        r.message = "no golden image " + golden;
        return r;
    }
    const ProcessResult size = runProcess({"identify", "-format", "%w %h", actualPng});
    const ProcessResult goldenSize = runProcess({"identify", "-format", "%w %h", golden});
    if (size.exitStatus != 0) {
        r.message = "cannot read " + actualPng + ": " + size.err;
        return r;
    }
    const std::string failDir = std::string(KVQ_BINARY_DIR) + "/golden-failures";
    const std::string stem = fs::path(goldenName).stem().string();
    std::error_code ec;
    fs::create_directories(failDir, ec);
    const std::string keptActual = failDir + "/" + stem + ".actual.png";
    const std::string keptDiff = failDir + "/" + stem + ".diff.png";
    // Copy errors go into ec and are not thrown, so a failed copy does not hide the comparison's
    // own message.
    auto keep = [&] { fs::copy_file(actualPng, keptActual, fs::copy_options::overwrite_existing, ec); };
    if (size.out != goldenSize.out) {
        keep();
        r.message = "size " + size.out + " differs from the golden's " + goldenSize.out + "; kept " + keptActual;
        return r;
    }
    const ProcessResult cmp = runProcess({"compare", "-metric", "AE", "-fuzz", std::to_string(options.fuzzPercent) + "%",
                                          actualPng, golden, keptDiff});
    // compare exits with 0 for similar and 1 for differing pictures; other values mean that it
    // could not do its work.
    if (cmp.exitStatus != 0 && cmp.exitStatus != 1) {
        r.message = "compare failed: " + cmp.err;
        return r;
    }
    int w = 0, h = 0;
    std::sscanf(size.out.c_str(), "%d %d", &w, &h);
    // compare writes its metric to the error stream, not to standard output.
    const double differing = std::atof(cmp.err.c_str());
    // For 640 x 480 and the default fraction 0.005 this allows 1536 pixels; exactly that many
    // still pass.
    const double allowed = static_cast<double>(w) * h * options.maxDifferingFraction;
    if (differing > allowed) {
        keep();
        r.message = std::to_string(static_cast<long>(differing)) + " pixels differ from " + goldenName + " (allowed " +
                    std::to_string(static_cast<long>(allowed)) + "); kept " + keptActual + " and " + keptDiff;
        return r;
    }
    // The difference picture is written even on success, so it is removed here.
    fs::remove(keptDiff, ec);
    r.ok = true;
    return r;
}

std::vector<GoldenToolCase> readGoldenToolCases(const std::string& caseFile) {
    std::ifstream in(caseFile);
    std::vector<GoldenToolCase> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        GoldenToolCase c;
        words >> c.golden;
        for (std::string w; words >> w;) c.args.push_back(w);
        cases.push_back(c);
    }
    return cases;
}

std::string goldenCaseName(const std::string& golden) {
    // The last four characters are dropped whatever they are: box-1.png becomes box-1, then box_1.
    std::string n = golden.size() > 4 ? golden.substr(0, golden.size() - 4) : golden;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}
