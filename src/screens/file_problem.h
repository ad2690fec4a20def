#pragma once
// The words for why a file the user named cannot be opened, from the system's errno: one text for
// every way a file is named (the command line, a hand-over, the open dialog, recent files, a drop).
#include <string>

// "<file> is not opened: <reason>.", the file shown on one line.
std::string unreadableFileText(const std::string& file, int error);
