// The hand-over frame reader and the taking of its data over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/instance_handover.h"

namespace {
struct Sink : HandOverTarget {
    bool openDocument(const std::string&, bool, const std::string*) override { return true; }
    void refuseDocument(const std::string&, HandOverRefusal, int) override {}
    void restoreOrRaise() override {}
    void setNeedsLayout() override {}
};
}  // namespace

int kvqFuzzHandOverFrame(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Sink sink;
    if (auto payload = decodeHandOverFrame(bytes)) onCopyDataMessage(kHandOverTag, *payload, sink);
    onCopyDataMessage(kHandOverTag, bytes, sink);
    return 0;
}
