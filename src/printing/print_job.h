#pragma once
// One bed's print job and its step machine: settings file, binary STL on a worker, the
// slicer on a worker, then the slicer's totals.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "printing/bed_fit.h"
#include "printing/printer_link.h"
#include "printing/slicer_run.h"

namespace ovu {
class Texture;
}

namespace printing {

class GCODEModelsContainer;

// The bed picture a job carries; the bed layout panel provides the image.
class PrintBedButtonThumbnail {
public:
    virtual ~PrintBedButtonThumbnail() = default;
    // UI thread: the picture as a texture (null without one).
    virtual std::shared_ptr<ovu::Texture> texture() { return nullptr; }
};

// What the job machine runs; tests replace the export and point at a slicer double.
struct SlicingTools {
    std::string slicerPath;
    StlExporter exportStl = exportBinaryStlForSlicing;
};

// A result produced on a worker thread. Dropping it never waits for the worker.
template <class T>
struct JobTask {
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    T result{};
    std::atomic<pid_t> pid{0};
    std::atomic<bool> stopped{false};  // asked to stop: what it leaves behind is removed
    bool isDone() {
        std::lock_guard<std::mutex> lock(m);
        return done;
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        finished.wait(lock, [this] { return done; });
    }
};

enum JobState { kJobNew = 1, kJobSlicing = 2, kJobSliced3 = 3, kJobSliced = 4, kJobPrinting = 5,
                kJobFinishedState = 6, kJobError = 7, kJobPreparing = 8,
                kJobStopped = 9 };  // a print the printer stopped before its end: neither finished nor failed

// Why a slice that the slicer finished without complaint holds no layer to print.
inline constexpr const char* kNoLayerReason =
    "The slicer made no layer: the model is thinner than the first layer, or nothing of it stands on the bed.";

// Why a slice whose layers hold only a skirt or brim (nothing of the model) is refused.
inline constexpr const char* kNoModelReason =
    "The slicer made nothing of the model, only a skirt or brim: give the profile perimeter shells, "
    "top or bottom layers or infill.";

// The general words of a slice that failed before the slicer ran (its files, their folder, the
// slicer itself): no model or setting change helps; the job's slicer message says what did.
inline constexpr const char* kSliceNotRun = "slicingNotRun";

// Why a bed has no G-code after the user cancelled its slice.
inline constexpr const char* kSliceCancelled = "mNotSliced";

// Why a slice whose G-code stops before the slicer's end mark is refused.
inline constexpr const char* kCutShortReason =
    "The G-code file was not written whole (is the disk full?): slice again when there is room.";

class PrintJob : public std::enable_shared_from_this<PrintJob> {
public:
    PrintJob() = default;
    PrintJob(std::string folder, std::string settingsJson, std::string uuid);
    // Copies every field but the tasks and the toolpath model.
    PrintJob(const PrintJob& other);
    PrintJob& operator=(const PrintJob&) = delete;

    // One step; returns the request to send next (an empty command: nothing to send).
    QTRLinkCommand step(const QTRLinkesponce& reply);
    std::string stateName() const;
    // True when slicing failed (not the print, and not a bed the preview refused).
    bool sliceFailed() const {
        return state.load() == kJobError && !started && (errorText == "slicingFailed" || errorText == kSliceNotRun);
    }
    // True when the bed ended with no G-code of its own before any print: its slice failed or the
    // bed was refused.
    bool endedUnsliced() const { return state.load() == kJobError && !started; }
    // True when the user cancelled the bed's slice.
    bool sliceCancelled() const { return endedUnsliced() && errorText == kSliceCancelled; }
    // True when the job holds G-code made with its present settings (sliced, or a print of it,
    // also one that failed): only then are its toolpath and estimates shown.
    bool hasCurrentGcode() const {
        const int s = state.load();
        return s == kJobSliced || s == kJobPrinting || s == kJobFinishedState || s == kJobStopped ||
               (s == kJobError && started);
    }
    // True when Print on printer can start this bed: it is sliced, for a printer that slices
    // alike (G-code made for another bed, origin or script would print off the bed), and its
    // G-code file is still there (Print sends a copy of it).
    bool printableOn(const PrinterRecord& printer) const;
    // The G-code file exists and is not empty (it may be deleted behind the program's back).
    bool gcodeFileThere() const;
    // Ends a bed still being prepared or sliced unsliced: its slicer is stopped and the G-code it
    // leaves is removed. False (nothing changed) for a bed past slicing.
    bool cancelSlice();
    // Why the bed does not fit the printer (a message key, "" when it fits; see bedFitProblem).
    // The triangles' extent is worked out at the first call: they do not change after it.
    std::string fitProblem(const PrinterRecord& printer, float rim) const;
    // A bed that does not fit the printer is not sliced: any running slice is stopped and the job
    // ends with the reason as its error text. True when it fits.
    bool refuseUnlessItFits(const PrinterRecord& printer, float rim);
    // Makes the job slice for printer with settings made for it: the model is shifted to the
    // printer's origin, and the printer is remembered so that its G-code is started only on a
    // printer that slices alike.
    void sliceFor(const PrinterRecord& printer, std::string settings);
    // Copies the G-code and settings files under a new identifier. False (and nothing left
    // behind) when a source is missing or a copy fails; why then says which.
    bool copyFiles(const std::string& newUuid, std::string* why = nullptr);
    // Stops a running slicer of this job (SIGTERM), also one whose start is under way; its G-code is
    // removed once it has ended.
    void stopSlicer();
    // Blocks until the job's running export or slicer task (if any) has ended; for callers
    // off the UI thread that have nothing else to do meanwhile.
    void waitForTask();

    std::string uuid;
    std::string gcodePath;
    std::atomic<int> state{kJobNew};
    int subStep = 0;  // the sub-step within states 1 and 8
    float offsetX = 0, offsetY = 0;
    std::vector<float> triangles;  // set before the first step; the export task reads it in place
    std::string folder;
    float filamentVolume = 0;
    std::string profileName;
    std::shared_ptr<JobTask<bool>> stlExportTask;
    std::shared_ptr<JobTask<SlicerRunResult>> slicingTask;
    std::shared_ptr<PrintBedButtonThumbnail> thumbnail;
    std::weak_ptr<GCODEModelsContainer> toolpathModel;
    double printTime = 0;
    int gcodeSize = 0;
    // Slices started for this bed: each new run makes what was shown of the last one stale.
    int sliceRuns = 0;
    int pendingRequest = 0;
    std::string errorText;
    std::string slicerMessage;  // what the slicer said when it refused the job, or why it made no layer ("" otherwise)
    std::string stlPath;
    std::string settingsJson;
    std::string printerKey;
    bool started = false;  // sent to a printer: a failure is the print's, not the slicing's
    std::string bedUuid;   // of a print's copy: the bed's own job it was copied from
    int printPhase = -1;   // a PrintPhase once started (jobsMutex held); -1 before
    int notBegunPolls = 0;  // "ready" replies since the Start was answered, the print not begun (jobsMutex held)
    std::shared_ptr<const SlicingTools> tools;
    std::optional<PrinterRecord> slicedFor;  // the printer the settings were made for

private:
    mutable std::optional<BedExtent> extent_;  // of the triangles, once asked for
    void fail(const char* why);
    // fail for a cause outside the model and settings, shown as said (err: its errno, 0 for none).
    void failBeforeSlicer(const std::string& said, int err);
    void failRejected(const std::string& gcode, const std::string& said);
    bool tasksRunning();
};

}  // namespace printing
