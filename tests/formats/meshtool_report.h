#pragma once
// What the peers tests share: the project's mesh tool and the numbers in a tool's report.
#include <regex>
#include <string>

#include "kvq_build_paths.h"

inline const std::string kMeshtool = std::string(KVQ_BINARY_DIR) + "/tools/meshtool";

// The number after `label` (a colon between them optional) in a report; -1 when there is none.
inline int reportNumber(const std::string& report, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(label + R"(\s*:?\s*(\d+))"))) return -1;
    return std::stoi(m[1]);
}
