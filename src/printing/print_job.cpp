/*
 * Takes a bed from triangles to checked G-code through repeated calls of step(), which polls its
 * workers instead of waiting for them. The sub-steps run 0, 4, 2, 5, 6 (not in numeric order),
 * after which the state goes from kJobSlicing through kJobSliced3 to kJobSliced; a failure ends in
 * kJobError. Export and slicer run on detached threads that hold a shared_ptr to the job and hand
 * their results back through a JobTask, while the stop flag goes the other way. The files of a run
 * share stlPath as prefix, so a restart has to wait until the earlier run has let go of them. Once
 * sliced, printableOn() decides whether the G-code suits a printer and copyFiles() gives it a new
 * identifier.
 */
#include "printing/print_job.h"

#include <rapidjson/document.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/json_parse.h"
#include "app/core/file_system.h"
#include "platform/crash_handler.h"
#include "platform/log.h"
#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/setting_limits.h"

namespace printing {
namespace {

// The thread's closure owns both the task and keepAlive, so the caller may drop its task pointer
// at once and the worker still has somewhere to put its result. The work runs without the lock, so
// isDone() stays quick to call meanwhile.
template <class T, class F>
std::shared_ptr<JobTask<T>> startTask(std::shared_ptr<const void> keepAlive, F work) {
    auto task = std::make_shared<JobTask<T>>();
    std::thread([task, keepAlive = std::move(keepAlive), work = std::move(work)]() mutable {
        platform::prepareThreadForCrashes();
        T result = work(*task);
        {
            std::lock_guard<std::mutex> lock(task->m);
            // Result and flag change under one lock: whoever has seen isDone() return true may
            // then read result without locking, as step() does.
            task->result = std::move(result);
            task->done = true;
        }
        task->finished.notify_all();
        keepAlive.reset();  // a dropped job dies with its last task
    }).detach();
    return task;
}

// A missing path and a directory both give false. After a failed stat errno holds the cause, but
// for an existing empty file errno stays untouched, which copyFiles() relies on for its message.
bool nonEmptyFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

PrintJob::PrintJob(std::string f, std::string settings, std::string id)
    : uuid(std::move(id)), folder(std::move(f)), settingsJson(std::move(settings)) {}

// Written out by hand because the atomic state cannot be copied, so a new field has to be added
// here too. The base is default-constructed: the copy needs a shared_ptr of its own before step()
// can start tasks for it. sliceRuns and notBegunPolls start again at 0.
PrintJob::PrintJob(const PrintJob& o)
    : std::enable_shared_from_this<PrintJob>(),
      uuid(o.uuid),
      gcodePath(o.gcodePath),
      state(o.state.load()),
      subStep(o.subStep),
      offsetX(o.offsetX),
      offsetY(o.offsetY),
      triangles(o.triangles),
      folder(o.folder),
      filamentVolume(o.filamentVolume),
      profileName(o.profileName),
      thumbnail(o.thumbnail),
      printTime(o.printTime),
      gcodeSize(o.gcodeSize),
      pendingRequest(o.pendingRequest),
      errorText(o.errorText),
      slicerMessage(o.slicerMessage),
      stlPath(o.stlPath),
      settingsJson(o.settingsJson),
      printerKey(o.printerKey),
      started(o.started),
      bedUuid(o.bedUuid),
      printPhase(o.printPhase),
      tools(o.tools),
      slicedFor(o.slicedFor),
      extent_(o.extent_) {}

// The extent is kept in extent_ and goes along with a copy of the job, so checking another printer
// or rim costs no new pass over the triangles.
std::string PrintJob::fitProblem(const PrinterRecord& printer, float rim) const {
    if (!extent_) extent_ = bedExtentOf(triangles);
    return bedFitProblem(*extent_, printer, rim);
}

// A bed that fits is left untouched. Otherwise the job ends as endedUnsliced(), with the fit
// reason in errorText rather than one of the two keys sliceFailed() looks for.
bool PrintJob::refuseUnlessItFits(const PrinterRecord& printer, float rim) {
    std::string why = fitProblem(printer, rim);
    if (why.empty()) return true;
    stopSlicer();
    slicerMessage.clear();
    toolpathModel.reset();
    errorText = std::move(why);
    state = kJobError;
    return false;
}

// The numbers are JobState values. Sub-steps matter only in state 1; step() moves to state 8 with
// its first sub-step, and from there the name no longer depends on them.
std::string PrintJob::stateName() const {
    switch (state.load()) {
        case 1:
            switch (subStep) {
                case 0: return "mStarting";
                case 1:
                case 4: return "mPreparing";
                case 2: return "mExporting";
                case 3: return "mExported";
                case 5:
                case 6: return "mSlicing";
                default: return "";
            }
        case 2: return "mSlicing";
        case 3:
        case 4: return "mSliced";
        case 5: return "mPrinting";
        case 6: return "mFinished";
        // started is tested first, so a failure after sending is the print's; only an unsent job
        // can show as cancelled or as a slicing error.
        case 7: return started ? "mPrintFailed" : sliceCancelled() ? kSliceCancelled : "mError";
        case 8: return "mPreping";
        case 9: return "stoppedPrintingTitle";
        default: return "";
    }
}

// An errorText that is already set is kept, which lets failBeforeSlicer() put its own key there
// first. The text in why goes to the log only.
void PrintJob::fail(const char* why) {
    state = kJobError;
    if (errorText.empty()) errorText = "slicingFailed";
    logError("Print job %s failed: %s", uuid.c_str(), why);
}

void PrintJob::failBeforeSlicer(const std::string& said, int err) {
    errorText = kSliceNotRun;
    // With err ENOSPC, "X cannot be written" becomes "X cannot be written: No space left on
    // device."; with 0 it only gains the full stop.
    slicerMessage = err ? said + ": " + std::strerror(err) + "." : said + ".";
    fail(slicerMessage.c_str());
}

void PrintJob::failRejected(const std::string& gcode, const std::string& said) {
    // A G-code without a layer (or with nothing of the model) is never sent.
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so the job still reaches
    // fail().
    std::filesystem::remove(gcode, ec);
    // A slicer that complains of nothing made no layer because nothing reached the first one.
    slicerMessage = said.empty() ? std::string(kNoLayerReason) : said;
    fail(said.empty() ? "the G-code holds no layer" : ("the slicer said: " + said).c_str());
}

// Only asks: it returns without waiting, and the task counts as running until its worker has
// finished. A running export is not interrupted.
void PrintJob::stopSlicer() {
    if (slicingTask && !slicingTask->isDone()) {
        // Flag first, pid second: a slicer whose pid is not yet known sees the flag at its start.
        slicingTask->stopped = true;
        pid_t pid = slicingTask->pid.load();
        // A pid of 0 means the slicer has not reported its start; passing 0 to kill would signal
        // this program's whole process group.
        if (pid > 0) ::kill(pid, SIGTERM);
    }
}

// Covers states 1, 8 and 2; from kJobSliced3 on it refuses. The tasks stay attached, so a restart
// can see that they are still ending.
bool PrintJob::cancelSlice() {
    const int s = state.load();
    if (s != kJobNew && s != kJobPreparing && s != kJobSlicing) return false;
    stopSlicer();
    slicerMessage.clear();
    toolpathModel.reset();
    errorText = kSliceCancelled;
    state = kJobError;
    logInfo("Slicing of bed %s cancelled", uuid.c_str());
    return true;
}

void PrintJob::waitForTask() {
    // The local copy keeps the task's mutex and condition variable alive even if the member is
    // reset during the wait.
    if (auto task = stlExportTask) task->wait();
    if (auto task = slicingTask) task->wait();
}

bool PrintJob::tasksRunning() {
    return (stlExportTask && !stlExportTask->isDone()) || (slicingTask && !slicingTask->isDone());
}

// Advances the job as far as it can without waiting, so the caller has to keep calling it.
// Starting a task needs a job owned by a shared_ptr, since shared_from_this() throws otherwise.
QTRLinkCommand PrintJob::step(const QTRLinkesponce& reply) {
    QTRLinkCommand next;
    int s = state.load();
    // An empty reply moves only a new job. Later steps need some text, though it need not be JSON
    // as long as the reply names no command.
    if (reply.reply.empty() && s != kJobNew) return next;
    rapidjson::Document doc;
    if (!platform::parseJson(doc, reply.reply)) {
        if (!reply.command.empty()) {
            state = kJobError;
            return next;
        }
    } else if (doc.IsObject()) {
        auto resp = doc.FindMember("response");
        if (resp != doc.MemberEnd() && resp->value.IsObject()) {
            auto st = resp->value.FindMember("status");
            if (st != resp->value.MemberEnd() && st->value.IsString() && std::string(st->value.GetString()) == "error")
                state = kJobError;
        }
    }
    // Read again because a reply such as {"response":{"status":"error"}} has just set kJobError;
    // none of the branches below then applies.
    s = state.load();
    if ((s == kJobNew || s == kJobPreparing) && subStep == 0) {
        subStep = 4;
        state = kJobPreparing;
        // Folder "/p" and uuid "a1" give "/p/a1.stl"; the settings are then "/p/a1.stl.json" and
        // the G-code "/p/a1.stl.gcode". copyFiles() builds its names the same way.
        stlPath = folder + "/" + uuid + ".stl";
        return next;
    }
    if ((s == kJobNew || s == kJobPreparing) && subStep == 4) {
        // A restart waits here until the earlier run's tasks have ended; their results are dropped.
        if (tasksRunning()) {
            stopSlicer();
            return next;
        }
        stlExportTask.reset();
        slicingTask.reset();
        // A setting outside the range the slicer accepts fails here, named, before any file is
        // written or the slicer started.
        if (rapidjson::Document settings; platform::parseJson(settings, settingsJson))
            if (std::optional<SettingOutOfRange> bad = findSettingOutOfRange(settings)) {
                slicerMessage = bad->message();
                fail(("setting out of range: " + slicerMessage).c_str());
                return next;
            }
        if (!makeFolders(folder)) {
            failBeforeSlicer("The folder for the print files cannot be made: " + folder + " is not a folder", 0);
            return next;
        }
        // The job's own scratch file: written in place (a failed write removes it).
        errno = 0;
        // errno was cleared just before, so a failure that sets none is reported without a stale
        // cause.
        if (!writeBytes(stlPath + ".json", settingsJson.data(), static_cast<uint32_t>(settingsJson.size()))) {
            failBeforeSlicer("The print settings file " + stlPath + ".json cannot be written", errno);
            return next;
        }
        subStep = 2;
        auto exporter = tools ? tools->exportStl : exportBinaryStlForSlicing;
        std::string path = stlPath;
        // The export reads the job's triangles in place (a large bed is tens of megabytes): the
        // task keeps the job alive, and nothing changes the triangles while a task runs.
        const std::vector<float>* tris = &triangles;
        // Offsets and path are copied for the worker, so a sliceFor() during the export cannot
        // shift a model that is half written.
        float ox = offsetX, oy = offsetY;
        stlExportTask = startTask<bool>(shared_from_this(), [exporter, path, tris, ox, oy](JobTask<bool>&) {
            return exporter(path, *tris, ox, oy);
        });
        return next;
    }
    if ((s == kJobNew || s == kJobPreparing) && subStep == 2) {
        // Until the export is done each step ends here with nothing changed.
        if (!stlExportTask || !stlExportTask->isDone()) return next;
        bool ok = stlExportTask->result;
        stlExportTask.reset();
        if (!ok) {
            failBeforeSlicer("The model file " + stlPath + " for the slicer cannot be written", 0);
            return next;
        }
        // The slicer starts in this same step: a turn of the main loop between would only wait.
        subStep = 5;
    }
    if ((s == kJobNew || s == kJobPreparing) && subStep == 5) {
        // Moving on to 6 before the start keeps a later step from launching a second slicer for
        // the same run.
        subStep = 6;
        state = kJobSlicing;
        std::string slicer = tools ? tools->slicerPath : std::string();
        std::string settings = stlPath + ".json";
        std::string model = stlPath;
        slicingTask = startTask<SlicerRunResult>(shared_from_this(), [slicer, settings, model](
                                                                         JobTask<SlicerRunResult>& task) {
            // Mirrors stopSlicer(): here the pid is stored before the flag is read, there the flag
            // is set before the pid is read. Whichever side comes second sees the other's write,
            // so a stop during the start is not lost.
            SlicerRunResult r = runCuraEngine(slicer, settings, model, [&task](pid_t pid) {
                task.pid = pid;
                if (task.stopped) ::kill(pid, SIGTERM);
            });
            // A stopped slicer's G-code, whole or cut short, belongs to no bed.
            if (task.stopped) {
                std::error_code ec;
                // This happens before the task is marked done. A restart waits for that mark and
                // writes to the same path, so the old run cannot delete the new run's G-code.
                std::filesystem::remove(model + ".gcode", ec);
            }
            return r;
        });
        next.jobuuid = uuid;
        return next;
    }
    if (s == kJobSlicing || ((s == kJobNew || s == kJobPreparing) && subStep != 0)) {
        if (slicingTask && slicingTask->isDone()) {
            // The result is moved out and the task dropped, so a run is judged once.
            SlicerRunResult r = std::move(slicingTask->result);
            slicingTask.reset();
            const std::string gcode = stlPath + ".gcode";
            // The order of the checks matters: how the process ended comes first, then whether the
            // file is there and whole, and only then its content. The slicer's own complaint goes
            // before the layer tests, so its words win over the general reason. With exit status
            // 0, no complaint and nothing but a skirt, the chain gets as far as
            // gcodeExtrudesModel() and gives kNoModelReason.
            if (!r.started)
                failBeforeSlicer("The slicer cannot be started: " + r.startError, 0);
            else if (r.signal != 0) {
                // Its last progress line is no reason: it was stopped from outside, or crashed.
                slicerMessage = "The slicer stopped unexpectedly (signal " + std::to_string(r.signal) + ").";
                fail(("slicer ended by signal " + std::to_string(r.signal)).c_str());
            } else if (r.exitStatus != 0) {
                // The slicer's own last words are the reason the user sees.
                slicerMessage = slicerExitReason(r.output);
                fail(("slicer exit status " + std::to_string(r.exitStatus)).c_str());
            }
            else if (!nonEmptyFile(gcode))
                fail("slicer left no G-code");
            else if (!gcodeEndsWhole(gcode)) {
                // A file cut short (a full disk) is removed: no part of it may reach a printer.
                std::error_code ec;
                std::filesystem::remove(gcode, ec);
                slicerMessage = kCutShortReason;
                fail("the G-code ends before the slicer's end mark");
            }
            else if (std::string said = slicerError(r.output); !said.empty())
                failRejected(gcode, said);
            else if (!gcodeHasLayer(gcode))
                failRejected(gcode, "");
            else if (!gcodeExtrudesModel(gcode))
                failRejected(gcode, kNoModelReason);
            else {
                // Report read and G-code named in one step: the job is sliced without another turn.
                readSlicerReport(r.output, printTime, filamentVolume);
                state = kJobSliced3;
                // The local copy has to follow the state, or the check below would return before
                // gcodePath is set.
                s = kJobSliced3;
            }
        }
        next.jobuuid = uuid;
        // A slicer still running and a slice just refused both leave here; for the latter, state
        // already holds kJobError.
        if (s != kJobSliced3) return next;
    }
    if (s == kJobSliced3) {
        gcodePath = stlPath + ".gcode";
        state = kJobSliced;
    }
    return next;
}

// A job without slicedFor passes for every printer. The file is looked at last, so the disk is
// touched only when the other conditions hold.
bool PrintJob::printableOn(const PrinterRecord& printer) const {
    return state.load() == kJobSliced && (!slicedFor || slicesAlike(*slicedFor, printer)) && gcodeFileThere();
}

bool PrintJob::gcodeFileThere() const { return nonEmptyFile(gcodePath); }

// Only stores the values. They count from the next pass through sub-step 4; a run already past it
// keeps the offsets and settings file it began with.
void PrintJob::sliceFor(const PrinterRecord& printer, std::string settings) {
    if (started) return;  // a print keeps the settings it was sent with
    offsetX = printer.originX;
    offsetY = printer.originY;
    settingsJson = std::move(settings);
    slicedFor = printer;
}

// uuid and gcodePath change only after both copies have succeeded, so a refused call leaves the
// job on its old files. stlPath is not changed and still names the source.
bool PrintJob::copyFiles(const std::string& newUuid, std::string* why) {
    const std::string oldGcode = gcodePath;
    const std::string oldSettings = stlPath + ".json";
    const std::string newGcode = folder + "/" + newUuid + ".stl.gcode";
    const std::string newSettings = folder + "/" + newUuid + ".stl.json";
    auto refuse = [why](std::string text, int err) {
        if (why) *why = err ? text + ": " + std::strerror(err) + "." : text + ".";
        return false;
    };
    errno = 0;
    // A missing file adds the system's reason to the message; an empty one leaves errno at 0, so
    // the sentence stands alone.
    if (!nonEmptyFile(oldGcode))
        return refuse("The G-code of this bed is missing or empty; slice it again", errno);
    errno = 0;
    if (!copyFile(oldGcode, newGcode)) return refuse("The G-code could not be copied for printing", errno);
    errno = 0;
    if (!copyFile(oldSettings, newSettings)) {
        // Saved first, because removing the copied G-code may overwrite errno.
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove(newGcode, ec);
        return refuse("The print settings could not be copied for printing", err);
    }
    uuid = newUuid;
    gcodePath = newGcode;
    return true;
}

}  // namespace printing
