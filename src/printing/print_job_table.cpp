#include "printing/print_job_table.h"

#include "printing/print_job.h"
#include "printing/printer_record.h"

namespace printing {
namespace {

using P = PrintPhase;
using N = PrintNotice;
constexpr int kPhases = static_cast<int>(P::Count);
constexpr int kEvents = static_cast<int>(PrintEvent::Count);

constexpr PrintStep stay(P p) { return {p, N::None, ""}; }
constexpr PrintStep kLost{P::Lost, N::Failed, "printJobLost"};
constexpr PrintStep kSilent{P::Lost, N::Failed, "printerSilentEndedJob"};
constexpr PrintStep kDone{P::Finished, N::Finished, ""};
constexpr PrintStep kError{P::Failed, N::Failed, "printerErrorEndedJob"};
constexpr PrintStep kCancel{P::Cancelled, N::Cancelled, ""};
// The printer idle after the user's Stop: stopped by the user, told apart from a printer's own stop.
constexpr PrintStep kUserStop{P::Cancelled, N::Cancelled, "stoppedPrintingByUser"};
constexpr PrintStep kRefused{P::Failed, N::Failed, "printStartRefused"};
constexpr PrintStep kNotSent{P::Failed, N::Failed, "printStartNotSent"};
// A removed printer may come back with the print (it is listed again at its next reply): the
// print is lost, not ended, so its real end is still told.
constexpr PrintStep kRemoved{P::Lost, N::Failed, "printerRemovedJobLost"};
constexpr PrintStep kBack{P::Printing, N::Resumed, ""};
constexpr PrintStep kStopRefused{P::Printing, N::NotCarriedOut, "stopPrintingFailed"};
constexpr PrintStep kStopIgnored{P::Printing, N::NotCarriedOut, "stopNotCarriedOut"};
// A Pause or Resume the printer did not take: the print goes on as it was, told.
constexpr PrintStep notDone(P p, const char* why) { return {p, N::NotCarriedOut, why}; }
#define PAUSE_RESUME(p)                                                                                        \
    stay(p), stay(p), notDone(p, "pausePrintFailed"), notDone(p, "pausePrintFailed"),                           \
        notDone(p, "pauseNotCarriedOut"), stay(p), stay(p), notDone(p, "resumePrintFailed"),                    \
        notDone(p, "resumePrintFailed"), notDone(p, "resumeNotCarriedOut")
#define STAY10(p) stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p)
constexpr PrintStep kQuietFail{P::Failed, N::None, ""};  // a lost print that cannot come back: told already

#define ENDED(p)                                                                                                   \
    {stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p),   \
     stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), stay(p),   \
     stay(p), stay(p), stay(p), stay(p), stay(p), stay(p), STAY10(p), stay(p), stay(p)}

// Columns in the order of PrintEvent.
constexpr PrintStep kTable[kPhases][kEvents] = {
    // Starting: the Start is out. Until it is answered only the printer's word on this print (or an
    // error) ends it: a printer still busy with the Start may show anything, and is never lost.
    {stay(P::Printing), stay(P::Starting), stay(P::Starting),    // printing
     stay(P::Printing), stay(P::Starting), stay(P::Starting),    // paused
     kDone, stay(P::Starting), stay(P::Starting),                // finished
     kError, kError, stay(P::Starting),                          // error
     stay(P::Starting), stay(P::Starting), stay(P::Starting),    // ready
     stay(P::Starting), stay(P::Starting), stay(P::Starting),    // booting
     stay(P::Accepted), kRefused, stay(P::Accepted),
     stay(P::Stopping), stay(P::Starting), stay(P::Starting), stay(P::Starting), stay(P::Starting),
     stay(P::Starting), kRemoved, stay(P::Starting), stay(P::Starting),
     PAUSE_RESUME(P::Starting), kNotSent, stay(P::Starting)},
    // Accepted: a printer that does not name the print yet (idle, or still showing its previous
    // job) has not begun it; it waits kPollsToBeginPrint settled replies (BeginOverdue).
    {stay(P::Printing), stay(P::Accepted), stay(P::Accepted),
     stay(P::Printing), stay(P::Accepted), stay(P::Accepted),
     kDone, stay(P::Accepted), stay(P::Accepted),
     kError, kError, stay(P::Accepted),
     stay(P::Accepted), stay(P::Accepted), stay(P::Accepted),
     stay(P::Accepted), stay(P::Accepted), stay(P::Accepted),
     stay(P::Accepted), kRefused, stay(P::Accepted),
     stay(P::Stopping), stay(P::Accepted), stay(P::Accepted), stay(P::Accepted), stay(P::Accepted),
     kSilent, kRemoved, stay(P::Accepted), kLost,
     PAUSE_RESUME(P::Accepted), kNotSent, stay(P::Accepted)},
    // Printing. A booting printer tells nothing yet: only silence for long (PrinterSilent) loses it.
    // "finished" naming no job straight after naming this one is its finish: a printer may clear
    // the job as it ends it.
    {stay(P::Printing), kLost, kLost,
     stay(P::Printing), kLost, kLost,
     kDone, kDone, kLost,
     kError, kError, kLost,
     kCancel, kLost, kLost,
     stay(P::Printing), stay(P::Printing), stay(P::Printing),
     stay(P::Printing), kRefused, stay(P::Printing),
     stay(P::Stopping), stay(P::Printing), stay(P::Printing), stay(P::Printing), stay(P::Printing),
     kSilent, kRemoved, stay(P::Printing), stay(P::Printing),
     PAUSE_RESUME(P::Printing), kNotSent, kDone},
    // Stopping: idle without the print (no job, or the one it showed before it began this one) is
    // the Stop done; a refused, unanswered or overdue Stop prints on. A Pause or Resume then is no
    // news: the Stop is what the printer is asked.
    {stay(P::Stopping), kLost, kLost,
     stay(P::Stopping), kLost, kLost,
     kDone, kUserStop, kUserStop,
     kError, kError, kLost,
     kUserStop, kUserStop, kUserStop,
     stay(P::Stopping), stay(P::Stopping), stay(P::Stopping),
     stay(P::Stopping), kRefused, stay(P::Stopping),
     stay(P::Stopping), stay(P::Stopping), kStopRefused, kStopRefused, kStopIgnored,
     kSilent, kRemoved, stay(P::Stopping), stay(P::Stopping),
     STAY10(P::Stopping), kNotSent, kDone},
    // Lost: told as failed, but the printer may name it again.
    {kBack, stay(P::Lost), stay(P::Lost),
     kBack, stay(P::Lost), stay(P::Lost),
     kDone, stay(P::Lost), stay(P::Lost),
     kError, stay(P::Lost), stay(P::Lost),
     kCancel, stay(P::Lost), stay(P::Lost),
     stay(P::Lost), stay(P::Lost), stay(P::Lost),
     stay(P::Lost), kRefused, stay(P::Lost),
     stay(P::Lost), stay(P::Lost), stay(P::Lost), stay(P::Lost), stay(P::Lost),
     stay(P::Lost), stay(P::Lost), kQuietFail, stay(P::Lost),
     STAY10(P::Lost), kNotSent, kDone},
    ENDED(P::Finished),
    ENDED(P::Failed),
    ENDED(P::Cancelled),
};
#undef ENDED
#undef STAY10
#undef PAUSE_RESUME

