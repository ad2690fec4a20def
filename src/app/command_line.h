#pragma once
// The program's command line: -d resource folder, -i import hint, -D autotest, -l log file,
// and the document to open (the last argument not starting with '-').
#include <string>
#include <vector>

struct CommandLine {
    std::string resourceFolder;
    std::string importHint;
    bool hasImportHint = false;
    bool autotest = false;
    bool logToFile = false;
    std::string documentPath;

    // Text handed to a running copy: the import hint and the document path (handOverTextFor).
    std::string handOverText() const;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);  // args without the program name
