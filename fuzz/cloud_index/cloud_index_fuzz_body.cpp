// Reads arbitrary text as an index and as a reply diff, then exercises what was read.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "cloud/index/cloud_index.h"
#include "platform/log.h"

int kvqFuzzCloudIndex(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::string text(reinterpret_cast<const char*>(data), size);
    CloudIndex index;
    std::istringstream in(text);
    index.read(in, true);
    index.addFixedFolders();

    CloudIndex other;
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    CloudDiff incoming;
    if (!doc.HasParseError()) incoming.read(doc);
    other = index;
    other.apply(incoming);

    (void)index.write(true);
    (void)other.text();
    CloudDiff d = CloudIndex::diff(index, other);
    (void)serializeParamToJson(d);
    CloudIndex synced;
    synced.copyForSync(other);
    synced.apply(d);

    // Whatever an index holds it writes as a text its own reader takes back unchanged: no entry
    // the reader let in makes a line it would refuse.
    for (CloudIndex* held : {&index, &other, &synced}) {
        const std::string written = held->write(false);
        CloudIndex again;
        std::istringstream back(written);
        if (!again.read(back, false) || again.write(false) != written) __builtin_trap();
    }

    const std::string query = text.substr(0, 64);
    for (const auto& e : other.entriesById()) {
        if (!e->isFolder()) continue;
        (void)other.children(*e, true);
        (void)other.search(*e, query.c_str());
    }
    (void)other.search(*other.root(), nullptr);
    return 0;
}
