#pragma once
// The import job of one snap kit: extract the downloaded package on a worker thread, then
// list the kit folder's documents by category.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "formats/archive/zip_extractor.h"

namespace zip {

struct SnapKitFolderEntry {
    std::string name;  // category; empty for the kit's root
    std::vector<std::string> documents;  // without ".kvq"
};

class SnapKitData {
public:
    enum State : int { kIdle = 0, kNothing = 1, kExtracting = 2, kReady = 4, kListing = 5, kListed = 6 };

    std::string name;
    std::vector<SnapKitFolderEntry> folders;
    std::string environmentFolder;
    std::vector<std::string> environments;
    std::string packagePath;
    std::string kitFolder;
    ZipExtractor extractor;
    std::thread worker;
    std::atomic<int> state{kIdle};

    SnapKitData(std::string kitName, std::string package, std::string folder);
    ~SnapKitData();
    SnapKitData(const SnapKitData&) = delete;
    SnapKitData& operator=(const SnapKitData&) = delete;

    // Extracts the package when it exists, else lists the installed kit folder; false (state 1)
    // when neither exists. Joins a previous worker first.
    bool start();
    // Cancels a running extraction and returns to state 0; a listing stops at its next name.
    void reset();

    void extractPackage();
    void listKitFolder();
};

// A kit folder that may be deleted and refilled: absolute, not "/", no "." or ".." parts,
// and not a symbolic link.
bool isSafeKitFolder(const std::string& folder);

}  // namespace zip
