#pragma once
// One printer as a plain value: its profile values and its live status, plus the
// printer list JSON format shared by "printerStore" and "PreDefinedPrinters".
#include <string>
#include <utility>
#include <vector>

namespace printing {

extern const char* const kNoJobUuid;  // "00000000-0000-0000-0000-000000000000"

struct PrinterRecord {
    float bedX = 0, bedY = 0, bedZ = 0;
    float originX = 0, originY = 0, originZ = 0;
    float minZrez = 0, maxZrez = 0;
    float warmUpX = 0, warmUpY = 0, warmUpZ = 0;
    int bedShape = 1;  // 1 round, 0 rectangular
    bool bed = false;
    bool ex0 = false;
    bool ex1 = false;
    bool centerOrigin = false;
    bool wipe = false;
    float temperature = 0;
    std::string mySerialCode;
    std::string myPrinterName;
    std::string PrintTime;
    std::string RunTime;
    int currentGcodeLine = 0;
    std::string jobUuid;
    std::string lastError;
    int linkState = 0;  // 0 not connected, 1 connected, 2 custom printer
    std::string myStartGcode;
    std::string myEndGcode;
    std::string status = "disconnected";

    void setStatus(const std::string& s) { status = s; }
    // Name "-" serial code. A printer the link service reports has the key "Kelm-" + its id, so a
    // custom printer whose key would begin so (or with the mark that sets it apart) is marked: no
    // reported id ever takes a custom printer's record.
    std::string key() const {
        std::string k = myPrinterName + "-" + mySerialCode;
        if (linkState == 2 && (k.rfind(kLinkKeyPrefix, 0) == 0 || k.rfind(kCustomKeyMark, 0) == 0))
            k.insert(0, kCustomKeyMark);
        return k;
    }
    static constexpr const char* kLinkKeyPrefix = "Kelm-";
    static constexpr const char* kCustomKeyMark = "Custom ";
};

PrinterRecord fromProfileValues(const std::string& myPrinterName, const std::string& mySerialCode,
                                const std::string& PrintTime, const std::string& RunTime,
                                const std::string& myStartGcode, const std::string& myEndGcode,
                                int bedShape, double bedX, double bedY, double bedZ, double maxZrez,
                                double minZrez, double originX, double originY, double originZ,
                                bool centerOrigin, bool bed, bool ex0, bool ex1, bool wipe,
                                double warmUpX, double warmUpY, double warmUpZ);

// A custom printer from the form: sizes are width, height, depth.
PrinterRecord fromFormValues(const std::string& serialCode, const std::string& name, bool centredOrigin,
                             const std::vector<float>& sizes, bool heatedBed, int shape,
                             const std::string& startGcode, const std::string& endGcode, bool wipe);

// The built-in record of the maker's model "Kelm" (other models get the same record).
PrinterRecord defaultKelmPrinter(const std::string& model, const std::string& serial);

// Reads a printer list text: (member name, record) in document order. A text that is not a
// JSON object gives nothing (false); a member that is not an object is skipped; a number beyond
// the range of a double, NaN or Infinity counts as missing (0).
bool parsePrinterList(const std::string& text, std::vector<std::pair<std::string, PrinterRecord>>& out);

// Writes the compact printer list of the given (key, record) pairs. Non-finite numbers are
// written as 0.0 (and logged). Returns false when serialisation failed.
bool writePrinterList(const std::vector<std::pair<std::string, const PrinterRecord*>>& printers,
                      std::string& out);

}  // namespace printing
