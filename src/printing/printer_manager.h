#pragma once
// The one owner of the printers, the print jobs, the link queue, the status poll and
// the keeper of the link service.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "printing/print_job.h"
#include "printing/print_job_table.h"
#include "printing/printer_link.h"
#include "printing/printer_record.h"

namespace printing {

class ServiceProcesses;

constexpr int kJobFinished = 6;
// Polls in a row a link printer may be missing from (or the service silent) before it counts as
// disconnected and its print as lost.
constexpr int kAbsentPollsToDisconnect = 3;
// Polls in a row without word of a printer after which its print counts as lost (about 30 s: a
// service restart or a short network cut is not a lost print).
constexpr int kSilentPollsToLoseJob = 20;
// Replies in a row in which the printer still says what it said before a Stop, Pause or Resume,
// after which the command counts as not carried out (about a minute): the printer's own word and
// buttons come back, with a notice.
constexpr int kRepliesToCarryOut = 40;
// Replies saying "ready" (with the print or none) after an answered Start during which the print
// counts as not begun yet (about 15 s); after them it counts as lost.
constexpr int kPollsToBeginPrint = 10;

// What became of a print the manager started, as its table decided: each end is reported once,
// and so is a lost print coming back and a Stop, Pause or Resume the printer did not carry out.
struct JobEnd {
    enum Outcome { Finished, Failed, Cancelled, Resumed, NotCarriedOut };
    std::string jobUuid;
    std::string printerKey;
    Outcome outcome = Finished;
    std::string reason;          // translation key of why it failed or the Stop was refused ("" otherwise)
    std::string printerMessage;  // the printer's own error text ("" when it gave none)
};

struct PrinterManagerOptions {
    uint16_t port = kDefaultLinkPort;
    int connectTimeoutMs = 2000;
    int replyTimeoutMs = 5000;
    std::string dataRoot;          // default: localDataRoot()
    std::string resourceDir;       // default: the program folder
    std::string linkServicePath;   // default: "GQTR/GQTR" in the program folder
    bool startPollTimer = true;    // the 500 ms SDL timer; tests call pollStatus themselves
    ServiceProcesses* processes = nullptr;  // default: the system's
    std::string slicerPath;        // default: "cura engine/CuraEngine" in the resource folder
    StlExporter exportStl;  // default: binary STL
    bool removeOldJobFiles = true; // job files older than a week go at start
    // A running copy of the service executable counts as the service. Off for a port of the
    // program's own: such a copy may serve another port, and only the one started here serves this.
    bool adoptRunningService = true;
};

class PrinterManager {
public:
    PrinterManager();
    explicit PrinterManager(const PrinterManagerOptions& options);
    ~PrinterManager();
    PrinterManager(const PrinterManager&) = delete;
    PrinterManager& operator=(const PrinterManager&) = delete;

    // Printer list.
    std::string addPrinter(PrinterRecord record);
    std::string addConnectedPrinter(PrinterRecord record);
    void removePrinter(const std::string& key);
    size_t eraseByKey(const std::string& key);
    size_t countPrinters(const std::string& key);
    bool hasPrinter(const std::string& key);
    std::optional<PrinterRecord> getPrinter(const std::string& key);
    std::optional<PrinterRecord> selectedPrinter();
    std::vector<std::string> printerNames();
    std::optional<PrinterRecord> readPrinterProfile(const std::string& name) const;
    PrinterRecord defaultKelmPrinter(const std::string& model, const std::string& serial) const;
    // Adds the custom printers of a printer list text; false when the text does not read as one.
    bool loadPrinters(const std::string& text);
    std::string printersToJson();
    bool savePrinters();
    void reloadPrinters();
    std::string selectedPrinterName();
    void setSelectedPrinterName(const std::string& key);
    // Makes key the selected printer and returns the records of the old and the new selection,
    // all under one hold of the printer lock (a missing record is empty).
    std::pair<std::optional<PrinterRecord>, std::optional<PrinterRecord>> swapSelectedPrinter(const std::string& key);
    std::vector<std::string> jobUuids();
    std::string lastLinkPrinterKey();

    // Printer commands; each returns its queue index.
    int clearPrinter(const PrinterRecord& record);
    void quitLinkServiceWhenDone();
    int pausePrint(const PrinterRecord& record);
    int resumePrint(const PrinterRecord& record);
    int stopPrint(const PrinterRecord& record);
    int sendGcode(const PrinterRecord& record, const std::string& gcode);
    // onRecord runs while the command is put on record (printer lock held), before it is sent.
    int sendPrinterCommand(const PrinterRecord& record, const std::string& command, const std::string& jobuuid,
                           const std::string& data, const std::string& status,
                           const std::function<void()>& onRecord = nullptr);
    int heaterOff(const PrinterRecord& record);
    int setTemperature(const PrinterRecord& record, int degrees);
    int homeAxes(const PrinterRecord& record);
    bool heaterOffForWidget(const PrinterRecord& record);

