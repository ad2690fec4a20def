// Walks arbitrary bytes as metafile records with the factory and every parser.
#include <cstddef>
#include <cstdint>

#include "import2d/plenara/emf.h"

int kvqFuzzEmfRecords(const uint8_t* data, size_t size) {
    size_t index = 0;
    EmfHeader header;
    if (readEmfHeader(header, data, size, index) && index > size) __builtin_trap();
    // The record walk starts again at byte 0, whether or not the header was read.
    index = 0;
    int32_t type = 0, recordSize = 0;
    while (peekEmfRecord(data, size, index, type, recordSize)) {
        emfRecordName(type);
        readEmfPolyBezier(data, size, index);
        if (auto r = readEmfPoly16(data, size, index))
            if (r->points.size() > static_cast<size_t>(r->pointCount)) __builtin_trap();
        EmfPolyRecord target;
        readEmfPolyPoly16(target, data, size, index);
        makeEmfValueRecord(data, size, index);
        // A copy, so the step below still counts from the start of this record.
        size_t at = index;
        createEmfRecord(data, size, at);
        // Relies on peekEmfRecord() reporting only positive sizes: 0 would repeat the same record
        // forever, and a negative one would wrap in the cast.
        index += static_cast<size_t>(recordSize);
    }
    return 0;
}
