/*
 * Writes the triangles of a job as a binary STL, starts the slicer on that file as a child
 * process, and afterwards judges the run from two sources: the text the slicer printed and the
 * G-code file it left. The STL must be complete before runCuraEngine starts, and the G-code lands
 * at the model path with ".gcode" appended. The captured text begins with "finished;", so
 * slicerExitReason strips that prefix and readSlicerReport skips the whole first line. The
 * functions share no state between calls: each G-code check opens the file afresh and reports
 * false when it cannot.
 */
#include "printing/slicer_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/text.h"
#include "platform/child_process.h"
#include "platform/log.h"

namespace printing {
namespace {

// Stores the lowest byte first whatever the byte order of the machine, as binary STL requires:
// 0x01020304 becomes 04 03 02 01.
void putU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Copies the bit pattern through memcpy, since reading a float through an integer pointer would be
// undefined behaviour.
void putFloat(unsigned char* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(p, v);
}

// A single write may accept fewer bytes than asked, so the loop goes on from where it stopped and
// retries when a signal interrupts it. On failure errno is left as write set it, and the caller
// reads it.
bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Walks back one newline per count and returns the text from that newline on, so the result
// normally starts with a line break. A final newline uses up one count: for "a\nb\n" a count of 2
// gives "\nb\n". Text with too few newlines comes back whole.
std::string lastLines(const std::string& text, int count) {
    size_t pos = text.size();
    while (count-- > 0 && pos > 0) {
        size_t nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos) return text;
        pos = nl;
    }
    return text.substr(pos);
}

}  // namespace

bool exportBinaryStlForSlicing(const std::string& path, const std::vector<float>& triangles, float offsetX,
                               float offsetY) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        logError("STL export %s: open: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st{};
    // Only a regular file is ever removed after a failed write (never a device).
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Twelve floats make a facet; leftover floats at the end that do not fill one are ignored.
    const size_t facets = triangles.size() / 12;
    // Facets are laid straight into one fixed chunk that is written whenever it is full: no
    // growing buffer, and no copy of the triangles.
    constexpr size_t kChunkFacets = 20000;
    // A facet takes 50 bytes in the file, so a full chunk is 1,000,000 bytes. With 25,000 facets
    // the loop writes 20,000 and then the remaining 5,000.
    std::vector<unsigned char> chunk(50 * kChunkFacets);
    // 80 zero bytes of free header text, then the facet count in the last four.
    unsigned char header[84] = {};
    putU32(header + 80, static_cast<uint32_t>(facets));
    bool ok = writeAll(fd, header, sizeof header);
    for (size_t first = 0; first < facets && ok; first += kChunkFacets) {
        const size_t count = std::min(kChunkFacets, facets - first);
        unsigned char* p = chunk.data();
        for (const float* t = triangles.data() + first * 12; t != triangles.data() + (first + count) * 12; t += 12) {
            float facet[12];
            // The shift is applied to a copy because the caller's triangles must stay unchanged.
            std::memcpy(facet, t, sizeof facet);
            // Floats 0 to 2 are the normal, which a shift does not alter, so counting starts at 1:
            // vertex 1 has its x at index 3 and its y at index 4.
            for (int v = 1; v < 4; ++v) {
                facet[3 * v] += offsetX;
                facet[3 * v + 1] += offsetY;
            }
            for (int i = 0; i < 12; ++i) putFloat(p + 4 * i, facet[i]);
            // The 12 floats fill bytes 0 to 47; the two-byte attribute field after them is zero.
            p[48] = p[49] = 0;
            p += 50;
        }
        ok = writeAll(fd, chunk.data(), 50 * count);
    }
    // errno is saved first because close may overwrite it.
    int err = ok ? 0 : errno;
    // close can be the first call to report a delayed write error, so its failure counts as a
    // failed export. An earlier write error keeps its own code.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        logError("STL export %s: write: %s", path.c_str(), std::strerror(err));
        if (regular) ::unlink(path.c_str());
    }
    return ok;
}

