#pragma once
// Packing a crash dump for its error report: gzip through libarchive's raw format, the gzip
// header naming the dump by its base name.
#include <string>

// Packs the file at path into path + ".gz" and returns the base64 text of the packed bytes.
// On success the dump is deleted and path names the packed file (the caller deletes it once the
// report is written). Returns "" when the dump cannot be read or packed; nothing is left behind
// then and the dump stays. Neither file is opened through a symbolic link.
std::string packDumpFile(std::string& path);
