#pragma once
// Copies a G-code file into the local data folder's "temp gcode files".
#include <memory>
#include <string>

namespace printing {

class GCodePreviewHost;

class GCODEFileCopier {
public:
    static std::shared_ptr<GCODEFileCopier> instance();
    void setScreen(GCodePreviewHost* host) { screen = host; }
    // The target path, or "" when nothing was copied (no host, a file name that is not one plain
    // path component, an unreadable source, a failed write); no partial target is left.
    std::string copy(const std::string& source);

    GCodePreviewHost* screen = nullptr;
};

}  // namespace printing