std::string slicerPathIn(const std::string& resourceDir) {
    return (std::filesystem::path(resourceDir) / "cura engine" / "CuraEngine").string();
}

SlicerRunResult runCuraEngine(const std::string& slicerPath, std::string settingsPath, std::string modelPath,
                              const std::function<void(pid_t)>& onStart) {
    SlicerRunResult r;
    r.output = "finished;";
    const std::string gcodePath = modelPath + ".gcode";
    std::vector<std::string> argv = {slicerPath, "slice", "-v", "-j", settingsPath, "-o", gcodePath, "-l", modelPath};
    platform::SpawnOptions options;
    options.pipeStdout = true;
    options.stderrToStdout = true;
    std::string why;
    auto child = platform::ChildProcess::start(argv, options, &why);
    if (!child) {
        r.startError = why;
        logError("Slicer %s did not start: %s", slicerPath.c_str(), why.c_str());
        return r;
    }
    r.started = true;
    // Called before the output is read, so the caller has the pid while the slicer is still
    // running.
    if (onStart) onStart(child->pid());
    // Stays unused for messages, since stderr is merged into stdout.
    std::string err;
    child->communicate("", r.output, err, -1);
    // The output is read to its end before the wait; a child blocked on a full pipe would
    // otherwise never exit. If no status can be had, exitStatus keeps its -1 and is logged as a
    // failure.
    if (const auto status = child->wait(-1)) r.exitStatus = *status;
    r.signal = child->termSignal();
    if (r.exitStatus != 0)
        logError("Slicer exited with %d; last output:%s", r.exitStatus, lastLines(r.output, 5).c_str());
    return r;
}

std::string slicerError(const std::string& output) {
    static const std::string kTag = "[error]";
    size_t start = 0;
    while (start < output.size()) {
        size_t nl = output.find('\n', start);
        size_t end = nl == std::string::npos ? output.size() : nl;
        std::string line = output.substr(start, end - start);
        std::string lower = line;
        // Lowering byte by byte keeps the length, so a position found in the lowered copy is valid
        // in the original line, whose own spelling is returned.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (size_t at = lower.find(kTag); at != std::string::npos) {
            size_t b = at + kTag.size(), e = line.size();
            while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
            while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
            // A tag with nothing after it still yields "error", because an empty result means that
            // no error was logged.
            return b < e ? line.substr(b, e - b) : std::string("error");
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return std::string();
}

std::string slicerExitReason(const std::string& output) {
    std::string lower = output;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::string kTag = "[error]";
    size_t b = 0, e = 0;
    if (size_t at = lower.rfind(kTag); at != std::string::npos) {
        b = at + kTag.size();
        e = output.find('\n', b);
        if (e == std::string::npos) e = output.size();
    } else {
        // The last line with something other than blanks on it.
        e = output.size();
        while (e > 0) {
            const size_t start = output.rfind('\n', e - 1);
            b = start == std::string::npos ? 0 : start + 1;
            // Only a non-blank character before e counts; one found later belongs to a line
            // already passed over. For "a\n\n" the two empty ends are skipped and "a" is taken.
            if (output.find_first_not_of(" \t\r\f\v", b) < e) break;
            if (start == std::string::npos) return std::string();
            e = start;
        }
    }
    std::string line = output.substr(b, e - b);
    // The start of the whole report by the program: "finished;" is no word of the slicer's.
    if (const size_t first = line.find_first_not_of(' '); b == 0 && first != std::string::npos &&
                                                          line.compare(first, 9, "finished;") == 0)
        line.erase(0, first + 9);
    return shortMessage(line);
}

std::string shortMessage(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Decoding moves i forward past the character read, which is why the loop has no step of
        // its own.
        const uint32_t cp = utf8Decode(text.data(), text.size(), i);
        if (cp == '\t' || isLineBreakCodePoint(cp)) out += ' ';
        else if (!isControlCodePoint(cp)) utf8EncodeCodePoint(out, cp);
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kSlicerReasonBytes) {
        // The ellipsis takes three bytes in UTF-8, so the text is first cut to at most 197 to keep
        // the total within 200.
        truncateUtf8(out, kSlicerReasonBytes - 3);
        out += "\xE2\x80\xA6";
    }
    return out;
}

