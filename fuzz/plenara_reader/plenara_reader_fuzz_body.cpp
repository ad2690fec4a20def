// Reads arbitrary bytes as a Plenara document (both formats), extracts the thumbnail, and runs
// the bounds and outline visits over whatever was read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import2d/plenara/document.h"
#include "platform/log.h"

int kvqFuzzPlenaraReader(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> thumb;
    if (extractPlenaraThumbnail(bytes, thumb) && thumb.size() > size) __builtin_trap();

    PlenaraDocument doc;
    if (!doc.loadFromBytes(bytes)) return 0;
    doc.emitOutlines();
    ShapeOperation bounds;
    doc.updateBounds(bounds);
    // What was read writes and reads back without harm.
    const std::vector<uint8_t> again = doc.toBytes();
    PlenaraDocument second;
    if (!again.empty()) second.loadFromBytes(again);
    return 0;
}
