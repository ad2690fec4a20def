#pragma once
// Test seam for the file writes of file_system.h (writeBytes and its kin, writeFileReplacing,
// copyFile's and moveFileReplace's destination): a fault such as a full or read-only disk, given
// to the very code that writes.
#include <functional>
#include <string>

// The function gets the file to be written and returns an errno value to fail with (errno is
// set, nothing is written), or 0 to write. An empty function: no faults.
void setFileWriteFault(std::function<int(const std::string& path)> fault);
// The fault the seam gives path (0 without one); sets errno when there is one.
int injectedWriteFault(const std::string& path);
