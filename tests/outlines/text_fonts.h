#pragma once
// Fonts of the text tests: Debian's (through fontconfig) and the small ones text_fonts.py writes
// once per run into a temporary folder.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/installed_fonts.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace text_fonts {

inline std::string matchedFile(const std::string& pattern, const std::string& family) {
    platform::MatchedFont m;
    if (!platform::matchFont(pattern, m) || m.family.find(family) == std::string::npos) return "";
    return m.file;
}

inline std::string dejaVuSans() {
    static const std::string file = matchedFile("DejaVu Sans", "DejaVu Sans");
    return file;
}

// The two-face collection of fonts-wqy-microhei.
inline std::string wqyCollection() {
    static const std::string file = matchedFile("WenQuanYi Micro Hei", "WenQuanYi");
    return file;
}

// quad.ttf, cubic.otf, bolditalic.ttf (see text_fonts.py).
inline std::string generated(const std::string& name) {
    static std::unique_ptr<TempDir> dir;
    if (!dir) {
        dir = std::make_unique<TempDir>();
        const std::string script = std::string(KVQ_SOURCE_DIR) + "/tests/outlines/text_fonts.py";
        // Debian's interpreter carries python3-fonttools.
        const ProcessResult r = runProcess({testPython(), script, dir->path()});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
    }
    return dir->file(name);
}

}  // namespace text_fonts