bool gcodeHasLayer(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(";LAYER:", 0) == 0) return true;
    return false;
}

bool gcodeExtrudesModel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // model stays in force from one ";TYPE:" line to the next; moves before the first such line do
    // not count as model.
    bool model = false, relativeE = false;
    // The filament's position and the furthest it has been fed since the last G92: undoing a
    // retraction only brings it back, it extrudes nothing.
    double e = 0, fed = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(";TYPE:", 0) == 0) {
            const std::string type = line.substr(6);
            // The skirt (and brim), a prime tower and supports are not the model.
            model = type != "SKIRT" && type != "PRIME-TOWER" && type.rfind("SUPPORT", 0) != 0;
            continue;
        }
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string code, word;
        words >> code;
        for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (code == "M82") relativeE = false;
        if (code == "M83") relativeE = true;
        const bool move = code == "G0" || code == "G1";
        if (!move && code != "G92") continue;
        while (words >> word) {
            if (word[0] != 'E' && word[0] != 'e') continue;
            const double v = leadingNumber(word.substr(1));
            // G92 sets the position outright even in relative mode; only moves add to it.
            e = move && relativeE ? e + v : v;
            if (!move) fed = e;
            // Example in absolute mode: after E5, a retraction to E3 and a return to E5 leave fed
            // at 5 and count for nothing, while E5.2 then extrudes. The small margin absorbs
            // rounding in summed relative steps.
            if (move && e > fed + 1e-6) {
                if (model) return true;
                fed = e;
            }
        }
    }
    return false;
}

bool gcodeEndsWhole(const std::string& path) {
    static const std::string kMark = ";End of Gcode";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // The mark is short, so the last 64 bytes suffice however large the file is.
    const std::streamoff tail = std::min<std::streamoff>(size, 64);
    std::string end(static_cast<size_t>(tail), '\0');
    in.seekg(size - tail);
    if (!in.read(end.data(), tail)) return false;
    // A last line without its newline may have been cut short, so it is refused even if it reads
    // like the mark.
    if (end.empty() || end.back() != '\n') return false;
    end.pop_back();
    if (!end.empty() && end.back() == '\r') end.pop_back();
    const size_t nl = end.rfind('\n');
    // The mark must fill its line: either a newline precedes it in the bytes read, or those bytes
    // are the whole file.
    return end.substr(nl == std::string::npos ? 0 : nl + 1) == kMark && (nl != std::string::npos || tail == size);
}

double leadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    const char* b = text.data() + i;
    const char* e = text.data() + text.size();
    // from_chars accepts a minus sign but no plus, so a plus is stepped over here.
    if (b < e && *b == '+') ++b;
    double v = 0;
    auto res = std::from_chars(b, e, v);
    if (res.ec == std::errc::result_out_of_range) return 0;
    // Parsing stops at the first character that does not fit, so "12.5mm" gives 12.5. from_chars
    // also accepts "inf" and "nan", which the finite check turns into 0.
    return res.ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

// A value whose line never appears is left as the caller set it, so the caller should initialise
// both.
void readSlicerReport(const std::string& output, double& printTime, float& filamentVolume) {
    static const std::string kTime = "Print time (s): ";
    static const std::string kVolume = "Filament (mm^3): ";
    size_t start = 0;
    bool first = true;
    while (start <= output.size()) {
        size_t nl = output.find('\n', start);
        size_t end = nl == std::string::npos ? output.size() : nl;
        if (!first) {
            std::string_view line(output.data() + start, end - start);
            if (line.substr(0, kTime.size()) == kTime)
                printTime = leadingNumber(std::string(line.substr(kTime.size())));
            else if (line.substr(0, kVolume.size()) == kVolume)
                filamentVolume = static_cast<float>(leadingNumber(std::string(line.substr(kVolume.size()))));
        }
        first = false;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
}

}  // namespace printing