    // Status poll: one tick. The SDL timer only drives it.
    void pollStatus();
    // Ends the SDL timer's polls for good, waiting for a tick under way; the records then change
    // only through the manager's own calls.
    void stopPollTimer();
    // Applies one "kelmprops" reply text (the poll's step 3) as the reply to a request sent after
    // every command so far.
    void applyStatusReply(const std::string& replyText);
    // A poll that got no reply (the service is gone or hung): no printer was heard from.
    void applyFailedPoll();
    // The service's answer to a print command sent to printer key (an error text: no answer).
    void applyCommandAnswer(const std::string& key, const QTRLinkesponce& answer);
    // The print ends since the last call, oldest first; each end is in exactly one answer.
    std::vector<JobEnd> takeJobEnds();
    // True when the poll's current request has finished (a tick would not find it running).
    bool pollSlotReady() const { return linkQueue.isReady(0); }

    // Keeper.
    bool findLinkServiceExe(bool useCurrentDirectory, bool mustExist);
    int launchLinkService();
    bool isLinkServiceRunning();
    void tick();

    // Print jobs.
    int createJob(const std::string& settingsJson);
    void advanceNextJob();
    // Slices the job again; false (nothing changed) for a job sent to a printer, whose files
    // the printer reads.
    bool sliceJob(const std::shared_ptr<PrintJob>& job);
    // The job a new slice of the bed shown as uuid goes to: that job, or for a print the bed
    // it was copied from; null when there is none left to slice.
    std::shared_ptr<PrintJob> bedJobOf(const std::string& uuid);
    // A copy of the sliced job uuid for one print on target: the copy's uuid, or "" when there is
    // nothing to print. why is left empty when the job is not sliced (or its slice failed), else
    // it says what stands in the way: a bed sliced for a printer that slices otherwise, a missing
    // G-code, a copy that failed and the file system's reason.
    std::string duplicateJob(const std::string& uuid, const PrinterRecord& target, std::string* why = nullptr);
    std::shared_ptr<PrintJob> findJob(const std::string& uuid);
    // Whether a print started on the printer is not yet named by it (its Start out or just answered).
    bool printNotBegun(const std::string& printerKey);
    // Whether a print is still followed: running, or lost but able to come back.
    bool followsPrint();
    // The files of every print a printer may still be printing (a followed print not ended for
    // good, or the job a printer last named): the service reads them after this program exits.
    std::vector<std::string> heldJobFiles();
    // Drops every job but the running prints. A print guessed lost leaves the list but is still
    // followed: its end is still told, and it is listed again if it runs again.
    void clearJobs();
    // False for a running print: it stays. A print guessed lost goes as clearJobs lets it go.
    bool removeJob(const std::string& uuid);
    int startJob(const PrinterRecord& printer, const std::shared_ptr<PrintJob>& job);
    int startAfterClear(const PrinterRecord& printer, const std::string& uuid);
    static std::string makeJobUuid();
    std::string jobFolder() const;
    // Removes uuid-named job files older than maxAgeSeconds from the job folder.
    void removeOldJobFiles(int64_t maxAgeSeconds);

