/*
 * Keeps one process-wide list of lines, created on first use.
 */
#include "screens/standins.h"

std::vector<std::string>& standInCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void recordStandIn(const std::string& line) { standInCalls().push_back(line); }
