/*
 * Builds printer records from profile values, a form or a built-in default, and converts lists of
 * them to and from JSON text. The built-in printer and each object read from a list pass through
 * fromProfileValues; the form fills its own record. Reading turns unusable numbers into null, then
 * the field readers turn missing or wrongly typed members into 0, false or empty text. Reader and
 * writer must use the same member names, so a new stored field needs both. Status, job and
 * temperature are not stored and come back as the struct's defaults.
 */
#include "printing/printer_record.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>

#include "platform/json_parse.h"
#include "platform/log.h"
#include "printing/json_writer.h"

namespace printing {

const char* const kNoJobUuid = "00000000-0000-0000-0000-000000000000";

// Many neighbouring parameters share a type, so swapped arguments compile silently; note that
// maxZrez comes before minZrez, the reverse of the struct.
PrinterRecord fromProfileValues(const std::string& myPrinterName, const std::string& mySerialCode,
                                const std::string& PrintTime, const std::string& RunTime,
                                const std::string& myStartGcode, const std::string& myEndGcode,
                                int bedShape, double bedX, double bedY, double bedZ, double maxZrez,
                                double minZrez, double originX, double originY, double originZ,
                                bool centerOrigin, bool bed, bool ex0, bool ex1, bool wipe,
                                double warmUpX, double warmUpY, double warmUpZ) {
    PrinterRecord r;
    r.myPrinterName = myPrinterName;
    r.mySerialCode = mySerialCode;
    r.PrintTime = PrintTime;
    r.RunTime = RunTime;
    r.myStartGcode = myStartGcode;
    r.myEndGcode = myEndGcode;
    // Any shape but 1 is stored as 0, so a 2 from a list becomes rectangular.
    r.bedShape = bedShape == 1 ? 1 : 0;
    r.bedX = static_cast<float>(bedX);
    r.bedY = static_cast<float>(bedY);
    r.bedZ = static_cast<float>(bedZ);
    r.maxZrez = static_cast<float>(maxZrez);
    r.minZrez = static_cast<float>(minZrez);
    r.originX = static_cast<float>(originX);
    r.originY = static_cast<float>(originY);
    r.originZ = static_cast<float>(originZ);
    r.centerOrigin = centerOrigin;
    r.bed = bed;
    r.ex0 = ex0;
    r.ex1 = ex1;
    r.wipe = wipe;
    r.warmUpX = static_cast<float>(warmUpX);
    r.warmUpY = static_cast<float>(warmUpY);
    r.warmUpZ = static_cast<float>(warmUpZ);
    return r;
}

// linkState stays 0 here, and key() adds its custom mark only at 2. For a name that needs the
// mark, a key taken before the caller sets linkState differs from one taken after.
PrinterRecord fromFormValues(const std::string& serialCode, const std::string& name, bool centredOrigin,
                             const std::vector<float>& sizes, bool heatedBed, int shape,
                             const std::string& startGcode, const std::string& endGcode, bool wipe) {
    PrinterRecord r;
    // The placeholder keeps the key's second half filled: "Shop" without a serial gets "Shop-?".
    // Two such printers with the same name share that key.
    r.mySerialCode = serialCode.empty() ? "?" : serialCode;
    r.myPrinterName = name;
    // A short list leaves the remaining sizes at 0 instead of reading past its end; entries after
    // the third are ignored.
    r.bedX = sizes.size() > 0 ? sizes[0] : 0.0f;
    r.bedY = sizes.size() > 1 ? sizes[1] : 0.0f;
    r.bedZ = sizes.size() > 2 ? sizes[2] : 0.0f;
    r.minZrez = 10.0f;
    r.maxZrez = 300.0f;
    r.bedShape = shape == 1 ? 1 : 0;
    r.centerOrigin = centredOrigin;
    // Without a centred origin, origin and warm-up point go to the middle of the bed: 200 by 180
    // gives 100 and 90. With one, they stay at 0.
    if (!centredOrigin) {
        r.originX = r.bedX * 0.5f;
        r.originY = r.bedY * 0.5f;
        r.warmUpX = r.bedX * 0.5f;
        r.warmUpY = r.bedY * 0.5f;
    }
    r.bed = heatedBed;
    r.ex0 = true;
    r.ex1 = false;
    r.wipe = wipe;
    r.myStartGcode = startGcode;
    r.myEndGcode = endGcode;
    // A new record starts as "disconnected"; a form printer starts with no status text instead.
    r.status.clear();
    return r;
}

// The G-code text sits in the end-script position; the start script is empty. The bed reaches 65
// from its centred origin, so the warm-up Y of -70 lies 5 beyond the edge.
PrinterRecord defaultKelmPrinter(const std::string& /*model*/, const std::string& serial) {
    return fromProfileValues("Kelm", serial, "", "", "",
                             "G92 E0\nG1 E -40.00000 F2000\nG91\nG90\nG92 E0\nG1 E -1.00000 F2400\nM104 S0\nG28\n",
                             1, 130.0, 130.0, 130.0, 0.4, 0.05, 0, 0, 0, true, false, true, false, true, 0,
                             -70.0, 0);
}

namespace {

std::string textOf(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString()) return std::string();
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Null is not a number, so values replaced during parsing arrive here as 0.
double numberOf(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsNumber()) return 0.0;
    return it->value.GetDouble();
}

// Only a literal true counts; 1 or "true" reads as false.
bool flagOf(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsTrue();
}

// Only a JSON integer is accepted: 1.0 is held as a double and gives 0, as does a missing member,
// although the struct's own default is 1.
int shapeOf(const rapidjson::Value& v) {
    auto it = v.FindMember("bedShape");
    if (it == v.MemberEnd() || !it->value.IsInt()) return 0;
    return it->value.GetInt();
}

// A number no double holds (1e999) or a non-finite literal (NaN, Infinity) fails the whole
// parse; each is read as null instead, so one unusable value costs that value, not the list.
// The bound keeps a text made of such values from taking quadratic time.
platform::JsonParseResult parseKeepingUnusableNumbers(rapidjson::Document& doc, std::string text) {
    platform::JsonParseResult r;
    // Each pass parses the whole text again after one replacement. With 64 unusable values the
    // last parse succeeds; a 65th makes the list fail.
    for (int replaced = 0;; ++replaced) {
        r = platform::parseJson(doc, text);
        if (r || replaced == 64) return r;
        // The reader stops on a minus sign or just after it.
        size_t start = r.offset;
        // The sign must go with the number: replacing only the digits of -1e999 would leave
        // "-null", which is not JSON.
        if (start > 0 && text[start - 1] == '-') --start;
        size_t at = start;
        if (at < text.size() && text[at] == '-') ++at;
        auto literal = [&](const char* word) { return text.compare(at, std::strlen(word), word) == 0; };
        size_t end = at;
        if (r.code == rapidjson::kParseErrorNumberTooBig) {
            end = text.find_first_not_of("+-0123456789.eE", start);
        } else if (r.code == rapidjson::kParseErrorValueInvalid && (literal("NaN") || literal("Infinity"))) {
            end = at + (literal("NaN") ? 3 : 8);
        } else {
            // Any other error is a real syntax fault, so the text is refused, not repaired.
            return r;
        }
        // The number may run to the very end of the text, where the search finds no closing
        // character.
        if (end == std::string::npos) end = text.size();
        // The offset counts in the text as already altered, so after an earlier replacement it may
        // differ from the position in the source.
        logError("Printer list: the number %.40s at offset %zu is not usable; read as missing",
                 text.substr(start, end - start).c_str(), start);
        text.replace(start, end - start, "null");
    }
}

}  // namespace