    std::atomic<bool> enabled{true};
    std::atomic<pid_t> linkServiceProcess{0};
    std::string currentJobUuid;
    std::atomic<int64_t> statusChangeTime{0};
    std::atomic<int64_t> printersChangeTime{0};
    // Monotonic change counters beside the seconds (two changes within a second both count).
    std::atomic<uint64_t> statusChangeCount{0};
    std::atomic<uint64_t> printersChangeCount{0};
    // Slices started by sliceJob (restarts included).
    std::atomic<uint64_t> slicesStarted{0};
    int64_t nextServiceCheck = 0;
    std::atomic<int64_t> lastPollReplyTime{0};
    std::vector<std::string> predefinedPrinterNames;
    std::vector<std::shared_ptr<PrintJob>> jobs;
    std::mutex jobsMutex;
    QTRLinkQueue linkQueue;
    std::atomic<bool> pollPending{true};
    int nextJobIndex = 0;
    std::atomic<bool> heaterOffRequested{true};
    std::atomic<int> lastNozzleTemperature{0};
    std::string printerStorePath;
    std::string predefinedPrintersPath;
    std::string linkServicePath;
    std::string dataRoot;
    std::string resourceDir;

private:
    void markStatusChanged();
    void markPrintersChanged();
    std::string addPrinterWithState(PrinterRecord record, int linkState);
    // held(key): the reply was asked for before the service took the printer's last command.
    void applyReply(const std::string& replyText, const std::function<bool(const std::string&)>& held);
    int sendHeldCommand(const PrinterRecord& record, const char* command, PrintEvent sent, const char* shown);
    // Puts the event through the table for the prints of printer key (only the job onlyJob when
    // it is not empty). jobsMutex is taken here: callers hold printersMutex_ or nothing.
    void applyJobEvent(const std::string& key, PrintEvent event, const std::string& printerMessage,
                       const std::string& onlyJob = std::string());
    // The status reply's word and job for the prints of printer key. printersMutex_ held.
    void settleJobs(const std::string& key, const std::string& status, const std::string& reportedJob,
                    const std::string& printerMessage);
    // Takes the answers of Start, Stop, Pause and Resume that have come in.
    void collectCommandAnswers();
    // Counts a poll for the link printers it did not name; one missing for kAbsentPollsToDisconnect
    // polls is disconnected and its print lost. printersMutex_ held.
    bool countAbsentPrinters(const std::set<std::string>& named);
    void countSilence(const std::string& key, bool settled);
    void loadPredefinedPrinterNames();
    std::string printersToJsonLocked(bool& ok);
    bool savePrintersLocked();
    void readPrinterStore();
    bool storeUnreadable_ = false;  // the printer list file did not read and stays where it is: never saved over
    static uint32_t pollTimerCallback(uint32_t interval, void* param);

    PrinterManagerOptions options_;
    std::shared_ptr<SlicingTools> slicingTools_;
    ServiceProcesses* processes_;
    std::vector<std::pair<std::string, PrinterRecord>> predefinedPrinters_;
    std::map<std::string, PrinterRecord> printers_;
    mutable std::mutex printersMutex_;
    std::string selectedPrinterName_ = "Kelm-Disconnected";
    std::string lastLinkPrinterKey_ = "Kelm-Disconnected";
    // The placeholder is told apart by this, not by its key: a reported printer may have that key.
    bool placeholderShown_ = false;
    // The last status-setting command per printer key: its number and queue slot (-1 until
    // pushed). A poll asked for before that command ended must not undo the status it set.
    struct SentCommand {
        uint64_t number = 0;
        int slot = -1;
    };
    std::map<std::string, SentCommand> lastCommand_;
    uint64_t commandNumber_ = 0;
    uint64_t pollAskedAfter_ = 0;            // the last command number when the poll's request went out
    std::set<std::string> pollAskedDuring_;  // printers whose command was still running then
    std::map<std::string, int> absentPolls_;  // per link printer key: polls in a row without it
    // Per link printer key: polls in a row without a settled word of it (absent or booting; a word
    // outside the table is still an answer); a print counts as lost after kSilentPollsToLoseJob.
    std::map<std::string, int> silentPolls_;
    std::map<std::string, std::string> lastWord_;  // per printer key: the status word it last reported
    // Per printer key: replies in a row still saying the word before the command it shows
    // ("stopping", "pausing", "resuming") was sent.
    std::map<std::string, int> heldReplies_;
    std::map<std::string, std::string> wordAtCommand_;  // per printer key: its word when that command was sent
    struct AwaitedAnswer {
        std::string key;
        int slot = -1;
    };
    std::vector<AwaitedAnswer> awaited_;  // Start, Stop, Pause and Resume commands whose answer is still to read
    std::vector<JobEnd> jobEnds_;             // jobsMutex held
    // Prints guessed lost whose tile was closed: out of jobs, still put through the table until
    // they end for good (jobsMutex held).
    std::vector<std::shared_ptr<PrintJob>> closedPrints_;
    // Lets a print go from jobs: one guessed lost is kept in closedPrints_ (jobsMutex held).
    void letGo(std::shared_ptr<PrintJob> job);
    // After a table step: a closed print running again is listed again, one ended for good is
    // forgotten (jobsMutex held).
    void settleClosedPrints();
    // The jobs and the closed prints: every print the table still follows (jobsMutex held).
    std::vector<std::shared_ptr<PrintJob>> followedPrints() const;
    bool serviceMissingLogged_ = false;
    bool configuredServicePath_ = false;

    // Poll timer and its shutdown.
    int pollTimer_ = 0;
    std::mutex pollRunMutex_;
    std::condition_variable pollRunCv_;
    bool pollRunning_ = false;
    bool pollStopping_ = false;
    bool sdlTimerInit_ = false;
};

}  // namespace printing