// A row short of an event would leave it zeroed (reason null): every pair must be written out.
constexpr bool tableFull() {
    for (const auto& row : kTable)
        for (const PrintStep& step : row)
            if (!step.reason) return false;
    return true;
}
static_assert(tableFull(), "a state without a step for every event");

}  // namespace

PrintStep printStep(PrintPhase phase, PrintEvent event) {
    const int p = static_cast<int>(phase), e = static_cast<int>(event);
    if (p < 0 || p >= kPhases || e < 0 || e >= kEvents) return stay(phase);
    return kTable[p][e];
}

bool replyEvent(const std::string& word, const std::string& named, const std::string& jobUuid, PrintEvent& out) {
    int base = 0;
    if (word == "printing") base = static_cast<int>(PrintEvent::PrintingOurs);
    else if (word == "paused") base = static_cast<int>(PrintEvent::PausedOurs);
    else if (word == "finished" && named.empty()) {
        out = PrintEvent::FinishedUnnamed;
        return true;
    } else if (word == "finished") base = static_cast<int>(PrintEvent::FinishedOurs);
    else if (word == "error") base = static_cast<int>(PrintEvent::ErrorOurs);
    else if (word == "ready") base = static_cast<int>(PrintEvent::ReadyOurs);
    else if (word == "disconnected" || word == "connecting" || word == "connected")
        base = static_cast<int>(PrintEvent::BootingOurs);
    else return false;
    const int which = named.empty() || named == jobUuid ? 0 : named == kNoJobUuid ? 1 : 2;
    out = static_cast<PrintEvent>(base + which);
    return true;
}

bool settledReply(PrintEvent event) { return event < PrintEvent::BootingOurs || event == PrintEvent::FinishedUnnamed; }

int jobStateOf(PrintPhase phase) {
    switch (phase) {
        case P::Starting:
        case P::Accepted:
        case P::Printing:
        case P::Stopping: return kJobPrinting;
        case P::Lost:
        case P::Failed: return kJobError;
        case P::Cancelled: return kJobStopped;
        default: return kJobFinishedState;
    }
}

const char* phaseName(PrintPhase phase) {
    static const char* const names[] = {"starting", "accepted", "printing", "stopping", "lost", "finished", "failed", "cancelled"};
    const int p = static_cast<int>(phase);
    return p >= 0 && p < kPhases ? names[p] : "";
}

const char* eventName(PrintEvent event) {
    static const char* const names[] = {
        "printing/its job", "printing/no job", "printing/another job", "paused/its job", "paused/no job",
        "paused/another job", "finished/its job", "finished/no job", "finished/another job", "error/its job",
        "error/no job", "error/another job", "ready/its job", "ready/no job", "ready/another job",
        "booting/its job", "booting/no job", "booting/another job", "start accepted", "start refused",
        "start unanswered", "stop sent", "stop accepted", "stop refused", "stop unanswered", "stop overdue", "printer silent",
        "printer removed", "new print started", "not begun in time", "pause sent", "pause accepted", "pause refused",
        "pause unanswered", "pause overdue", "resume sent", "resume accepted", "resume refused", "resume unanswered",
        "resume overdue", "start not sent", "finished/no job named"};
    const int e = static_cast<int>(event);
    return e >= 0 && e < kEvents ? names[e] : "";
}

}  // namespace printing
