#pragma once
// The slicer run and the job's binary STL: CuraEngine started with an argument vector,
// its merged output read through one pipe, and its exit status reported.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace printing {

struct SlicerRunResult {
    bool started = false;
    int exitStatus = -1;   // exit code, or 128 + signal
    int signal = 0;        // the signal that ended the slicer (0: it exited by itself)
    std::string output;    // "finished;" followed by everything the slicer printed
    std::string startError;
};

// Binary STL of 12-float facets (normal, three vertices); x and y of each vertex shifted.
// False when the file cannot be opened, written or closed (a partial file is removed). Reads the
// triangles in place: the caller keeps them unchanged until it returns.
bool exportBinaryStlForSlicing(const std::string& path, const std::vector<float>& triangles, float offsetX,
                               float offsetY);
// What writes a job's model; tests put their own in its place.
using StlExporter = std::function<bool(const std::string&, const std::vector<float>&, float, float)>;

// The slicer in a resource folder: "cura engine/CuraEngine".
std::string slicerPathIn(const std::string& resourceDir);

// Runs {slicer, "slice", "-v", "-j", settings, "-o", model + ".gcode", "-l", model}, reads
// stdout and stderr (one stream) to the end and reaps the child. onStart receives the pid.
SlicerRunResult runCuraEngine(const std::string& slicerPath, std::string settingsPath, std::string modelPath,
                              const std::function<void(pid_t)>& onStart = {});

// The text of the slicer's first "[ERROR]" line ("" when it logged none): the slicer may refuse
// a setting and still exit 0.
std::string slicerError(const std::string& output);
// Why a slicer that exited with an error stopped, in its own words: the text after its last
// "[ERROR]" tag, else its last non-blank line; control characters dropped, at most
// kSlicerReasonBytes bytes (cut at a character, "…" added). "" when it printed nothing.
constexpr size_t kSlicerReasonBytes = 200;
std::string slicerExitReason(const std::string& output);
// Another program's message (the slicer's, a printer's) made fit for a short line of a window:
// tabs and line breaks become spaces, other control characters go, blanks at the ends go, and a
// text longer than kSlicerReasonBytes is cut at a character with "…" (U+2026) as its last bytes.
std::string shortMessage(const std::string& text);
// True when the G-code file holds a layer (a ";LAYER:" line); a run that sliced nothing leaves
// only its start and end scripts.
bool gcodeHasLayer(const std::string& path);
// True when the G-code file extrudes some of the model: an advance of E (absolute or relative,
// after G92) in a ";TYPE:" section other than the skirt or brim, a prime tower or supports. A
// profile without shells, top, bottom or infill makes only a skirt, which prints nothing of it.
bool gcodeExtrudesModel(const std::string& path);
// True when the G-code file ends with the slicer's end mark (";End of Gcode") as its last, whole
// line. The slicer exits 0 even when its writes failed (a full disk): a file without the mark was
// cut short and must never be printed.
bool gcodeEndsWhole(const std::string& path);

// Reads "Print time (s): " and "Filament (mm^3): " lines after the first (a later line wins).
void readSlicerReport(const std::string& output, double& printTime, float& filamentVolume);

// The number at the start of text (after whitespace), C locale; 0 when there is none.
double leadingNumber(const std::string& text);

}  // namespace printing