// Records are appended and out is not cleared first; on false it is untouched. The first of each
// pair is the member name as stored, not a freshly computed key().
bool parsePrinterList(const std::string& text, std::vector<std::pair<std::string, PrinterRecord>>& out) {
    rapidjson::Document doc;
    if (!parseKeepingUnusableNumbers(doc, text) || !doc.IsObject()) return false;
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
        const rapidjson::Value& v = m->value;
        if (!v.IsObject()) continue;
        PrinterRecord r = fromProfileValues(
            textOf(v, "myPrinterName"), textOf(v, "mySerialCode"), textOf(v, "PrintTime"), textOf(v, "RunTime"),
            textOf(v, "myStartGcode"), textOf(v, "myEndGcode"), shapeOf(v), numberOf(v, "bedX"),
            numberOf(v, "bedY"), numberOf(v, "bedZ"), numberOf(v, "maxZrez"), numberOf(v, "minZrez"),
            numberOf(v, "originX"), numberOf(v, "originY"), numberOf(v, "originZ"), flagOf(v, "centerOrigin"),
            flagOf(v, "bed"), flagOf(v, "ex0"), flagOf(v, "ex1"), flagOf(v, "wipe"), numberOf(v, "warmUpX"),
            numberOf(v, "warmUpY"), numberOf(v, "warmUpZ"));
        out.emplace_back(std::string(m->name.GetString(), m->name.GetStringLength()), std::move(r));
    }
    return true;
}

// Every record pointer must be non-null, and out changes only on success.
bool writePrinterList(const std::vector<std::pair<std::string, const PrinterRecord*>>& printers,
                      std::string& out) {
    rapidjson::StringBuffer sb;
    CompactJsonWriter w(sb);
    bool ok = w.StartObject();
    for (const auto& entry : printers) {
        const std::string& key = entry.first;
        const PrinterRecord& r = *entry.second;
        auto text = [&](const char* k, const std::string& s) {
            // ok stands last so that a write is still attempted after a failure, while one false
            // result sticks to the end.
            ok = w.Key(k) && w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())) && ok;
        };
        auto number = [&](const char* k, float f) {
            double d = static_cast<double>(f);
            // JSON has no infinity or NaN. A list value can still lead here: 1e300 fits a double
            // but overflows the record's float.
            if (!std::isfinite(d)) {
                logError("Printer %s: %s is not a finite number; written as 0", key.c_str(), k);
                d = 0.0;
            }
            ok = w.Key(k) && w.Double(d) && ok;
        };
        auto flag = [&](const char* k, bool b) { ok = w.Key(k) && w.Bool(b) && ok; };
        ok = w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())) && w.StartObject() && ok;
        text("myPrinterName", r.myPrinterName);
        text("mySerialCode", r.mySerialCode);
        text("PrintTime", r.PrintTime);
        text("RunTime", r.RunTime);
        text("myStartGcode", r.myStartGcode);
        text("myEndGcode", r.myEndGcode);
        ok = w.Key("bedShape") && w.Int(r.bedShape) && ok;
        number("bedX", r.bedX);
        number("bedY", r.bedY);
        number("bedZ", r.bedZ);
        number("maxZrez", r.maxZrez);
        number("minZrez", r.minZrez);
        number("originX", r.originX);
        number("originY", r.originY);
        number("originZ", r.originZ);
        flag("centerOrigin", r.centerOrigin);
        flag("bed", r.bed);
        flag("ex0", r.ex0);
        flag("ex1", r.ex1);
        flag("wipe", r.wipe);
        number("warmUpX", r.warmUpX);
        number("warmUpY", r.warmUpY);
        number("warmUpZ", r.warmUpZ);
        ok = w.EndObject() && ok;
    }
    ok = w.EndObject() && ok;
    if (!ok) return false;
    out.assign(sb.GetString(), sb.GetSize());
    return true;
}

}  // namespace printing
