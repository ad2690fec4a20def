// Reads arbitrary text as a printer list, writes it back and checks the written list reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "printing/printer_record.h"

int kvqFuzzPrinterList(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, printing::PrinterRecord>> list;
    if (!printing::parsePrinterList(text, list)) return 0;
    std::vector<std::pair<std::string, const printing::PrinterRecord*>> out;
    for (const auto& p : list) out.emplace_back(p.first, &p.second);
    std::string written;
    if (!printing::writePrinterList(out, written)) return 0;  // e.g. invalid UTF-8 is not written
    std::vector<std::pair<std::string, printing::PrinterRecord>> back;
    if (!printing::parsePrinterList(written, back)) std::abort();
    return 0;
}
