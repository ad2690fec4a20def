#pragma once
// A record of what the design screen does with the windows and panels it owns ("DeveloperWindow
// constructed", "PreferencesDialog attach" ...), one line each, in order; tests read and clear it.
#include <string>
#include <vector>

std::vector<std::string>& standInCalls();
void recordStandIn(const std::string& line);
